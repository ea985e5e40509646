/*
 * Leads a person through a conversation in two stages: a narrative told to the Explorer, then a
 * review of the candidates distilled from it, which ends with the approved ones being written to
 * the graph. Each request builds a short-lived object over the session, and whatever must last
 * until the next request is stored in the session's dialogue state. Two flags there say which
 * stage is open, and a turn is sent to that stage. The narrative closes when the person says so,
 * when the model has heard enough or when the limit is reached; the review closes after its last
 * candidate or when the person leaves.
 */
#include "api/explorer/explorer.h"

#include "api/core/graphs.h"
#include "api/core/session_track.h"
#include "api/core/unanswered.h"
#include "engine/core/ends.h"
#include "engine/core/reply_code.h"
#include "engine/core/settings.h"
#include "engine/graph_building/distillation.h"
#include "engine/graph_building/explorer.h"
#include "engine/graph_building/graph_write.h"
#include "engine/socratic/answer.h"
#include "inference/authorization.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto NEITHER_APPROVAL_NOR_CHANGE =
    "That is neither an approval nor a change, so the candidate is as it was. Say yes to approve it, skip, done, or "
    "what to change.";

struct Depth {
  int limit;
  DepthMode mode;
};

Depth depth_of(int level) {
  constexpr std::array E1_DEPTH_MAP{Depth{8, DepthMode::QUICK}, Depth{9, DepthMode::STANDARD},
                                    Depth{11, DepthMode::DEEP}};
  // Level 2 gives index 1, so a limit of 9 in standard mode. The range is tested before the array
  // is read; levels such as 0 or 7 get the longest limit, but in standard mode.
  return level >= 1 && level <= 3 ? E1_DEPTH_MAP[level - 1] : Depth{11, DepthMode::STANDARD};
}

/// One request's view of a session's Explorer.
class Explorer {
 public:
  explicit Explorer(OrrivaneSession& session) : session_(session), state_(session.dialogue_state) {
    session_.touch();
    driver_ = driver_of(session_);
  }

  ExploreTurnResponse start(Depth depth) {
    // The opening is always the model's: when nobody pays for it, the Explorer is left as it was, a review included.
    refuse_unpaid();
    // Read before the state is changed, so that a failing graph leaves a running conversation as
    // it was.
    const std::vector<ExistingNode> existing = _get_existing_nodes(*driver_, contributor_id());
    // At most one of the two flags is set: the narrative is opened here with the review closed,
    // and `distil` closes the narrative before it opens the review.
    state_.update({{"in_graph_seeding", true}, {"in_e2_seeding", false}});
    state_["stored_data"].update({
        {"explorer_narrative", Json::array()},
        {"explorer_contributor_id", is_organisation(session_) ? Json(session_.contributor_tag) : Json()},
        {"explorer_existing_nodes", existing},
        {"e1_limit", depth.limit},
        {"e1_depth_mode", depth.mode},
    });
    return reply(ExplorePhase::E1, first_question({.existing_nodes = existing, .depth_mode = depth.mode}).words);
  }

  ExploreTurnResponse turn(std::string_view input) {
    // A verdict or a switch of track empties `stored_data`, and the narrative with it.
    if (!json::has(stored(), "explorer_narrative")) state_["in_graph_seeding"] = false;
    if (json::truthy(state_, "in_graph_seeding")) return narrate(input);
    if (json::truthy(state_, "in_e2_seeding")) return review(input);
    return reply(ExplorePhase::DONE, "Not in Explorer mode: start the Explorer to begin a conversation there.");
  }

 private:
  struct Question {
    std::string words;
    bool heard_enough;
  };

  const Json& stored() const { return json::at(state_, "stored_data"); }
  Transcript narrative() const { return json::list(stored(), "explorer_narrative").get<Transcript>(); }
  std::string contributor_id() const { return is_organisation(session_) ? session_.contributor_tag : ""; }
  /// As of the start, unless that was forgotten.
  std::string author() const {
    return json::has(stored(), "explorer_contributor_id") ? json::text(stored(), "explorer_contributor_id")
                                                          : contributor_id();
  }

  void record(Speaker speaker, std::string_view words) {
    state_["stored_data"]["explorer_narrative"].push_back(TranscriptTurn{speaker, std::string(words)});
  }

