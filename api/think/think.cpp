#include "api/think/think.h"

#include <algorithm>
#include <utility>

#include "api/core/graphs.h"
#include "api/core/side_files.h"
#include "api/core/transcripts.h"
#include "api/core/unanswered.h"
#include "api/dialogue/commands.h"
#include "api/records/records.h"
#include "api/think/graph_brief.h"
#include "api/think/proposals.h"
#include "api/think/routing.h"
#include "api/think/system_question.h"
#include "engine/audit/graph_gaps.h"
#include "engine/briefs/pattern_digest.h"
#include "engine/core/model_output.h"
#include "engine/core/tables.h"
#include "engine/counsel/graph_offer.h"
#include "engine/graph_building/augmentation.h"
#include "engine/graph_building/think.h"
#include "graph_store/walkers.h"
#include "inference/authorization.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// Said before the fixed question when the model gave no opening.
constexpr auto UNOPENED = "No opening came back from the model just now, so Think begins with a question of its own:";

/// The most severe gap of the graph, in the words that the philosopher is given.
std::string gap_context(KuzuDriver& driver) {
  const std::vector<GraphGap> gaps = compute_graph_gaps(&driver);
  if (gaps.empty()) return "";
  const GraphGap& gap = gaps.front();
  return fmt::format(
      "Active graph gap: {} domain is under {} strain in this person's decision history but has {}. The graph cannot "
      "currently ground reasoning here.",
      gap.bough_label, gap.strain,
      gap.tier == 1 ? "no declared commitments" : "commitments declared but no concrete activities");
}

GraphNodes graph_nodes_of(const ThinkGraphBrief& brief) {
  return {.branches = lists::map(brief.branches,
                                 [](const CoverageBranch& branch) {
                                   return GraphNodeBranch{branch.name, think_bough_label(branch.bough)};
                                 }),
          .leaves = brief.active_leaves};
}

/// One request's view of a session's Think conversation.
class Think {
 public:
  explicit Think(OrrivaneSession& session) : session_(session), state_(session.dialogue_state) { session_.touch(); }

  ThinkTurnResponse start(bool reset) {
    const std::shared_ptr<KuzuDriver> driver = driver_of(session_);
    const ThinkGraphBrief brief = _think_graph_brief(*driver);
    const std::string brief_text = _think_brief_to_str(brief);
    const GraphState graph_state = named<GraphState>(brief.state).value_or(GraphState::EMPTY);
    const Transcript saved = reset ? Transcript() : _load_reflect_history(active_db());
    // A fresh opening is the model's unless the graph is empty: when nobody pays for it, nothing is set aside.
    if (saved.empty() && graph_state != GraphState::EMPTY) refuse_unpaid();
    _cleanup_old_archives(_reflect_archive_dir(active_db()));
    if (reset) _clear_reflect_history(active_db(), take_continued_archive());

    state_.update({{"in_think_mode", true},
                   {"think_proposals", Json::array()},
                   {"think_graph_state", brief.state},
                   {"think_brief_str", brief_text},
                   {"think_turns_at_resume", 0},
                   {"think_bough_count", get_leafy_boughs(*driver).leafy_ids.size()},
                   {"routing_suggested", false}});
    if (!saved.empty()) {
      state_["think_history"] = saved;
      ThinkTurnResponse response = reply(ThinkPhase::THINK, "");
      response.resumed = true;
      response.history = saved;
      return response;
    }

    state_["awaiting_build_test_offer"] = false;  // An offer made in an earlier conversation has lapsed.
    // An empty graph opens with the fixed question and costs no call; elsewhere it stands in for an opening that the
    // model did not give, and the person is told so.
    std::optional<std::string> asked;
    if (graph_state != GraphState::EMPTY) {
      asked = think_reply("", {},
                          {
                              .contributor_name = session_.contributor_tag,
                              .graph_brief_str = brief_text,
                              .graph_state = graph_state,
                              .personal_context = _read_personal_context(active_db()),
                              .ledger_context = _read_personal_ledger(active_db()),
                              .previous_openings = _load_think_openings(active_db()),
                              .pattern_digest = read_pattern_digest(driver.get()).value_or(""),
                              .gap_context = gap_context(*driver),
                              .vacuum_boughs = brief.vacuum_boughs,
                          });
    }
    const std::string opening = asked.value_or(std::string(OPEN_QUESTION));
    const bool stood_in = !asked && graph_state != GraphState::EMPTY;
    if (!stood_in) _append_think_opening(active_db(), opening);
    save({{Speaker::PHILOSOPHER, opening}});

    ThinkTurnResponse response = reply(ThinkPhase::THINK, stood_in ? fmt::format("{} {}", UNOPENED, opening) : opening);
    if (brief.state != "empty") response.graph_nodes = graph_nodes_of(brief);
    return response;
  }

