#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/track.h"
#include "engine/socratic/classification.h"
#include "support/json.h"

/// Phase 1 of a moral dialogue: the facts of an utterance, and the one question that opens the inquiry. Neither step
/// touches the dialogue's state; the caller merges the record into its stored data. Safe from many threads.
namespace orrivane {

struct StoredFacts {
  std::vector<std::string> entities;
  std::vector<std::string> constraints;
  std::string timeline = "unspecified";
  std::string human_category = "General Intent";
};
ORRIVANE_TO_JSON(StoredFacts, entities, constraints, timeline, human_category)

/// The items of a list as text, less the empty ones and a model's "none" and "null". Anything but a list gives none.
std::vector<std::string> scrub(const Json& items);

struct Phase1FactsResult {
  UtteranceType classification = UtteranceType::CASUAL;
  double confidence = 0.0;
  StoredFacts facts_stored;
  std::string voice_response;
  bool extracted = false;  ///< Whether the facts are the model's; else they are the defaults and the classifier's.
};

/// The record to merge: these members, each of the facts under its own key, `is_ink_request` and `phase_complete`.
void to_json(Json& out, const Phase1FactsResult& result);

/// Classifies the utterance, prints the classification and asks the model what it mentions. Without a usable reply the
/// entities are the classifier's concepts, and a confirmation that the model did not give says so.
Phase1FactsResult extract_phase_1_facts(std::string_view full_context, std::string_view user_input);

/// An empty text leaves its block out of the prompt.
struct Phase1Options {
  Track orrivane_mode = Track::INDIVIDUAL;
  std::optional<StoredFacts> gate_facts;  ///< Copied into the result, so that the caller's merge keeps them.
  std::string personal_brief;
  std::string situation_brief;
  std::string prior_context;     ///< Individual track only: the summary of an earlier conversation.
  std::string personal_context;  ///< Individual track only.
};

/// `voice_response` is the question, `phase_complete` is true, and the facts are there as in a Phase1FactsResult.
using Phase1OpeningResult = Json;

/// The question that opens a moral dialogue. Never empty: a failed call gives a fixed question, said as one, with which
/// the dialogue moves on as with the model's; a call that was not allowed gives the reason for the refusal, with
/// `phase_complete` false, since nothing was asked. A reply that came but is no question (a record, bare markup) is
/// unread: the fixed question stands in for it, said so, and `unread` is true.
///
/// On the organisation track the model sees only `full_context`, which must therefore include the latest utterance.
Phase1OpeningResult extract_phase_1_moral_opening(std::string_view full_context, std::string_view user_input,
                                                  const Phase1Options& options = {});

}  // namespace orrivane
