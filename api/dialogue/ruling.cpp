/*
 * Tests a maxim and turns the outcome into what the person reads, what the session remembers and
 * what the reply carries. judge fills a Ruling from the test, and test_step can wrap such a step
 * so that its failure is kept in the ruling. The functions after them read that ruling, and
 * verdict_text and with_ruling ask was_tested before they give out any findings. offer_for_graph
 * leaves the state that answer_graph_offer reads on a later turn.
 */
#include "api/dialogue/ruling.h"

#include "api/core/graphs.h"
#include "api/core/session_track.h"
#include "api/records/records.h"
#include "engine/briefs/topological_brief.h"
#include "engine/briefs/verdict_history.h"
#include "engine/core/gateway.h"
#include "engine/counsel/graph_offer.h"
#include "engine/counsel/ledger_draft.h"
#include "engine/counsel/veto.h"
#include "engine/dialogue/testing.h"
#include "engine/dialogue/verdict_words.h"
#include "engine/dialogue/waiting.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/number.h"
#include "support/text.h"

namespace orrivane {

namespace {

// Turns empty text into no value, so that an optional field of the reply is absent rather than
// blank.
std::optional<std::string> unless_empty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional(text);
}

/// The pages split a reply at the marker, and set what follows apart.
std::string page_footnote(Track track) {
  const auto scope =
      track == Track::ORGANIZATION
          ? "This determination addresses whether the proposed rule is rightful. It does not address whether the "
            "action is also morally permissible — that is a separate question."
          : "This determination addresses whether the maxim is morally permissible under the Doctrine of Virtue. It "
            "does not address whether the action is also rightful — that is a separate question.";
  return fmt::format("\n\n%%FOOTNOTE%%{}", scope);
}

}  // namespace

// 0.123456 becomes 0.1235, and a missing score stays missing. The remembered verdict uses this,
// while with_ruling passes the score on unrounded.
std::optional<double> Ruling::rounded_score() const {
  return ie_score ? std::optional(number::round(*ie_score, 4)) : std::nullopt;
}

void judge(Ruling& ruling, const OrrivaneSession& session, std::string_view context, Json extraction,
           MoralTestOptions options) {
  // Both are switched on whatever the caller asked for. The options are a copy, so the caller's
  // own do not change.
  options.defer_enrichment = options.disable_echo = true;
  const JudgmentData judgment =
      run_orrivane_session(context, *driver_of(session), *_get_fen_embeddings(session.active_db), extraction, options);
  // Thrown before any field of the ruling is written, so an unrecorded verdict leaves no trace in
  // it. Inside test_step the message becomes the ruling's failure.
  if (judgment.went_unrecorded()) throw GraphError("The verdict could not be recorded in the graph, so none is given.");
  ruling.untested.unrated = judgment.unrated;
  ruling.findings = judgment.findings.value_or(Findings{});
  ruling.ie_score = judgment.ie_score;
  ruling.trace_id = judgment.trace_id;
  // A strain above the limit overrides the judgment's own verdict with a HARD_VETO. A strain
  // exactly at the limit does not.
  ruling.decision = ruling.findings.peak_strain > PEAK_STRAIN_MAX ? Verdict::HARD_VETO : judgment.verdict();
}

std::string personal_context_of(const OrrivaneSession& session) {
  return is_organisation(session) ? "" : _read_personal_context(session.active_db);
}

// Contributors without a tag share the log named "org".
PersonName precedent_log_of(const OrrivaneSession& session) {
  return PersonName::read(text::or_else(session.contributor_tag, "org"));
}

std::string veto_counsel(const Ruling& ruling, const OrrivaneSession& session, std::string_view user_input,
                         std::string_view context_block) {
  // One fallback serves both the request and the topological brief, so the two speak of the same
  // end.
  const std::string end = text::or_else(ruling.latent_end, UNSTATED_END);
  return generate_veto_response({
      .formal_maxim = ruling.maxim,
      .latent_end = end,
      .ci_finding = ruling.ci_finding,
      .consequence_report = ruling.findings.consequence_simulation,
      .user_input = std::string(user_input),
      .topological_brief =
          build_topological_brief(end, ruling.findings.impact_report, *_get_fen_embeddings(session.active_db)),
      .history_digest = generate_moral_history_digest(*driver_of(session)).value_or(""),
      .verdict = ruling.decision,
      .context_block = std::string(context_block),
      .ledger_context = _read_personal_ledger(session.active_db),
      .personal_context = personal_context_of(session),
  });
}

// Keeps a failing step from ending the turn: the message is printed and stored for
// untested_sentence. What the step had already changed stays changed, and only exceptions derived
// from std::exception are caught.
void test_step(std::string_view tag, Ruling& ruling, const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& error) {
    console::line("{}{}", tag, error.what());
    ruling.untested.failure = error.what();
  }
}

