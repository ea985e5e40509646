/*
 * Runs one test straight from a typed command. The command is read into a mode and a maxim, with
 * questions to fill in what is absent; a virtue maxim may then be reconstructed with the person's
 * consent, while a rights maxim is tested as given. A rights test ends with its display. A virtue
 * test that reaches a verdict yields a TestedMaxim, and the follow-up decides from it whether the
 * turn ends or goes on into dialogue. An empty optional along the way means that the person has
 * already been told why, and the turn ends.
 */
#include "terminal/test_command.h"

#include "engine/core/gateway.h"
#include "engine/core/hud.h"
#include "engine/counsel/rights_counsel.h"
#include "engine/dialogue/testing.h"
#include "engine/dialogue/waiting.h"
#include "engine/moral_test/graph_effects.h"
#include "engine/moral_test/moral_test.h"
#include "engine/moral_test/transducer.h"
#include "engine/socratic/answer.h"
#include "engine/socratic/phase_3.h"
#include "engine/socratic/self_defense.h"
#include "support/clock.h"
#include "support/guarded.h"
#include "support/text.h"
#include "terminal/input.h"
#include "terminal/prompts.h"
#include "terminal/reply_frame.h"
#include "terminal/test_follow_up.h"
#include "terminal/verdict_display.h"

