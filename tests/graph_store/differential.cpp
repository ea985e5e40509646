#include "tests/graph_store/differential.h"

#include <algorithm>
#include <array>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "support/text.h"

namespace orrivane::test::differential {
namespace {

constexpr std::array<const char*, 3> LABELS{"Project", "BasalEnd", "PersonalEnd"};

struct RelTable {
  const char* type;
  Label from, to;
};
constexpr std::array<RelTable, 8> RELS{{
    {"FURTHERS", Label::Project, Label::BasalEnd},
    {"FURTHERS", Label::Project, Label::PersonalEnd},
    {"FURTHERS", Label::PersonalEnd, Label::BasalEnd},
    {"HINDERS", Label::Project, Label::Project},
    {"HINDERS", Label::Project, Label::BasalEnd},
    {"HINDERS", Label::Project, Label::PersonalEnd},
    {"CONTAINS", Label::Project, Label::Project},
    {"TENSION", Label::Project, Label::BasalEnd},
}};

/// The first and the last this many Leaves of a bulk have a rel: more bound nodes than one part of a rel index holds,
/// in the first node group and in the second.
constexpr std::int64_t BULK_BOUND = 2500;
constexpr std::int64_t BULK_TAG = 1'000'000'000;
constexpr std::size_t BATCH = 10'000;

const char* name_of(Label label) { return LABELS[static_cast<int>(label)]; }
/// The number that each label keeps beside its name: a Branch has no weight.
const char* number_of(Label label) { return label == Label::PersonalEnd ? "integrity" : "weight"; }
const RelTable& table_of(RelKind kind) { return RELS[static_cast<int>(kind)]; }

/// Short texts live in the row, longer ones apart from it, and one longer than a page spans several log pages.
std::string text_for(const std::string& id, std::int64_t value) {
  switch (value % 5) {
    case 0:
      return fmt::format("n{}", value % 1000);
    case 1:
      return fmt::format("{} written at step {}", id, value);
    case 2:
      return std::string(5000, static_cast<char>('a' + value % 26)) + id;
    case 3:
      return "";
    default:
      return fmt::format("café {} ☕ {}", value, id);
  }
}
double weight_for(std::int64_t value) { return static_cast<double>(value % 1000) * 0.5; }

/// A text as a line shows it: its start, with its length and a digest of the whole.
std::string shown(const std::string& text) {
  return fmt::format("'{}'({}:{:x})", text::first(text, 40), text.size(), std::hash<std::string>{}(text));
}
std::string shown(const GraphValue& cell) { return cell.is_string() ? shown(cell.get<std::string>()) : cell.dump(); }

std::string bulk_id(std::int64_t index) { return fmt::format("B_{}", index); }
/// A bulk's texts are never longer than a page, or its rows would not fit in the buffer pool before they are merged.
/// Its Leaves have no weight, which makes their merges several times quicker.
std::string bulk_text(std::int64_t index) { return text_for(bulk_id(index), index % 5 == 2 ? index + 1 : index); }
bool bulk_bound(std::int64_t index, std::int64_t count) { return index < BULK_BOUND || index >= count - BULK_BOUND; }

std::string rel_line(std::int64_t tag, const Rel& rel) {
  const RelTable& table = table_of(rel.kind);
  return fmt::format("{} {}:{} -> {}:{} #{} w={} t={}", table.type, name_of(table.from), rel.from, name_of(table.to),
                     rel.to, tag, rel.weight, shown(rel.type));
}

std::string node_line(Label label, const std::string& id, const Node& node) {
  return fmt::format("{}:{} {} w={}", name_of(label), id, shown(node.name), node.weight);
}

/// Both sides sorted; the difference shows the lines that only one side has.
std::optional<std::string> differ(std::string_view what, std::vector<std::string> graph,
                                  std::vector<std::string> model) {
  std::ranges::sort(graph);
  std::ranges::sort(model);
  if (graph == model) return std::nullopt;
  std::vector<std::string> only_graph, only_model;
  std::ranges::set_difference(graph, model, std::back_inserter(only_graph));
  std::ranges::set_difference(model, graph, std::back_inserter(only_model));
  std::string out = fmt::format("{}: the graph has {} rows, the model {}", what, graph.size(), model.size());
  for (std::size_t i = 0; i < std::min<std::size_t>(only_graph.size(), 8); ++i)
    out += "\n  only in the graph: " + only_graph[i];
  for (std::size_t i = 0; i < std::min<std::size_t>(only_model.size(), 8); ++i)
    out += "\n  only in the model: " + only_model[i];
  return out;
}

/// CONTAINS has no weight; only TENSION has a type.
bool weighed(RelKind kind) { return kind != RelKind::Contains; }

std::string rel_create(RelKind kind, std::string_view tag, std::string_view weight, std::string_view type) {
  const RelTable& table = table_of(kind);
  return fmt::format("CREATE (a)-[:{} {{created_at: {}{}{}}}]->(b)", table.type, tag,
                     weighed(kind) ? fmt::format(", weight: {}", weight) : "",
                     kind == RelKind::Tension ? fmt::format(", type: {}", type) : "");
}

std::string rel_match(RelKind kind) {
  const RelTable& table = table_of(kind);
  return fmt::format("MATCH (a:{})-[r:{}]->(b:{})", name_of(table.from), table.type, name_of(table.to));
}

std::vector<std::string> lines(const KuzuResult& result, const std::vector<std::string>& columns) {
  std::vector<std::string> out;
  for (const Row& row : result) {
    std::string line;
    for (const std::string& column : columns) line += shown(row[column]) + " ";
    out.push_back(line);
  }
  return out;
}

/// What `lines` makes of a row that the model gives.
std::string cells(const std::vector<GraphValue>& values) {
  std::string line;
  for (const GraphValue& cell : values) line += shown(cell) + " ";
  return line;
}

class Runner {
 public:
  Runner(Connection& conn, Model& model) : conn_(conn), model_(model) {}

