#include "engine/core/project_split.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include <Eigen/Dense>
#include <Spectra/SymEigsSolver.h>

#include "support/number.h"

namespace orrivane {
namespace {

constexpr double UNWEIGHTED_FURTHERS = 0.5;
constexpr double UNWEIGHTED_HINDERS = 0.1;
/// Up to this many Leaves in one connected part the Laplacian is decomposed whole.
constexpr Eigen::Index DENSE_UP_TO = 200;

/// Null, empty text and zero all count as absent.
bool absent(const GraphValue& value) {
  return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty()) ||
         (value.is_number() && value.get<double>() == 0.0);
}

double weight_or(const GraphValue& value, double fallback) {
  if (absent(value)) return fallback;
  if (!value.is_number()) throw std::invalid_argument("a weight that is no number");
  return value.get<double>();
}

/// The signed graph of the Leaves, kept in the form in which it is cheap: a Leaf's row of end weights W, so that
/// cohesion is W Wᵀ less what a Leaf shares with itself, and the few HINDERS pairs beside it.
struct SignedGraph {
  Eigen::MatrixXd ends;         ///< W: Leaf by end, the summed weights of its FURTHERS edges.
  Eigen::VectorXd self_square;  ///< Per Leaf, the sum of its edges' squared weights.
  struct Hindrance {
    Eigen::Index a;  ///< The smaller position.
    Eigen::Index b;
    double weight;
  };
  std::vector<Hindrance> hinders;  ///< By position.

  Eigen::Index size() const { return ends.rows(); }
  double cohesion(Eigen::Index a, Eigen::Index b) const {
    const double shared = ends.row(a).dot(ends.row(b));
    return a == b ? shared - self_square(a) : shared;
  }
  double cell(Eigen::Index a, Eigen::Index b) const {
    const auto [first, second] = std::minmax(a, b);
    const auto hindered = std::ranges::lower_bound(hinders, std::pair(first, second), {},
                                                   [](const Hindrance& h) { return std::pair(h.a, h.b); });
    const bool found = a != b && hindered != hinders.end() && hindered->a == first && hindered->b == second;
    return cohesion(a, b) - (found ? hindered->weight : 0.0);
  }
  bool non_negative() const { return (ends.array() >= 0.0).all(); }
};

/// The largest magnitude of any cell, the diagonal included. Leaves with the same end weights share one row of W, so
/// this looks at pairs of distinct rows, which are few in a real graph.
double largest_cell(const SignedGraph& graph) {
  const Eigen::Index n = graph.size();
  std::map<std::vector<double>, std::vector<Eigen::Index>> by_row;
  for (Eigen::Index a = 0; a < n; ++a) {
    by_row[std::vector<double>(graph.ends.row(a).begin(), graph.ends.row(a).end())].push_back(a);
  }
  std::vector<const std::vector<Eigen::Index>*> groups;
  std::vector<Eigen::Index> group_of(static_cast<std::size_t>(n));
  for (const auto& [row, members] : by_row) {
    for (const Eigen::Index member : members) group_of[static_cast<std::size_t>(member)] = std::ssize(groups);
    groups.push_back(&members);
  }
  std::map<std::pair<Eigen::Index, Eigen::Index>, std::size_t> hindered_pairs;
  double largest = 0.0;
  for (const auto& [a, b, weight] : graph.hinders) {
    largest = std::max(largest, std::abs(graph.cohesion(a, b) - weight));
    ++hindered_pairs[std::minmax(group_of[static_cast<std::size_t>(a)], group_of[static_cast<std::size_t>(b)])];
  }
  for (Eigen::Index a = 0; a < n; ++a) largest = std::max(largest, std::abs(graph.cohesion(a, a)));
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t h = g; h < groups.size(); ++h) {
      const std::size_t pairs =
          g == h ? groups[g]->size() * (groups[g]->size() - 1) / 2 : groups[g]->size() * groups[h]->size();
      const auto hindered = hindered_pairs.find({static_cast<Eigen::Index>(g), static_cast<Eigen::Index>(h)});
      if (pairs == 0 || (hindered != hindered_pairs.end() && hindered->second == pairs)) continue;
      largest = std::max(largest, std::abs(graph.cohesion(groups[g]->front(), groups[h]->back())));
    }
  }
  return largest;
}

