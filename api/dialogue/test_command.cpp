#include "api/dialogue/command_line.h"
#include "api/dialogue/prompts.h"
#include "api/dialogue/ruling.h"
#include "api/records/coherence_synthesis.h"
#include "engine/briefs/situation_brief.h"
#include "engine/counsel/rights_counsel.h"
#include "engine/dialogue/counsel.h"
#include "engine/dialogue/testing.h"
#include "engine/dialogue/untested.h"
#include "engine/dialogue/verdict_words.h"
#include "engine/dialogue/waiting.h"
#include "engine/moral_test/graph_effects.h"
#include "engine/socratic/phase_3.h"
#include "engine/socratic/self_defense.h"
#include "inference/authorization.h"
#include "support/guarded.h"
#include "support/number.h"

namespace orrivane {

namespace {

void log_test_pulse(KuzuDriver& driver, Track track, double score, Verdict decision, const std::string& maxim,
                    const ImpactList& ratings) {
  guarded("[/test PULSE LOG ERROR]: ", [&] {
    log_verdict_pulse(driver, track, {.decision = decision, .maxim = maxim, .impact_list = ratings, .ie_score = score});
  });
}

/// Kept as the dialogue keeps a rule's pulse, which the graph's health and reports read back as its rights test.
void log_rights_pulse(KuzuDriver& driver, const OrrivaneSession& session, const std::string& rule,
                      const ImpactList& ratings, const RightsResult& rights) {
  guarded("[/test PULSE LOG ERROR]: ", [&] {
    log_verdict_pulse(driver, Track::ORGANIZATION,
                      {.decision = rights.verdict,
                       .maxim = rule,
                       .contributor = session.contributor_tag,
                       .impact_list = ratings,
                       .rights = &rights});
  });
}

/// The ratings of the last verdict, if that was on this very rule.
std::optional<ImpactList> earlier_ratings(const LastVerdict& last_verdict, std::string_view rule) {
  const bool reusable = last_verdict.formal_maxim == rule && last_verdict.verdict != name_of(Verdict::TRANSDUCER_ERROR);
  return reusable ? last_verdict.impact_list : std::nullopt;
}

TurnResponse test_rights(const CommandLine& command, const std::string& rule) try {
  OrrivaneSession& session = command.session;
  const auto [ratings, rights] =
      test_rule(rule, acting_member(session), command.driver, earlier_ratings(session.last_verdict, rule));
  const std::string finding =
      rights.iis_found ? text::strip(_format_iis_conflict_display(rights.iis_sets, rights.ks_delta))
                       : fmt::format("{} — KS distance δ = {:.4f} (0 = perfectly proportional burden distribution)",
                                     rights.verdict, rights.ks_delta);

  LastVerdict& record = session.last_verdict;
  record.verdict = name_of(rights.verdict);
  record.formal_maxim = rule;
  record.impact_list = ratings;
  record.rights_result = rights_record(rights.verdict, rights);
  record.contributor = session.contributor_tag;
  record.timestamp_ms = _now_ms();
  log_rights_pulse(command.driver, session, rule, ratings, rights);
  record_determination(session, "/test " + rule, finding, rights.verdict, Track::ORGANIZATION, rule);

  TurnResponse reply = plain_response(session, finding);
  reply.verdict = name_of(rights.verdict);
  reply.verdict_label = _verdict_display_label(name_of(rights.verdict), track_of(session));
  reply.ie_score = number::round(rights.ks_delta, 4);
  reply.impact_list = ratings;
  return reply;
} catch (const std::exception& error) {
  TurnResponse failed = command.reply(fmt::format("[RIGHTS TEST ERROR]: {}", error.what()));
  failed.outcome = TurnOutcome::FAILED;
  return failed;
}

Ruling rule_on(const CommandLine& command, const std::string& maxim, const Json& phase_3_result,
               std::string_view context_block) {
  const OrrivaneSession& session = command.session;
  Ruling ruling{.maxim = maxim, .latent_end = maxim, .ci_finding = json::text(phase_3_result, "voice_response")};
  // A member's own maxim is tested as a person's, and must not move the weights that the group shares.
  const bool shared_graph = is_organisation(session);
  const MoralTestOptions options{
      .track = shared_graph ? Track::INDIVIDUAL : track_of(session), .is_audit = shared_graph, .lsd_applied = true};
  test_step("[/test PHYSICS ERROR]: ", ruling,
            [&] { judge(ruling, session, maxim, physics_extraction_of(phase_3_result), options); });
  finalize_manifold_point_verdict(command.driver, ruling.trace_id, ruling.decision);
  if (counsel_for(ruling.decision, {}) == CounselKind::VETO) {
    ruling.counsel =
        counsel_or_why_not([&] { return veto_counsel(ruling, session, maxim, context_block); },
                           [](std::string_view error) { console::line("[/test VOICE ERROR]: {}", error); });
  }
  return ruling;
}

TurnResponse test_virtue(const CommandLine& command, const std::string& maxim) {
  OrrivaneSession& session = command.session;
  const Track track = track_of(session);
  const std::string context_block = generate_unified_context_block(&command.driver, track).value_or("");
  const Phase3Result result = extract_phase_3_verification(maxim, direct_test_analysis(maxim),
                                                           {.orrivane_mode = track, .context_block = context_block});
  if (!json::truthy(result, "maxim_complete")) {
    // Asked for the maxim once more, the person would answer the dialogue: the command asks for no answer.
    if (!json::has(result, "llm_verdict"))
      return command.reply(
          fmt::format("“{}” is too short to test as a maxim.\n\n{}", maxim, prompts::web_test_usage.fill()));
    // The command asks for no answer, so a yes runs nothing: the same command runs the test again.
    TurnResponse reply = command.reply(fmt::format(
        "{} Send the same /test again to run it once more.",
        told_outside_a_dialogue(json::text(result, "voice_response",
                                           "The universalization test could not complete. This is not a verdict."))));
    reply.outcome = narrative_outcome(result);
    return reply;
  }

  const Ruling ruling = rule_on(command, maxim, result, context_block);
  // The command asks for no answer, so nothing waits after a test that came to no rating: the same command runs it.
  std::string answer = ruling.was_tested() ? text::strip(verdict_text(ruling, track, ruling.ci_finding))
                                           : untested_by_command(ruling.untested, track, "Send");
  if (!is_organisation(session)) answer += offer_for_graph(ruling, session);

  if (ruling.ie_score)
    log_test_pulse(command.driver, track, *ruling.ie_score, ruling.decision, maxim, ruling.findings.impact_list);
  guarded("[/test COHERENCE SYNTHESIS ERROR]: ",
          [&] { run_coherence_synthesis_if_stale(command.driver, session.active_db, track); });
  remember_verdict(ruling, session);
  record_determination(session, "/test " + maxim, answer, ruling.decision, track, maxim);
  return with_ruling(plain_response(session, answer), ruling, track);
}

}  // namespace

TurnResponse test_directly(const CommandLine& command) {
  // A new test takes the place of an earlier verdict's offer, whether or not it comes to a verdict of its own, and
  // closes the dialogue that the offer's answer would have closed, so that no later yes acts on the earlier maxim.
  if (json::truthy(command.session.dialogue_state, "awaiting_graph_offer")) command.session.reset_after_verdict();
  if (command.argument.empty()) return command.reply(prompts::web_test_usage.fill());
  const auto [mode, maxim] = parse_test_argument(command.argument);
  if (maxim.empty()) return command.reply("Please provide a maxim to test.");
  // A test that nobody pays for would only say that the model gave nothing.
  if (const InferencePermission permission = inference_permission(); !permission.allowed) {
    TurnResponse refused = command.reply(permission.reason);
    refused.outcome = TurnOutcome::REFUSED;
    return refused;
  }
  if (mode == TestMode::RIGHTS) return test_rights(command, maxim);
  if (command.skip_lsd_confirm) return test_virtue(command, maxim);

  const Restatement restated = restate_maxim(maxim);
  if (const std::optional<std::string_view> why = tested_as_given(restated)) {
    // Nothing is offered, and nothing waits for a yes: the maxim is tested as it was stated, and the person told why.
    TurnResponse tested = test_virtue(command, maxim);
    tested.response = fmt::format("{}\n\n{}", *why, tested.response);
    return tested;
  }
  if (!_lsd_meaningfully_changed(maxim, restated.text)) return test_virtue(command, maxim);
  put_reconstruction(command.session.dialogue_state, maxim, restated.text);
  return command.reply(prompts::web_reconstruction_offer.fill({{"original", maxim}, {"restated", restated.text}}));
}

}  // namespace orrivane
