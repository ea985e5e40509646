#include "api/core/graphs.h"
#include "api/dialogue/gates.h"
#include "api/dialogue/readiness.h"
#include "api/dialogue/ruling.h"
#include "engine/core/track_notes.h"
#include "engine/dialogue/progress.h"
#include "engine/dialogue/waiting.h"
#include "engine/organisation/graph_summaries.h"
#include "engine/organisation/precedents.h"
#include "engine/socratic/phase_1.h"
#include "engine/socratic/phase_2.h"
#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {

namespace {

constexpr std::string_view ENGINE_UNAVAILABLE =
    "The reasoning engine is unavailable (local model may be overloaded). Please try again in a moment.";

std::string _extract_org_type(std::string_view context) {
  static const OrderedMap<std::vector<std::string_view>> ORG_TYPE_KEYWORDS{
      {"cooperative", {"cooperative", "co-op", "co op", "coop"}},
      {"municipality", {"municipality", "municipal", "city council", "town council", "local government"}},
      {"corporation", {"corporation", "company", "firm", "inc.", "ltd.", "llc"}},
      {"partnership", {"partnership", "partners"}},
      {"committee", {"committee", "board", "tribunal"}},
      {"association", {"association", "society", "union", "guild"}},
      {"institution", {"institution", "university", "hospital", "school", "agency"}},
  };
  const std::string lowered = text::lower(context);
  for (const auto& [label, keywords] : ORG_TYPE_KEYWORDS) {
    if (text::contains_any(lowered, keywords)) return label;
  }
  return "";
}

std::string _build_situation_brief(const OrrivaneSession& session) {
  if (!is_organisation(session)) return "";
  std::vector<std::string> parts;
  if (!session.contributor_tag.empty()) {
    parts.push_back("CURRENT PROPOSER: " + session.contributor_tag +
                    " — this is the party you are speaking with. Do not ask them to identify their role.");
  }
  if (!session.case_context.empty()) {
    parts.push_back("CASE CONTEXT (established factual ground for this session — treat as agreed background):\n" +
                    session.case_context);
  }
  return text::join(parts, "\n\n");
}

Phase1OpeningResult open_inquiry(const WebTurn& turn) {
  const Phase1Options options{.orrivane_mode = turn.track(),
                              .personal_brief = turn.session.personal_brief.value_or(""),
                              .situation_brief = _build_situation_brief(turn.session),
                              .prior_context = json::text(turn.state, "reflect_context_summary"),
                              .personal_context = personal_context_of(turn.session)};
  // An organisation's opening reads only the conversation, which gains this turn's line at the close.
  const std::string context = is_organisation(turn.session)
                                  ? text::strip_left(turn.full_context + "\nPerson: " + turn.input)
                                  : turn.full_context;
  return extract_phase_1_moral_opening(context, turn.input, options);
}

/// `answered`: the line has answered another question of this turn, and ratifies nothing.
Phase2Result analyse(const WebTurn& turn, bool summary_due, bool answered) {
  const OrrivaneSession& session = turn.session;
  Phase2Options options{.orrivane_mode = turn.track(),
                        .search_context = session.search_context,
                        .situation_brief = _build_situation_brief(session),
                        .personal_brief = session.personal_brief.value_or(""),
                        .personal_context = personal_context_of(session),
                        .readiness_check = summary_due,
                        .line_answered = answered,
                        .on_the_table = on_the_table(turn.state)};
  if (is_organisation(session)) {
    options.org_slots = &turn.state.at("org_slots");
    options.org_precedents = load_org_precedents(precedent_log_of(session));
    options.org_graph_brief = _format_org_graph_for_briefing(*turn.driver, session.contributor_tag);
    options.org_type = json::text(turn.state, "org_type");
    options.is_public_authority = _get_contributor_public_authority(*turn.driver, session.contributor_tag);
  }
  return extract_phase_2_moral_analysis(turn.full_context, turn.input, turn.state.at("stored_data"), options);
}

}  // namespace

