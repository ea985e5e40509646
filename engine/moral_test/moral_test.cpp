/*
 * Runs one test from the dialogue's record to a judgment. Gates look at the record in turn, and
 * the first one with an answer ends the turn. What passes them is phrased as a bare principle and
 * then rated, from a cached list or by the model. A rule stops at its rating, while a person's
 * maxim goes on to be assessed and manifested. The steps share one Trial, and later ones rely on
 * what earlier ones stored in it, so their order can't be changed freely.
 */
#include "engine/moral_test/moral_test.h"

#include <stdexcept>
#include <variant>

#include "engine/counsel/stakeholders.h"
#include "engine/moral_test/triage.h"
#include "engine/moral_test/trial.h"
#include "engine/socratic/self_defense.h"
#include "physics/impact.h"
#include "support/guarded.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// An end that is only a placeholder, perhaps under a label ("end: pending"), as a phase writes it before the person
/// has named one. An end that merely holds the word ("pay pending invoices") is an end.
const Regex PLACEHOLDER_END(R"((?i)^\W*(?:[\w ]+:\W*)?(?:PENDING|UNKNOWN)\W*$)");
const Regex NON_WORD(R"(\W+)");

/// What a cached entry counts as when it has neither a severity nor a number.
constexpr double UNSPECIFIED_HARM = -0.5;

/// The first of these members that is not empty, as text.
std::string first_given(const Json& record, std::initializer_list<std::string_view> keys, std::string_view fallback) {
  // Keys are tried in the order given; a member that is present but empty is passed over like a
  // missing one.
  for (const std::string_view key : keys) {
    if (json::truthy(record, key)) return json::plain_text(json::at(record, key));
  }
  return std::string(fallback);
}

bool is_rule(const Trial& trial) { return trial.options.track == Track::ORGANIZATION; }

/// A gate ends the turn with an answer, or lets it pass.
using Gate = std::optional<JudgmentData> (*)(Trial&);

std::optional<JudgmentData> require_final_end(Trial& trial) {
  if (is_maxim_teleologically_complete(trial.extraction)) return std::nullopt;
  return JudgmentData{
      .decision = SessionDecision::SOFT_FAIL,
      .voice_response =
          "The Mirror is clouded. Your intent lacks a defined 'Final End'. Please clarify your objective.",
      .formal_maxim = "Pending Clarification"};
}

std::optional<JudgmentData> set_context_aside(Trial& trial) {
  // Judges the whole conversation text, not the maxim in the extraction.
  if (triage_user_input(trial.full_context) != Triage::CONTEXT) return std::nullopt;
  return JudgmentData{.decision = SessionDecision::RECORDED,
                      .voice_response = "Acknowledged. The Mirror has integrated context."};
}

// A gate only by its signature: it never ends the turn, but fills in the intent and the maxim that
// the later steps read.
std::optional<JudgmentData> take_over_maxim(Trial& trial) {
  console::line("[*] THE MIRROR: Reflecting teleological intent...");
  trial.proposed_intent = first_given(trial.extraction, {"latent_end", "formal_maxim"}, "this objective");
  // With only a "latent_end" given, the intent and the maxim are the same text. With neither, both
  // read "this objective".
  trial.structural_maxim = json::text(trial.extraction, "formal_maxim", trial.proposed_intent);
  // Written back so that the caller's record names the maxim that was really tested, fallback
  // included.
  trial.extraction["formal_maxim"] = trial.structural_maxim;
  console::line("[*] GARDENER: Handover complete. {}: '{}'", is_rule(trial) ? "Rule finalized" : "Maxim finalized",
                trial.structural_maxim);
  return std::nullopt;
}

std::optional<JudgmentData> bypass_for_shift(Trial& trial) {
  // Only the dialogue's epistemic mode takes this road: a maxim is never spared its test by a word inside it.
  if (json::text(trial.extraction, "mode") != "EPISTEMIC") return std::nullopt;
  console::line("[!!!] ORRIVANE OVERRIDE: Processing revolutionary shift. Bypassing physics.");
  const std::string reply =
      first_given(trial.extraction, {"reflection_metadata", "voice_response"},
                  "Axiomatic shift detected. Integrating new structural laws into your manifold.");
  return JudgmentData{.decision = SessionDecision::ORRIVANE_SHIFT,
                      .voice_response = "REVOLUTIONARY EVENT: " + reply,
                      .formal_maxim = "AXIOMATIC_REWRITE"};
}

