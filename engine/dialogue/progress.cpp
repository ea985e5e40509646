/*
 * Moves a dialogue between its phases by editing one shared JSON state. In it, `current_phase` and
 * `depth` say where the dialogue stands, `stored_data` holds what was found, and the waiting
 * record holds what the next line may answer. Small setters for the phase and the maxim are
 * combined into the larger moves: reopening Phase 2, opening a new situation, restarting on
 * another track. `phase_for_line` decides where a line is heard while an untested maxim waits.
 */
#include "engine/dialogue/progress.h"

#include "engine/core/track_notes.h"
#include "engine/dialogue/alternatives.h"
#include "engine/dialogue/waiting.h"
#include "engine/socratic/answer.h"
#include "engine/socratic/phase_2.h"
#include "support/text.h"

namespace orrivane {

namespace {

// `settled_premises` is in this list because `settle_pending_premise` grows that list in
// `stored_data`, and a phase's own copy would overwrite it.
constexpr std::array STORED_DATA_EXCLUDE{"voice_response",         "next_phase",       "phase_complete",
                                         "pending_ratify_premise", "settled_premises", "unread"};
constexpr std::array BAD_MAXIMS{"", "NEEDS_CLARIFICATION", "act as necessary", "undetermined", "universal principle"};

}  // namespace

void merge_phase_result(Json& state, const Json& result) {
  if (analyst_failed(result)) return;
  Json& stored_data = state["stored_data"];
  for (const auto& [key, value] : result.items()) {
    // A later result replaces the value under the same key; keys that it lacks keep theirs.
    if (!text::is_one_of(key, STORED_DATA_EXCLUDE)) stored_data[key] = value;
  }
}

bool is_real_maxim(std::string_view formal_maxim) { return !text::is_one_of(formal_maxim, BAD_MAXIMS); }

void enter_phase(Json& state, int phase) { state.update({{"current_phase", phase}, {"depth", 0}}); }

void stay_in_phase(Json& state) { state["depth"] = json::integer(state, "depth") + 1; }

// The candidate in `stored_data` and the waiting record are not touched here.
void reopen_phase_2(Json& state) {
  enter_phase(state, 2);
  state.update({{"affirmed", false}, {"in_maxim_discovery", true}});
}

void return_to_phase_2(Json& state) {
  reopen_phase_2(state);
  forget_maxim(state);
}

bool awaits_test_again(const Json& state) { return candidate_at(state, Awaiting::RATING_AGAIN).has_value(); }

int phase_for_line(Json& state, std::string_view line, bool answered) {
  const std::optional<std::string> kept = candidate_at(state, Awaiting::RATING_AGAIN);
  if (!kept) return static_cast<int>(json::integer(state, "current_phase"));
  Json& stored = state["stored_data"];
  if (!answered && hear(line, AnswerGate::TEST_AGAIN).is == Said::CONSENT) {
    // The test runs again on what waits, and nothing else.
    stored.update({{"formal_maxim", *kept}, {"candidate_maxim", *kept}});
    return 3;
  }
  stored.erase("llm_verdict");
  reopen_phase_2(state);
  // The same text moves from the RATING_AGAIN gate to RATIFICATION, so `awaits_test_again` is
  // false from here on, and a second call would return the current phase, 2.
  put_to_person(state, Awaiting::RATIFICATION, *kept);
  return 2;
}

std::optional<std::string> settle_pending_premise(Json& state, std::string_view line) {
  // Withdrawn before the line is heard, so the premise is gone whatever the line says and no later
  // line can settle it.
  const std::string premise = withdraw_premise(state);
  if (premise.empty()) return std::nullopt;
  if (hear(line, AnswerGate::PREMISE).is != Said::CONSENT) return std::nullopt;
  state["stored_data"]["settled_premises"].push_back(premise);
  return premise;
}

// The texts are blanked, not erased. The waiting record is left alone, which is why
// `open_new_situation` clears it separately.
void forget_maxim(Json& state) {
  state["affirmed"] = false;
  state["stored_data"].update(
      {{"candidate_maxim", ""}, {"formal_maxim", ""}, {"maxim_implied", false}, {"awaiting_rule_confirm", ""}});
}

void open_new_situation(Json& state) {
  enter_phase(state, 1);
  forget_maxim(state);
  close_alternative_loop(state);
  clear_waiting(state);
  withdraw_graph_offer(state);
  state.update({{"in_epistemic_exploration", false},
                {"pending_epistemic_exit", false},
                {"exploration_depth", 0},
                {"pending_moral_resume", false},
                {"suspended_extraction", Json::object()}});
}

std::optional<Track> requested_track(std::string_view user_input, Track current) {
  const std::string phrase = text::lower(text::strip(user_input));
  if (!text::is_one_of(phrase, SWITCH_SIGNALS)) return std::nullopt;
  // Looked for first, so a phrase that holds both words gives INDIVIDUAL.
  if (text::contains(phrase, "individual")) return Track::INDIVIDUAL;
  if (text::contains(phrase, "org")) return Track::ORGANIZATION;
  return current == Track::ORGANIZATION ? Track::INDIVIDUAL : Track::ORGANIZATION;
}

void restart_for_track_switch(Json& state) {
  open_new_situation(state);
  state["in_maxim_discovery"] = false;
  // Assigning a whole object drops the keys not named here, such as `settled_premises` and
  // `llm_verdict`, which `open_new_situation` alone would keep.
  state["stored_data"] = {{"entities", Json::array()}, {"constraints", Json::array()},
                          {"timeline", "unspecified"}, {"latent_end", ""},
                          {"formal_maxim", ""},        {"missing_information", Json::array()},
                          {"candidate_maxim", ""}};
}

}  // namespace orrivane
