#include "api/think/org_reflect.h"

#include <filesystem>

#include "api/core/graphs.h"
#include "api/core/side_files.h"
#include "api/core/unanswered.h"
#include "api/think/proposals.h"
#include "engine/core/model_output.h"
#include "engine/graph_building/augmentation.h"
#include "engine/graph_building/existing_nodes.h"
#include "engine/graph_building/think.h"
#include "engine/organisation/member_key.h"
#include "support/console.h"
#include "support/crypto.h"
#include "support/text.h"

namespace orrivane {
namespace {

ThinkTurnResponse reply(const OrrivaneSession& session, ThinkPhase phase, std::string response) {
  return {.session_id = session.session_id, .response = std::move(response), .phase = phase};
}

Transcript transcript(const Json& state) { return json::list(state, "org_think_history").get<Transcript>(); }

Path kept_at(const OrrivaneSession& session) {
  return _org_reflect_sidecar_path(session.active_db, session.contributor_tag);
}

/// The transcript as the session holds it, in the state and in the member's file.
void keep(OrrivaneSession& session, const Transcript& history) {
  write_side_file(kept_at(session), history);
  session.dialogue_state["org_think_history"] = history;
}

}  // namespace

Path _org_reflect_sidecar_path(std::string_view active_db, std::string_view contributor_tag) {
  const auto named_by = [&](std::string_view spelling) {
    return side_file_path(active_db, fmt::format("_org_reflect_{}.json", crypto::sha256_hex(spelling).substr(0, 32)));
  };
  // One member's transcript, however the tag is spelled; one kept before under the tag as it stands is still found.
  const Path own = named_by(nameless_refusal(contributor_tag) ? contributor_tag : person_stem(contributor_tag));
  if (const Path before = named_by(contributor_tag); !std::filesystem::exists(own) && std::filesystem::exists(before)) {
    return before;
  }
  return own;
}

void restore_org_reflect(OrrivaneSession& session) try {
  const Transcript kept = read_side_file(kept_at(session), Json::array()).get<Transcript>();
  if (kept.empty()) return;
  session.dialogue_state.update(
      {{"in_org_think_mode", true}, {"org_think_proposals", Json::array()}, {"org_think_history", kept}});
} catch (const std::exception& error) {
  // The session opens all the same; the file stays as it is, until a start writes over it.
  console::line("[ORG REFLECT]: The kept conversation could not be read: {}", error.what());
}

ThinkTurnResponse org_think_start(OrrivaneSession& session) {
  session.touch();
  const std::shared_ptr<KuzuDriver> driver = driver_of(session);
  const std::vector<ExistingNode> existing = _get_existing_nodes(*driver, session.contributor_tag);
  const std::string opening = run_org_think_turn("", {}, session.contributor_tag, existing);
  keep(session, {{Speaker::PHILOSOPHER, opening}});
  session.dialogue_state.update({{"in_org_think_mode", true}, {"org_think_proposals", Json::array()}});
  return reply(session, ThinkPhase::THINK, opening);
}

ThinkTurnResponse org_think_turn(OrrivaneSession& session, std::string_view input) {
  session.touch();
  Json& state = session.dialogue_state;
  if (!json::truthy(state, "in_org_think_mode")) {
    return not_open(
        reply(session, ThinkPhase::THINK, "Not in Org Reflect — call POST /explore/org-think/start first."));
  }
  Transcript history = transcript(state);
  const std::string said = text::strip(input);
  history.push_back({Speaker::PERSON, said});
  const std::optional<std::string> answer = org_think_reply(said, history, session.contributor_tag);
  // Neither message is kept when nothing answered, or when the reply is a record or bare markup.
  const bool unread = answer && !holds_prose(*answer);
  if (!answer || unread) {
    ThinkTurnResponse told = reply(session, ThinkPhase::THINK, unread ? std::string(TURN_UNREAD) : turn_unanswered());
    told.outcome = unread ? TurnOutcome::UNREAD : unanswered_outcome();
    return told;
  }
  history.push_back({Speaker::PHILOSOPHER, *answer});
  keep(session, history);
  return reply(session, ThinkPhase::THINK, *answer);
}

ThinkTurnResponse org_think_close(OrrivaneSession& session) {
  session.touch();
  Json& state = session.dialogue_state;
  const Transcript history = transcript(state);
  const std::shared_ptr<KuzuDriver> driver = driver_of(session);
  if (history.empty()) {
    state["in_org_think_mode"] = false;
    return reply(session, ThinkPhase::DONE, "No conversation to review.");
  }

  // A review that nobody pays for ends the request here, with the conversation as it was.
  const GraphReview review =
      run_org_graph_augmentation_react(history, *driver, session.contributor_tag, session.contributor_tag);
  if (review.proposals.empty() && review.error) {
    // Org Reflect never resumes, so the conversation stays open to be closed again, or it would be lost; what an
    // earlier close proposed still waits.
    state["in_org_think_mode"] = true;
    return reply(session, ThinkPhase::THINK,
                 fmt::format("I wasn't able to review this conversation just now ({}). Close it again to try once "
                             "more.",
                             text::strip_right(*review.error, ".")));
  }
  state["in_org_think_mode"] = false;
  state["org_think_proposals"] = review.proposals;
  if (!review.proposals.empty()) return proposals_to_review(session, review.proposals, review.error);
  return reply(session, ThinkPhase::DONE,
               "The conversation didn't surface anything new relative to your current graph. You can keep exploring "
               "or visit My Commitments to add things directly.");
}

ThinkTurnResponse org_think_refine(OrrivaneSession& session, std::string_view request) {
  return refine_proposals(session, ORG_THINK_PROPOSALS, request);
}

ThinkTurnResponse org_think_review(OrrivaneSession& session) {
  ThinkTurnResponse response = commit_proposals(session, ORG_THINK_PROPOSALS);
  // Committed, the conversation is over, and its transcript is no longer kept. The proposals are written all the
  // same when the file can't be removed, so that is said in the log, not to the member.
  if (json::list(session.dialogue_state, "org_think_history").empty()) {
    const Path kept = kept_at(session);
    const files::Lock lock(kept);
    std::error_code failure;
    std::filesystem::remove(kept, failure);
    if (failure) console::line("[ORG REFLECT]: The closed conversation could not be removed: {}", failure.message());
  }
  return response;
}

}  // namespace orrivane
