/*
 * Runs one list of steps against a graph and against an in-memory model of it, and reports the
 * first place where the two tell different things. A list is drawn from a seed, then each step is
 * written to the graph, applied to the model, and in many kinds read back and compared as sorted
 * lines of text; a full comparison ends the run. Both sides derive texts, weights and tags from
 * the step's fields through the same helpers, so a change in what a statement writes needs the
 * same change in how the model applies it.
 */
#include "tests/graph_store/differential.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "support/text.h"

namespace orrivane::test::differential {
namespace {

// Indexed by the integer value of a Label, so the order here must stay that of the enum.
constexpr std::array<const char*, 3> LABELS{"Project", "BasalEnd", "PersonalEnd"};

// One rel table is a type together with one label at each end, so several tables can share a type.
struct RelTable {
  const char* type;
  Label from, to;
};
// Indexed by the integer value of a RelKind, so an entry put in or moved here must move in that
// enum too. FURTHERS stands in four entries, which is why a pattern that names the type alone
// reads several tables at once.
constexpr std::array<RelTable, 11> RELS{{
    {"FURTHERS", Label::Project, Label::BasalEnd},
    {"FURTHERS", Label::Project, Label::PersonalEnd},
    {"FURTHERS", Label::PersonalEnd, Label::BasalEnd},
    {"HINDERS", Label::Project, Label::Project},
    {"HINDERS", Label::Project, Label::BasalEnd},
    {"HINDERS", Label::Project, Label::PersonalEnd},
    {"CONTAINS", Label::Project, Label::Project},
    {"TENSION", Label::Project, Label::BasalEnd},
    {"FURTHERS", Label::BasalEnd, Label::BasalEnd},
    {"TENSION", Label::BasalEnd, Label::BasalEnd},
    {"RESONATES_WITH", Label::BasalEnd, Label::BasalEnd},
}};

/// The first and the last this many Leaves of a bulk have a rel: more bound nodes than one part of a rel index holds,
/// in the first node group and in the second.
constexpr std::int64_t BULK_BOUND = 2500;
// The rel of bulk Leaf 7 gets the tag 1,000,000,007. Tags that generated steps write begin at
// 1,000,001, so the two ranges stay apart.
constexpr std::int64_t BULK_TAG = 1'000'000'000;
// The most Leaves that a bulk hands to one statement.
constexpr std::size_t BATCH = 10'000;
// How many forms of read a check can take: a step's value modulo this picks one. The checks and
// the generator both use it, so a new form needs a new case and a higher number here.
constexpr std::int64_t CHECK_SHAPES = 10;
/// Added to a step's `created_at` for the second rel that it writes.
constexpr std::int64_t SECOND_TAG = 500'000;

const char* name_of(Label label) { return LABELS[static_cast<int>(label)]; }
/// The number that each label keeps beside its name: a Branch has no weight.
const char* number_of(Label label) { return label == Label::PersonalEnd ? "integrity" : "weight"; }
const RelTable& table_of(RelKind kind) { return RELS[static_cast<int>(kind)]; }

/// Short texts live in the row, longer ones apart from it, and one longer than a page spans several log pages.
/// The rel of `step`'s kind and new weight that goes from `from` to `to` with `created_at` `tag`, as a step of its own.
Step rel_added(const Step& step, const std::string& from, const std::string& to, std::int64_t tag) {
  // The extra is passed on because the model derives the weight and the type from it; without it
  // the rel would be expected with those of extra 0.
  return {.kind = Kind::AddRel, .rel = step.rel, .x = from, .y = to, .value = tag, .extra = step.extra};
}

// The value alone picks the form by its remainder modulo 5: value 7 gives remainder 2 and so 5000
// times 'h' (7 letters after 'a') followed by the id, value 6 gives "P_1 written at step 6" for
// P_1, and value 3 gives an empty text. The statement and the model both call this, so neither has
// to store what was written.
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
// Gives multiples of a half from 0 to 499.5, which a double holds exactly, so weights can be
// compared as printed text. Value 1007 gives 7 * 0.5 = 3.5.
double weight_for(std::int64_t value) { return static_cast<double>(value % 1000) * 0.5; }

/// A text as a line shows it: its start, with its length and a digest of the whole.
std::string shown(const std::string& text) {
  // Rows are compared by these lines, so the length and the digest are what tell apart two long
  // texts whose first 40 characters agree.
  return fmt::format("'{}'({}:{:x})", text::first(text, 40), text.size(), std::hash<std::string>{}(text));
}
std::string shown(const GraphValue& cell) { return cell.is_string() ? shown(cell.get<std::string>()) : cell.dump(); }

std::string bulk_id(std::int64_t index) { return fmt::format("B_{}", index); }
/// A bulk's texts are never longer than a page, or its rows would not fit in the buffer pool before they are merged.
/// Its Leaves have no weight, which makes their merges several times quicker.
std::string bulk_text(std::int64_t index) { return text_for(bulk_id(index), index % 5 == 2 ? index + 1 : index); }
// With a count of 133,000 these are the indexes 0 to 2,499 and 130,500 to 132,999, 5,000 Leaves
// together. With a count of 5,000 or less the two ranges meet and each Leaf is bound.
bool bulk_bound(std::int64_t index, std::int64_t count) { return index < BULK_BOUND || index >= count - BULK_BOUND; }
/// A bulk's rels are FURTHERS, unless it names TENSION.
RelKind bulk_rel(const Step& step) { return step.rel == RelKind::Tension ? RelKind::Tension : RelKind::FurthersBasal; }
// A kind with no type gives the empty text, the same as reads return for a rel that has none, so
// the model's line and the graph's agree.
std::string bulk_rel_text(const Step& step, std::int64_t index) {
  if (bulk_rel(step) != RelKind::Tension) return "";
  if (step.extra != BulkTexts::FewValues) return fmt::format("bulk rel {}", index);
  static constexpr std::array<const char*, 3> FEW{"ally", "rival", "neutral"};
  // The first 1024 rels all say "ally", and from there the three values take turns: 1024 % 3 = 1
  // gives "rival", 1025 gives "ally" and 1026 gives "neutral".
  return FEW[index < 1024 ? 0 : 2 - index % 3];
}

// Both sides of a comparison build their lines here, so a field put in or left out changes both
// alike.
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
  // Sorting takes the order of rows out of the comparison, and set_difference needs it. Repeated
  // rows still count: a row that the graph returns twice and the model holds once is listed once
  // as only in the graph.
  std::ranges::sort(graph);
  std::ranges::sort(model);
  if (graph == model) return std::nullopt;
  std::vector<std::string> only_graph, only_model;
  std::ranges::set_difference(graph, model, std::back_inserter(only_graph));
  std::ranges::set_difference(model, graph, std::back_inserter(only_model));
  std::string out = fmt::format("{}: the graph has {} rows, the model {}", what, graph.size(), model.size());
  // At most eight lines are shown for each side; the two row counts before them tell how far the
  // sides are apart.
  for (std::size_t i = 0; i < std::min<std::size_t>(only_graph.size(), 8); ++i)
    out += "\n  only in the graph: " + only_graph[i];
  for (std::size_t i = 0; i < std::min<std::size_t>(only_model.size(), 8); ++i)
    out += "\n  only in the model: " + only_model[i];
  return out;
}

/// CONTAINS has no weight; only TENSION and RESONATES_WITH have a type.
bool weighed(RelKind kind) { return kind != RelKind::Contains; }
// This and weighed() decide both which properties the statements name and what the model stores: a
// kind without a weight is kept with 0 and one without a type with an empty text, and the reads
// put the constants 0.0 and '' in their place.
bool typed(RelKind kind) {
  return kind == RelKind::Tension || kind == RelKind::ManifoldTension || kind == RelKind::Resonates;
}

// The last three arguments are pieces of query text, not values: "$tag" for a single rel,
// "row.tag" inside an UNWIND. The statement must already have matched a and b. Where one of them
// does not exist, the match gives no row and no rel is made, which the model mirrors by asking for
// both ends. For CONTAINS the result is CREATE (a)-[:CONTAINS {created_at: $tag}]->(b).
std::string rel_create(RelKind kind, std::string_view tag, std::string_view weight, std::string_view type) {
  const RelTable& table = table_of(kind);
  return fmt::format("CREATE (a)-[:{} {{created_at: {}{}{}}}]->(b)", table.type, tag,
                     weighed(kind) ? fmt::format(", weight: {}", weight) : "",
                     typed(kind) ? fmt::format(", type: {}", type) : "");
}

/// The same rel as `rel_create` makes, its properties set after it is made, as the engine writes some.
std::string rel_create_then_set(RelKind kind, std::string_view tag, std::string_view weight, std::string_view type) {
  const RelTable& table = table_of(kind);
  return fmt::format("CREATE (a)-[r:{}]->(b) SET r.created_at = {}{}{}", table.type, tag,
                     weighed(kind) ? fmt::format(", r.weight = {}", weight) : "",
                     typed(kind) ? fmt::format(", r.type = {}", type) : "");
}

// Naming the labels at both ends narrows the match to one table, also for a type that several
// tables share.
std::string rel_match(RelKind kind) {
  const RelTable& table = table_of(kind);
  return fmt::format("MATCH (a:{})-[r:{}]->(b:{})", name_of(table.from), table.type, name_of(table.to));
}

// Joins the cells in the order of the columns named, each with a space after it. An expected line
// made by cells() must list its values in that same order, or every row will seem to differ.
std::vector<std::string> lines(const KuzuResult& result, const std::vector<std::string>& columns) {
  std::vector<std::string> out;
  for (const Row& row : result) {
    std::string line;
    for (const std::string& column : columns) line += shown(row[column]) + " ";
    out.push_back(line);
  }
  return out;
}

/// The rels of a table that the model holds, as `table_rows` reads them.
std::vector<std::string> model_rows(const Model& model, RelKind kind) {
  std::vector<std::string> rows;
  for (const auto& [tag, rel] : model.rels) {
    if (rel.kind == kind) rows.push_back(rel_line(tag, rel));
  }
  return rows;
}

/// The rels of one table with their ends and properties.
std::vector<std::string> table_rows(Connection& conn, RelKind kind) {
  std::vector<std::string> rows;
  // A property that is null reads as 0, 0.0 or an empty text. read_model() fills its model by the
  // same rule, so a rel of a graph that lacked some properties at the start compares equal here.
  for (const Row& row :
       conn.execute(rel_match(kind) + " RETURN a.id AS a, b.id AS b, coalesce(r.created_at, 0) AS tag, " +
                    (weighed(kind) ? "coalesce(r.weight, 0.0)" : "0.0") + " AS w" +
                    (typed(kind) ? ", coalesce(r.type, '') AS type" : ", '' AS type"))) {
    rows.push_back(
        rel_line(row.integer("tag"), Rel{kind, row.text("a"), row.text("b"), row.number("w"), row.text("type")}));
  }
  return rows;
}

/// What `lines` makes of a row that the model gives.
std::string cells(const std::vector<GraphValue>& values) {
  std::string line;
  for (const GraphValue& cell : values) line += shown(cell) + " ";
  return line;
}

// Carries out steps on one connection and keeps the model level with it. It owns neither, so both
// must outlive it. A second one can be made inside a transaction over a copied model, to check
// what the transaction sees of its own writes.
class Runner {
 public:
  Runner(Connection& conn, Model& model) : conn_(conn), model_(model) {}