/// The Leaves that reach each other through a shared end or a HINDERS edge.
std::vector<std::vector<Eigen::Index>> connected_parts(const SignedGraph& graph) {
  std::vector<Eigen::Index> parent(static_cast<std::size_t>(graph.size()));
  std::iota(parent.begin(), parent.end(), 0);
  const auto root = [&](Eigen::Index at) {
    while (parent[static_cast<std::size_t>(at)] != at) {
      at = parent[static_cast<std::size_t>(at)] =
          parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(at)])];
    }
    return at;
  };
  const auto join = [&](Eigen::Index a, Eigen::Index b) { parent[static_cast<std::size_t>(root(a))] = root(b); };
  for (Eigen::Index end = 0; end < graph.ends.cols(); ++end) {
    Eigen::Index first = -1;
    for (Eigen::Index a = 0; a < graph.size(); ++a) {
      if (graph.ends(a, end) == 0.0) continue;
      if (first < 0) first = a;
      join(first, a);
    }
  }
  for (const auto& [a, b, weight] : graph.hinders) join(a, b);

  std::map<Eigen::Index, std::vector<Eigen::Index>> parts;
  for (Eigen::Index a = 0; a < graph.size(); ++a) parts[root(a)].push_back(a);
  std::vector<std::vector<Eigen::Index>> ordered;
  for (auto& [top, members] : parts) ordered.push_back(std::move(members));
  return ordered;
}

/// One connected part, numbered from 0.
SignedGraph part_of(const SignedGraph& graph, const std::vector<Eigen::Index>& members) {
  SignedGraph part{.ends = graph.ends(members, Eigen::all), .self_square = graph.self_square(members)};
  std::unordered_map<Eigen::Index, Eigen::Index> local;
  for (std::size_t at = 0; at < members.size(); ++at) local[members[at]] = static_cast<Eigen::Index>(at);
  for (const auto& [a, b, weight] : graph.hinders) {
    if (local.contains(a)) part.hinders.push_back({local[a], local[b], weight});
  }
  return part;  // Positions keep their order, and so the hindrances theirs.
}

/// L x = D x − A x, where A = W Wᵀ − diag(self) − H: a few hundred operations a Leaf, whatever the graph's density.
class LaplacianProduct {
 public:
  using Scalar = double;

  explicit LaplacianProduct(const SignedGraph& graph) : graph_(graph), degree_(degrees(graph)) {}

  Eigen::Index rows() const { return graph_.size(); }
  Eigen::Index cols() const { return graph_.size(); }

  void perform_op(const double* in, double* out) const {
    const Eigen::Map<const Eigen::VectorXd> x(in, rows());
    Eigen::Map<Eigen::VectorXd> y(out, rows());
    y = degree_.cwiseProduct(x) - graph_.ends * (graph_.ends.transpose() * x) + graph_.self_square.cwiseProduct(x);
    for (const auto& [a, b, weight] : graph_.hinders) {
      y(a) += weight * x(b);
      y(b) += weight * x(a);
    }
  }

 private:
  /// With no negative end weight every cohesion cell is at least 0, so a row's sum of magnitudes is its plain sum,
  /// corrected at the hindered cells.
  static Eigen::VectorXd degrees(const SignedGraph& graph) {
    const Eigen::VectorXd total = graph.ends.colwise().sum().transpose();
    Eigen::VectorXd degree = graph.ends * total - graph.self_square;
    for (const auto& [a, b, weight] : graph.hinders) {
      const double cohesion = graph.cohesion(a, b);
      const double change = std::abs(cohesion - weight) - cohesion;
      degree(a) += change;
      degree(b) += change;
    }
    return degree;
  }

  const SignedGraph& graph_;
  Eigen::VectorXd degree_;
};

struct EigenPairs {
  Eigen::VectorXd values;   ///< Ascending; at most two.
  Eigen::MatrixXd vectors;  ///< A column each.
};

