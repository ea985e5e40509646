/*
 * Carries suggested ends from the audit to the graph. `suggest_missing_ends` leaves the proposals
 * in the session's dialogue state, `list_suggested_ends` numbers them for the member, and
 * `answer_suggested_ends` reads the reply, writes the chosen ones and clears the list. The numbers
 * are positions in that stored list, so it must not change between the listing and the answer.
 */
#include "api/dialogue/suggested_ends.h"

#include <set>

#include "api/dialogue/gates.h"
#include "engine/organisation/attributed_ends.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/missing_ends.h"
#include "support/guarded.h"
#include "support/number.h"
#include "support/text.h"

namespace orrivane {

namespace {

constexpr std::string_view INVITATION =
    "When you’re ready, describe the proposed action or policy and I’ll begin the analysis.";

std::set<std::string> contributor_ids(KuzuDriver& driver) {
  std::set<std::string> ids;
  guarded("[GCA WARN]: ", [&] {
    for (const Row& row : driver.conn().execute("MATCH (c:Contributor) RETURN c.id AS id")) ids.insert(row.text("id"));
  });
  ids.erase("");
  return ids;
}

/// The contributor whom a model's name for a party means, the one whose key it has; else the name itself.
std::string _normalize_party(const std::string& party, const std::set<std::string>& ids) {
  // With no ids to compare against, or an exact match, the name is kept without a lookup or a
  // warning.
  if (ids.empty() || ids.contains(party)) return party;
  const std::vector<std::string> known(ids.begin(), ids.end());
  const std::optional<std::string> id = same_person_in(known, party);
  if (!id) {
    console::line("[GCA WARN]: party '{}' not in canonical IDs — writing as-is", party);
    return party;
  }
  console::line("[GCA NORMALIZE]: '{}' → '{}'", party, *id);
  return *id;
}

/// The numbers of a line made only of numbers; nothing for any other line ("1 but not 3").
std::optional<std::set<std::int64_t>> selection_in(std::string_view answer) {
  const auto numbers = number::parse_integers(answer);
  if (!numbers) return std::nullopt;
  // A set drops order and repeats: "3 1 3" selects ends 1 and 3, each written once.
  return std::set<std::int64_t>(numbers->begin(), numbers->end());
}

/// Names those that were written.
std::vector<std::string> write_selected(const WebTurn& turn, const std::set<std::int64_t>& selection) {
  const std::set<std::string> ids = contributor_ids(*turn.driver);
  std::vector<std::string> added;
  std::int64_t number = 0;
  for (const Json& end : json::list(turn.state, "pending_attributed_ends")) {
    // The count goes up for skipped ends too, which keeps it in step with the numbers shown. For
    // "1 3", the second end is passed over as 2 and the third is still 3. A number beyond the list
    // matches nothing.
    if (!selection.contains(++number)) continue;
    const std::string party = _normalize_party(json::text(end, "party"), ids);
    const std::string name = json::text(end, "name");
    const std::string id = write_attributed_end(*turn.driver, party, name, json::text(end, "desc"),
                                                json::text(end, "bough"), proposer_of(turn.session));
    // An empty id means that nothing was written, so the end is left out of the reply.
    if (!id.empty()) added.push_back(fmt::format("{} ({})", name, party));
  }
  return added;
}

}  // namespace

std::string proposer_of(const OrrivaneSession& session) { return text::or_else(session.contributor_tag, "unknown"); }

void suggest_missing_ends(OrrivaneSession& session, KuzuDriver& driver) {
  const auto proposals = run_graph_completeness_audit(session.case_context, driver, proposer_of(session));
  // Set only once the audit has returned: if it throws, the case isn't marked as audited.
  session.dialogue_state["gca_completed"] = true;
  if (!proposals.empty()) session.dialogue_state["pending_attributed_ends"] = proposals;
}

std::string list_suggested_ends(const OrrivaneSession& session, std::string_view head) {
  std::vector<std::string> lines{std::string(head)};
  for (const Json& end : json::list(session.dialogue_state, "pending_attributed_ends")) {
    // `head` already fills the first place in `lines`, so its size is 1 at the first end and
    // serves as that end's number.
    lines.push_back(fmt::format("{}. [AI-SUGGESTED — {}] {} → {}\n   {}\n   Why suggested: {}", lines.size(),
                                json::text(end, "party", "?"), json::text(end, "name", "?"),
                                json::text(end, "bough", "?"), json::text(end, "desc"), json::text(end, "reason")));
  }
  lines.emplace_back(
      "\nType the numbers you want to add (e.g. ‘1 3’), or ‘skip’ to proceed without changes.\nNothing is added unless "
      "you explicitly select it.");
  return text::join(lines, "\n");
}

// A gate of the turn: an empty reply passes the line on to the next gate. It must run after the
// gate that opens the graph, since writing needs `turn.driver`.
GateReply answer_suggested_ends(WebTurn& turn) {
  if (!is_organisation(turn.session) || !json::truthy(turn.state, "pending_attributed_ends")) return std::nullopt;
  const bool skipped = text::is_one_of(text::lower(text::strip(turn.input)), {"", "skip"});
  const std::optional<std::set<std::int64_t>> selection = selection_in(turn.input);
  // The ends stay pending here, so the member's next line can still choose among them.
  if (!selection && !skipped) {
    // Only a line of numbers selects: "1 but not 3" selects nothing, and nothing is added.
    return _make_turn_response(
        turn.session, "Please type the item numbers to add (e.g. ‘1 3’), or ‘skip’ to proceed without changes.");
  }

  // A skip becomes an empty selection and takes the same path, writing nothing.
  const std::vector<std::string> added = write_selected(turn, selection.value_or(std::set<std::int64_t>{}));
  // Cleared after the writes, and after a skip as well; otherwise this gate would catch the
  // member's next line again.
  turn.state.erase("pending_attributed_ends");
  // Also the outcome when the numbers match no end, such as "9" for a list of three.
  const std::string outcome =
      added.empty() ? "No ends added. Proceeding with the graph as-is"
                    : "Added to graph (AI-attributed — treat as working assumptions, not party declarations): " +
                          text::join(added, ", ");
  return _make_turn_response(turn.session, fmt::format("{}.\n\n{}", outcome, INVITATION));
}

}  // namespace orrivane