  std::optional<std::string> step(const Step& step);

 private:
  std::optional<std::string> check(const Step& step);
  std::optional<std::string> rels_of_one(const Step& step);
  std::optional<std::string> rels_from_none();
  std::optional<std::string> rels_from_one_end(const Step& step);
  std::optional<std::string> ordered_reads();
  std::optional<std::string> read_during_write(const Step& step, const std::string& ends, const Params& rel);
  void bulk(const Step& step);
  void crash();

  Connection& conn_;
  // Holds the graph as it stood before the running step until step() applies that step at its end.
  Model& model_;
};

// Writes the step to the graph first and applies it to the model last, so the cases can still ask
// the model what was there before. What a transaction should see of its own writes is worked out
// on a copy of the model. A returned text is a difference; some cases return it before the model
// has moved on, so the two are no longer level and the run has to stop there.
std::optional<std::string> Runner::step(const Step& step) {
  const char* label = name_of(step.label);
  const RelTable& table = table_of(step.rel);
  const Params node{{"id", step.x}, {"name", text_for(step.x, step.value)}, {"w", weight_for(step.value)}};
  // The tag comes from the value, the weight and the type from the extra, and the type is built on
  // the id of the end. Model::apply() computes the same, so the two must change together. Several
  // statements share these parameters, and some name only a few of them.
  const Params rel{{"a", step.x},
                   {"b", step.y},
                   {"tag", step.value},
                   {"w", weight_for(step.extra)},
                   {"type", text_for(step.y, step.extra)}};
  // Begins the statements that create a rel; the space at its end lets the next clause follow
  // directly.
  const std::string ends =
      fmt::format("MATCH (a:{} {{id: $a}}), (b:{} {{id: $b}}) ", name_of(table.from), name_of(table.to));
  // A rel matched by its ends, as the engine finds the rels of a Leaf.
  const std::string by_ends = fmt::format("MATCH (a:{} {{id: $a}})-[r:{}]->(b:{} {{id: $b}})", name_of(table.from),
                                          table.type, name_of(table.to));
  std::optional<std::string> found;
  switch (step.kind) {
    case Kind::AddNode:
      // An id that the model holds is not created again. The model's try_emplace keeps the first
      // node in the same way, so such a step changes nothing on either side.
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
      // An odd extra writes the properties after the rel is made, an even one writes them with it.
      // The model expects the same rel from both.
      conn_.execute(ends + (step.extra % 2 ? rel_create_then_set : rel_create)(step.rel, "$tag", "$w", "$type"), rel);
      break;
    case Kind::AddAndDropRel:
      // The rel exists only inside this transaction. It must be seen there by reads from either
      // end, and after the commit the same reads must match the untouched model again, so that
      // neither the rel nor a trace of its delete is left.
      conn_.transaction([&] {
        conn_.execute(ends + rel_create(step.rel, "$tag", "$w", "$type"), rel);
        Model with = model_;
        with.apply(rel_added(step, step.x, step.y, step.value));
        // Checks against the copy that holds the new rel, over the same connection, so the reads
        // run inside the open transaction.
        Runner inside(conn_, with);
        found = inside.rels_of_one(step);
        // Deletes by tag alone, so the tag must be new to this table; otherwise an older rel would
        // go too while the model kept it.
        conn_.execute(rel_match(step.rel) + " WHERE r.created_at = $tag DELETE r", rel);
      });
      if (found) return "inside the transaction: " + *found;
      found = rels_of_one(step);
      break;
    case Kind::AddAndReadByList:
      // The node is read back by a list of ids before it is committed, once alone and once beside
      // a second id that may be committed, absent or the same.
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
          // A node is returned once even where the list names its id twice, so the expected rows
          // go over the set of ids. Ids that the model does not hold give no row.
          for (const std::string& id : std::set(ids.begin(), ids.end())) {
            if (const auto it = nodes.find(id); it != nodes.end()) expected.push_back(cells({id, it->second.name}));
          }
          // Keeps the first difference; once there is one, the second list is not read.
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
      // CONTAINS has no weight to set, so the step does nothing for it. For the others an odd
      // extra with a named start finds the rel by its ends and its tag, an even one by its tag
      // alone; named_by() repeats this choice for the model.
      if (weighed(step.rel)) {
        conn_.execute((step.extra % 2 && !step.x.empty() ? by_ends : rel_match(step.rel)) +
                          " WHERE r.created_at = $tag SET r.weight = $w" + (typed(step.rel) ? ", r.type = $type" : ""),
                      rel);
      }
      break;
    case Kind::DropRel:
      conn_.execute(
          (step.extra % 2 && !step.x.empty() ? by_ends : rel_match(step.rel)) + " WHERE r.created_at = $tag DELETE r",
          rel);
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
      // Closes and opens the graph with nothing done in between, so it opens from whatever closing
      // left, unlike a crash, which puts earlier files back.
      conn_.while_closed([] {});
      break;
    case Kind::Crash:
      crash();
      break;
    case Kind::AddTwoRelsAndRewrite: {
      // Two rels are made, the table is read, then the first gets a new weight and the second is
      // deleted, all before the commit. Only the first is left, with the weight of extra + 1: for
      // extra 6 it is created with 3 and ends with 3.5. For value 1,000,041 the tags are 1,000,041
      // and 1,500,041.
      Params both = rel;
      both["a2"] = step.x2;
      both["b2"] = step.y2;
      both["tag2"] = step.value + SECOND_TAG;
      both["w2"] = weight_for(step.extra + 1);
      both["type2"] = text_for(step.y2, step.extra);
      conn_.transaction([&] {
        conn_.execute(ends + rel_create(step.rel, "$tag", "$w", "$type"), both);
        conn_.execute(
            fmt::format("MATCH (a:{} {{id: $a2}}), (b:{} {{id: $b2}}) ", name_of(table.from), name_of(table.to)) +
                rel_create_then_set(step.rel, "$tag2", "$w", "$type2"),
            both);
        Model with = model_;
        with.apply(rel_added(step, step.x, step.y, step.value));
        with.apply(rel_added(step, step.x2, step.y2, step.value + SECOND_TAG));
        // Reads the whole table, so committed rows and the two uncommitted ones are checked
        // together. It has to come before the update and the delete, since the copied model knows
        // only the two creates.
        found = differ("the table inside the transaction", table_rows(conn_, step.rel), model_rows(with, step.rel));
        if (weighed(step.rel))
          conn_.execute(rel_match(step.rel) + " WHERE r.created_at = $tag SET r.weight = $w2", both);
        conn_.execute(rel_match(step.rel) + " WHERE r.created_at = $tag2 DELETE r", both);
      });
      if (found) return found;
      break;
    }
    case Kind::ReplaceRelsOfOne: {
      Params more = rel;
      more["b2"] = step.y2;
      more["tag2"] = step.value + SECOND_TAG;
      more["type2"] = text_for(step.y2, step.extra);
      const std::string of_start =
          fmt::format("MATCH (a:{} {{id: $a}})-[r:{}]->(b:{})", name_of(table.from), table.type, name_of(table.to));
      // The order matters: x gets a rel to y2, then loses each rel of this kind to y, then gets a
      // new one to y. Where y2 equals y, the delete also takes the rel made a moment before, and
      // Model::apply() follows the same order so that it loses it too.
      conn_.transaction([&] {
        conn_.execute(
            fmt::format("MATCH (a:{} {{id: $a}}), (b:{} {{id: $b2}}) ", name_of(table.from), name_of(table.to)) +
                rel_create(step.rel, "$tag", "$w", "$type2"),
            more);
        conn_.execute(by_ends + " DELETE r", more);
        conn_.execute(ends + rel_create(step.rel, "$tag2", "$w", "$type"), more);
        Model with = model_;
        with.apply(rel_added(step, step.x, step.y2, step.value));
        std::erase_if(with.rels, [&](const auto& entry) {
          return entry.second.kind == step.rel && entry.second.from == step.x && entry.second.to == step.y;
        });
        with.apply(rel_added(step, step.x, step.y, step.value + SECOND_TAG));
        std::vector<std::string> expected;
        // Only ends and tags are compared here, because the weights change just after this read;
        // later reads find them.
        for (const auto& [tag, rel] : with.rels) {
          if (rel.kind == step.rel && rel.from == step.x) expected.push_back(cells({rel.to, tag}));
        }
        found = differ(
            "rels of " + step.x + " inside the transaction",
            lines(conn_.execute(of_start + " RETURN b.id AS b, coalesce(r.created_at, 0) AS tag", more), {"b", "tag"}),
            expected);
        // Raises old and new rels of the start alike, in the transaction that made some of them: a
        // weight of 3.5 becomes 103.5, and a null one becomes 100, as it does in the model, which
        // holds it as 0.
        if (weighed(step.rel)) conn_.execute(of_start + " SET r.weight = coalesce(r.weight, 0.0) + 100", more);
      });
      if (found) return found;
      break;
    }
    case Kind::MergeRel:
      // Properties are set only where the rel is created. A rel of this kind already between the
      // two ends keeps its tag, weight and type, and the model then adds nothing.
      conn_.execute(
          ends + fmt::format("MERGE (a)-[r:{}]->(b) ON CREATE SET r.created_at = $tag{}{}", table.type,
                             weighed(step.rel) ? ", r.weight = $w" : "", typed(step.rel) ? ", r.type = $type" : ""),
          rel);
      break;
    case Kind::DeleteNodes:
      conn_.execute(fmt::format("MATCH (n:{}) WHERE n.id IN $ids DETACH DELETE n", label),
                    {{"ids", std::vector{step.x, step.y}}});
      break;
    case Kind::UpdateNodes:
      // Both nodes get the name and weight made from x. Where x and y are the same id it is
      // written twice with the same values, which leaves the same result.
      conn_.execute(fmt::format("UNWIND $ids AS id MATCH (n:{} {{id: id}}) SET n.name = $name, n.{} = $w", label,
                                number_of(step.label)),
                    {{"ids", std::vector{step.x, step.y}},
                     {"name", text_for(step.x, step.value)},
                     {"w", weight_for(step.value)}});
      break;
    case Kind::AddColumn: {
      // A column added to a table that holds rows reads its default in every one of them.
      const bool of_rel = step.extra % 2;
      // The column stays in the table after the step, so its name takes the step's value, which
      // differs from one such step to the next in a generated list. Value 57 gives added_57 with
      // the default 'default 57'.
      const std::string column = fmt::format("added_{}", step.value);
      conn_.execute(fmt::format("ALTER TABLE {} ADD {} STRING DEFAULT 'default {}'", of_rel ? table.type : label,
                                column, step.value));
      // For a rel the rows are counted between one pair of labels only, though the type named in
      // the ALTER may span more tables; the expected count follows the kind in the same way.
      const std::string pattern = of_rel ? rel_match(step.rel) : fmt::format("MATCH (r:{})", label);
      const std::size_t rows = of_rel
                                   ? static_cast<std::size_t>(std::ranges::count_if(
                                         model_.rels, [&](const auto& entry) { return entry.second.kind == step.rel; }))
                                   : model_.nodes[static_cast<int>(step.label)].size();
      // Compares two single numbers as lists of one line each, so that a difference is told like
      // any other.
      found = differ(fmt::format("the added column {}", column),
                     {fmt::format("{}", conn_
                                            .execute(fmt::format("{} WHERE r.{} = 'default {}' RETURN count(*) AS n",
                                                                 pattern, column, step.value))
                                            .count("n"))},
                     {fmt::format("{}", rows)});
      break;
    }
    case Kind::ReadDuringWrite:
      found = read_during_write(step, ends, rel);
      break;
  }
  // Reached only when the statements were accepted: one that throws leaves the model as it was,
  // and run() ends the list there.
  model_.apply(step);
  if (step.kind == Kind::Check) return check(step);
  return found;
}

/// Opens the graph from its file and log as they were before it was closed, so that the log is replayed: as after a
/// kill, with the writes of every statement that returned in the log.
void Runner::crash() {
  // The files are copied while the graph is still open, because closing it may change them. The
  // copies lie beside the originals, so putting them back is a rename in one folder.
  const Path graph = conn_.path(), log = log_path_of(graph);
  const Path copy = paths::with_suffix(graph, ".crashed"), copied_log = log_path_of(copy);
  std::filesystem::copy_file(graph, copy, std::filesystem::copy_options::overwrite_existing);
  // There may be no log beside the graph; then only the graph's own file is copied and put back.
  const bool logged = std::filesystem::exists(log);
  if (logged) std::filesystem::copy_file(log, copied_log, std::filesystem::copy_options::overwrite_existing);
  // The copies replace the graph's files in the gap between closing and opening, when this
  // connection no longer holds them open.
  conn_.while_closed([&] {
    std::filesystem::rename(copy, graph);
    if (logged) std::filesystem::rename(copied_log, log);
  });
}

/// Reads on another thread, beside a transaction that adds two rels: each read finds neither or both, and one that
/// begins after the commit finds both.
std::optional<std::string> Runner::read_during_write(const Step& step, const std::string& ends, const Params& rel) {
  // The model is stepped on a copy to learn the count after the commit. Where an end of the rel
  // does not exist nothing is written, the two counts are equal, and each read must give that one
  // number.
  Model after = model_;
  after.apply(step);
  const auto count_of = [&](const Model& model) {
    return std::ranges::count_if(model.rels, [&](const auto& entry) { return entry.second.kind == step.rel; });
  };
  const std::int64_t before_count = count_of(model_), after_count = count_of(after);
  std::atomic<bool> written = false;
  std::atomic<int> reads = 0;
  // Written by the reader alone and looked at only after the join, so it needs no lock.
  std::vector<std::string> wrong;
  std::thread reader([&] {
    for (int after_commit = 0; after_commit < 2;) {
      // Taken before the read begins. Taken after it, a read that began before the commit and
      // rightly saw the old count would be judged as a late one.
      const bool late = written;
      try {
        const std::int64_t seen = conn_.execute(rel_match(step.rel) + " RETURN count(*) AS n").count("n");
        // With 4 rels before and 6 after, 5 is wrong at any time, 6 is right at any time, and 4 is
        // right only for a read that began before the flag was set.
        if ((seen != before_count || late) && seen != after_count) {
          wrong.push_back(
              fmt::format("a read beside the write {} counted {} rels, where the table holds {} before "
                          "it and {} after it",
                          late ? "after its commit" : "during it", seen, before_count, after_count));
        }
      } catch (const std::exception& error) {
        // A failed read is kept as a finding, since an exception that left the thread would end
        // the process. It still counts as a read, so the loop comes to its end.
        wrong.push_back(fmt::format("a read beside the write failed: {}", error.what()));
      }
      ++reads;
      if (late) ++after_commit;
    }
  });
  // The reads may wait for the transaction where the store runs none beside it; then they are read after it.
  const auto wait_for_reads = [&](int count) {
    // Gives up quietly after two seconds, because a reader held back by the transaction would
    // otherwise never let the writer go on.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (reads < count && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  };
  // Makes sure that the reader is at work before the transaction opens.
  wait_for_reads(1);
  Params second = rel;
  second["tag"] = step.value + SECOND_TAG;
  conn_.transaction([&] {
    conn_.execute(ends + rel_create(step.rel, "$tag", "$w", "$type"), rel);
    // Waits for two more reads, since the one under way may have begun before the write. The
    // reader makes one at a time, so the second must have begun after the first rel was written,
    // when a half-done change could show.
    wait_for_reads(reads + 2);
    conn_.execute(ends + rel_create(step.rel, "$tag", "$w", "$type"), second);
    wait_for_reads(reads + 2);
  });
  // Set once the transaction has returned; the reader makes two more reads after seeing it and
  // then ends.
  written = true;
  reader.join();
  if (wrong.empty()) return std::nullopt;
  return wrong.front();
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
      // The model still shows the graph before this step, so Leaves that an earlier step made are
      // left as they are.
      if (!leaves.contains(id)) {
        nodes.push_back({{"id", id}, {"name", bulk_text(index)}});
      }
      // The tag, the weight of 0.25 and the text are repeated in Model::apply() for the same
      // indexes and must stay equal there.
      if (bulk_bound(index, step.value)) {
        rels.push_back({{"id", id}, {"tag", BULK_TAG + index}, {"weight", 0.25}, {"type", bulk_rel_text(step, index)}});
      }
      // Sends a batch when it is full and whatever is left at the last index. For 133,000 new
      // Leaves that makes 13 batches of 10,000 and one of 3,000. If the last Leaves exist already,
      // the final list may be empty and creates nothing.
      if (nodes.size() >= BATCH || index + 1 == step.value) write_nodes();
    }
  });
  // Runs after the Leaves are committed and finds each of them by id. If the target End does not
  // exist, no rel is made, and the model asks for it as well.
  conn_.execute("UNWIND $rows AS row MATCH (a:Project {id: row.id}), (b:BasalEnd {id: $target}) " +
                    rel_create(bulk_rel(step), "row.tag", "row.weight", "row.type"),
                {{"rows", rels}, {"target", step.y}});
}