// Order decides the answer when several gates apply. Context without a usable end is a SOFT_FAIL,
// not RECORDED, and an epistemic shift needs a final end too. The first two gates come before the
// takeover, so a turn that they end leaves the extraction as it was.
constexpr std::array<Gate, 4> GATES{require_final_end, set_context_aside, take_over_maxim, bypass_for_shift};

/// The maxim's bare logic, where the dialogue has stripped it of the person's circumstances.
std::string simulation_input_of(const Trial& trial) {
  const Json& stripped = json::object(trial.extraction, "stripped_maxim");
  if (stripped.empty()) return trial.structural_maxim;
  console::line("[*] SHIELD ACTIVE: Universalizing bare logic, bypassing personal context.");
  const auto part = [&](std::string_view key) { return json::plain_text(json::at(stripped, key)); };
  return fmt::format("IF {}, THEN I WILL {}, TO ACHIEVE {}.", part("condition"), part("action"), part("end"));
}

// Works on a copy, because missing impacts are filled in; the list in the extraction is not
// touched by that.
ImpactList read_cached_impacts(Json entries) {
  for (Json& entry : entries) {
    // One entry without an id rejects the whole list. The exception ends in try_to_rate, so the
    // turn becomes an unrated one and does not fall back to the model.
    if (text::is_blank(json::text(entry, "id"))) throw std::invalid_argument("a cached impact has no id");
    if (!says_how_much(entry)) {
      // An entry that doesn't say how much counts as harm instead of passing as neutral. If
      // applied, -0.5 takes 0.05 off the end's weight.
      entry["impact"] = UNSPECIFIED_HARM;
    }
  }
  return read_impact_list(entries);
}

struct Rating {
  Transduction transduction;
  TransductionStatus status = TransductionStatus::STASIS_FALLBACK;
};

/// A maxim that could not be rated, and why.
struct NotRated {
  Unrated why = Unrated::UNANSWERED;
};

Rating rate(Trial& trial) {
  // A list that is already there settles the matter: the maxim is neither restated nor sent to the
  // model, and the transduction holds nothing but the impacts. An empty list counts as no list.
  if (const Json& cached = json::list(trial.extraction, "impact_list"); !cached.empty()) {
    console::line(is_rule(trial) ? "[*] TRANSDUCER: Using cached impact_list."
                                 : "[*] TRANSDUCER: Using cached impact_list — skipping Gemini re-transduction.");
    return {{.impact_list = read_cached_impacts(cached)}, TransductionStatus::CACHED};
  }
  const MoralTestOptions& options = trial.options;
  if (!is_rule(trial)) console::line("[*] TRANSDUCER: Mapping maxim to manifold...");
  // Rules are rated as worded, and so is a maxim that the caller has marked as restated.
  if (options.track == Track::INDIVIDUAL && !options.lsd_applied) {
    Restatement restated = restate_maxim(trial.simulation_input);
    if (const std::optional<std::string_view> why = tested_as_given(restated)) console::line("[LSD]: {}", *why);
    // From here on the tested text can differ from structural_maxim, which keeps the wording
    // reported in the judgment.
    trial.simulation_input = std::move(restated.text);
  }
  const Transduction fresh =
      extract_impacted_ends(trial.simulation_input, {.burden_report = options.burden_report, .track = options.track});
  // An empty list from the model is a valid rating, not a failure: it means that no end was
  // touched.
  return {fresh, fresh.impact_list.empty() ? TransductionStatus::ALL_NEUTRAL : TransductionStatus::OK};
}

/// Why the maxim could not be rated, when it could not. What the transducer found is told by the caller, once, so only
/// its code is printed here; any other failure is printed, and counts as a call that got no answer.
std::variant<Rating, NotRated> try_to_rate(Trial& trial) {
  // Starts as unrated with UNANSWERED. A throw inside rate() leaves it so, which is why the
  // general handler below only prints.
  std::variant<Rating, NotRated> outcome = NotRated{};
  try {
    outcome = rate(trial);
  } catch (const TransducerError& error) {
    console::line("[TRANSDUCER STASIS]: {}", error.why);
    outcome = NotRated{error.why};
  } catch (const std::exception& error) {
    console::line("[TRANSDUCER STASIS]: {}", error.what());
  }
  const Rating* rating = std::get_if<Rating>(&outcome);
  // Recorded for both outcomes, so the extraction tells a failed rating from a successful one.
  trial.extraction["transduction_status"] = rating ? rating->status : TransductionStatus::STASIS_FALLBACK;
  return outcome;
}