  ExploreTurnResponse reply(ExplorePhase phase, std::string response) const {
    return {.session_id = session_.session_id, .response = std::move(response), .explore_phase = phase};
  }
  /// `told`, for a turn that the model left without its result: `outcome` says why.
  static ExploreTurnResponse unanswered(ExploreTurnResponse told, TurnOutcome outcome) {
    told.outcome = outcome;
    return told;
  }

  /// The fixed question when the model gives none.
  Question first_question(ExplorerOptions options) {
    options.name = session_.contributor_tag;
    const auto explorer = is_organisation(session_) ? run_org_explorer_turn : run_explorer_turn;
    // The opening counts as turn 0, so the person's first answer is turn 1.
    return heard(explorer("", narrative(), 0, options), 0);
  }

  /// Nothing when the model gave no reply: then nothing is recorded, and no turn counted.
  std::optional<Question> ask(std::string_view input, int turn_number, ExplorerOptions options) {
    options.name = session_.contributor_tag;
    const auto explorer = is_organisation(session_) ? org_explorer_reply : explorer_reply;
    const std::optional<std::string> said = explorer(input, narrative(), turn_number, options);
    if (!said) return std::nullopt;
    return heard(*said, turn_number);
  }

  Question heard(const std::string& said, int turn_number) {
    // The marker is taken out of what is shown and recorded, but the test below needs the raw
    // reply, where it still stands.
    const std::string words = text::strip(text::replace(said, NARRATIVE_COMPLETE, ""));
    record(Speaker::EXPLORER, words);
    // Stores the number of the next turn. This is reached only with a reply in hand, so a turn
    // without one keeps its number.
    state_["seeding_depth"] = turn_number + 1;
    return {words, reply_closes_with(said, NARRATIVE_COMPLETE)};
  }

  /// The line is heard through the row of the Explorer's question: its own words, a cancel, and else an answer only
  /// when it says something of its own.
  ExploreTurnResponse narrate(std::string_view input) {
    const Heard heard = hear(input, AnswerGate::EXPLORER_QUESTION);
    if (heard == Heard{.is = Said::OWN_WORD, .word = "done"}) {
      end_narrative();
      return reply(ExplorePhase::DONE, "Explorer session ended. Nothing written to graph.");
    }
    // The word itself is not recorded, so the narrative is distilled as it stood, with no closing
    // words from the Explorer.
    if (heard == Heard{.is = Said::OWN_WORD, .word = "ready"}) return distil("");
    if (heard.is == Said::CANCEL) {
      end_narrative();
      return reply(ExplorePhase::DONE, "Cancelled: the exploration ended, and nothing was written to your graph.");
    }
    if (heard.is != Said::CONTENT) {
      return reply(ExplorePhase::E1,
                   fmt::format("“{}” asks something of the dialogue and is no answer to the Explorer's question, so "
                               "nothing was recorded. Answer it, say “ready” to distil what was found, “done” to "
                               "leave, or cancel.",
                               text::strip(input)));
    }

    const auto turn_number = static_cast<int>(json::integer(state_, "seeding_depth", 1));
    // The limit chosen at the start, or the engine's own setting when none is stored.
    const auto limit = static_cast<int>(json::integer(stored(), "e1_limit", engine_settings().e1_max_exchanges));
    const std::optional<DepthMode> mode = named<DepthMode>(json::text(stored(), "e1_depth_mode", "standard"));
    // Copied before the person's line is added, to be put back if the model gives no reply.
    const Transcript before = narrative();
    // Recorded before the model is asked, so the narrative it is given already ends with this
    // line.
    record(Speaker::USER, input);
    const std::optional<Question> asked = ask(input, turn_number, {.depth_mode = mode, .e1_limit = limit});
    if (!asked) {
      state_["stored_data"]["explorer_narrative"] = before;  // Neither message is kept.
      return unanswered(reply(ExplorePhase::E1, turn_unanswered()), unanswered_outcome());
    }
    const Question& question = *asked;
    // With a limit of 8, the seventh answer is turn 7, and 7 + 1 reaches it. The model's words of
    // that turn are then not put as a question but lead in the result. If distilling fails, the
    // next answer is turn 8 and passes the limit too, so it is tried again; a test for equality
    // would miss that.
    if (question.heard_enough || turn_number + 1 >= limit) return distil(question.words);
    return reply(ExplorePhase::E1, question.words);
  }

  // `stored_data` is left alone on purpose: the review still uses the narrative for refinements,
  // and the author for the write.
  void end_narrative() { state_.update({{"in_graph_seeding", false}, {"seeding_depth", 0}}); }

