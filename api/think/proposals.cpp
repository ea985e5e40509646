#include "api/think/proposals.h"

#include <algorithm>

#include "api/editor/guards.h"
#include "api/think/prompts.h"
#include "engine/core/gateway.h"
#include "engine/core/model_output.h"
#include "engine/graph_building/graph_write.h"
#include "graph_store/manifold.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// `1. "Name": description [domains: BOUGH_CARE]`, a line each.
std::string listing(const std::vector<E2Candidate>& proposals) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < proposals.size(); ++i) {
    lines.push_back(fmt::format("{}. \"{}\": {} [domains: {}]", i + 1, proposals[i].name.value_or(""),
                                proposals[i].description.value_or(""),
                                text::join(proposals[i].basal_connections, ", ")));
  }
  return text::join(lines, "\n");
}

/// The contributor's letters and digits, or the untagged word, then the last six digits of the time.
std::string write_tag(std::string_view contributor, std::string_view untagged) {
  std::string letters;
  for (const char c : text::lower(text::or_else(contributor, untagged))) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) letters += c;
  }
  const std::string seconds = std::to_string(static_cast<std::int64_t>(clock::unix_seconds()));
  return letters.substr(0, 12) + seconds.substr(seconds.size() > 6 ? seconds.size() - 6 : 0);
}

constexpr const char* UNCHANGED_PROPOSALS =
    "The proposals are as they were: the model call failed or gave no usable list of them. Ask again to change them.";

ThinkTurnResponse reply(const OrrivaneSession& session, ThinkPhase phase, std::string response) {
  return {.session_id = session.session_id, .response = std::move(response), .phase = phase};
}

/// A record with a name, furthering one or more of the eight Boughs.
bool is_proposal(const Json& item) {
  if (!item.is_object()) return false;
  const E2Candidate proposal = item.get<E2Candidate>();
  const auto is_bough = [](const std::string& id) { return lists::contains(BOUGH_IDS, id); };
  return !text::is_blank(proposal.name.value_or("")) && !proposal.basal_connections.empty() &&
         std::ranges::all_of(proposal.basal_connections, is_bough);
}

/// The proposals as the model rewords them on the person's request; nothing when the call failed or gave none.
std::optional<std::vector<E2Candidate>> reworded(const std::vector<E2Candidate>& proposals, std::string_view request,
                                                 std::string_view error_tag) {
  const std::string prompt = prompts::proposal_refinement.fill({{"listing", listing(proposals)}, {"request", request}});
  try {
    const std::optional<Json> revised = _parse_llm_json_array(
        call_llm(
            prompt,
            {.call_type_override = CallType::LIGHT, .max_tokens = 600, .temperature = 0.1, .thinking = Thinking::NONE}),
        error_tag);
    // An empty list would drop them all, which the person can't have asked for in so many words; and a list with an
    // item that is no proposal is of the wrong shape, whose items would be written under names the model never gave.
    if (revised && !revised->empty() && std::ranges::all_of(*revised, is_proposal)) return candidates_in(*revised);
  } catch (const std::exception& error) {
    console::line("[{} ERROR]: {}", error_tag, error.what());
  }
  return std::nullopt;
}

}  // namespace

ThinkTurnResponse proposals_to_review(const OrrivaneSession& session, std::vector<E2Candidate> proposals,
                                      const std::optional<std::string>& broke_off) {
  ThinkTurnResponse response = reply(
      session, ThinkPhase::REVIEW,
      broke_off ? fmt::format("The review broke off ({}), so these are only what it proposed before that.", *broke_off)
                : "");
  response.proposals = std::move(proposals);
  return response;
}

ThinkTurnResponse refine_proposals(OrrivaneSession& session, const ProposalReview& review, std::string_view request) {
  session.touch();
  Json& state = session.dialogue_state;
  std::vector<E2Candidate> proposals = candidates_in(json::list(state, review.proposals_key));
  ThinkTurnResponse response = reply(session, ThinkPhase::REVIEW, proposals.empty() ? "No proposals to refine." : "");
  if (!proposals.empty()) {
    if (std::optional<std::vector<E2Candidate>> revised = reworded(proposals, request, review.error_tag)) {
      proposals = *std::move(revised);
      state[review.proposals_key] = proposals;
    } else {
      // Shown the same list again without a word, the person would take it for the change that they asked for.
      response.response = UNCHANGED_PROPOSALS;
    }
  }
  response.proposals = std::move(proposals);
  return response;
}

ThinkTurnResponse commit_proposals(OrrivaneSession& session, const ProposalReview& review) {
  session.touch();
  const std::shared_ptr<KuzuDriver> driver = writable_graph(session);
  Json& state = session.dialogue_state;
  const std::vector<E2Candidate> proposals = candidates_in(json::list(state, review.proposals_key));
  if (proposals.empty()) {
    state[review.mode_key] = false;
    return reply(session, ThinkPhase::DONE, "No proposals to commit.");
  }
  const E2WriteSummary summary = run_e2_graph_write(
      proposals, write_tag(session.contributor_tag, review.untagged_write), *driver, session.contributor_tag);

  const int written = summary.nodes_created;
  if (summary.errors > 0 && written == 0 && summary.nodes_updated == 0) {
    // Not one could be written, so they wait, as they were, for another try.
    ThinkTurnResponse response =
        reply(session, ThinkPhase::REVIEW,
              fmt::format("None of them could be written to the graph just now ({} failed). Nothing was added: add "
                          "them again to try once more.",
                          summary.errors));
    response.proposals = proposals;
    return response;
  }
  ThinkTurnResponse response = reply(
      session, ThinkPhase::DONE,
      written == 0 ? "Nothing new was added — those commitments may already exist in your graph."
                   : fmt::format("Added {} commitment{}{}", written, written == 1 ? "" : "s", review.added_where));
  if (summary.errors > 0) response.response += fmt::format(" {} could not be written.", summary.errors);
  response.nodes_written = written;
  response.branch_details = lists::map(summary.created_nodes, [](const CreatedBranch& branch) {
    return BranchDetail{branch.id, branch.name, branch.bough};
  });
  state.update({{review.mode_key, false}, {review.history_key, Json::array()}, {review.proposals_key, Json::array()}});
  if (!summary.created_nodes.empty()) {
    state["pending_leaf_branches"] = lists::map(summary.created_nodes, [](const CreatedBranch& branch) {
      return Json{
          {"id", branch.id}, {"name", branch.name}, {"description", branch.description}, {"bough", branch.bough}};
    });
  }
  return response;
}

std::optional<Json> _parse_llm_json_array(const std::optional<Json>& text, std::string_view error_tag) {
  if (!text) return std::nullopt;
  const Json parsed = safe_atomic_parse(*text);
  if (parsed.is_array()) return parsed;
  console::line("[{} PARSE ERROR]: could not extract a JSON array from LLM response", error_tag);
  return std::nullopt;
}

}  // namespace orrivane