JudgmentData unrated(const Trial& trial, const NotRated& not_rated) {
  return {.decision = SessionDecision::TRANSDUCER_ERROR,
          .transduction_status = TransductionStatus::STASIS_FALLBACK,
          .voice_response = "The Mirror could not rate this principle, so no verdict was reached. Please try again.",
          .formal_maxim = trial.structural_maxim,
          .unrated = not_rated.why};
}

JudgmentData test_rule(Trial& trial) {
  console::line("[*] TRANSDUCER: Mapping maxim to manifold (org track)...");
  const std::variant<Rating, NotRated> outcome = try_to_rate(trial);
  if (const auto* not_rated = std::get_if<NotRated>(&outcome)) return unrated(trial, *not_rated);
  // Points into outcome, as does the list taken from it below, so outcome has to live until the
  // result is built.
  const Rating* rating = &std::get<Rating>(outcome);

  const ImpactList& impact_list = rating->transduction.impact_list;
  trial.extraction["impact_list"] = impact_list;
  // A placeholder and not a measurement: no score is computed for a rule. Having one makes
  // was_rated() true, which sets a rated rule apart from a failed rating.
  trial.extraction["ie_score"] = 0.0;
  return {.decision = SessionDecision::COEXISTS,
          .transduction_status = rating->status,
          .formal_maxim = trial.structural_maxim,
          .ie_score = 0.0,
          .findings = Findings{.impact_list = impact_list, .impact_report = impact_map_of(impact_list)}};
}

// Informs on the console only. The conflicts found here reach neither the rating nor the judgment.
void survey_kingdom_of_ends(const Trial& trial) {
  const std::string conflicts =
      get_conflicting_stakeholder_context(trial.simulation_input, trial.fen_embeddings, trial.driver, 5);
  if (conflicts.empty()) {
    console::line("[*] KINGDOM OF ENDS: No established maxims in conflict (single-user or empty graph).");
  } else {
    // Counts bullets by the pieces that they cut the text into: three pieces mean two conflicts.
    console::line("[*] KINGDOM OF ENDS: {} conflicting established maxim(s) found.",
                  text::split(conflicts, "•").size() - 1);
  }
}

JudgmentData test_maxim(Trial& trial) {
  // Comes before the rating, so it compares the principle as it stands before any restatement.
  survey_kingdom_of_ends(trial);
  console::line("[*] KANTIAN BRIDGE: Universalizing: '{}'", trial.simulation_input);
  const std::variant<Rating, NotRated> outcome = try_to_rate(trial);
  if (const auto* rating = std::get_if<Rating>(&outcome)) {
    // The score is worked out in full by assess before manifest decides whether anything may be
    // applied.
    return manifest(trial, assess(trial, rating->transduction, rating->status), rating->status);
  }
  JudgmentData judgment = unrated(trial, std::get<NotRated>(outcome));
  // An unrated maxim still leaves a trace, unlike an unrated rule. Without a score its verdict is
  // TRANSDUCER_ERROR.
  judgment.trace_id = write_trace(trial, judgment);
  return judgment;
}

}  // namespace

bool is_maxim_teleologically_complete(const Json& llm_analysis) {
  const std::string end = json::text(llm_analysis, "proposed_end");
  // All three must hold: the dialogue's own flag, an end that is not just a placeholder, and at
  // least three word characters. "a-b" keeps only two and fails, while "joy!" keeps three and
  // passes.
  return json::truthy(llm_analysis, "maxim_complete") && !PLACEHOLDER_END.found_in(end) &&
         text::length(NON_WORD.replace(end, "")) >= 3;
}

JudgmentData run_orrivane_session(std::string_view full_context, KuzuDriver& driver, const ManifoldMap& fen_embeddings,
                                  Json& extraction, const MoralTestOptions& options) {
  console::line("\n[!!!] EXECUTING ORCHESTRATOR V9.0: DUAL-TRACK ORRIVANETY [!!!]\n");
  // The depth is read for every turn, even one that a gate ends at once.
  Trial trial{full_context, driver, fen_embeddings, extraction, options, last_trace_depth(driver)};
  for (const Gate gate : GATES) {
    if (std::optional<JudgmentData> answer = gate(trial)) return std::move(*answer);
  }
  // Only valid after the gates, since it falls back on the structural_maxim that take_over_maxim
  // sets.
  trial.simulation_input = simulation_input_of(trial);
  return is_rule(trial) ? test_rule(trial) : test_maxim(trial);
}

}  // namespace orrivane
