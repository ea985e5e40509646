#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "graph_store/connection.h"

/// The store against a plain model of the same graph: random sequences of writes, checkpoints and reopenings, each
/// read compared with what the model holds. A step names what it touches, so that any part of a sequence can be run
/// alone, and runs as a statement only where the model says that it would change something.
namespace orrivane::test::differential {

enum class Label { Project, BasalEnd, PersonalEnd };

/// The rel tables written, each by the labels at its ends, as the engine writes them.
enum class RelKind {
  FurthersBasal,
  FurthersPersonal,
  PersonalFurthers,
  HindersLeaf,
  HindersBasal,
  HindersPersonal,
  Contains,
  Tension,
  ManifoldFurthers,  ///< The manifold's own, between Ends.
  ManifoldTension,
  Resonates,
};

enum class Kind {
  AddNode,
  UpdateNode,
  DeleteNode,  ///< With its rels.
  AddRel,
  AddAndDropRel,     ///< Both in one transaction, which then reads the rels of its start.
  AddAndReadByList,  ///< A node added and found by `IN $ids` in one transaction.
  UpdateRel,
  DropRel,
  Bulk,   ///< `value` Leaves named B_0.., the first and last 2,500 with a rel of `rel` to `y` (see `BulkTexts`).
  Check,  ///< One shape of read, chosen by `value`, about `x`.
  Checkpoint,
  Reopen,  ///< Closed as the store closes a file, which merges its log first.
  Crash,   ///< Opened again from the file and its log as they stand, which replays the log.
  /// In one transaction: a rel `x`→`y` and one `x2`→`y2` of the same table, a read of the table, then a SET that
  /// names the first by its `created_at` and a DELETE that names the second so.
  AddTwoRelsAndRewrite,
  /// In one transaction: a rel `x`→`y2`, the rels `x`→`y` of that table deleted and one made again, a read of the
  /// rels of `x`, then a SET on them all, matched by their start.
  ReplaceRelsOfOne,
  MergeRel,         ///< `MERGE … ON CREATE SET`, which makes a rel `x`→`y` only where that table has none.
  DeleteNodes,      ///< `x` and `y` of one label, with their rels, in one statement.
  UpdateNodes,      ///< `UNWIND … MATCH … SET` on `x` and `y`.
  AddColumn,        ///< `ALTER TABLE … ADD` on the label's table or on `rel`'s, then a read of it in every row.
  ReadDuringWrite,  ///< Reads on another thread while a transaction adds a rel `x`→`y`: each sees it whole or not.
};

/// The texts of a bulk's rels, where `rel` is TENSION and so has one: `extra` chooses.
enum BulkTexts : std::int64_t {
  Distinct = 0,   ///< "bulk rel N".
  FewValues = 1,  ///< One of three, in another order past the first 1,024 Leaves.
};

struct Step {
  Kind kind = Kind::Check;
  Label label = Label::Project;
  RelKind rel = RelKind::FurthersBasal;
  std::string x, y;
  std::int64_t value = 0;  ///< What is written: a node's text and weight, a rel's `created_at`.
  std::int64_t extra = 0;  ///< A rel's new weight and type; its parity picks between two statements that agree.
  std::string x2, y2;      ///< The second pair of ends, for the steps that name one.
};

std::string to_line(const Step& step);
Step from_line(const std::string& line);

struct Node {
  std::string name;
  double weight = 0;
  bool operator==(const Node&) const = default;
};

struct Rel {
  RelKind kind;
  std::string from, to;
  double weight = 0;
  std::string type;  ///< Only TENSION and RESONATES_WITH have one.
};

/// The graph as it should read: the nodes of three labels by id, and the rels by their `created_at`.
struct Model {
  std::map<std::string, Node> nodes[3];
  std::multimap<std::int64_t, Rel> rels;

  bool has(Label label, const std::string& id) const { return nodes[static_cast<int>(label)].contains(id); }
  void apply(const Step& step);
};

/// What the graph holds of the labels and rels that the model knows.
Model read_model(Connection& conn);

/// Runs the steps against the graph and the model alike. Returns the first difference, with the step that showed it.
/// `after_each` is told the index of each step that read as the model does.
std::optional<std::string> run(Connection& conn, Model& model, const std::vector<Step>& steps,
                               const std::function<void(std::size_t)>& after_each = {});
/// Every node and rel, compared. Returns the difference.
std::optional<std::string> compare_all(Connection& conn, const Model& model);

struct Shape {
  std::size_t steps = 150;
  bool large = false;  ///< Starts with a bulk of more than a node group of Leaves.
};
/// A sequence that only the seed decides, picking its nodes and rels from what `start` and its own steps hold.
std::vector<Step> generate(std::uint64_t seed, const Model& start, Shape shape);

std::string describe(const std::vector<Step>& steps);

}  // namespace orrivane::test::differential
