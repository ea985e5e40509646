#include "api/dialogue/turn.h"

#include <utility>

#include "api/core/graphs.h"
#include "api/core/unanswered.h"
#include "api/dialogue/commands.h"
#include "api/dialogue/gates.h"
#include "engine/briefs/personal_brief.h"
#include "engine/briefs/situation_brief.h"
#include "engine/dialogue/progress.h"
#include "engine/dialogue/untested.h"
#include "engine/dialogue/waiting.h"
#include "engine/moral_test/triage.h"
#include "engine/socratic/casual.h"
#include "inference/authorization.h"
#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {

namespace {

constexpr std::string_view SEARCH_SHORTCUT = "search:";
constexpr std::size_t INDIVIDUAL_WINDOW = 10;

GateReply run_command(WebTurn& turn) {
  if (turn.input.starts_with('/')) return _process_command(turn.session, turn.input);
  const std::string said = text::lower(turn.input);
  if (said.starts_with(SEARCH_SHORTCUT)) {
    return _process_command(turn.session, "/search " + text::skip(turn.input, SEARCH_SHORTCUT.size()));
  }
  if (json::truthy(turn.state, "pending_review_ends") && text::is_one_of(said, {"accept all", "contest all"})) {
    return _process_command(turn.session, '/' + said);
  }
  return std::nullopt;
}

GateReply switch_track(WebTurn& turn) {
  const std::optional<Track> track = requested_track(turn.input, turn.track());
  if (!track) return std::nullopt;
  turn.session.orrivane_mode = name_of(*track);
  turn.session.personal_brief.reset();
  restart_for_track_switch(turn.state);
  // The situation is to be stated anew: nothing said of the one before stays for the model to read.
  turn.session.context_buffer.clear();
  turn.session.search_context.clear();
  const auto label = track == Track::INDIVIDUAL ? "Individual (Doctrine of Virtue)" : "Org (Rights)";
  return _make_turn_response(turn.session,
                             fmt::format("Switched to the {} track. Please restate your situation.", label));
}

GateReply open_graph(WebTurn& turn) {
  turn.session.touch();
  turn.driver = driver_of(turn.session);
  return std::nullopt;
}

/// The brief of the session's person, or of its contributor, as the graph reads now. One drawn before, at the opening
/// or empty, is taken while the graph's count of changes stands; an empty one is kept for the next turn to check.
std::optional<std::string> draw_personal_brief(OrrivaneSession& session, KuzuDriver& driver) {
  const std::uint64_t graph_changes = driver.conn().changes();
  const std::optional<OrrivaneSession::DrawnBrief> drawn = std::exchange(session.drawn_brief, std::nullopt);
  std::optional<std::string> brief;
  if (drawn && drawn->graph_changes == graph_changes) {
    brief = drawn->text;
  } else {
    brief = session.contributor_tag.empty() ? generate_personal_brief(&driver)
                                            : generate_persona_brief(&driver, session.contributor_tag);
  }
  if (!brief) session.drawn_brief = OrrivaneSession::DrawnBrief{std::nullopt, graph_changes};
  return brief;
}

GateReply gather_context(WebTurn& turn) {
  OrrivaneSession& session = turn.session;
  const Connection::KeptOpen kept(turn.driver->conn());  // Read in one run: its file is not closed halfway for another.
  turn.full_context = is_organisation(session) ? session.build_full_context(std::nullopt)
                                               : session.build_full_context(INDIVIDUAL_WINDOW);
  if (!json::has(turn.state, "_context_block")) {
    turn.state["_context_block"] = generate_unified_context_block(turn.driver.get(), turn.track());
  }
  turn.context_block = json::text(turn.state, "_context_block");
  if (!session.personal_brief) session.personal_brief = draw_personal_brief(session, *turn.driver);
  return std::nullopt;
}

/// While an answer is awaited, a plain fact is no small talk.
bool is_under_way(const WebTurn& turn) {
  if (json::truthy(turn.state, "in_maxim_discovery")) return true;
  return is_organisation(turn.session) &&
         (json::truthy(turn.state, "in_briefing_elicitation") || json::truthy(turn.state, "pending_attributed_ends"));
}

GateReply make_small_talk(WebTurn& turn) {
  if (triage_user_input(turn.input) == Triage::CONTEXT && !is_under_way(turn)) {
    std::optional<std::string> reply;
    guarded("[CASUAL RESPONSE ERROR]: ",
            [&] { reply = casual_reply(turn.input, turn.session.personal_brief.value_or("")); });
    // A reply that never came, or a refusal, is shown but is no line of the conversation.
    if (!reply) return unanswered_turn(turn.session, turn_unanswered(), unanswered_outcome());
    if (is_inference_refusal(*reply)) return unanswered_turn(turn.session, *reply, TurnOutcome::REFUSED);
    return turn.close(*reply);
  }
  turn.state["in_maxim_discovery"] = true;
  return std::nullopt;
}

/// The maxim or rule that waits after a test that came to no verdict hears the line through its row, as the
/// terminal's does: a consent runs the test again, a cancel lets it go, a wording of the person's own is shown back to
/// be confirmed in its place, and any other line (a no, a hedge, a request or question about the dialogue) hears the
/// question again. No model reads the line here.
GateReply answer_untested(WebTurn& turn) {
  const std::optional<std::string> kept = candidate_at(turn.state, Awaiting::RATING_AGAIN);
  if (!kept) return std::nullopt;
  switch (hear(turn.input, AnswerGate::TEST_AGAIN).is) {
    case Said::CONSENT:
      return std::nullopt;  // `phase_for_line` runs the test again on what waits.
    case Said::CANCEL:
      return turn.close(let_go_untested(turn.state, *kept, turn.track()));
    case Said::SHOWN_BACK:
      return turn.close(restate_untested(turn.state, text::strip(turn.input), *kept, turn.track()));
    default:
      return _make_turn_response(turn.session, ask_test_again(*kept, turn.track()));
  }
}

TurnResponse run_phase(WebTurn& turn) {
  switch (phase_for_line(turn.state, turn.input)) {
    case 1:
      return run_phase_1(turn);
    case 2:
      return run_phase_2(turn);
    case 3:
      return run_phase_3(turn);
    default:
      turn.session.reset_after_verdict();
      return turn.close("The dialogue has completed. Would you like to examine a new maxim?");
  }
}

/// The first to answer ends the turn.
constexpr std::array GATES{
    run_command,        answer_reconstruction,   answer_search_consent, switch_track,
    open_graph,  // The gates above don't count as activity.
    answer_graph_offer, answer_with_alternative, answer_untested,       gather_context,
    make_small_talk,    answer_suggested_ends,   brief_the_case,
};

}  // namespace

TurnResponse _process_turn(OrrivaneSession& session, std::string_view user_input) {
  const auto turned = [&] {
    WebTurn turn{.session = session, .state = session.dialogue_state, .input = std::string(user_input)};
    read_older_waiting(turn.state, turn.track());
    for (const auto gate : GATES) {
      if (GateReply reply = gate(turn)) return *std::move(reply);
    }
    return run_phase(turn);
  };
  return turn_or_refusal(session, turned, [&](const std::string& reason) {
    return unanswered_turn(session, reason, TurnOutcome::REFUSED);
  });
}

}  // namespace orrivane
