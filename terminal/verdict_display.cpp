/*
 * Carries a tested maxim from its verdict to the screen, the dialogue's state and the graph.
 * present_verdict runs the steps in a fixed order: telemetry, counsel, the panels and the finding,
 * then the dialogue's next step, the lines kept in the context, and last the stored record. The
 * order matters, since the record holds the counsel and an excerpt of the context. The coherence
 * panel, the perspective and the record have guards of their own, so a failure in one of them
 * doesn't stop the steps after it.
 */
#include "terminal/verdict_display.h"

#include <typeinfo>

#include <boost/core/demangle.hpp>

#include "engine/audit/entity_monitor.h"
#include "engine/briefs/topological_brief.h"
#include "engine/briefs/verdict_history.h"
#include "engine/core/hud.h"
#include "engine/core/track_notes.h"
#include "engine/counsel/contributor_coherence.h"
#include "engine/counsel/rights_counsel.h"
#include "engine/counsel/veto.h"
#include "engine/dialogue/alternatives.h"
#include "engine/dialogue/counsel.h"
#include "engine/dialogue/progress.h"
#include "engine/dialogue/testing.h"
#include "engine/dialogue/verdict_words.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"
#include "terminal/reply_frame.h"
#include "terminal/verdict_record.h"
#include "vantage_engine/perspective.h"