  /// When the model gives no reply the narrative stays open, so that "ready" can try again.
  ExploreTurnResponse distil(const std::string& lead_in) {
    const auto existing = json::list(stored(), "explorer_existing_nodes").get<std::vector<ExistingNode>>();
    const Distillation distilled = distil_narrative(narrative(), existing, author());
    // Returns before `end_narrative`, which is what keeps the narrative open after a failure.
    if (distilled.failure) {
      return unanswered(
          reply(ExplorePhase::E1, with_lead_in(lead_in, undistilled(*distilled.failure))),
          *distilled.failure == Distillation::Failure::UNREADABLE ? TurnOutcome::UNREAD : unanswered_outcome());
    }
    const std::vector<E2Candidate>& found = distilled.candidates;
    end_narrative();
    // Made once for the whole review and stored, so a write that is tried again carries the same
    // tag.
    state_["e2_session_tag"] = clock::format_local("ORRIVANE_%Y%m%d%H%M%S");
    if (found.empty()) {
      return reply(
          ExplorePhase::DONE,
          "Distillation returned no candidates. Start the Explorer again and tell it more about your situation.");
    }
    // Approvals are emptied along with the new candidates, or those of an earlier review would be
    // written again.
    state_.update({{"in_e2_seeding", true}, {"e2_candidates", found}, {"e2_approved", Json::array()}});
    move_to(0);
    return present(with_lead_in(
        lead_in, fmt::format("Narrative collected — {} candidate end(s) identified. Reviewing one by one: approve (y), "
                             "skip, or refine by chatting.",
                             found.size())));
  }

  static std::string undistilled(Distillation::Failure failure) {
    if (failure == Distillation::Failure::UNREADABLE) return std::string(DISTILLATION_UNREADABLE);
    // With no reply, the permission tells why: if inference isn't allowed its reason is shown, and
    // otherwise the general text.
    const InferencePermission permission = inference_permission();
    return permission.allowed ? std::string(DISTILLATION_UNANSWERED) : permission.reason;
  }

  /// The explorer's last words, if the narrative closed on a message, before what follows them.
  static std::string with_lead_in(const std::string& lead_in, std::string_view words) {
    return lead_in.empty() ? std::string(words) : fmt::format("{}\n\n{}", lead_in, words);
  }

  const Json& candidates() const { return json::list(state_, "e2_candidates"); }
  std::size_t index() const { return json::integer(state_, "e2_current_idx"); }
  std::size_t approved() const { return json::list(state_, "e2_approved").size(); }
  // The index may stand one past the last candidate. `candidates()[index()]` is valid only while
  // this is false.
  bool all_reviewed() const { return index() >= candidates().size(); }

  // Refinements are counted per candidate, so the count starts again with each move.
  void move_to(std::size_t next) { state_.update({{"e2_current_idx", next}, {"e2_refinement_depth", 0}}); }

  void approve() {
    // Copies the candidate as it stands now, with its refinements. There must be one at the index.
    state_["e2_approved"].push_back(candidates()[index()]);
    move_to(index() + 1);
  }

  /// The candidate that is up, or the write when none is left.
  ExploreTurnResponse present(std::string words) {
    // In this case `words` is dropped: whoever approves the last candidate reads the result of the
    // write and not "Approved".
    if (all_reviewed()) return _do_write_and_exit();
    ExploreTurnResponse response = reply(ExplorePhase::E2, std::move(words));
    response.e2_candidate = candidates()[index()].get<E2Candidate>();
    response.e2_idx = index();
    response.e2_total = candidates().size();
    return response;
  }

