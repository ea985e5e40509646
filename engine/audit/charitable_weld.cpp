/*
 * Asks at the terminal how a new Leaf hangs in the graph, then writes it. The steps run in a fixed
 * order: the name is settled first, because the Leaf's id is derived from it, then the ends and
 * their weights, and only then does weld write the node and its edges in one transaction. Each
 * question goes through answer_to, which throws Cancelled at the end of input, and
 * create_project_with_charitable_weld turns that into a cancelled result. Unreadable numbers
 * travel as std::invalid_argument instead, and choose_connections answers those with the suggested
 * ends at the default weight.
 */
#include "engine/audit/charitable_weld.h"

#include <stdexcept>

#include "engine/core/ends.h"
#include "engine/core/proximity.h"
#include "engine/graph_building/end_commit.h"
#include "engine/socratic/answer.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/number.h"
#include "support/text.h"

namespace orrivane {
namespace {

// Used for an empty answer, for suggestions accepted as they stand and for the fallback. The
// prompt in ask_weight spells the 0.5 out as text, so the two must change together.
constexpr double CHARITABLE_WEIGHT = 0.5;

using Connections = std::vector<WeldedEnd>;

/// The person chose to cancel, or their input ended.
struct Cancelled {};

// Keeps two cases apart: an empty line comes back as an empty string, which callers read as their
// default, while the end of input throws and leaves the whole dialogue.
std::string answer_to(std::string_view question) {
  const std::optional<std::string> answer = console::ask(question);
  if (!answer) throw Cancelled{};
  return text::strip(*answer);
}

/// No answer is no; of the rest only a yes or a no answers it, and a cancel cancels the project.
bool customises_weights() {
  for (;;) {
    const std::string answer = answer_to("Customize weights? (y/n, default=n): ");
    if (answer.empty()) return false;
    // Anything that is heard as neither yes, no nor cancel falls through to the hint and the
    // question is put again, so a stray word can't settle it.
    const Said heard = hear(answer, AnswerGate::YES_OR_NO).is;
    if (heard == Said::CANCEL) throw Cancelled{};  // a no would create the project with the weights proposed
    if (heard == Said::CONSENT || heard == Said::REFUSAL) return heard == Said::CONSENT;
    console::line("  Say y to set the weights yourself, or n (or nothing) to keep the ones proposed.");
  }
}

// The prefix alone decides the kind: every id without it is treated as a Root.
bool is_bough(std::string_view end_id) { return end_id.starts_with("BOUGH_"); }

/// Throws std::invalid_argument when the answer is no number.
WeldedEnd ask_weight(const std::string& end_id) {
  const std::string answer = answer_to(fmt::format("  Weight for {} [default 0.5]: ", display_label(end_id)));
  // The empty case must be taken before parsing, so that pressing Enter gives 0.5 and isn't
  // rejected as no number.
  const std::optional<double> weight = answer.empty() ? CHARITABLE_WEIGHT : number::parse(answer);
  if (!weight) throw std::invalid_argument(fmt::format("'{}' is not a number", answer));
  return {end_id, *weight};
}

/// Prints the Roots and then the Boughs, and returns them as numbered.
std::vector<std::string> list_ends(const ManifoldMap& ends) {
  std::vector<std::string> listed;
  // Padding an empty string with dashes to width 70 draws the rule; argument 0 is used twice,
  // above and below the title.
  console::line("\n{0:-<70}\n  AVAILABLE BASAL ENDS\n{0:-<70}", "");
  // Two passes over the same keys, Roots first, keep the order of the map within each group.
  for (const bool boughs : {false, true}) {
    console::line(boughs ? "\nTRUNK (Tier 1):" : "\nROOTS (Tier 0):");
    for (const std::string& id : ends.keys()) {
      if (is_bough(id) != boughs) continue;
      listed.push_back(id);
      // The number is the size after the push, so it starts at 1 and runs on across both groups:
      // with nine Roots, the first Bough is number 10.
      console::line("  {}. {}", listed.size(), display_label(id));
    }
  }
  console::line("\n{:-<70}", "");
  return listed;
}

// Throws rather than skips, so one unreadable piece gives up the whole list, whereas a readable
// number out of range is only reported by choose_by_number.
std::int64_t whole_number(const std::string& piece) {
  if (const std::optional<std::int64_t> number = number::parse_integer(piece)) return *number;
  throw std::invalid_argument(fmt::format("'{}' is not a whole number", text::strip(piece)));
}

/// Throws std::invalid_argument when an answer can't be read.
Connections choose_by_number(const ManifoldMap& ends) {
  const std::vector<std::string> listed = list_ends(ends);
  const std::string answer = answer_to("Enter numbers separated by commas (e.g., 1,3,9): ");
  Connections chosen;
  // All pieces are parsed before the loop body runs, so "1,x,3" fails before a weight has been
  // asked for. A number given twice is asked about twice and yields two entries.
  for (const std::int64_t number : lists::map(text::split(answer, ","), whole_number)) {
    // The size is taken as signed, so a negative number compares correctly and is refused here
    // before the cast to size_t below.
    if (number >= 1 && number <= std::ssize(listed)) {
      chosen.push_back(ask_weight(listed[static_cast<std::size_t>(number - 1)]));
    } else {
      console::line("  [!] Invalid selection: {}", number);
    }
  }
  return chosen;
}

std::vector<std::string> suggest_ends(const std::string& description, const ManifoldMap& ends) {
  std::vector<std::string> suggested;
  // The 3 caps the suggestions; their order in the ranking is the order in which they are shown
  // and later connected.
  const auto ranking = get_proximity_ranking(description, ends, 3);
  console::line("\nBased on semantic proximity, this relates to:");
  for (const auto& [id, score] : ranking) {
    suggested.push_back(id);
    console::line("  {}. {} (confidence: {:.3f})", suggested.size(), end_with_kind(id), score);
  }
  return suggested;
}

// Returns at least one connection whenever the suggestions are accepted and there are any; a
// manual choice can come back empty, which the caller must check.
Connections choose_connections(const std::string& description, const ManifoldMap& ends) {
  const std::vector<std::string> suggested = suggest_ends(description, ends);
  console::line("\nOptions:");
  console::line("  [a] Accept these connections (default)");
  console::line("  [m] Manually specify different ends");
  console::line("  [c] Cancel - don't create this project");
  // The letters, or a yes to the suggestions and a no or a cancel to the project; any other line asks again.
  std::string option;
  for (;;) {
    // Lowercased so that "A" and "M" work like the letters shown.
    option = text::lower(answer_to(">>> "));
    // Enter stands for the default, so it counts as consent without being interpreted.
    const Said heard = option.empty() ? Said::CONSENT : hear(option, AnswerGate::YES_OR_NO).is;
    if (option == "c" || heard == Said::REFUSAL || heard == Said::CANCEL) throw Cancelled{};
    if (option == "a" || option == "m" || heard == Said::CONSENT) break;
    console::line("  Say a to accept these connections, m to choose the ends yourself, or c to cancel.");
  }

  // Cancelled isn't a std::invalid_argument, so a cancel inside these questions passes this
  // handler and still stops the project. A bad number drops everything chosen so far: after a
  // weight of 0.9 for one end and "abc" for the next, the suggested ends are used at 0.5 each.
  try {
    if (option == "m") return choose_by_number(ends);
    if (customises_weights()) return lists::map(suggested, ask_weight);
  } catch (const std::invalid_argument& error) {
    console::line("[ERROR]: Failed to parse selections: {}", error.what());
    console::line("[FALLBACK]: Using suggested connections with default weights.");
  }
  return lists::map(suggested, [](const std::string& id) { return WeldedEnd{id, CHARITABLE_WEIGHT}; });
}

// The id follows from the name alone, so "Read Books" and "read books" both give PROJ_READ_BOOKS
// and mean the same Leaf.
std::string leaf_id(std::string_view name) { return "PROJ_" + text::replace(text::upper(name), " ", "_"); }

/// Whose the Leaf with this id is (empty for nobody's), when it is there and the member may not write onto it.
std::optional<std::string> owner_other_than(Connection& conn, std::string_view id, const std::string& member) {
  // Without a member there is no ownership to check, and the graph isn't queried.
  if (member.empty()) return std::nullopt;
  const std::optional<Row> leaf =
      conn.execute("MATCH (p:Project {id: $id}) RETURN p.contributor AS contributor", {{"id", id}}).single();
  if (!leaf || leaf->text("contributor") == member) return std::nullopt;
  return leaf->text("contributor");
}

/// On the organisation track a name that gives another member's Leaf is asked for again, so nothing is written onto it.
std::string choose_name(Connection& conn, const WeldRequest& request) {
  std::string name =
      text::or_else(answer_to("  Edit node name? (press Enter to accept, or type a new name): "), request.entity);
  // The test is whether an owner was returned, not whether it is empty: a Leaf that belongs to
  // nobody gives an empty string and is refused as well. Each new name is checked again, and
  // pressing Enter keeps the refused one, so the question returns.
  while (const std::optional<std::string> owner = owner_other_than(conn, leaf_id(name), request.contributor)) {
    console::line("  [!] A Leaf named '{}' is already {}: you can change only your own.", name,
                  owner->empty() ? "in the graph, and no member's" : *owner + "'s");
    name = text::or_else(answer_to("  Another name for yours: "), name);
  }
  return name;
}

// The embedding is computed while the properties are built, before the transaction and outside
// guarded, so a failure of the model reaches the caller with nothing written.
WeldResult weld(Connection& conn, const WeldRequest& project, const Connections& connections) {
  const std::string id = leaf_id(project.entity);
  // Read once, so that the node and its edges carry the same time.
  const std::int64_t now = _now_ms();
  Params properties{
      {"name", project.entity},
      {"desc_text", project.description},
      {"category", project.category},
      {"embedding", kuzu_safe_json_dumps(embedding_model().encode(project.description))},
      {"tier", 3},
      {"weight", 0.85},
      {"created_at", now},
  };
  // Left out rather than stored empty when there is no member.
  if (!project.contributor.empty()) properties["contributor"] = project.contributor;
  const auto write = [&] {
    upsert_node(conn, "Project", id, properties, Params{{"updated_at", now}});
    for (const auto& [end_id, weight] : connections) {
      wire_to_basal_end(conn, "Project", id, "FURTHERS", end_id, {{"weight", weight}, {"created_at", now}},
                        Params{{"weight", weight}});
    }
  };
  // Node and edges share one transaction, so a failing edge leaves no Leaf without its
  // connections. The failure has been printed by then, and the empty result has both success and
  // cancelled false.
  if (!guarded("[CRITICAL ERROR]: Failed to create project: ", [&] { conn.transaction(write); })) return {};

  // Printed only after the transaction has succeeded, so no connection is announced that wasn't
  // kept.
  for (const auto& [end_id, weight] : connections) {
    console::line("  ✔ Connected to {} (weight: {})", display_label(end_id), number::shortest(weight));
  }
  console::line("\n[SUCCESS]: Project '{}' created with ID: {}", project.entity, id);
  console::line("           Tier: 3 (Process/Domain)");
  console::line("           Connections: {}", connections.size());
  return {.success = true, .project_id = id, .name = project.entity, .connected_ends = connections};
}

}  // namespace

std::string end_with_kind(std::string_view end_id) {
  return fmt::format("[{}] {}", is_bough(end_id) ? "PILLAR" : "FOUNDATION", display_label(end_id));
}

WeldResult create_project_with_charitable_weld(KuzuDriver& driver, const WeldRequest& request,
                                               const ManifoldMap& fen_embeddings) {
  console::line("\n{0:=<70}\n  CHARITABLE WELD: Connecting '{1}' to the Manifold\n{0:=<70}", "", request.entity);
  // A copy, because the person may rename the project while the request is const; weld must get
  // this copy for the new name to count.
  WeldRequest project = request;
  Connections connections;
  try {
    project.entity = choose_name(driver.conn(), request);
    connections = choose_connections(request.description, fen_embeddings);
  } catch (const Cancelled&) {
    console::line("[CANCELLED]: Project not created.");
    return {.cancelled = true};
  }

  // Reached when a manual choice held no number from the list, or when there was nothing to
  // suggest. It is reported as a failure, not as a cancel.
  if (connections.empty()) {
    console::line("[ERROR]: No connections specified. Cannot create orphan node.");
    console::line("         (Constitution §1.2: 'To prevent Systemic Dust, every entity must be sighted')");
    return {};
  }
  return weld(driver.conn(), project, connections);
}

}  // namespace orrivane