  std::optional<std::string> step(const Step& step);

 private:
  std::optional<std::string> check(const Step& step);
  std::optional<std::string> rels_of_one(const Step& step);
  void bulk(const Step& step);

  Connection& conn_;
  Model& model_;
};

std::optional<std::string> Runner::step(const Step& step) {
  const char* label = name_of(step.label);
  const RelTable& table = table_of(step.rel);
  const Params node{{"id", step.x}, {"name", text_for(step.x, step.value)}, {"w", weight_for(step.value)}};
  const Params rel{{"a", step.x},
                   {"b", step.y},
                   {"tag", step.value},
                   {"w", weight_for(step.extra)},
                   {"type", text_for(step.y, step.extra)}};
  const std::string ends =
      fmt::format("MATCH (a:{} {{id: $a}}), (b:{} {{id: $b}}) ", name_of(table.from), name_of(table.to));
  std::optional<std::string> found;
  switch (step.kind) {
    case Kind::AddNode:
      if (!model_.has(step.label, step.x)) {
        conn_.execute(fmt::format("CREATE (n:{} {{id: $id, name: $name, {}: $w}})", label, number_of(step.label)),
                      node);
      }
      break;
    case Kind::UpdateNode:
      conn_.execute(fmt::format("MATCH (n:{} {{id: $id}}) SET n.name = $name, n.{} = $w", label, number_of(step.label)),
                    node);
      break;
    case Kind::DeleteNode:
      conn_.execute(fmt::format("MATCH (n:{} {{id: $id}}) DETACH DELETE n", label), node);
      break;
    case Kind::AddRel:
      conn_.execute(ends + rel_create(step.rel, "$tag", "$w", "$type"), rel);
      break;
    case Kind::AddAndDropRel:
      conn_.transaction([&] {
        conn_.execute(ends + rel_create(step.rel, "$tag", "$w", "$type"), rel);
        Model with = model_;
        with.apply({.kind = Kind::AddRel,
                    .rel = step.rel,
                    .x = step.x,
                    .y = step.y,
                    .value = step.value,
                    .extra = step.extra});
        Runner inside(conn_, with);
        found = inside.rels_of_one(step);
        conn_.execute(rel_match(step.rel) + " WHERE r.created_at = $tag DELETE r", rel);
      });
      if (found) return "inside the transaction: " + *found;
      found = rels_of_one(step);
      break;
    case Kind::AddAndReadByList:
      conn_.transaction([&] {
        if (!model_.has(step.label, step.x)) {
          conn_.execute(fmt::format("CREATE (n:{} {{id: $id, name: $name, {}: $w}})", label, number_of(step.label)),
                        node);
        }
        Model with = model_;
        with.apply(step);
        const auto& nodes = with.nodes[static_cast<int>(step.label)];
        for (const std::vector<std::string>& ids : {std::vector{step.x}, std::vector{step.x, step.y}}) {
          std::vector<std::string> expected;
          for (const std::string& id : std::set(ids.begin(), ids.end())) {
            if (const auto it = nodes.find(id); it != nodes.end()) expected.push_back(cells({id, it->second.name}));
          }
          found = found ? found
                        : differ(fmt::format("{} with an id in {}", label, Json(ids).dump()),
                                 lines(conn_.execute(fmt::format("MATCH (n:{}) WHERE n.id IN $ids RETURN n.id AS id, "
                                                                 "coalesce(n.name, '') AS name",
                                                                 label),
                                                     {{"ids", ids}}),
                                       {"id", "name"}),
                                 expected);
        }
      });
      break;
    case Kind::UpdateRel:
      if (weighed(step.rel)) {
        conn_.execute(rel_match(step.rel) + " WHERE r.created_at = $tag SET r.weight = $w" +
                          (step.rel == RelKind::Tension ? ", r.type = $type" : ""),
                      rel);
      }
      break;
    case Kind::DropRel:
      conn_.execute(rel_match(step.rel) + " WHERE r.created_at = $tag DELETE r", rel);
      break;
    case Kind::Bulk:
      bulk(step);
      break;
    case Kind::Check:
      break;
    case Kind::Checkpoint:
      conn_.checkpoint();
      break;
    case Kind::Reopen:
      conn_.while_closed([] {});
      break;
  }
  model_.apply(step);
  if (step.kind == Kind::Check) return check(step);
  return found;
}

void Runner::bulk(const Step& step) {
  const auto& leaves = model_.nodes[static_cast<int>(Label::Project)];
  Json nodes = Json::array(), rels = Json::array();
  const auto write_nodes = [&] {
    conn_.execute("UNWIND $rows AS row CREATE (n:Project {id: row.id, name: row.name})", {{"rows", nodes}});
    nodes = Json::array();
  };
  // The Leaves in one transaction, merged once at its end, and their rels after it, which stay in memory.
  conn_.transaction([&] {
    for (std::int64_t index = 0; index < step.value; ++index) {
      const std::string id = bulk_id(index);
      if (!leaves.contains(id)) {
        nodes.push_back({{"id", id}, {"name", bulk_text(index)}});
      }
      if (bulk_bound(index, step.value)) rels.push_back({{"id", id}, {"tag", BULK_TAG + index}, {"weight", 0.25}});
      if (nodes.size() >= BATCH || index + 1 == step.value) write_nodes();
    }
  });
  conn_.execute("UNWIND $rows AS row MATCH (a:Project {id: row.id}), (b:BasalEnd {id: $target}) " +
                    rel_create(RelKind::FurthersBasal, "row.tag", "row.weight", ""),
                {{"rows", rels}, {"target", step.y}});
}

std::optional<std::string> Runner::rels_of_one(const Step& step) {
  // Out of a Leaf over every rel table that the model knows, and into an End from both kinds of start.
  std::vector<std::string> out, in;
  for (const auto& [tag, rel] : model_.rels) {
    const RelTable& table = table_of(rel.kind);
    if (table.from == Label::Project && rel.from == step.x) out.push_back(cells({table.type, rel.to, tag}));
    if (table.to == Label::BasalEnd && rel.to == step.y && table.from != Label::BasalEnd) {
      in.push_back(cells({table.type, rel.from, tag}));
    }
  }
  if (auto found = differ(
          "rels out of " + step.x,
          lines(
              conn_.execute(
                  "MATCH (a:Project {id: $id})-[r:FURTHERS|HINDERS|CONTAINS|TENSION]->"
                  "(b:Project|BasalEnd|PersonalEnd) RETURN label(r) AS t, b.id AS b, coalesce(r.created_at, 0) AS tag",
                  {{"id", step.x}}),
              {"t", "b", "tag"}),
          out)) {
    return found;
  }
  return differ(
      "rels into " + step.y,
      lines(conn_.execute("MATCH (b:BasalEnd {id: $id})<-[r:FURTHERS|HINDERS|TENSION]-(a:Project|PersonalEnd) "
                          "RETURN label(r) AS t, a.id AS a, coalesce(r.created_at, 0) AS tag",
                          {{"id", step.y}}),
            {"t", "a", "tag"}),
      in);
}

std::optional<std::string> Runner::check(const Step& step) {
  const auto& leaves = model_.nodes[static_cast<int>(Label::Project)];
  switch (step.value % 7) {
    case 0: {  // A scan of three rel tables at once, with their properties.
      std::vector<std::string> expected;
      for (const auto& [tag, rel] : model_.rels) {
        if (rel.kind == RelKind::FurthersBasal || rel.kind == RelKind::HindersBasal || rel.kind == RelKind::Tension) {
          expected.push_back(cells({table_of(rel.kind).type, rel.from, rel.to, tag, rel.weight}));
        }
      }
      return differ(
          "Leaf to End rels",
          lines(conn_.execute(
                    "MATCH (a:Project)-[r:FURTHERS|HINDERS|TENSION]->(b:BasalEnd) RETURN label(r) "
                    "AS t, a.id AS a, b.id AS b, coalesce(r.created_at, 0) AS tag, coalesce(r.weight, 0.0) AS w"),
                {"t", "a", "b", "tag", "w"}),
          expected);
    }
    case 1: {  // Counts of every table.
      std::vector<std::string> graph, expected;
      for (int kind = 0; kind < static_cast<int>(RELS.size()); ++kind) {
        graph.push_back(
            fmt::format("{} {}", kind, conn_.execute(rel_match(RelKind(kind)) + " RETURN count(*) AS n").count("n")));
        expected.push_back(fmt::format("{} {}", kind, std::ranges::count_if(model_.rels, [&](const auto& entry) {
                                         return entry.second.kind == RelKind(kind);
                                       })));
      }
      for (int label = 0; label < 3; ++label) {
        graph.push_back(
            fmt::format("{} {}", LABELS[label],
                        conn_.execute(fmt::format("MATCH (n:{}) RETURN count(*) AS n", LABELS[label])).count("n")));
        expected.push_back(fmt::format("{} {}", LABELS[label], model_.nodes[label].size()));
      }
      return differ("counts", graph, expected);
    }
    case 2: {  // An optional match: a Leaf's Leaves, or one row of nulls.
      std::vector<std::string> expected;
      if (leaves.contains(step.x)) {
        for (const auto& [tag, rel] : model_.rels) {
          if ((rel.kind == RelKind::HindersLeaf || rel.kind == RelKind::Contains) && rel.from == step.x) {
            expected.push_back(cells({table_of(rel.kind).type, rel.to, tag}));
          }
        }
        if (expected.empty()) expected.push_back(cells({nullptr, nullptr, 0}));
      }
      if (auto found = differ(
              "optional Leaves of " + step.x,
              lines(conn_.execute("MATCH (p:Project {id: $id}) OPTIONAL MATCH (p)-[r:HINDERS|CONTAINS]->"
                                  "(q:Project) RETURN label(r) AS t, q.id AS q, coalesce(r.created_at, 0) AS tag",
                                  {{"id", step.x}}),
                    {"t", "q", "tag"}),
              expected)) {
        return found;
      }
      if (leaves.size() > 5000) return std::nullopt;
      std::vector<std::string> degrees;
      for (const auto& [id, leaf] : leaves) {
        degrees.push_back(cells({id, std::ranges::count_if(model_.rels, [&](const auto& entry) {
                                   return entry.second.kind == RelKind::FurthersPersonal && entry.second.from == id;
                                 })}));
      }
      return differ("Leaves with their count of Branches",
                    lines(conn_.execute("MATCH (p:Project) OPTIONAL MATCH (p)-[r:FURTHERS]->(:PersonalEnd) "
                                        "RETURN p.id AS id, count(r) AS n"),
                          {"id", "n"}),
                    degrees);
    }
    case 3: {  // A variable-length path: the Leaves within three CONTAINS of one.
      std::set<std::string> reached, frontier{step.x};
      if (!leaves.contains(step.x)) frontier.clear();
      for (int depth = 0; depth < 3; ++depth) {
        std::set<std::string> next;
        for (const auto& [tag, rel] : model_.rels) {
          if (rel.kind == RelKind::Contains && frontier.contains(rel.from)) next.insert(rel.to);
        }
        reached.insert(next.begin(), next.end());
        frontier = std::move(next);
      }
      std::vector<std::string> expected;
      for (const std::string& id : reached) expected.push_back(cells({id}));
      return differ("Leaves within three of " + step.x,
                    lines(conn_.execute("MATCH (a:Project {id: $id})-[:CONTAINS*1..3]->(b:Project) RETURN DISTINCT "
                                        "b.id AS id",
                                        {{"id", step.x}}),
                          {"id"}),
                    expected);
    }
    case 4: {  // A lookup by key.
      std::vector<std::string> expected;
      const auto& nodes = model_.nodes[static_cast<int>(step.label)];
      if (const auto it = nodes.find(step.x); it != nodes.end()) {
        expected.push_back(cells({it->second.name, it->second.weight}));
      }
      return differ(
          fmt::format("{} {}", name_of(step.label), step.x),
          lines(
              conn_.execute(
                  fmt::format("MATCH (n:{} {{id: $id}}) RETURN coalesce(n.name, '') AS name, coalesce(n.{}, 0.0) AS w",
                              name_of(step.label), number_of(step.label)),
                  {{"id", step.x}}),
              {"name", "w"}),
          expected);
    }
    case 5:
      return rels_of_one(step);
    default: {  // Every node of one label with its properties, where that is few enough to read often.
      const auto& nodes = model_.nodes[static_cast<int>(step.label)];
      if (nodes.size() > 5000) return std::nullopt;
      std::vector<std::string> expected;
      for (const auto& [id, node] : nodes) expected.push_back(cells({id, node.name, node.weight}));
      return differ(fmt::format("every {}", name_of(step.label)),
                    lines(conn_.execute(fmt::format("MATCH (n:{}) RETURN n.id AS id, coalesce(n.name, '') AS name, "
                                                    "coalesce(n.{}, 0.0) AS w",
                                                    name_of(step.label), number_of(step.label))),
                          {"id", "name", "w"}),
                    expected);
    }
  }
}

template <typename Map>
auto random_entry(const Map& map, std::mt19937_64& random) {
  return std::next(map.begin(), static_cast<std::ptrdiff_t>(random() % map.size()));
}

}  // namespace

void Model::apply(const Step& step) {
  auto& of_label = nodes[static_cast<int>(step.label)];
  switch (step.kind) {
    case Kind::AddNode:
    case Kind::AddAndReadByList:
      of_label.try_emplace(step.x, Node{text_for(step.x, step.value), weight_for(step.value)});
      break;
    case Kind::UpdateNode:
      if (const auto it = of_label.find(step.x); it != of_label.end()) {
        it->second = {text_for(step.x, step.value), weight_for(step.value)};
      }
      break;
    case Kind::DeleteNode:
      if (of_label.erase(step.x) == 0) break;
      std::erase_if(rels, [&](const auto& entry) {
        const RelTable& table = table_of(entry.second.kind);
        return (table.from == step.label && entry.second.from == step.x) ||
               (table.to == step.label && entry.second.to == step.x);
      });
      break;
    case Kind::AddRel: {
      const RelTable& table = table_of(step.rel);
      if (has(table.from, step.x) && has(table.to, step.y)) {
        rels.emplace(step.value, Rel{step.rel, step.x, step.y, weighed(step.rel) ? weight_for(step.extra) : 0,
                                     step.rel == RelKind::Tension ? text_for(step.y, step.extra) : ""});
      }
      break;
    }
    case Kind::UpdateRel:
      for (auto [it, end] = rels.equal_range(step.value); it != end; ++it) {
        if (it->second.kind != step.rel || !weighed(step.rel)) continue;
        it->second.weight = weight_for(step.extra);
        if (step.rel == RelKind::Tension) it->second.type = text_for(step.y, step.extra);
      }
      break;
    case Kind::DropRel:
      for (auto [it, end] = rels.equal_range(step.value); it != end;) {
        it = it->second.kind == step.rel ? rels.erase(it) : std::next(it);
      }
      break;
    case Kind::Bulk: {
      auto& leaves = nodes[static_cast<int>(Label::Project)];
      for (std::int64_t index = 0; index < step.value; ++index) {
        const std::string id = bulk_id(index);
        leaves.try_emplace(id, Node{bulk_text(index), 0});
        if (bulk_bound(index, step.value) && has(Label::BasalEnd, step.y)) {
          rels.emplace(BULK_TAG + index, Rel{RelKind::FurthersBasal, id, step.y, 0.25, ""});
        }
      }
      break;
    }
    case Kind::AddAndDropRel:
    case Kind::Check:
    case Kind::Checkpoint:
    case Kind::Reopen:
      break;
  }
}

Model read_model(Connection& conn) {
  Model model;
  for (int label = 0; label < 3; ++label) {
    for (const Row& row : conn.execute(
             fmt::format("MATCH (n:{}) RETURN n.id AS id, coalesce(n.name, '') AS name, coalesce(n.{}, 0.0) AS w",
                         LABELS[label], number_of(Label(label))))) {
      model.nodes[label][row.text("id")] = {row.text("name"), row.number("w")};
    }
  }
  for (int kind = 0; kind < static_cast<int>(RELS.size()); ++kind) {
    for (const Row& row :
         conn.execute(rel_match(RelKind(kind)) + " RETURN a.id AS a, b.id AS b, coalesce(r.created_at, 0) AS tag, " +
                      (weighed(RelKind(kind)) ? "coalesce(r.weight, 0.0)" : "0.0") + " AS w" +
                      (RelKind(kind) == RelKind::Tension ? ", coalesce(r.type, '') AS type" : ", '' AS type"))) {
      model.rels.emplace(row.integer("tag"),
                         Rel{RelKind(kind), row.text("a"), row.text("b"), row.number("w"), row.text("type")});
    }
  }
  return model;
}

std::optional<std::string> compare_all(Connection& conn, const Model& model) {
  const Model graph = read_model(conn);
  for (int label = 0; label < 3; ++label) {
    std::vector<std::string> in_graph, in_model;
    for (const auto& [id, node] : graph.nodes[label]) in_graph.push_back(node_line(Label(label), id, node));
    for (const auto& [id, node] : model.nodes[label]) in_model.push_back(node_line(Label(label), id, node));
    if (auto found = differ(fmt::format("every {}", LABELS[label]), in_graph, in_model)) return found;
  }
  std::vector<std::string> in_graph, in_model;
  for (const auto& [tag, rel] : graph.rels) in_graph.push_back(rel_line(tag, rel));
  for (const auto& [tag, rel] : model.rels) in_model.push_back(rel_line(tag, rel));
  return differ("every rel", in_graph, in_model);
}

std::optional<std::string> run(Connection& conn, Model& model, const std::vector<Step>& steps) {
  Runner runner(conn, model);
  for (std::size_t index = 0; index < steps.size(); ++index) {
    std::optional<std::string> found;
    try {
      found = runner.step(steps[index]);
    } catch (const std::exception& error) {
      found = fmt::format("the graph refused it: {}", error.what());
    }
    if (found) return fmt::format("at step {} ({}): {}", index, to_line(steps[index]), *found);
  }
  if (auto found = compare_all(conn, model)) return "at the end: " + *found;
  return std::nullopt;
}

std::vector<Step> generate(std::uint64_t seed, const Model& start, Shape shape) {
  std::mt19937_64 random(seed);
  Model model = start;
  std::vector<std::string> pools[3];
  for (int label = 0; label < 3; ++label) {
    for (const auto& [id, node] : start.nodes[label]) {
      if (pools[label].size() < 24) pools[label].push_back(id);
    }
  }
  for (int index = 0; index < 40; ++index) pools[0].push_back(fmt::format("P_{}", index));
  for (int index = 0; index < 12; ++index) pools[1].push_back(fmt::format("E_{}", index));
  for (int index = 0; index < 8; ++index) pools[2].push_back(fmt::format("Q_{}", index));

  constexpr std::int64_t BULK = 133'000;  // More than a node group of 131,072.
  std::vector<Step> steps;
  if (shape.large) {
    steps.push_back({.kind = Kind::AddNode, .label = Label::BasalEnd, .x = "E_0", .value = 1});
    steps.push_back({.kind = Kind::Bulk, .y = "E_0", .value = BULK});
  }
  const auto pick = [&](Label label) -> std::string {
    if (shape.large && label == Label::Project && random() % 3 == 0) {
      const std::int64_t index = static_cast<std::int64_t>(random() % BULK_BOUND);
      return bulk_id(random() % 2 ? index : BULK - 1 - index);
    }
    const auto& pool = pools[static_cast<int>(label)];
    return pool[random() % pool.size()];
  };
  // How often each kind of step comes, in the order of `Kind`.
  const std::array<int, 12> weights{14, 5, 4, 26, 5, 3, 6, 14, 0, 18, 4, 2};
  std::discrete_distribution<int> kinds(weights.begin(), weights.end());
  for (auto& step : steps) model.apply(step);
  while (steps.size() < shape.steps) {
    const auto value = static_cast<std::int64_t>(steps.size()) + 1;
    Step step{.kind = Kind(kinds(random)), .value = value, .extra = static_cast<std::int64_t>(random() % 1000)};
    if (step.kind == Kind::Reopen && shape.large && random() % 4 != 0) step.kind = Kind::Checkpoint;
    step.label = Label(random() % 3);
    step.rel = RelKind(random() % RELS.size());
    if (step.kind == Kind::AddRel || step.kind == Kind::AddAndDropRel || step.kind == Kind::Check) {
      step.x = pick(table_of(step.rel).from);
      step.y = pick(table_of(step.rel).to);
      if (step.kind == Kind::Check) {
        step.value = static_cast<std::int64_t>(random() % 7);
        if (step.value != 4 && step.value != 6) step.label = Label::Project;
        if (step.value == 4 || step.value == 6) step.x = pick(step.label);
        if (step.value == 5 || step.value == 2 || step.value == 3) step.x = pick(Label::Project);
        if (step.value == 5) step.y = pick(Label::BasalEnd);
      } else {
        step.value += 1'000'000;
      }
    } else if (step.kind == Kind::UpdateRel || step.kind == Kind::DropRel) {
      // A rel of an earlier graph may have no `created_at`, and then no statement can name it alone.
      const auto it = model.rels.empty() ? model.rels.end() : random_entry(model.rels, random);
      if (it == model.rels.end() || it->first == 0 || random() % 10 == 0) {
        step.value = 2'000'000 + value;  // Names no rel.
      } else {
        step.value = it->first;
        step.rel = it->second.kind;
        step.y = it->second.to;
      }
    } else {
      step.x = pick(step.label);
      step.y = pick(step.label);
    }
    model.apply(step);
    steps.push_back(step);
  }
  return steps;
}

std::string to_line(const Step& step) {
  return fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}", static_cast<int>(step.kind), static_cast<int>(step.label),
                     static_cast<int>(step.rel), step.x, step.y, step.value, step.extra);
}

Step from_line(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  fields.resize(7);
  return {.kind = Kind(std::stoi(fields[0])),
          .label = Label(std::stoi(fields[1])),
          .rel = RelKind(std::stoi(fields[2])),
          .x = fields[3],
          .y = fields[4],
          .value = std::stoll(fields[5]),
          .extra = std::stoll(fields[6])};
}

std::string describe(const std::vector<Step>& steps) {
  static constexpr std::array<const char*, 12> KINDS{
      "add node",   "update node", "delete node", "add rel", "add and drop rel", "add and read by list",
      "update rel", "drop rel",    "bulk",        "check",   "checkpoint",       "reopen"};
  std::string out;
  for (std::size_t index = 0; index < steps.size(); ++index) {
    const Step& step = steps[index];
    const RelTable& table = table_of(step.rel);
    out +=
        fmt::format("  {:>4} {} {} {} {} {} {} value={} extra={}\n", index, KINDS[static_cast<int>(step.kind)],
                    name_of(step.label), fmt::format("{}:{}->{}", table.type, name_of(table.from), name_of(table.to)),
                    step.x, "", step.y, step.value, step.extra);
  }
  return out;
}

}  // namespace orrivane::test::differential