// Reads the rels of one Leaf and of one End, and compares ends and tags only. An id that is not in
// the table gives no rows on either side.
std::optional<std::string> Runner::rels_of_one(const Step& step) {
  // Out of a Leaf over every rel table that the model knows, and into an End from both kinds of start.
  std::vector<std::string> out, in;
  for (const auto& [tag, rel] : model_.rels) {
    const RelTable& table = table_of(rel.kind);
    if (table.from == Label::Project && rel.from == step.x) out.push_back(cells({table.type, rel.to, tag}));
    // Rels between two BasalEnds are left out because the query below names only the other two
    // labels as starts.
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

/// Every rel of each type, read as the engine counts and lists them: from no end, with no label at either.
std::optional<std::string> Runner::rels_from_none() {
  // Each type that RELS names has to stand in this list, or its rels would not be read without
  // labels.
  for (const char* type : {"FURTHERS", "HINDERS", "CONTAINS", "TENSION", "RESONATES_WITH"}) {
    std::vector<std::string> expected;
    for (const auto& [tag, rel] : model_.rels) {
      // Gathers the tables that share a type. The string_view makes this compare the characters;
      // two const char* would compare their addresses.
      if (std::string_view(table_of(rel.kind).type) == type) expected.push_back(cells({tag, rel.weight, rel.type}));
    }
    const std::string pattern = fmt::format("MATCH ()-[r:{}]->()", type);
    const bool has_weight = std::string_view(type) != "CONTAINS";
    const bool has_type = std::string_view(type) == "TENSION" || std::string_view(type) == "RESONATES_WITH";
    if (auto found = differ(fmt::format("every {} from no end", type),
                            lines(conn_.execute(pattern + " RETURN coalesce(r.created_at, 0) AS tag, " +
                                                (has_weight ? "coalesce(r.weight, 0.0)" : "0.0") + " AS w, " +
                                                (has_type ? "coalesce(r.type, '')" : "''") + " AS type"),
                                  {"tag", "w", "type"}),
                            expected)) {
      return found;
    }
    // The count is a statement of its own and could be wrong where the rows were right, so it is
    // asked for as well.
    if (auto found = differ(fmt::format("the count of {} from no end", type),
                            {fmt::format("{}", conn_.execute(pattern + " RETURN count(*) AS n").count("n"))},
                            {fmt::format("{}", expected.size())})) {
      return found;
    }
  }
  return std::nullopt;
}

/// The rels out of a Leaf and into an End, of any type and to any label, with nothing known of the other end.
std::optional<std::string> Runner::rels_from_one_end(const Step& step) {
  std::vector<std::string> out, in;
  for (const auto& [tag, rel] : model_.rels) {
    const RelTable& table = table_of(rel.kind);
    if (table.from == Label::Project && rel.from == step.x) out.push_back(cells({table.type, tag}));
    // Takes in rels that start at another BasalEnd, which rels_of_one() leaves out, because this
    // query puts no label on the start.
    if (table.to == Label::BasalEnd && rel.to == step.y) in.push_back(cells({table.type, tag}));
  }
  if (auto found = differ("every rel out of " + step.x,
                          lines(conn_.execute("MATCH (a:Project {id: $id})-[r]->() RETURN label(r) AS t, "
                                              "coalesce(r.created_at, 0) AS tag",
                                              {{"id", step.x}}),
                                {"t", "tag"}),
                          out)) {
    return found;
  }
  // Asks for the count of the rels out of the Leaf apart from the rows; a Leaf with none must
  // still give one row with 0.
  if (auto found = differ(
          "the count of rels out of " + step.x,
          {fmt::format(
              "{}",
              conn_.execute("MATCH (a:Project {id: $id})-[r]->() RETURN count(r) AS n", {{"id", step.x}}).count("n"))},
          {fmt::format("{}", out.size())})) {
    return found;
  }
  return differ("every rel into " + step.y,
                lines(conn_.execute("MATCH ()-[r]->(b:BasalEnd {id: $id}) RETURN label(r) AS t, "
                                    "coalesce(r.created_at, 0) AS tag",
                                    {{"id", step.y}}),
                      {"t", "tag"}),
                in);
}

/// The engine's shapes of read: ordered, cut, with a pattern that must exist, and with distinct counts.
std::optional<std::string> Runner::ordered_reads() {
  const auto& leaves = model_.nodes[static_cast<int>(Label::Project)];
  std::vector<std::string> ordered;
  // Not sorted here: the expected page relies on the model keeping its nodes in the order of their
  // ids as text, where P_10 comes before P_2.
  for (const auto& [id, leaf] : leaves) ordered.push_back(id);
  // Keeps the slice inside a short table. With one Leaf the skip is 1 and the page is empty; with
  // four Leaves the page is the third and the fourth.
  const std::size_t skip = std::min<std::size_t>(2, ordered.size());
  const std::vector<std::string> page(
      ordered.begin() + static_cast<std::ptrdiff_t>(skip),
      ordered.begin() + static_cast<std::ptrdiff_t>(std::min(skip + 5, ordered.size())));
  const std::vector<std::string> read =
      conn_.execute("MATCH (n:Project) RETURN n.id AS id ORDER BY id SKIP 2 LIMIT 5").texts("id");
  // Compared directly, because differ() sorts both sides and would hide a wrong order.
  if (read != page) {
    return fmt::format("Leaves ordered by id, from the third, five: the graph gives {}, the model {}",
                       Json(read).dump(), Json(page).dump());
  }
  // Sets, because a Leaf that contains several others is returned once and a distinct count takes
  // each id once.
  std::set<std::string> containing, ends, starts;
  for (const auto& [tag, rel] : model_.rels) {
    if (rel.kind == RelKind::Contains) containing.insert(rel.from);
    if (rel.kind == RelKind::FurthersBasal) {
      starts.insert(rel.from);
      ends.insert(rel.to);
    }
  }
  std::vector<std::string> expected;
  for (const std::string& id : containing) expected.push_back(cells({id}));
  if (auto found = differ("Leaves that contain one",
                          lines(conn_.execute("MATCH (n:Project) WHERE EXISTS { MATCH (n)-[:CONTAINS]->(:Project) } "
                                              "RETURN n.id AS id"),
                                {"id"}),
                          expected)) {
    return found;
  }
  return differ("distinct ends of FURTHERS",
                lines(conn_.execute("MATCH (a:Project)-[r:FURTHERS]->(b:BasalEnd) RETURN count(DISTINCT a.id) AS a, "
                                    "count(DISTINCT b.id) AS b"),
                      {"a", "b"}),
                {cells({static_cast<std::int64_t>(starts.size()), static_cast<std::int64_t>(ends.size())})});
}

// Picks a form of read by the step's value and holds it against the model, changing neither. Value
// 6 has no case of its own and falls to the default.
std::optional<std::string> Runner::check(const Step& step) {
  const auto& leaves = model_.nodes[static_cast<int>(Label::Project)];
  switch (step.value % CHECK_SHAPES) {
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
        // The number of the table leads the line, so two counts that were swapped between tables
        // cannot pass for each other once the lines are sorted.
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
        // A Leaf that exists with no such rel gives one row: the type and the id are null, while
        // the tag is 0 because the query coalesces it. A Leaf that does not exist gives no row at
        // all, hence the test above.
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
      // The loop below goes over all rels once for each Leaf. With a bulk of 133,000 Leaves and
      // 5,000 rels that would be 665 million steps, so large graphs skip it.
      if (leaves.size() > 5000) return std::nullopt;
      std::vector<std::string> degrees;
      for (const auto& [id, leaf] : leaves) {
        degrees.push_back(cells({id, std::ranges::count_if(model_.rels, [&](const auto& entry) {
                                   return entry.second.kind == RelKind::FurthersPersonal && entry.second.from == id;
                                 })}));
      }
      // count(r) passes over nulls, so a Leaf with no Branch must be listed with 0, not left out.
      return differ("Leaves with their count of Branches",
                    lines(conn_.execute("MATCH (p:Project) OPTIONAL MATCH (p)-[r:FURTHERS]->(:PersonalEnd) "
                                        "RETURN p.id AS id, count(r) AS n"),
                          {"id", "n"}),
                    degrees);
    }
    case 3: {  // A variable-length path: the Leaves within three CONTAINS of one.
      // Goes outward one rel at a time, at most three. The start is reached only where rels lead
      // back to it: if A contains B and B contains A, the first round finds B, the second finds A,
      // and both are expected.
      std::set<std::string> reached, frontier{step.x};
      if (!leaves.contains(step.x)) frontier.clear();
      for (int depth = 0; depth < 3; ++depth) {
        std::set<std::string> next;
        for (const auto& [tag, rel] : model_.rels) {
          if (rel.kind == RelKind::Contains && frontier.contains(rel.from)) next.insert(rel.to);
        }
        reached.insert(next.begin(), next.end());
        // Ids reached before are not taken out of the next round. That costs repeated work but
        // changes nothing in the result, which is a set.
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
    case 7:
      return rels_from_none();
    case 8:
      return rels_from_one_end(step);
    case 9:
      return ordered_reads();
    default: {  // Every node of one label with its properties, where that is few enough to read often.
      const auto& nodes = model_.nodes[static_cast<int>(step.label)];
      // Larger tables are skipped here and are still read whole by compare_all() at the end of a
      // run.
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

/// Whether an update or a delete of a rel by its `created_at` reaches this one: where the step also names its ends,
/// only a rel between them.
bool named_by(const Step& step, const Rel& rel) {
  // The exact opposite of the test by which Runner::step() matches a rel by its ends, so both must
  // change together. With extra 6 each rel of the tag is reached; with extra 7 and a named start
  // only those from x to y.
  return !(step.extra % 2) || step.x.empty() || (rel.from == step.x && rel.to == step.y);
}

// The map must not be empty, as the remainder would divide by zero; the callers test for that
// first. It walks from the beginning, so its cost grows with the size of the map.
template <typename Map>
auto random_entry(const Map& map, std::mt19937_64& random) {
  return std::next(map.begin(), static_cast<std::ptrdiff_t>(random() % map.size()));
}

}  // namespace

// States what each step should leave in the graph. A step that names a node or rel that is not
// there does nothing, as a MATCH without rows does. Steps made of several writes are broken down
// into simpler ones, applied in the order in which the statements run.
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
      // Where the node did not exist, no rel can hang on it, so there is nothing more to remove.
      if (of_label.erase(step.x) == 0) break;
      // DETACH DELETE takes the rels in both directions. The label is compared along with the id,
      // because the same id may stand under another label.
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
                                     typed(step.rel) ? text_for(step.y, step.extra) : ""});
      }
      break;
    }
    case Kind::UpdateRel:
      // Several rels can carry one tag, such as 0 for those without a created_at, so the whole
      // range is gone through and not just the first.
      for (auto [it, end] = rels.equal_range(step.value); it != end; ++it) {
        if (it->second.kind != step.rel || !weighed(step.rel) || !named_by(step, it->second)) continue;
        it->second.weight = weight_for(step.extra);
        if (typed(step.rel)) it->second.type = text_for(step.y, step.extra);
      }
      break;
    case Kind::DropRel:
      for (auto [it, end] = rels.equal_range(step.value); it != end;) {
        // erase() gives the next position, and the end of the range is not erased itself, so it
        // stays valid throughout the loop.
        it = it->second.kind == step.rel && named_by(step, it->second) ? rels.erase(it) : std::next(it);
      }
      break;
    case Kind::Bulk: {
      auto& leaves = nodes[static_cast<int>(Label::Project)];
      for (std::int64_t index = 0; index < step.value; ++index) {
        const std::string id = bulk_id(index);
        // A Leaf that exists keeps its text, as the bulk does not create it again. The weight is 0
        // because none is written and reads turn the null into 0.
        leaves.try_emplace(id, Node{bulk_text(index), 0});
        if (bulk_bound(index, step.value) && has(Label::BasalEnd, step.y)) {
          rels.emplace(BULK_TAG + index, Rel{bulk_rel(step), id, step.y, 0.25, bulk_rel_text(step, index)});
        }
      }
      break;
    }
    case Kind::AddTwoRelsAndRewrite: {
      // The second rel is left out altogether, since the transaction deletes it before its commit.
      apply(rel_added(step, step.x, step.y, step.value));
      for (auto [it, end] = rels.equal_range(step.value); it != end; ++it) {
        if (it->second.kind == step.rel && weighed(step.rel)) it->second.weight = weight_for(step.extra + 1);
      }
      break;
    }
    case Kind::ReplaceRelsOfOne: {
      const RelTable& table = table_of(step.rel);
      if (!has(table.from, step.x)) break;
      apply(rel_added(step, step.x, step.y2, step.value));
      // Stands between the two additions as in the statements, so that a rel just added goes too
      // where y2 equals y.
      std::erase_if(rels, [&](const auto& entry) {
        return entry.second.kind == step.rel && entry.second.from == step.x && entry.second.to == step.y;
      });
      apply(rel_added(step, step.x, step.y, step.value + SECOND_TAG));
      for (auto& [tag, rel] : rels) {
        if (rel.kind == step.rel && rel.from == step.x && weighed(step.rel)) rel.weight += 100;
      }
      break;
    }
    case Kind::MergeRel:
      // If an end does not exist this test passes, but the addition below then does nothing, as
      // the statement's MATCH finds no row.
      if (std::ranges::none_of(rels, [&](const auto& entry) {
            return entry.second.kind == step.rel && entry.second.from == step.x && entry.second.to == step.y;
          })) {
        apply(rel_added(step, step.x, step.y, step.value));
      }
      break;
    case Kind::DeleteNodes:
      apply({.kind = Kind::DeleteNode, .label = step.label, .x = step.x});
      // Where both ids are the same, this second delete finds nothing and changes nothing.
      apply({.kind = Kind::DeleteNode, .label = step.label, .x = step.y});
      break;
    case Kind::UpdateNodes:  // Both get the text of the first.
      for (const std::string& id : {step.x, step.y}) {
        if (const auto it = of_label.find(id); it != of_label.end()) {
          it->second = {text_for(step.x, step.value), weight_for(step.value)};
        }
      }
      break;
    case Kind::ReadDuringWrite:
      apply(rel_added(step, step.x, step.y, step.value));
      apply(rel_added(step, step.x, step.y, step.value + SECOND_TAG));
      break;
    // These leave the nodes and rels as they were: the dropped rel is gone by the commit, an added
    // column is not part of the model, and the others only read or change how the graph is stored.
    case Kind::AddAndDropRel:
    case Kind::Check:
    case Kind::Checkpoint:
    case Kind::Reopen:
    case Kind::Crash:
    case Kind::AddColumn:
      break;
  }
}