namespace orrivane {
namespace {

// Measures two things with different edges. A typed maxim of exactly 10 characters is accepted,
// while a model's refinement of 10 is taken as a failure and needs at least 11.
constexpr std::size_t SHORTEST_MAXIM = 10;

// Offers the model's wording but leaves the choice with the person: a reply that is too short, or
// anything but a yes, gives back the original maxim.
std::string refined(const std::string& maxim) {
  console::line("\n  [REFINING]: Consulting Gemini…");
  const std::string reply =
      text::strip(call_llm_text(prompts::maxim_refinement.fill({{"maxim", maxim}}),
                                {.max_tokens = 200, .temperature = 0.3, .thinking = Thinking::NONE}));
  if (text::length(reply) <= SHORTEST_MAXIM) {
    console::line("  [REFINE ERROR]: Could not refine. Using original maxim.");
    return maxim;
  }
  // Only the first line is kept, so that remarks after the maxim don't become part of it. The
  // reply was stripped beforehand, so that line isn't blank.
  std::string refinement = text::strip(text::lines(reply).front());
  console::line("\n  [REFINED MAXIM]: {}", refinement);
  if (ask_yes("  Proceed with this maxim? (y/n): ")) return refinement;
  console::line("  [TEST]: Using your original maxim.");
  return maxim;
}

/// True for "rights", false for "virtue" or an empty line; any other answer is asked again, so that no test runs that
/// was not chosen.
bool ask_for_rights() {
  return console::ask_choice("  Mode [virtue/rights]: ", {"", "virtue", "rights"}, "  Say virtue or rights.") ==
         "rights";
}

// Asks for the mode first, because only a virtue maxim is offered refinement. The length is
// checked before that offer, so no model call is spent on a maxim that would be turned down.
std::optional<TestArgument> ask_for_test() {
  console::line("  Test modes:\n    virtue — CI universalization + IE physics (Doctrine of Virtue)");
  console::line("    rights — IIS/KS path analysis");
  const bool rights = ask_for_rights();
  std::string maxim = ask_line("  Enter your maxim: ");
  if (text::length(maxim) < SHORTEST_MAXIM) {
    console::line("[ERROR]: Maxim too short.");
    return std::nullopt;
  }
  if (!rights && ask_yes("  Would you like help refining this maxim? (y/n): ")) maxim = refined(maxim);
  console::line();
  return TestArgument{.mode = rights ? TestMode::RIGHTS : TestMode::VIRTUE, .maxim = maxim};
}

// Drops the six characters of "/test " before parsing, so "/test rights We share…" is read from
// "rights". Without a maxim the questions take over, and they ask for the mode again even if the
// command gave one. A maxim that is present but too short gets the usage lines and no questions.
std::optional<TestArgument> requested_test(std::string_view command) {
  TestArgument argument = parse_test_argument(text::skip(command, 6));
  if (argument.maxim.empty()) return ask_for_test();
  if (text::length(argument.maxim) >= SHORTEST_MAXIM) return argument;
  console::line("[ERROR]: Maxim too short.\n  Usage: /test virtue <maxim>  — Doctrine of Virtue (CI + IE physics)");
  console::line("         /test rights <maxim>  — IIS/KS physics");
  return std::nullopt;
}

/// The maxim to test: the reconstruction, the person's own as given, or a revision of theirs; nothing when they cancel.
/// The reconstruction is put to the person in place of what waited, and a cancel lets go of it alone: what waited
/// before it waits again, and is named.
std::optional<std::string> reconstructed(Json& state, const std::string& maxim) {
  const Restatement restated = restate_maxim(maxim);
  // Two cases skip the offer altogether and leave the dialogue state untouched: a restatement that
  // must not be used, whose reason is shown, and one that changes nothing of substance.
  if (const std::optional<std::string_view> why = tested_as_given(restated)) {
    console::line("  {}", *why);
    return maxim;
  }
  const std::string& restatement = restated.text;
  if (!_lsd_meaningfully_changed(maxim, restatement)) return maxim;
  console::line(prompts::reconstruction_offer.fill({{"original", maxim}, {"reconstruction", restatement}}));
  put_reconstruction(state, maxim, restatement);
  // An empty line accepts the reconstruction, whatever was typed before it. A revision of one's own is shown back, to
  // be accepted in turn; anything else asks again.
  const auto chosen = [&](const std::string& tested) {
    // Each way out that picks a maxim goes through here, so the offer doesn't stay waiting in the
    // state after it was answered. A cancel takes another way, since it has to bring back what
    // waited earlier.
    clear_waiting(state);
    return tested;
  };
  for (;;) {
    const std::string answer = ask_whole_line("\n  Accept the reconstruction? (y/n, or type your own revision): ");
    console::line();
    if (text::is_blank(answer)) return chosen(restatement);
    // Read afresh in each round, because a revision replaces the candidate. Once the person has
    // typed a revision, y accepts that revision, whereas an empty line still takes the model's
    // reconstruction.
    const std::string offered = candidate_at(state, Awaiting::RECONSTRUCTION).value_or(restatement);
    switch (hear(answer, AnswerGate::RECONSTRUCTION).is) {
      case Said::CONSENT:
        return chosen(offered);
      case Said::REFUSAL:
        return chosen(maxim);
      case Said::CANCEL: {
        const std::string still = let_go_reconstruction(state);
        console::line("  [CANCELLED]: Nothing was tested.{}", still.empty() ? "" : " " + still);
        return std::nullopt;
      }
      case Said::SHOWN_BACK:
        // The original maxim is passed along unchanged, so n still means the maxim as first given,
        // however many revisions follow.
        put_reconstruction(state, maxim, answer);
        console::line(
            "  Your revision: “{}”. Say y to test it, n to test your maxim as you gave it, or type "
            "another revision.",
            answer);
        break;
      // Named one by one in place of a default, so that a compiler can warn when Said gains a
      // value that isn't handled. None of these changes the waiting candidate; the loop simply
      // asks again.
      case Said::OWN_WORD:
      case Said::MODELS_TURN:
      case Said::CONTENT:
      case Said::ASKED_AGAIN:
        console::line(
            "  “{}” is no revision, so nothing was tested. Say y to test “{}”, n to test your maxim as you gave it, "
            "cancel to test nothing, or type your own revision.",
            answer, offered);
    }
  }
}

// Draws only the top border and the first lines. Each caller prints its own details and then the
// closing border.
void open_result_box(clock::Seconds elapsed, Verdict decision) {
  console::line("{:=<60}\n[TEST COMPLETE]: {:.1f}s\n[DECISION]: {}", "", elapsed.count(), decision);
}

// Rates the impacted ends first and then judges the rule by those ratings. The transduction is
// done for the organisation track, whatever track the session is on.
void test_rights(Conversation& conversation, std::string_view rule) {
  const clock::Seconds start = clock::monotonic();
  console::line("[ROUTING]: Transduction → IIS/KS pipeline...");
  const ImpactList ratings = extract_impacted_ends(rule, {.track = Track::ORGANIZATION}).impact_list;
  // Taken before test_rule, so the time shown is that of the transduction alone.
  const clock::Seconds elapsed = clock::monotonic() - start;
  const RightsResult rights = test_rule(rule, conversation.contributor_tag, conversation.driver, ratings).rights;

  open_result_box(elapsed, rights.verdict);
  // A conflict set is shown with its own display. Without one, the verdict is shown with the
  // distance to four decimals and the scale to read it by.
  if (rights.iis_found) {
    console::line(_format_iis_conflict_display(rights.iis_sets, rights.ks_delta));
  } else {
    console::line("  {} — KS distance δ = {:.4f}\n{}", rights.verdict, rights.ks_delta, KS_SCALE);
  }
  console::line("{:=<60}\n", "");
}

/// Always the individual test, whatever the track. Nothing when it reached no verdict, which has then been said.
std::optional<TestedMaxim> test_virtue(Conversation& conversation, const std::string& maxim) {
  // Unlike the rights test, the time here covers both the verification and the session.
  const clock::Seconds start = clock::monotonic();
  const Json verification = extract_phase_3_verification(maxim, direct_test_analysis(maxim));
  const std::string finding = json::text(verification, "voice_response");
  // An incomplete maxim stops here, before anything is run against the graph.
  if (!json::truthy(verification, "maxim_complete")) {
    // The command asks for no answer, so a yes runs nothing: the same command runs the test again.
    if (!json::has(verification, "llm_verdict")) {
      console::line("\n[CI FAILURE]: {}", finding);
    } else {
      console::line("\n[CI FAILURE]: {} Type the same /test again to run it once more.",
                    told_outside_a_dialogue(finding));
    }
    return std::nullopt;
  }

  Json extraction = physics_extraction_of(verification);
  const JudgmentData judgment = run_orrivane_session(maxim, conversation.driver, conversation.fen_embeddings,
                                                     extraction, {.is_audit = true, .lsd_applied = true});
  const clock::Seconds elapsed = clock::monotonic() - start;
  // A verdict missing from the graph would be shown, perhaps applied, and then absent from every report.
  const bool unrecorded = judgment.went_unrecorded();
  // Called before the early returns below, so the trace is finalised on those paths too. A
  // judgment that went unrecorded is closed as TRANSDUCER_ERROR and not with its own verdict.
  finalize_manifold_point_verdict(conversation.driver, judgment.trace_id,
                                  unrecorded ? Verdict::TRANSDUCER_ERROR : judgment.verdict());
  if (unrecorded) {
    console::line("[METABOLIC CRITICAL]: The verdict could not be recorded in the graph, so none is given.");
    return std::nullopt;
  }
  // Without a score there is nothing to show or follow up. This return also protects the
  // dereference of the optional just below.
  if (!judgment.ie_score) {
    show_not_tested({.unrated = judgment.unrated}, Track::INDIVIDUAL);
    return std::nullopt;
  }

  const double score = *judgment.ie_score;
  print_orrivane_hud(score, {.delta = score, .status = std::string(name_of(judgment.verdict()))});
  open_result_box(elapsed, judgment.verdict());
  console::line("[I_E SCORE]: {:.3f}\n{:=<60}\n", score, "");
  // Absent findings become empty ones, so the follow-up can read the impact list without testing
  // for it.
  return TestedMaxim{.formal_maxim = maxim,
                     .ci_voice = finding,
                     .decision = judgment.verdict(),
                     .ie_shadow = score,
                     .findings = judgment.findings.value_or(Findings{})};
}

}  // namespace

// Ends the turn in all cases but one: a finished virtue test whose follow-up returns PASS.
GateOutcome test_command(Conversation& conversation, Turn& turn) {
  const std::optional<TestArgument> request = requested_test(turn.raw_msg);
  if (!request) return GateOutcome::END_TURN;
  const bool rights = request->mode == TestMode::RIGHTS;
  const std::optional<std::string> chosen =
      rights ? request->maxim : reconstructed(conversation.dialogue_state, request->maxim);
  if (!chosen) return GateOutcome::END_TURN;
  const std::string& maxim = *chosen;
  console::line("[DIRECT TEST — {}]: Bypassing dialogue...\n[MAXIM]: {}\n", rights ? "RIGHTS" : "VIRTUE", maxim);

  // Set beforehand, because the lambda assigns it only when test_virtue gives a result; a test
  // without one leaves END_TURN in place.
  GateOutcome outcome = GateOutcome::END_TURN;
  if (rights) {
    guarded("[RIGHTS TEST ERROR]: ", [&] { test_rights(conversation, maxim); });
  } else {
    guarded("[TEST ERROR]: ", [&] {
      if (const auto test = test_virtue(conversation, maxim))
        outcome = follow_up_direct_test(conversation, turn, *test);
    });
  }
  return outcome;
}

}  // namespace orrivane
