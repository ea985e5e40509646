#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/track.h"
#include "support/json.h"

/// Phase 2 of a moral dialogue: one move a turn, until the person ratifies a maxim or an organisation's rule.
namespace orrivane {

/// The record of one turn. It stays JSON because callers merge it into their stored data key by key, where an absent
/// key keeps the stored value and an empty one overwrites it, and its three forms have different keys.
///
///  - Every form: `voice_response` (never empty), `formal_maxim` ("NEEDS_CLARIFICATION" without a candidate),
///    `candidate_maxim`, `latent_end`, `entities`, `constraints`, `timeline` and `phase_complete` (always true).
///  - The person ratified the candidate: also `maxim_implied`, true. No model was called.
///  - The analyst call failed: also `transception_status`, `move` and `depth`.
///  - Any other turn: also `move`, `depth`, `epistemic_premise`, `pending_ratify_premise`, `awaiting_rule_confirm` and
///    `provisional_note`. The organisation track adds `graph_ready`, and `iis_critical_gaps` and
///    `world_knowledge_claims`, each the stored list followed by what is new.
using Phase2Result = Json;

/// ASK and CONFIRM are the organisation track's. A record's `move` may also be a code that the model made up.
enum class DialogueMove {
  QUESTION,
  ARGUMENT,
  ANALOGY,
  CONCESSION,
  SCAFFOLD,
  PROPOSE,
  RATIFY,
  RECALL,
  SUMMARY,
  ASK,
  CONFIRM
};
constexpr auto names_of(DialogueMove) {
  return std::array{"QUESTION", "ARGUMENT", "ANALOGY", "CONCESSION", "SCAFFOLD", "PROPOSE",
                    "RATIFY",   "RECALL",   "SUMMARY", "ASK",        "CONFIRM"};
}

/// What waits for the person, from the dialogue's one record of it.
struct OnTheTable {
  std::string candidate;  ///< What a consent ratifies; empty when nothing waits.
  bool let_go = false;    ///< One was let go since a candidate was last put: no line of the dialogue stands in for it.
};

/// An empty text leaves its block out of the prompt.
struct Phase2Options {
  Track orrivane_mode = Track::INDIVIDUAL;
  std::string search_context;
  std::string situation_brief;

  // The individual track.
  std::string personal_brief;
  std::string personal_context;

  // The organisation track.
  Json* org_slots = nullptr;  ///< Filled in place (see org_slots.h). Without it, fills are dropped.
  std::string org_precedents;
  std::string org_graph_brief;
  std::string org_type;
  bool is_public_authority = false;
  bool readiness_check = false;  ///< Give the readiness summary in place of further questions.

  /// The line answered another question in this turn (it settled a premise): the dialogue reads it, and it ratifies
  /// no candidate.
  bool line_answered = false;

  /// What a consent may ratify. None when the caller keeps no record of what waits: the stored candidate then waits.
  std::optional<OnTheTable> on_the_table;
};

/// One turn. A model that fails or talks nonsense still yields a record with a fixed reply.
///
/// `stored_facts` is the dialogue's own stored data. The turn appends to its `argument_trail`, and on the organisation
/// track also sets its `generalized_principle` and extends its `iis_critical_gaps`. These writes, like those to the
/// slots, stay when the turn fails later. Run one turn at a time for a dialogue.
Phase2Result extract_phase_2_moral_analysis(std::string_view full_context, std::string_view user_input,
                                            Json& stored_facts, const Phase2Options& options = {});

/// Whether the record is the fixed reply to an analyst call that failed or gave nothing that could be read: nothing of
/// the turn was analysed, and the candidate on the table stands.
bool analyst_failed(const Phase2Result& record);

}  // namespace orrivane