  ExploreTurnResponse review(std::string_view input) {
    const Heard heard = hear(input, AnswerGate::EXPLORER_CANDIDATE);
    const auto is = [&](std::string_view word) { return heard.is == Said::OWN_WORD && heard.word == word; };
    const bool leaving = is("done") || is("exit");
    // Candidates that were not reached are let go. With at least one approval, leaving goes on to
    // the write below instead.
    if (leaving && approved() == 0) {
      state_["in_e2_seeding"] = false;
      return reply(ExplorePhase::DONE, "Exited E2. Nothing written to graph.");
    }
    const bool approving_all = is("approve all") || is("approveall");
    // Approves from the current candidate on, so those skipped earlier stay out. With five
    // candidates, two approved and one skipped, the last two are added and four are written.
    if (approving_all && approved() >= 2) {
      while (!all_reviewed()) approve();
    }
    // The second condition also holds when a write failed after the last candidate: any message
    // then tries it again. It keeps the lines below from reading past the end as well.
    if (leaving || all_reviewed()) return _do_write_and_exit();

    if (is("approve") || heard.is == Said::CONSENT) {
      approve();
      // Shown once, at the second approval, which is when "approve all" begins to work.
      const auto* tip = approved() == 2 ? " (Tip: type 'approve all' to accept all remaining candidates.)" : "";
      return present(fmt::format("Approved. Moving to next candidate.{}", tip));
    }
    if (is("skip") || heard.is == Said::CANCEL) {
      // Moves on without adding to the approvals, which is all that skipping means.
      move_to(index() + 1);
      return present(heard.is == Said::CANCEL ? "Cancelled: that candidate is let go, not written. Moving to next "
                                                "candidate."
                                              : "Skipped. Moving to next candidate.");
    }
    // A line of answers, or a yes or a no with words of its own, asks for no change. Before two are approved one by
    // one, "approve all" is a change like any other.
    if (heard.is != Said::CONTENT && !approving_all) return present(NEITHER_APPROVAL_NOR_CHANGE);
    const std::optional<RefinedCandidate> refined =
        refinement_reply(candidates()[index()].get<E2Candidate>(), input, transcript_text(narrative()));
    if (!refined) return unanswered(present(turn_unanswered()), unanswered_outcome());  // The candidate stays.
    // Replaced in place, so that the next refinement builds on this one and an approval stores the
    // changed text.
    state_["e2_candidates"][index()] = refined->candidate;
    state_["e2_refinement_depth"] = json::integer(state_, "e2_refinement_depth") + 1;
    return present(refined->voice);
  }

  /// When a Branch can't be saved this throws and the review stays open, so that the next message tries again. What
  /// was saved meanwhile is then recognised as a duplicate.
  ExploreTurnResponse _do_write_and_exit() {
    ExploreTurnResponse response = reply(ExplorePhase::DONE, "No motivations approved. Nothing written to graph.");
    if (approved() > 0) {
      const E2WriteSummary summary = run_e2_graph_write(candidates_in(json::list(state_, "e2_approved")),
                                                        json::text(state_, "e2_session_tag"), *driver_, author());
      // Thrown before `in_e2_seeding` is cleared at the end. The approvals are still in the state
      // for the next attempt.
      if (summary.errors > 0) {
        throw GraphError(fmt::format("{} of the approved motivations could not be saved. Send \"done\" to try again.",
                                     summary.errors));
      }
      response.response = fmt::format("{} motivation(s) added to your graph.", summary.nodes_created);
      // Adds a sentence only for counts above zero. Two created, one updated and one duplicate
      // give "2 motivation(s) added to your graph. 1 was updated. 1 was already in it."
      const auto also = [&](int count, std::string_view what) {
        if (count > 0) response.response += fmt::format(" {} {} {}.", count, count == 1 ? "was" : "were", what);
      };
      also(summary.nodes_updated, "updated");
      also(summary.skipped_duplicates, "already in it");
      // Duplicates are left out, since nothing was written for them.
      response.nodes_written = summary.nodes_created + summary.nodes_updated;
      response.branch_details = lists::map(summary.created_nodes, [](const CreatedBranch& branch) {
        return BranchDetail{branch.id, branch.name, display_label(branch.bough)};
      });
    }
    // Comes last, when the write has succeeded or there was nothing to write.
    state_["in_e2_seeding"] = false;
    return response;
  }

  OrrivaneSession& session_;
  // Refers to the session's own dialogue state, so each change made through it is at once a change
  // to the session.
  Json& state_;
  std::shared_ptr<KuzuDriver> driver_;
};

}  // namespace

ExploreTurnResponse _start_explorer(OrrivaneSession& session, int depth_level) {
  return Explorer(session).start(depth_of(depth_level));
}

ExploreTurnResponse _process_explore_turn(OrrivaneSession& session, std::string_view user_input) {
  return Explorer(session).turn(user_input);
}

// Builds no Explorer, so the session is neither touched nor changed and the same message can be
// sent again. The phase is E2 during a review and E1 otherwise, even when no narrative is open.
ExploreTurnResponse explorer_refusal(const OrrivaneSession& session, std::string reason) {
  return {.session_id = session.session_id,
          .response = std::move(reason),
          .explore_phase = json::truthy(session.dialogue_state, "in_e2_seeding") ? ExplorePhase::E2 : ExplorePhase::E1,
          .outcome = TurnOutcome::REFUSED};
}

}  // namespace orrivane