// Reads the whole graph into a model, with nulls turned into 0 or an empty text, so it can serve
// as the start of a run or as one side of a comparison. Rels without a created_at all come in
// under the tag 0. Columns added by a step are not read.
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
                      (typed(RelKind(kind)) ? ", coalesce(r.type, '') AS type" : ", '' AS type"))) {
      model.rels.emplace(row.integer("tag"),
                         Rel{RelKind(kind), row.text("a"), row.text("b"), row.number("w"), row.text("type")});
    }
  }
  return model;
}

// Reads everything, so its cost grows with the graph. The labels are compared before the rels and
// the first difference is returned, so a node that differs hides any rels that do.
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

// Stops at the first difference and names the step by the line that from_line() can read back. The
// model is changed as the steps go and ends up level with the graph only if nothing is returned.
std::optional<std::string> run(Connection& conn, Model& model, const std::vector<Step>& steps,
                               const std::function<void(std::size_t)>& after_each) {
  Runner runner(conn, model);
  for (std::size_t index = 0; index < steps.size(); ++index) {
    std::optional<std::string> found;
    try {
      found = runner.step(steps[index]);
    } catch (const std::exception& error) {
      // A statement that throws counts as a difference, so a graph that refuses a valid step is
      // told with the step that it refused.
      found = fmt::format("the graph refused it: {}", error.what());
    }
    if (found) return fmt::format("at step {} ({}): {}", index, to_line(steps[index]), *found);
    // Called only after a step that matched, with its index; an empty function is allowed.
    if (after_each) after_each(index);
  }
  if (auto found = compare_all(conn, model)) return "at the end: " + *found;
  return std::nullopt;
}