TurnResponse run_phase_1(WebTurn& turn) {
  Phase1OpeningResult result;
  if (!guarded("[PHASE 1 ERROR]: ", [&] { result = open_inquiry(turn); }))
    return unanswered_turn(turn.session, ENGINE_UNAVAILABLE, TurnOutcome::FAILED);
  // Refused, the turn asked nothing: it is no line of the conversation, the dialogue stays in its first phase, and the
  // person learns why at once.
  if (!json::truthy(result, "phase_complete"))
    return unanswered_turn(turn.session, json::text(result, "voice_response"), unanswered_outcome());

  // A reply that came but asked nothing is unread: the fixed question that stands in says so, and the dialogue goes
  // on with it as with the model's.
  const bool unread = json::truthy(result, "unread");
  turn.state.erase("reflect_context_summary");
  merge_phase_result(turn.state, result);
  enter_phase(turn.state, 2);
  if (is_organisation(turn.session) && !json::truthy(turn.state, "org_type")) {
    turn.state["org_type"] = _extract_org_type(text::or_else(turn.session.case_context, turn.full_context));
  }
  TurnResponse reply = turn.close(
      text::or_else(json::text(result, "voice_response"), "Tell me more about the situation you are facing."));
  if (unread) {
    reply.outcome = TurnOutcome::UNREAD;
    reply.stood_in = true;
  }
  return reply;
}

TurnResponse run_phase_2(WebTurn& turn) {
  const bool organisation = is_organisation(turn.session);
  const std::optional<Said> to_summary = organisation ? answer_to_summary(turn.state, turn.input) : std::nullopt;
  // Consent to the summed-up rule runs its analysis now; any other line goes on to the analyst, which reads it.
  if (to_summary == Said::CONSENT) {
    confirm_candidate_rule(turn.state);
    return run_phase_3(turn);
  }
  // A line that answers the premise on offer goes on to the analyst, which reads it, and ratifies nothing else.
  const std::optional<Waiting> waiting = what_waits(turn.state);
  const bool premise_offered = waiting && waiting->gate == Awaiting::PREMISE;
  const bool settled = settle_pending_premise(turn.state, turn.input).has_value();
  // Consent to the rule that the last reply proposed tests that rule now.
  const bool rule_proposed = organisation && candidate_at(turn.state, Awaiting::RULE_CONFIRMATION).has_value();
  if (const auto rule = organisation && !settled ? rule_confirmed_by(turn.state, turn.input) : std::nullopt) {
    confirm_proposed_rule(turn.state, *rule);
    return run_phase_3(turn);
  }
  if (rule_proposed && !settled && hear(turn.input, AnswerGate::PROPOSED_RULE).is == Said::CANCEL) {
    // Nothing of the rule is left on the table for a later yes.
    return turn.close(let_go_rule_reply(let_go_waiting(turn.state)));
  }
  // A line that was no answer to what waited is the analyst's to read, and no other list hears it this turn.
  const bool answered = premise_offered || rule_proposed || to_summary.has_value();
  const bool summary_due = organisation && is_summary_due(turn.state);
  if (summary_due) console::line("[READINESS]: Conditions met — surfacing readiness summary.");

  Phase2Result result;
  if (!guarded("[PHASE 2 ERROR]: ", [&] { result = analyse(turn, summary_due, answered); }))
    return unanswered_turn(turn.session, ENGINE_UNAVAILABLE, TurnOutcome::FAILED);
  // Unanswered, the turn keeps the dialogue as it was, so that the person can say it again.
  if (analyst_failed(result))
    return unanswered_turn(turn.session, json::text(result, "voice_response"), unanswered_outcome());

  std::string reply = text::or_else(json::text(result, "voice_response"),
                                    "What aspect of this situation would you like to examine further?");
  if (json::integer(turn.state, "depth") == 0) reply += _track_mismatch_note(turn.input, turn.track());

  merge_phase_result(turn.state, result);
  put_phase_offer(turn.state, result, 2);
  if (organisation) track_readiness(turn.state, result, summary_due);

  // What was ratified is tested in the turn that consents, and the reply is the test's: its verdict, or why none came.
  // A rule that the analyst confirms in this turn is put to the proposer, whose next line answers it.
  if (json::truthy(result, "maxim_implied") && is_real_maxim(json::text(result, "formal_maxim"))) {
    enter_phase(turn.state, 3);
    turn.state["org_phase3_auto"] = false;
    return run_phase_3(turn);
  }
  stay_in_phase(turn.state);
  return turn.close(reply);
}

}  // namespace orrivane
