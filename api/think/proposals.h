#pragma once

#include <optional>
#include <string_view>

#include "api/think/think.h"
#include "session/session.h"

/// What Think and Org Reflect do alike with the Branches that closing a conversation proposed: reword them as the
/// person asks, and write them to the graph. Each conversation keeps its own keys and says some things in its own
/// words.
namespace orrivane {

struct ProposalReview {
  const char* proposals_key;
  const char* history_key;
  const char* mode_key;
  std::string_view error_tag;       ///< Names the rewording in printed lines.
  std::string_view untagged_write;  ///< Makes the new Branches' ids when the session has no contributor tag.
  std::string_view added_where;     ///< Ends the reply that counts what was added.
};

inline constexpr ProposalReview THINK_PROPOSALS{
    "think_proposals", "think_history", "in_think_mode",
    "THINK REFINE",    "think",         " to your graph. You can fine-tune anything from the My Graph page."};
inline constexpr ProposalReview ORG_THINK_PROPOSALS{
    "org_think_proposals",
    "org_think_history",
    "in_org_think_mode",
    "ORG THINK REFINE",
    "orgthink",
    " to your section of the graph. You can fine-tune anything from My Commitments."};

/// What the review of a closed conversation found, to be looked over. `broke_off` names why the review stopped
/// early, if it did: then these are only what it proposed before, and the reply says so.
ThinkTurnResponse proposals_to_review(const OrrivaneSession& session, std::vector<E2Candidate> proposals,
                                      const std::optional<std::string>& broke_off);

/// The model rewords the stored proposals. An empty list is not taken, nor one with an item that is no proposal: one
/// without a name, or without Boughs that are all among the eight. When nothing is taken, the response says so and the
/// proposals are as they were. The graph is not touched.
ThinkTurnResponse refine_proposals(OrrivaneSession& session, const ProposalReview& review, std::string_view request);

/// Writes the stored proposals as the session's Branches, queues them for the leaf interview and ends the
/// conversation. Throws an http::Error with status 423 while an organisation's graph is locked, having changed
/// nothing.
ThinkTurnResponse commit_proposals(OrrivaneSession& session, const ProposalReview& review);

/// The list in a reply that was asked for a JSON array. None otherwise, told under `error_tag` when there was a reply.
std::optional<Json> _parse_llm_json_array(const std::optional<Json>& text, std::string_view error_tag = "REFINE");

}  // namespace orrivane