  ThinkTurnResponse continue_archived(std::string_view filename) {
    const Json reopened = read_archive(_reflect_archive_dir(active_db()), filename);
    // The live conversation is set aside first, unless it is this very archive's, untouched since it was reopened:
    // archiving that again would only forget what its last close found.
    const bool untouched = json::text(state_, "think_continued_from_archive") == archive_name(filename) &&
                           Json(_load_reflect_history(active_db())) == json::list(reopened, "history");
    if (!untouched) _clear_reflect_history(active_db(), take_continued_archive());
    const Json envelope = read_archive(_reflect_archive_dir(active_db()), filename);
    const Transcript history = json::list(envelope, "history").get<Transcript>();
    const std::shared_ptr<KuzuDriver> driver = driver_of(session_);
    const ThinkGraphBrief brief = _think_graph_brief(*driver);

    const bool mined = json::integer(envelope, "proposals_found") != 0;
    state_.update({{"in_think_mode", true},
                   {"think_proposals", Json::array()},
                   {"think_graph_state", brief.state},
                   {"think_brief_str", _think_brief_to_str(brief)},
                   {"think_turns_at_resume", mined ? history.size() : 0},
                   {"think_bough_count", get_leafy_boughs(*driver).leafy_ids.size()},
                   {"routing_suggested", false},
                   {"awaiting_build_test_offer", false},
                   {"think_continued_from_archive", archive_name(filename)}});
    save(history);
    ThinkTurnResponse response = reply(ThinkPhase::THINK, "Picking this back up.");
    response.resumed = true;
    response.history = history;
    return response;
  }

  ThinkTurnResponse turn(std::string_view raw_input) {
    if (!json::truthy(state_, "in_think_mode")) {
      return not_open(reply(ThinkPhase::THINK, "Not in Think mode — call POST /explore/think/start first."));
    }
    const std::string input = text::strip(raw_input);
    Transcript history = _load_reflect_history(active_db());  // with what another tab on this graph has said
    history.push_back({Speaker::PERSON, input});

    if (json::truthy(state_, "awaiting_build_test_offer")) {
      state_["awaiting_build_test_offer"] = false;
      std::optional<std::string> answer;
      // A yes tests it and a no declines it; any other line is a turn of the conversation, and the offer lapses.
      if (_is_graph_offer_yes(input)) {
        OfferedTest test = run_offered_test();
        if (!test.ruled) {
          // Nothing was tested, so nothing is kept, and the offer stands for another yes.
          state_["awaiting_build_test_offer"] = true;
          return reply(ThinkPhase::THINK, std::move(test.answer));
        }
        answer = std::move(test.answer);
      }
      if (!answer && _is_graph_offer_no(input)) answer = "Understood — let's keep working it through here.";
      if (answer) {
        keep(input, *answer);
        return reply(ThinkPhase::THINK, *answer);
      }
    }

    const bool help = text::lower(input).starts_with("/help");
    const bool about_the_app = help || (text::contains(input, "?") &&
                                        _detect_system_question(input, Transcript(history.begin(), history.end() - 1)));
    std::optional<std::string> answer;
    if (about_the_app) {
      answer = _answer_system_question_in_think(help ? text::strip(text::skip(input, 5)) : input, history);
    } else if (std::optional<std::string> spoken = philosopher_reply(input, history);
               spoken && !is_inference_refusal(*spoken)) {  // which the tool loop gives in place of a reply
      // A reply that is a record or bare markup is not the model's words to show or keep.
      if (!holds_prose(*spoken)) return unanswered(std::string(TURN_UNREAD), TurnOutcome::UNREAD);
      answer = std::move(spoken);
    }
    // Neither message is kept when nothing answered it.
    if (!answer && about_the_app) return reply(ThinkPhase::THINK, std::string(HELP_FALLBACK));
    if (!answer) return unanswered(turn_unanswered(), unanswered_outcome());
    keep(input, *answer);
    history.push_back({Speaker::PHILOSOPHER, *answer});

    ThinkTurnResponse response = reply(ThinkPhase::THINK, *std::move(answer));
    response.routing_suggestion = route(history, response.response);
    return response;
  }

