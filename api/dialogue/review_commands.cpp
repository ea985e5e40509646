/*
 * Handles ends that someone other than their holder put forward: a contributor accepts or contests
 * those attributed to them, and an audit lists those suggested from the case. Both lists live in
 * the dialogue state between turns. The review loads its list when it is empty, applies the
 * command to the chosen entries and loads it again, so the numbers a person types refer to the
 * list as last loaded.
 */
#include "api/dialogue/command_line.h"
#include "api/dialogue/suggested_ends.h"
#include "engine/organisation/attributed_ends.h"
#include "support/number.h"

namespace orrivane {

namespace {

/// "all" or nothing selects every one; otherwise the numbers between commas do, in their order.
Json selected_ends(const Json& pending, std::string_view argument) {
  if (argument.empty() || text::lower(argument) == "all") return pending;
  Json selected = Json::array();
  for (const std::string& piece : text::split(text::replace(argument, " ", ""), ",")) {
    // A piece that is no number becomes 0 and falls out of range. With three ends pending, "2, x,
    // 9" selects only the second, and "2,2" selects it twice.
    const std::int64_t number = number::parse_integer(piece).value_or(0);
    if (number >= 1 && number <= std::ssize(pending)) selected.push_back(pending[static_cast<std::size_t>(number - 1)]);
  }
  return selected;
}

std::string review(const CommandLine& command, const Json& end) {
  const std::string id = json::text(end, "id");
  const std::string type = json::text(end, "node_type", "Project");
  const std::string name = json::text(end, "name");
  // Any command word other than /accept contests. A failed write becomes a line of the reply, so
  // the remaining ends are still reviewed.
  const bool accepts = command.word == "/accept";
  const bool written = accepts ? accept_attributed_end(command.driver, id, type)
                               : contest_attributed_end(command.driver, id, type, command.session.contributor_tag);
  if (!written) return "[REVIEW ERROR]: could not update " + name;
  return (accepts ? "Accepted: " : "Contested: ") + name;
}

}  // namespace

TurnResponse review_attributed_ends(const CommandLine& command) {
  // A reference into the session's state: refresh writes through it, and the new list is there on
  // the next turn.
  Json& pending = command.session.dialogue_state["pending_review_ends"];
  const auto refresh = [&] {
    pending = get_attributed_ends_for_contributor(command.driver, command.session.contributor_tag);
  };
  if (pending.empty()) refresh();
  if (pending.empty()) return command.reply("No attributed ends awaiting review.");

  std::vector<std::string> lines;
  for (const Json& end : selected_ends(pending, command.argument)) lines.push_back(review(command, end));
  // Loaded again only after the loop, so the numbers do not shift while the selection is worked
  // through.
  refresh();
  return command.reply(text::or_else(text::join(lines, "\n"), "No matching ends found."));
}

TurnResponse audit_missing_ends(const CommandLine& command) {
  OrrivaneSession& session = command.session;
  if (session.case_context.empty()) return command.reply("No case context loaded. Complete the briefing first.");

  // A function rather than a value, because suggest_missing_ends can change the answer between the
  // two checks. Suggestions that already wait are listed again without a new audit.
  const auto has_suggestions = [&] { return json::truthy(session.dialogue_state, "pending_attributed_ends"); };
  if (!has_suggestions()) {
    if (json::truthy(session.dialogue_state, "gca_completed")) {
      return command.reply(
          "Graph completeness audit is complete for this session. No further suggestions are available.\nAdd ends "
          "manually via the Explorer tab or /add if needed.");
    }
    suggest_missing_ends(session, command.driver);
  }
  if (!has_suggestions()) {
    return command.reply(
        "Graph completeness audit: no gaps found. All parties appear to have declared interests covering the relevant "
        "domains.");
  }
  return command.reply(list_suggested_ends(
      session,
      "Graph completeness audit — AI-suggested ends (not yet in graph).\nThese were inferred from the case "
      "description, not declared by the parties.\nReview carefully before adding any to the graph.\n"));
}

}  // namespace orrivane