namespace orrivane {
namespace {

// The rights result, its distance and the argument audit go along only for an organisation.
// Otherwise they are passed as null, unset or empty, so neither the log nor the display is given
// rights figures.
void log_and_show_telemetry(Conversation& conversation, const Turn& turn, const TestedMaxim& test) {
  const bool is_rule = conversation.is_organisation();
  const std::string verdict(name_of(test.decision));
  log_verdict_pulse(conversation.driver, conversation.orrivane_mode,
                    {.decision = test.decision,
                     .maxim = test.formal_maxim,
                     .contributor = conversation.contributor_tag,
                     .impact_list = test.findings.impact_list,
                     .ie_score = test.ie_shadow,
                     .rights = is_rule ? &test.rights : nullptr,
                     .argument_audit = is_rule ? turn.argument_audit : ""});
  print_orrivane_hud(test.ie_shadow, {.delta = test.predictive_delta,
                                      .status = verdict,
                                      .strain_info = turn.burden_report,
                                      .ks_delta = is_rule ? std::optional(test.rights.ks_delta) : std::nullopt,
                                      .track = conversation.orrivane_mode});
}

std::string counsel_on(Conversation& conversation, const Turn& turn, const TestedMaxim& test,
                       const std::string& latent_end) {
  // Adjudication yields no text here, like the kinds without counsel. Its text comes later, when
  // follow_up arms the alternative loop.
  switch (counsel_for(test.decision, test.rights)) {
    case CounselKind::VETO:
      return counsel_on_veto(conversation, test, latent_end, turn.user_input);
    case CounselKind::RIGHTS:
      return generate_rights_conflict_response({.formal_maxim = test.formal_maxim,
                                                .latent_end = latent_end,
                                                .conflicts = test.rights.conflicts,
                                                .user_input = turn.user_input,
                                                .ks_fractions = test.rights.ks_fractions,
                                                .verdict = test.decision});
    default:
      return "";
  }
}

void show_rights_box(const RightsResult& rights) {
  if (rights.verdict == Verdict::COEXISTS) return;
  console::line("\n{0:=<60}\n  RIGHTS CHECK: {1}\n{0:=<60}", "", rights.verdict);
  // When sets were found, they are shown; otherwise the distance and what each agent keeps. A
  // fraction of 0.625 for "night_nurse" prints as "night nurse", filled with dots to 28 columns,
  // and 62.5%.
  if (rights.iis_found) {
    console::line(_format_iis_conflict_display(rights.iis_sets, rights.ks_delta));
  } else {
    console::line("  KS distance δ = {:.4f}\n{}", rights.ks_delta, KS_SCALE);
    if (!rights.ks_fractions.empty()) console::line("\n  Per-agent freedom retained:");
    for (const auto& [agent, fraction] : rights.ks_fractions) {
      console::line("    {:.<28} {:.1f}%", text::replace(agent, "_", " "), fraction * 100);
    }
  }
  console::line("{:=<60}", "");
}

std::string_view meaning_of(CoherenceLabel label) {
  switch (label) {
    case CoherenceLabel::HIGH:
      return "\n  This maxim extends your established\n  motivational trajectory.";
    case CoherenceLabel::MODERATE:
      return "\n  This maxim partially extends your\n  established commitments.";
    // Takes in every label but HIGH and MODERATE. UNKNOWN doesn't get here from
    // show_contributor_coherence, which returns on it first.
    default:
      return "\n  This maxim does not align strongly\n  with your existing committed structure.";
  }
}

void show_contributor_coherence(Conversation& conversation, std::string_view maxim) {
  const std::string contributor = json::text(conversation.dialogue_state, "contributor_id");
  if (contributor.empty() || maxim.empty()) return;
  const ContributorCoherence coherence = compute_contributor_coherence(maxim, contributor, conversation.driver);
  // Without a known label or a committed node there is no alignment to report, so the panel is
  // left out without a message.
  if (coherence.coherence_label == CoherenceLabel::UNKNOWN || coherence.node_count == 0) return;

  console::line("\n{0:=<60}\n  CONTRIBUTOR COHERENCE  [{1}]\n{0:=<60}", "", text::replace(contributor, "_", " "));
  console::line("  Alignment of this maxim with your\n  existing committed structure:  {}\n",
                coherence.coherence_label);
  console::line("  Your commitments predominantly anchor to:\n    {}",
                text::or_else(text::join(lists::first(coherence.dominant_anchors, 3), ", "), "none recorded"));
  console::line("  ({} committed node(s) in the graph)", coherence.node_count);
  console::line("{}\n{:=<60}", meaning_of(coherence.coherence_label), "");
}

/// A rule has no finding of its own: its test is the graph's.
void show_finding(const TestedMaxim& test) {
  // An empty finding prints nothing, and neither does a verdict other than the three below.
  if (test.ci_voice.empty()) return;
  if (test.decision == Verdict::HARD_VETO) {
    show_in_frame("This maxim cannot be universalized — it constitutes a violation of perfect duty.\n\n" +
                  test.ci_voice);
  } else if (test.decision == Verdict::SOFT_FAIL) {
    show_in_frame(
        "This maxim implicates an imperfect duty violation — its universalization creates a contradiction in the "
        "will.\n\n" +
        test.ci_voice);
  } else if (test.decision == Verdict::APPROVED) {
    show_in_frame(test.ci_voice);
  }
}

// Adjudication is tested first: it arms the wait for an alternative rule and shows the text that
// comes back. Any other adverse verdict sends the dialogue back to Phase 2, and APPROVED or
// COEXISTS leaves the state as it is.
void follow_up(Json& state, const TestedMaxim& test, std::string_view latent_end) {
  if (counsel_for(test.decision, test.rights) == CounselKind::ADJUDICATION) {
    show_in_frame(arm_alternative_loop(state, test.formal_maxim, test.rights, latent_end));
  } else if (test.decision != Verdict::APPROVED && test.decision != Verdict::COEXISTS) {
    return_to_phase_2(state);
  }
}

/// The line that the conversation keeps of a verdict: Phase 3's finding, else the counsel. A verdict that came with
/// neither is kept as a question of ours, which is shown as ours.
std::string kept_voice(const TestedMaxim& test, const Json& phase_result) {
  if (std::string voice = text::or_else(test.ci_voice, test.counsel); !voice.empty()) return voice;
  const std::string voice =
      fmt::format("I see your intent involves {}. How does this align with {}?",
                  json::text(phase_result, "latent_end", "None"), json::text(phase_result, "formal_maxim", "None"));
  console::line("\nSocratic Partner (Fallback) > {}", voice);
  return voice;
}

}  // namespace

void presenting(const std::function<void()>& stage) {
  try {
    stage();
  } catch (const std::exception& error) {
    // typeid on the reference gives the type that was thrown, not std::exception, and demangling
    // makes it readable. Something thrown that doesn't derive from std::exception isn't caught
    // here and goes on to the caller.
    console::line("\n[ENGINE CRITICAL]: {} - {}", boost::core::demangle(typeid(error).name()), error.what());
  }
}

// Takes the test by value, because the counsel is filled in on this copy, which the display, the
// context line and the record then read.
void present_verdict(Conversation& conversation, const Turn& turn, TestedMaxim test) {
  // The stored end goes before the one extracted this turn. It is read now, because follow_up
  // hands the same state to functions that may reset it.
  const std::string latent_end =
      text::or_else(json::text(json::at(conversation.dialogue_state, "stored_data"), "latent_end"),
                    json::text(turn.extraction, "latent_end"));
  log_and_show_telemetry(conversation, turn, test);
  // The counsel is given UNSTATED_END when no end is known, while follow_up below gets the end as
  // it was found, even if empty.
  test.counsel =
      counsel_or_why_not([&] { return counsel_on(conversation, turn, test, text::or_else(latent_end, UNSTATED_END)); });
  show_rights_box(test.rights);
  guarded("[COHERENCE PANEL ERROR]: ", [&] { show_contributor_coherence(conversation, test.formal_maxim); });
  show_finding(test);
  if (!test.counsel.empty()) show_in_frame(test.counsel);
  console::line("\n{}", _track_scope_footnote(conversation.orrivane_mode));

  // Stays empty for an individual, and when the analysis fails under its guard. The record is then
  // left without a stamp.
  std::optional<double> perspectival_ie;
  if (conversation.is_organisation()) {
    guarded("[PERSPECTIVE]: ", [&] {
      perspectival_ie =
          post_verdict_analysis(conversation.contributor_tag, name_of(test.decision), test.ie_shadow, test.rights);
    });
  }
  follow_up(conversation.dialogue_state, test, latent_end);

  conversation.context_buffer.push_back("Orrivane: " + kept_voice(test, turn.extraction));
  // Must be the last line added before the record is written, because dialogue_excerpt drops the
  // last line to leave the determination out. A push between here and write_verdict_record would
  // bring the determination into the excerpt and drop the new line instead.
  conversation.context_buffer.push_back(
      determination_line(name_of(test.decision), conversation.orrivane_mode, test.formal_maxim));
  listen_for_entities(conversation, turn);

  // By now the verdict has been shown and the dialogue has moved on, so a failed write costs only
  // the record and its stamp. The stamp needs the record's id and so follows it.
  guarded("[MJR ERROR]: ", [&] {
    const std::string record_id = write_verdict_record(conversation, turn, test);
    console::line("[MJR]: Verdict record {}... persisted.", text::first(record_id, 8));
    if (perspectival_ie)
      _stamp_manifoldpoint(conversation.driver, record_id, conversation.contributor_tag, *perspectival_ie);
  });
}

std::string counsel_on_veto(Conversation& conversation, const TestedMaxim& test, const std::string& latent_end,
                            const std::string& user_input) {
  // Reads the graph and the embeddings but not dialogue_state, so the caller has to supply the
  // end. A missing history digest is passed as empty text.
  return generate_veto_response({
      .formal_maxim = test.formal_maxim,
      .latent_end = latent_end,
      .ci_finding = test.ci_voice,
      .consequence_report = test.findings.consequence_simulation,
      .user_input = user_input,
      .topological_brief =
          build_topological_brief(latent_end, test.findings.impact_report, conversation.fen_embeddings),
      .history_digest = generate_moral_history_digest(conversation.driver).value_or(""),
      .verdict = test.decision,
  });
}

void listen_for_entities(Conversation& conversation, const Turn& turn) {
  // The contributor is named only for an organisation; otherwise an empty tag is passed. The
  // suppressed entities belong to the conversation, so they outlast the turn.
  run_entity_monitor(turn.user_input, conversation.driver, conversation.suppressed_entities,
                     conversation.is_organisation() ? conversation.contributor_tag : "");
}

}  // namespace orrivane