  ThinkTurnResponse close() {
    const Transcript history = conversation();
    state_["think_history"] = history;
    const auto reviewed =
        static_cast<std::size_t>(std::max<std::int64_t>(0, json::integer(state_, "think_turns_at_resume")));
    const std::shared_ptr<KuzuDriver> driver = driver_of(session_);

    if (reviewed >= history.size()) {
      _clear_reflect_history(active_db(), take_continued_archive(), 0);
      state_["in_think_mode"] = false;
      return reply(ThinkPhase::DONE, "No new conversation to review.");
    }
    const Transcript new_turns(history.begin() + static_cast<std::ptrdiff_t>(reviewed), history.end());
    const GraphReview review = run_graph_augmentation_react(new_turns, *driver, session_.contributor_tag);
    state_["think_proposals"] = review.proposals;
    if (review.proposals.empty() && review.error) {
      // Nothing was reviewed, so the conversation stays live, to be archived by the close that reviews it.
      state_["in_think_mode"] = false;
      return reply(ThinkPhase::DONE,
                   fmt::format("I wasn't able to review this conversation just now ({}). Close it again to try once "
                               "more.",
                               text::strip_right(*review.error, ".")));
    }
    _clear_reflect_history(active_db(), take_continued_archive(), static_cast<int>(review.proposals.size()));
    state_["in_think_mode"] = false;

    if (!review.proposals.empty()) return proposals_to_review(session_, review.proposals, review.error);
    return reply(ThinkPhase::DONE,
                 "The conversation didn't surface anything new relative to your current graph. You can keep exploring "
                 "or visit My Graph to add things directly.");
  }

 private:
  const std::string& active_db() const { return session_.active_db; }
  Transcript transcript() const { return json::list(state_, "think_history").get<Transcript>(); }

  /// The conversation as kept, with what the graph's other tabs said since this one's last turn; this session's own
  /// copy when none is kept, or when the kept one is another conversation.
  Transcript conversation() const {
    const Transcript own = transcript();
    const Transcript kept = _load_reflect_history(active_db());
    const auto continued = [&] {
      return Json(own) == Json(Transcript(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(own.size())));
    };
    return kept.size() > own.size() && continued() ? kept : own;
  }

  ThinkTurnResponse reply(ThinkPhase phase, std::string response) const {
    return {.session_id = session_.session_id, .response = std::move(response), .phase = phase};
  }
  /// A turn that the model left without a reply to keep, which keeps nothing: `outcome` says why.
  ThinkTurnResponse unanswered(std::string response, TurnOutcome outcome) const {
    ThinkTurnResponse told = reply(ThinkPhase::THINK, std::move(response));
    told.outcome = outcome;
    return told;
  }

  void save(const Transcript& history) {
    state_["think_history"] = history;
    _save_reflect_history(active_db(), history);
  }

  /// Adds a turn to the conversation as it is kept, which the graph's other tabs may have added to meanwhile.
  void keep(const std::string& input, const std::string& answer) {
    state_["think_history"] = _record_reflect(active_db(), [&](Transcript& live) {
      live.push_back({Speaker::PERSON, input});
      live.push_back({Speaker::PHILOSOPHER, answer});
    });
  }

  /// The archive that the conversation was reopened from, which is forgotten here; empty for none.
  std::string take_continued_archive() {
    const std::string name = json::text(state_, "think_continued_from_archive");
    state_.erase("think_continued_from_archive");
    return name;
  }

  /// What a yes to the offer gives: the verdict, or why there is none.
  struct OfferedTest {
    std::string answer;
    bool ruled = false;
  };