EigenPairs smallest_two(const SignedGraph& graph) {
  const Eigen::Index n = graph.size();
  if (n <= DENSE_UP_TO || !graph.non_negative()) {
    Eigen::MatrixXd cells(n, n);
    for (Eigen::Index a = 0; a < n; ++a) {
      for (Eigen::Index b = 0; b < n; ++b) cells(a, b) = graph.cell(a, b);
    }
    const Eigen::MatrixXd laplacian = Eigen::MatrixXd(cells.cwiseAbs().rowwise().sum().asDiagonal()) - cells;
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solved(laplacian);
    if (solved.info() != Eigen::Success) throw std::runtime_error("the decomposition failed");
    const Eigen::Index kept = std::min<Eigen::Index>(2, n);
    return {solved.eigenvalues().head(kept), solved.eigenvectors().leftCols(kept)};
  }
  LaplacianProduct product(graph);
  Spectra::SymEigsSolver<LaplacianProduct> solver(product, 2, std::min<Eigen::Index>(n, 40));
  solver.init();
  solver.compute(Spectra::SortRule::SmallestAlge, 5000, 1e-10, Spectra::SortRule::SmallestAlge);
  if (solver.info() != Spectra::CompInfo::Successful) throw std::runtime_error("the solver did not converge");
  return {solver.eigenvalues(), solver.eigenvectors()};
}

/// The second smallest eigenvalue of the whole Laplacian, and its vector. The spectrum is the union of its connected
/// parts', and each part is solved alone, so that a graph that falls apart reads as 0 however the solver fares with
/// a repeated eigenvalue.
std::pair<double, Eigen::VectorXd> fiedler_pair(const SignedGraph& graph) {
  struct Candidate {
    double value;
    const std::vector<Eigen::Index>* members;
    Eigen::VectorXd vector;
  };
  const std::vector<std::vector<Eigen::Index>> parts = connected_parts(graph);
  std::vector<Candidate> candidates;
  for (const std::vector<Eigen::Index>& members : parts) {
    const EigenPairs pairs = parts.size() == 1 ? smallest_two(graph) : smallest_two(part_of(graph, members));
    for (Eigen::Index at = 0; at < pairs.values.size(); ++at) {
      candidates.push_back({pairs.values(at), &members, pairs.vectors.col(at)});
    }
  }
  std::ranges::stable_sort(candidates, {}, &Candidate::value);
  const Candidate& second = candidates.at(1);
  Eigen::VectorXd vector = Eigen::VectorXd::Zero(graph.size());
  for (std::size_t at = 0; at < second.members->size(); ++at) {
    vector((*second.members)[at]) = second.vector(static_cast<Eigen::Index>(at));
  }
  // An eigenvector has no sign of its own: the first Leaf that takes a side is on side a.
  const auto first = std::ranges::find_if(vector, [](double component) { return component != 0.0; });
  if (first != vector.end() && *first < 0.0) vector = -vector;
  return {second.value, vector};
}

/// The Leaves that enter the matrix, in id order: those with an id and a FURTHERS edge to a basal end. They are found
/// by the ids as they stand in the rows of the wiring, which outlive them.
struct Leaves {
  std::vector<std::string> ids;
  std::vector<std::string> contributors;  ///< Empty for none.
  std::unordered_map<std::string_view, Eigen::Index> position;
};

struct Furthering {
  std::string_view leaf;
  Eigen::Index end;  ///< In order of the ends' first appearance.
  double weight;
};

Leaves wired_leaves(const KuzuResult& projects, const std::vector<Furthering>& furthers) {
  std::unordered_set<std::string_view> wired;
  for (const Furthering& edge : furthers) wired.insert(edge.leaf);
  Leaves leaves;
  for (const Row& row : projects) {
    if (absent(row["id"]) || !wired.contains(row.text_view("id"))) continue;
    leaves.position[row.text_view("id")] = std::ssize(leaves.ids);
    leaves.ids.push_back(row.text("id"));
    leaves.contributors.push_back(absent(row["contributor"]) ? "" : row.text("contributor"));
  }
  return leaves;
}

std::vector<Furthering> furthering_of(const KuzuResult& rows, Eigen::Index& ends) {
  std::unordered_map<std::string_view, Eigen::Index> end_index;
  std::vector<Furthering> furthers;
  for (const Row& row : rows) {
    if (absent(row["pid"]) || absent(row["bid"])) continue;
    const auto [end, added] = end_index.try_emplace(row.text_view("bid"), std::ssize(end_index));
    furthers.push_back({row.text_view("pid"), end->second, weight_or(row["w"], UNWEIGHTED_FURTHERS)});
  }
  ends = std::ssize(end_index);
  return furthers;
}