std::string verdict_text(const Ruling& ruling, Track track, std::string_view body) {
  // Without a test the body and counsel are left out, and the reply is only the sentence that says
  // why.
  if (!ruling.was_tested()) return untested_sentence(ruling.untested, track);
  return fmt::format("{}{}{}{}{}", _verdict_prefix(name_of(ruling.decision), track), body,
                     ruling.counsel.empty() ? "" : "\n\n", ruling.counsel, page_footnote(track));
}

std::string offer_for_graph(const Ruling& ruling, OrrivaneSession& session) {
  // Any other verdict also withdraws an offer left from before, so that a later yes cannot add an
  // earlier maxim.
  if (ruling.decision != Verdict::APPROVED && ruling.decision != Verdict::SOFT_FAIL) {
    withdraw_graph_offer(session.dialogue_state);
    return "";
  }
  session.dialogue_state.update(
      {{"awaiting_graph_offer", true}, {"graph_offer_maxim", ruling.maxim}, {"graph_offer_verdict", ruling.decision}});
  return build_graph_offer_text(ruling.decision);
}

void remember_verdict(const Ruling& ruling, OrrivaneSession& session) {
  session.last_verdict = {
      .verdict = std::string(name_of(ruling.decision)),
      .ie_score = ruling.rounded_score(),
      .formal_maxim = ruling.maxim,
      .latent_end = ruling.latent_end,
      .ci_finding = ruling.ci_finding,
      .contributor = session.contributor_tag,
      .group = Path(session.active_db).stem().string(),
      .timestamp_ms = _now_ms(),
  };
}

RightsRecord rights_record(Verdict decision, const RightsResult& rights) {
  return {.verdict = std::string(name_of(decision)),
          .iis_found = rights.iis_found,
          .iis_sets = rights.iis_sets,
          .affected_agents = rights.affected_agents,
          .ks_delta = rights.ks_delta,
          .ks_fractions = rights.ks_fractions};
}

void record_determination(OrrivaneSession& session, std::string_view input, std::string_view reply, Verdict decision,
                          Track track, std::string_view maxim) {
  // The exchange goes in first, so the determination line follows the reply it belongs to.
  record_exchange(session, input, reply);
  session.context_buffer.push_back(determination_line(name_of(decision), track, maxim));
}

TurnOutcome narrative_outcome(const Json& phase_3_result) {
  return json::text(phase_3_result, "no_narrative") == "unread" ? TurnOutcome::UNREAD : unanswered_outcome();
}

TurnOutcome untested_outcome(const Untested& untested) {
  // No reason about the rating means that the test broke down elsewhere, for instance through an
  // exception caught by test_step.
  if (!untested.unrated) return TurnOutcome::FAILED;
  switch (*untested.unrated) {
    case Unrated::UNANSWERED:
      return unanswered_outcome();
    case Unrated::UNREADABLE:
      return TurnOutcome::UNREAD;
    case Unrated::NOTHING_MAPPED:
      break;
  }
  return TurnOutcome::DONE;  // The rating was read, and rates none of the ends: the wording is for the person to
                             // change.
}

TurnResponse with_ruling(TurnResponse reply, const Ruling& ruling, Track track) {
  const Findings& findings = ruling.findings;
  reply.verdict = name_of(ruling.decision);
  reply.verdict_label = _verdict_display_label(name_of(ruling.decision), track);
  reply.ie_score = ruling.ie_score;
  // The verdict, label and score above are set even for an untested ruling, so the outcome is what
  // tells the two apart. The findings and the ledger draft are left out.
  if (!ruling.was_tested()) {
    reply.outcome = untested_outcome(ruling.untested);
    return reply;
  }

  reply.impact_list = findings.impact_list;
  reply.reconciliation_note = unless_empty(findings.reconciliation_note);
  reply.malformed_maxim = findings.malformed_maxim;
  reply.malformed_reason = unless_empty(findings.malformed_reason);
  if (track == Track::INDIVIDUAL) {
    // The draft is an extra: when unless_unpaid falls back to the second function, the empty text
    // becomes no draft and the ruling still goes out. A missing end is replaced by the maxim here,
    // not by UNSTATED_END as in veto_counsel.
    reply.ledger_draft = unless_empty(unless_unpaid(
        [&] {
          return generate_ledger_draft(ruling.maxim, ruling.decision,
                                       lists::map(findings.cascade_distress, &Distress::node),
                                       text::or_else(ruling.latent_end, ruling.maxim));
        },
        [](const std::string&) { return std::string(); }));
  }
  return reply;
}

}  // namespace orrivane