  /// The virtue test of the offered maxim, as stated, in the philosopher's reply.
  OfferedTest run_offered_test() {
    const std::string maxim = json::text(state_, "build_test_candidate_maxim");
    const auto unrun = [](std::string_view reason) {
      return OfferedTest{
          fmt::format("I wasn't able to run that test just now ({}). We can keep talking it through instead.", reason)};
    };
    try {
      const TurnResponse ruling = _process_command(session_, "/test virtue " + maxim, true);
      if (!ruling.verdict) return unrun("the test came to no verdict");
      return {.answer = text::replace(ruling.response, "%%FOOTNOTE%%", "\n\n"), .ruled = true};
    } catch (const GraphError& error) {
      return unrun(error.what());
    }
  }

  /// Nothing when the model gave no reply.
  std::optional<std::string> philosopher_reply(std::string_view input, const Transcript& history) {
    const std::shared_ptr<KuzuDriver> driver = driver_of(session_);
    return think_reply(
        input, history,
        {.contributor_name = session_.contributor_tag,
         .graph_brief_str = json::text(state_, "think_brief_str"),
         .graph_state = named<GraphState>(json::text(state_, "think_graph_state", "empty")).value_or(GraphState::EMPTY),
         .personal_context = _read_personal_context(active_db()),
         .ledger_context = _read_personal_ledger(active_db()),
         .driver = driver.get()});
  }

  /// Once a conversation, on a graph with enough Leaves, points on to Decide or offers to test a maxim. An offer is
  /// appended to `answer` and to the saved transcript.
  std::optional<Json> route(const Transcript& history, std::string& answer) {
    if (json::truthy(state_, "routing_suggested") || json::integer(state_, "think_bough_count") < ROUTING_BOUGH_FLOOR ||
        history.size() < 6) {
      return std::nullopt;
    }
    const RoutingIntent intent = _detect_routing_intent(history);
    const std::string kind = json::text(intent, "intent");
    if (kind == "decide") {
      state_["routing_suggested"] = true;
      return intent;
    }
    // The one offer of the conversation is used up only by one that is made.
    if (kind == "test" && offer_test(history, answer)) state_["routing_suggested"] = true;
    return std::nullopt;
  }

  /// Appends the offer to test a maxim to `answer` and to the saved transcript, and awaits the answer to it. False,
  /// with `answer` as it was, when the model could not word the offer or it could not be kept with the turn.
  bool offer_test(const Transcript& history, std::string& answer) {
    const std::optional<TestOffer> offer = _formulate_test_offer(history);
    if (!offer) return false;
    const std::string said = std::exchange(answer, answer + "\n\n" + offer->offer_text);
    try {
      state_["think_history"] = _record_reflect(active_db(), [&](Transcript& live) {
        const auto last = std::find_if(live.rbegin(), live.rend(), [&](const TranscriptTurn& turn) {
          return turn.role == Speaker::PHILOSOPHER && turn.content == said;
        });
        if (last != live.rend()) last->content = answer;
      });
    } catch (const std::system_error& error) {
      // The turn itself is kept: it goes out as it was kept, and the offer waits for a turn that can keep it.
      console::line("[BUILD TEST OFFER ERROR]: {}", error.what());
      answer = said;
      return false;
    }
    state_.update({{"awaiting_build_test_offer", true}, {"build_test_candidate_maxim", offer->maxim}});
    return true;
  }

  OrrivaneSession& session_;
  Json& state_;
};

}  // namespace

ThinkTurnResponse think_start(OrrivaneSession& session, bool reset) { return Think(session).start(reset); }
ThinkTurnResponse think_continue(OrrivaneSession& session, std::string_view filename) {
  return Think(session).continue_archived(filename);
}
ThinkTurnResponse think_turn(OrrivaneSession& session, std::string_view input) { return Think(session).turn(input); }
ThinkTurnResponse think_close(OrrivaneSession& session) { return Think(session).close(); }
ThinkTurnResponse think_refine(OrrivaneSession& session, std::string_view request) {
  return refine_proposals(session, THINK_PROPOSALS, request);
}
ThinkTurnResponse think_review(OrrivaneSession& session) { return commit_proposals(session, THINK_PROPOSALS); }

ThinkTurnResponse not_open(ThinkTurnResponse told) {
  told.closed = true;
  told.outcome = TurnOutcome::REFUSED;
  return told;
}

}  // namespace orrivane