// The same seed, start and shape give the same list with the same standard library; the engine's
// numbers are fixed by the C++ standard, but how discrete_distribution uses them is not. The steps
// are applied to a model of its own as they are drawn, so that later ones can aim at rels that
// exist by then.
std::vector<Step> generate(std::uint64_t seed, const Model& start, Shape shape) {
  std::mt19937_64 random(seed);
  Model model = start;
  std::vector<std::string> pools[3];
  for (int label = 0; label < 3; ++label) {
    for (const auto& [id, node] : start.nodes[label]) {
      // Up to 24 ids of each label come from the graph as it is, so the steps also touch what was
      // there before.
      if (pools[label].size() < 24) pools[label].push_back(id);
    }
  }
  // These ids need not exist yet. Some steps will therefore name absent nodes, and the graph and
  // the model must agree that nothing happens.
  for (int index = 0; index < 40; ++index) pools[0].push_back(fmt::format("P_{}", index));
  for (int index = 0; index < 12; ++index) pools[1].push_back(fmt::format("E_{}", index));
  for (int index = 0; index < 8; ++index) pools[2].push_back(fmt::format("Q_{}", index));

  constexpr std::int64_t BULK = 133'000;  // More than a node group of 131,072.
  std::vector<Step> steps;
  if (shape.large) {
    // The End comes first because the bulk binds its rels to it; without it the bulk would make no
    // rel.
    steps.push_back({.kind = Kind::AddNode, .label = Label::BasalEnd, .x = "E_0", .value = 1});
    steps.push_back({.kind = Kind::Bulk, .y = "E_0", .value = BULK});
  }
  const auto pick = [&](Label label) -> std::string {
    // A third of the Leaves picked on a large graph are bulk ones that have a rel, from either end
    // of the bulk: index 0 stands for B_0 or B_132999, and index 2,499 for B_2499 or B_130500.
    if (shape.large && label == Label::Project && random() % 3 == 0) {
      const std::int64_t index = static_cast<std::int64_t>(random() % BULK_BOUND);
      return bulk_id(random() % 2 ? index : BULK - 1 - index);
    }
    const auto& pool = pools[static_cast<int>(label)];
    return pool[random() % pool.size()];
  };
  // How often each kind of step comes, in the order of `Kind`.
  const std::array<int, 20> weights{14, 5, 4, 26, 5, 3, 6, 14, 0, 18, 4, 2, 3, 3, 2, 3, 1, 2, 1, 1};
  // The result is cast straight to a Kind, so the weights need one entry for each kind, in order.
  // The bulk weighs 0 and so comes only from the opening of a large list, while a new rel comes in
  // 26 of 117 draws.
  std::discrete_distribution<int> kinds(weights.begin(), weights.end());
  for (auto& step : steps) model.apply(step);
  // The opening steps of a large list count toward its length.
  while (steps.size() < shape.steps) {
    const auto value = static_cast<std::int64_t>(steps.size()) + 1;
    Step step{.kind = Kind(kinds(random)), .value = value, .extra = static_cast<std::int64_t>(random() % 1000)};
    // On a large graph three of four reopens and crashes become checkpoints.
    if ((step.kind == Kind::Reopen || step.kind == Kind::Crash) && shape.large && random() % 4 != 0) {
      step.kind = Kind::Checkpoint;
    }
    step.label = Label(random() % 3);
    step.rel = RelKind(random() % RELS.size());
    const bool writes_rels = step.kind == Kind::AddRel || step.kind == Kind::AddAndDropRel ||
                             step.kind == Kind::AddTwoRelsAndRewrite || step.kind == Kind::ReplaceRelsOfOne ||
                             step.kind == Kind::MergeRel || step.kind == Kind::ReadDuringWrite;
    if (writes_rels || step.kind == Kind::Check) {
      // The ends are picked from the labels of the drawn table, so that the ids have a chance to
      // exist there.
      step.x = pick(table_of(step.rel).from);
      step.y = pick(table_of(step.rel).to);
      step.x2 = pick(table_of(step.rel).from);
      step.y2 = pick(table_of(step.rel).to);
      if (step.kind == Kind::ReplaceRelsOfOne && random() % 2) {
        // Most often of a rel that is there, committed or not.
        const auto it = model.rels.empty() ? model.rels.end() : random_entry(model.rels, random);
        if (it != model.rels.end()) {
          step.rel = it->second.kind;
          step.x = it->second.from;
          step.y = it->second.to;
          // Picked anew because the rel taken over may be of another kind, whose end has another
          // label than the one drawn before.
          step.y2 = pick(table_of(step.rel).to);
        }
      }
      if (step.kind == Kind::Check) {
        // For a check the value is the form of read and not a tag. The lines below then pick ids
        // of the labels that this form looks up, whatever kind of rel was drawn.
        step.value = static_cast<std::int64_t>(random() % CHECK_SHAPES);
        if (step.value != 4 && step.value != 6) step.label = Label::Project;
        if (step.value == 4 || step.value == 6) step.x = pick(step.label);
        if (step.value == 5 || step.value == 2 || step.value == 3 || step.value == 8) step.x = pick(Label::Project);
        if (step.value == 5 || step.value == 8) step.y = pick(Label::BasalEnd);
      } else {
        // The step at index 40 has value 41 and writes the tag 1,000,041, with 1,500,041 for a
        // second rel. The two ranges stay apart in lists of fewer than 500,000 steps.
        step.value += 1'000'000;
      }
    } else if (step.kind == Kind::UpdateRel || step.kind == Kind::DropRel) {
      // A rel of an earlier graph may have no `created_at`, and then no statement can name it alone.
      const auto it = model.rels.empty() ? model.rels.end() : random_entry(model.rels, random);
      // Besides rels without a tag, one draw in ten also aims at nothing: value 41 gives the tag
      // 2,000,041. The ends stay empty then, so the statement goes by the tag alone and should
      // change no row.
      if (it == model.rels.end() || it->first == 0 || random() % 10 == 0) {
        step.value = 2'000'000 + value;  // Names no rel.
      } else {
        step.value = it->first;
        // The kind and the ends are taken from the rel itself, so a step with an odd extra, which
        // matches by ends, finds it.
        step.rel = it->second.kind;
        step.x = it->second.from;
        step.y = it->second.to;
      }
    } else {
      // Both ids are of one label, for the steps on two nodes, and may turn out to be the same.
      step.x = pick(step.label);
      step.y = pick(step.label);
    }
    model.apply(step);
    steps.push_back(step);
  }
  return steps;
}