/// Each pair of Leaves once: by the edges from its smaller id when there are any, else by the others.
std::vector<SignedGraph::Hindrance> hindrances_of(const KuzuResult& rows, const Leaves& leaves) {
  std::map<std::pair<Eigen::Index, Eigen::Index>, std::pair<std::optional<double>, std::optional<double>>>
      hindered;  // (from smaller, from larger)
  for (const Row& row : rows) {
    const auto from = leaves.position.find(row.text_view("aid"));
    const auto to = leaves.position.find(row.text_view("bid"));
    if (from == leaves.position.end() || to == leaves.position.end() || from->second == to->second) continue;
    const double weight = weight_or(row["w"], UNWEIGHTED_HINDERS);
    auto& [from_smaller, from_larger] = hindered[std::minmax(from->second, to->second)];
    std::optional<double>& sum = row.text_view("aid") < row.text_view("bid") ? from_smaller : from_larger;
    sum = sum.value_or(0.0) + weight;
  }
  std::vector<SignedGraph::Hindrance> hinders;
  for (const auto& [pair, weights] : hindered) {
    hinders.push_back({pair.first, pair.second, weights.first.value_or(weights.second.value_or(0.0))});
  }
  return hinders;
}

/// Each group of Leaves by its mean component: a side, or the fault line when it is among the third nearest 0.
void place_groups(ProjectSplit& split, const Leaves& leaves, const Eigen::VectorXd& vector) {
  std::map<std::string, std::vector<double>> by_key;
  for (Eigen::Index at = 0; at < vector.size(); ++at) {
    const std::string& id = leaves.ids[static_cast<std::size_t>(at)];
    (vector(at) >= 0.0 ? split.proj_side_a : split.proj_side_b).push_back(id);
    const std::string& contributor = leaves.contributors[static_cast<std::size_t>(at)];
    by_key[contributor.empty() ? id : contributor].push_back(vector(at));
  }
  std::vector<std::pair<std::string, double>> means;
  std::vector<double> magnitudes;
  for (const auto& [key, components] : by_key) {
    const double sum = std::accumulate(components.begin(), components.end(), 0.0);
    means.emplace_back(key, sum / static_cast<double>(components.size()));
    magnitudes.push_back(std::abs(means.back().second));
  }
  std::ranges::sort(magnitudes);
  const double cutoff = magnitudes[magnitudes.size() / 3];
  for (const auto& [key, mean] : means) {  // The map gave the keys in ascending order.
    (std::abs(mean) <= cutoff ? split.fault_line : mean > 0.0 ? split.side_a : split.side_b).push_back(key);
  }
}

std::optional<ProjectSplit> split_of(const Wiring& wiring) {
  if (std::ranges::count_if(wiring.leaves(), [](const Row& row) { return !absent(row["id"]); }) < 4)
    return std::nullopt;
  Eigen::Index ends = 0;
  const std::vector<Furthering> furthers = furthering_of(wiring.leaf_ends(), ends);
  const Leaves leaves = wired_leaves(wiring.leaves(), furthers);
  const auto n = std::ssize(leaves.ids);
  if (n < 4) return std::nullopt;

  SignedGraph graph{.ends = Eigen::MatrixXd::Zero(n, ends), .self_square = Eigen::VectorXd::Zero(n)};
  for (const Furthering& edge : furthers) {
    const auto row = leaves.position.find(edge.leaf);
    if (row == leaves.position.end()) continue;  // A Leaf that the first read did not see.
    graph.ends(row->second, edge.end) += edge.weight;
    graph.self_square(row->second) += edge.weight * edge.weight;
  }
  graph.hinders = hindrances_of(wiring.hinders(), leaves);

  const double largest = largest_cell(graph);
  if (largest <= 0.0) return std::nullopt;
  const auto [value, vector] = fiedler_pair(graph);
  const double lambda2 = number::round(std::max(value / largest, 0.0), 4);
  if (lambda2 < 0.0001) return std::nullopt;
  ProjectSplit split{.lambda2 = lambda2};
  place_groups(split, leaves, vector);
  return split;
}

}  // namespace

std::optional<ProjectSplit> _calculate_fiedler(const KuzuDriver& driver) {
  return _calculate_fiedler(Wiring::read(driver, {.leaves = true, .leaf_ends = true, .hinders = true}));
}

std::optional<ProjectSplit> _calculate_fiedler(const Wiring& wiring) {
  try {
    return split_of(wiring);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace orrivane
