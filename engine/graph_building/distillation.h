#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/graph_building/candidate.h"
#include "engine/graph_building/existing_nodes.h"
#include "engine/graph_building/transcript.h"

/// From a narrative to Branches that the person can approve. Nothing here touches the graph.
namespace orrivane {

/// The Branches that a narrative shows, each with at most one connection and no two with the same. With a
/// `contributor_id`, the participant's named commitments are asked for too. None when the model fails.
std::vector<E2Candidate> run_e2_distillation(const Transcript& narrative,
                                             const std::vector<ExistingNode>& existing_nodes = {},
                                             std::string_view contributor_id = "");

/// The same, for a caller that would rather say that the model failed than that it found nothing: none when the call
/// failed.
std::optional<std::vector<E2Candidate>> distilled_candidates(const Transcript& narrative,
                                                             const std::vector<ExistingNode>& existing_nodes = {},
                                                             std::string_view contributor_id = "");

/// What distilling a narrative came to: the candidates, or why there are none to show.
struct Distillation {
  enum class Failure { NO_REPLY, UNREADABLE };
  std::vector<E2Candidate> candidates;
  std::optional<Failure> failure;  ///< NO_REPLY when the call failed, was refused or came back empty.
};

/// The same, telling a call that gave nothing from a reply that was not a list of candidates.
Distillation distil_narrative(const Transcript& narrative, const std::vector<ExistingNode>& existing_nodes = {},
                              std::string_view contributor_id = "");

struct RefinedCandidate {
  std::string voice;  ///< The reply to the person: trimmed, never empty.
  E2Candidate candidate;
};

/// Revises the candidate by what the person said about it, with two model calls. Of its details a revised candidate
/// has only `needs_project_node` and `precision_met`; where the model gives a blank name or description it keeps its
/// own. `narrative_context` is the narrative's `transcript_text`.
RefinedCandidate run_e2_refinement_turn(const E2Candidate& candidate, std::string_view user_input,
                                        std::string_view narrative_context);

/// The same, for a caller that would rather say that no reply came than ask a fixed question: none when the model gave
/// no reply to the remark.
std::optional<RefinedCandidate> refinement_reply(const E2Candidate& candidate, std::string_view user_input,
                                                 std::string_view narrative_context);

}  // namespace orrivane