// Nine fields parted by tabs. The enums are written as numbers, so a new order of their values
// changes what a saved line means, and an id must hold no tab or line break.
std::string to_line(const Step& step) {
  return fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}", static_cast<int>(step.kind), static_cast<int>(step.label),
                     static_cast<int>(step.rel), step.x, step.y, step.value, step.extra, step.x2, step.y2);
}

// Takes back what to_line() wrote. A number field that is empty or not a number makes stoi or
// stoll throw.
Step from_line(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  // getline gives no field after a tab that ends the line. A step without x2 and y2 ends in two
  // tabs and yields eight fields, so the ninth is filled in here as an empty text.
  fields.resize(9);
  return {.kind = Kind(std::stoi(fields[0])),
          .label = Label(std::stoi(fields[1])),
          .rel = RelKind(std::stoi(fields[2])),
          .x = fields[3],
          .y = fields[4],
          .value = std::stoll(fields[5]),
          .extra = std::stoll(fields[6]),
          .x2 = fields[7],
          .y2 = fields[8]};
}

std::string describe(const std::vector<Step>& steps) {
  // Indexed by the integer value of a Kind, in the same order as the weights in generate(); a new
  // kind needs an entry in both.
  static constexpr std::array<const char*, 20> KINDS{"add node",
                                                     "update node",
                                                     "delete node",
                                                     "add rel",
                                                     "add and drop rel",
                                                     "add and read by list",
                                                     "update rel",
                                                     "drop rel",
                                                     "bulk",
                                                     "check",
                                                     "checkpoint",
                                                     "reopen",
                                                     "crash",
                                                     "add two rels and rewrite",
                                                     "replace rels of one",
                                                     "merge rel",
                                                     "delete nodes",
                                                     "update nodes",
                                                     "add column",
                                                     "read during write"};
  std::string out;
  for (std::size_t index = 0; index < steps.size(); ++index) {
    const Step& step = steps[index];
    const RelTable& table = table_of(step.rel);
    out += fmt::format("  {:>4} {} {} {} {} {} {} value={} extra={}\n", index, KINDS[static_cast<int>(step.kind)],
                       name_of(step.label),
                       fmt::format("{}:{}->{}", table.type, name_of(table.from), name_of(table.to)), step.x, step.y,
                       step.x2.empty() ? "" : fmt::format("{}->{}", step.x2, step.y2), step.value, step.extra);
  }
  return out;
}

}  // namespace orrivane::test::differential
