/*
 * Holds an organisation's Phase 1 back until its graph passes an audit and the member's account is
 * saved as the case context. The flag "in_briefing_elicitation" marks a briefing under way: each
 * input then brings another question, until the input "ready" closes it. Closing merges the
 * account into the group brief, fills the slots that are still open and looks for ends missing
 * from the graph. Once the case context is there and the flag is down, turns pass straight
 * through.
 */
#include "api/core/unanswered.h"
#include "api/dialogue/gates.h"
#include "api/dialogue/suggested_ends.h"
#include "engine/organisation/briefing.h"
#include "engine/organisation/graph_summaries.h"
#include "engine/organisation/group_brief.h"
#include "engine/organisation/readiness.h"
#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {

namespace {

// The first bullet stands in the format and the separator brings the others, so A and B missing
// give "• A" and "• B" on lines of their own.
std::string not_ready(const OrgGraphAudit& audit) {
  return fmt::format(
      "The graph is not yet ready for this dialogue.\n\n• {}\n\nYou can add the missing information via the Explorer "
      "tab or directly in the graph screen.",
      text::join(audit.missing, "\n• "));
}

// The first value to fill a slot stays. An empty value is skipped, so it leaves the slot open for
// a later source.
void fill_open_slot(Json& state, const std::string& slot, const Json& value) {
  if (json::truthy(value) && !json::truthy(json::at(state, "org_slots"), slot)) state["org_slots"][slot] = value;
}

std::vector<std::string> contested_claims(std::string_view brief) {
  std::vector<std::string> claims;
  for (const std::string& line : text::split(brief, "\n")) {
    if (text::contains(line, "[CONTESTED:")) claims.push_back(text::strip(line));
  }
  return claims;
}

// The order matters: the brief is saved first, because the claims and the slots are both read from
// the saved text.
std::string close_briefing(const WebTurn& turn) {
  OrrivaneSession& session = turn.session;
  const bool saved = guarded("[BRIEFING ERROR]: ", [&] {
    session.case_context =
        add_account_to_group_brief(*turn.driver, finalize_case_context(turn.full_context), proposer_of(session));
  });
  // The briefing flag is still set at this point, so the next "ready" comes back here and tries
  // the save again.
  if (!saved) return "The briefing could not be saved. Type ready to try again.";

  turn.state.update({{"in_briefing_elicitation", false}, {"contested_claims", contested_claims(session.case_context)}});
  const Json slots = extract_org_slots_from_context(session.case_context);
  for (const auto& [slot, value] : slots.items()) fill_open_slot(turn.state, slot, value);

  // An audit that failed has not been done, so "/audit" can still run it.
  turn.state["gca_completed"] = guarded("[GCA ERROR]: ", [&] { suggest_missing_ends(session, *turn.driver); });
  session.touch();
  if (!json::truthy(turn.state, "pending_attributed_ends")) {
    return "Briefing captured and consolidated into the group record. When you’re ready, describe the proposed action "
           "or policy and I’ll begin the analysis.";
  }
  return list_suggested_ends(session,
                             "Briefing captured. Before the analysis begins, the system has identified ends that may "
                             "be missing from the graph.\n\n⚠️ These are AI-suggested — inferred from the case "
                             "description, not declared by the parties. Review carefully.\n");
}

}  // namespace

GateReply brief_the_case(WebTurn& turn) {
  OrrivaneSession& session = turn.session;
  if (!is_organisation(session) || turn.phase() != 1) return std::nullopt;

  const OrgGraphAudit audit = audit_org_graph_completeness(*turn.driver, session.contributor_tag);
  if (!audit.ok) return _make_turn_response(session, not_ready(audit));
  // This runs before any slots are read from the brief, so agents found in the graph take
  // precedence over those named in the account.
  fill_open_slot(turn.state, "affected", audit.other_agents);

  const bool begun = json::truthy(turn.state, "in_briefing_elicitation");
  // No briefing under way but a case context present means that the briefing is done.
  if (!begun && !session.case_context.empty()) return std::nullopt;
  // The word counts only once a briefing has begun, and must be the whole input: "Ready" closes
  // it, "ready now" is one more answer.
  if (begun && text::lower(turn.input) == "ready") return _make_turn_response(session, close_briefing(turn));

  const std::string graph = _format_org_graph_for_briefing(*turn.driver, session.contributor_tag);
  const std::string question = run_briefing_elicitation_turn(begun ? turn.full_context : "", turn.input, graph);
  if (question.empty())
    return unanswered_turn(session, turn_unanswered(), unanswered_outcome());  // Neither message is kept.
  // Set only after a question has come back, so a first turn that went unanswered starts the
  // briefing afresh.
  turn.state["in_briefing_elicitation"] = true;
  return turn.close(question);
}

}  // namespace orrivane
