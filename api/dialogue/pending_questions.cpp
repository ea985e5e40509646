/*
 * Each answer function here hears a line typed while its question waits: a restated maxim, a
 * search that needs consent, or an offer to add a tested maxim to the graph. It returns nothing
 * when its question is not waiting, and otherwise the whole reply to the turn. The pending search
 * sits on the session, the other two questions in the dialogue state. A line that settles nothing
 * keeps a question open, while an accepted or refused one is cleared before the next command runs.
 */
#include "api/dialogue/commands.h"
#include "api/dialogue/gates.h"
#include "api/dialogue/prompts.h"
#include "api/editor/offer_commit.h"
#include "engine/core/ends.h"
#include "engine/counsel/graph_offer.h"
#include "engine/dialogue/waiting.h"
#include "engine/socratic/answer.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {

namespace {

// Works on the maxim and verdict that offer_for_graph left in the dialogue state, so it has to run
// before that state is reset. A verdict that is missing or has no known name counts as APPROVED.
// Both failures come back as a sentence for the reply.
std::string add_offered_maxim(const WebTurn& turn) {
  const Verdict verdict = named<Verdict>(json::text(turn.state, "graph_offer_verdict")).value_or(Verdict::APPROVED);
  const std::optional<GraphOfferNode> node =
      extract_node_from_maxim(json::text(turn.state, "graph_offer_maxim"), verdict);
  if (!node)
    return "I wasn’t able to extract a clean node from this maxim. You can add it manually through the Explorer.";

  // An organisation's node belongs to the contributor, a person's to the name of the graph file:
  // "graphs/demo.db" gives "demo".
  const std::string person_id = is_organisation(turn.session)
                                    ? turn.session.contributor_tag
                                    : text::replace(Path(turn.session.active_db).filename().native(), ".db", "");
  const GraphOfferResult result = _commit_ci_graph_offer(*turn.driver, *node, person_id);
  if (!result.node_id)
    return "The commitment could not be written to the graph. You can add it manually through the Explorer.";

  const std::string wiring = text::join(lists::map(result.boughs_linked, bough_label), ", ");
  return fmt::format(
      "“{}” has been added to your graph{}. It will appear in future sessions and factor into subsequent verdicts.",
      node->name, wiring.empty() ? "" : ", wired to " + wiring);
}

}  // namespace

GateReply answer_reconstruction(WebTurn& turn) {
  // Only a blank line, a consent or a refusal gets past the switch to the test. The others return
  // from inside it.
  const std::optional<std::string> restated = candidate_at(turn.state, Awaiting::RECONSTRUCTION);
  if (!restated) return std::nullopt;
  const std::string original = reconstructed_original(turn.state);
  std::string maxim = *restated;  // An empty answer accepts it.
  if (!text::is_blank(turn.input)) {
    switch (hear(turn.input, AnswerGate::RECONSTRUCTION).is) {
      case Said::CONSENT:
        break;
      case Said::REFUSAL:
        maxim = original;
        break;
      case Said::CANCEL: {
        const std::string still = let_go_reconstruction(turn.state);
        return _make_turn_response(
            turn.session, still.empty() ? "Cancelled: nothing was tested." : "Cancelled: nothing was tested. " + still);
      }
      case Said::SHOWN_BACK:
        // Nothing is tested. A revision of the person's own is shown back in the reconstruction's place, to be
        // accepted in turn; any other line hears the offer again.
        put_reconstruction(turn.state, original, text::strip(turn.input));
        // The person's original wording is kept beside the revision, so a "no" on the next line
        // still falls back to it.
        return _make_turn_response(
            turn.session, fmt::format("Your revision: “{}”\n\nReply “yes” to test it, “no” to test your original "
                                      "wording instead, or type another revision.",
                                      text::strip(turn.input)));
      case Said::OWN_WORD:
      case Said::MODELS_TURN:
      case Said::CONTENT:
      case Said::ASKED_AGAIN:
        return _make_turn_response(
            turn.session, fmt::format("“{}” is neither an answer here nor a revision, so nothing was tested.\n\n{}",
                                      text::shorten(text::strip(turn.input), 80, "…"),
                                      text::strip(prompts::web_reconstruction_offer.fill({
                                          {"original", original},
                                          {"restated", *restated},
                                      }))));
    }
  }
  // The question is settled by now. It is cleared before the command runs, so that it does not
  // hear the next line as well.
  clear_waiting(turn.state);
  return _process_command(turn.session, "/test virtue " + maxim, /*skip_lsd_confirm=*/true);
}

GateReply answer_search_consent(WebTurn& turn) {
  OrrivaneSession& session = turn.session;
  if (!session.pending_search_query) return std::nullopt;
  // "never" is this question's own answer. A cancel lets the search go; any line that is neither a yes nor a no asks
  // it again and keeps the search.
  const Said heard = hear(turn.input, AnswerGate::SEARCH_CONSENT).is;
  const bool never = heard == Said::OWN_WORD;
  if (heard != Said::CONSENT && heard != Said::REFUSAL && heard != Said::CANCEL && !never) {
    // The line is named, so that nothing typed goes unseen: it is let go, and the search waits.
    return _make_turn_response(session, fmt::format("“{}” is no answer here, so nothing was searched yet.\n\n{}",
                                                    text::shorten(text::strip(turn.input), 80, "…"),
                                                    text::strip(prompts::web_search_consent.fill())));
  }
  // Takes the query and empties the field in one step, so the search no longer waits, whatever
  // happens below. The value is there because the function returned at the top without one.
  const std::string query = *std::exchange(session.pending_search_query, std::nullopt);
  if (heard == Said::CANCEL) return _make_turn_response(session, "Cancelled: nothing was searched.");
  if (heard == Said::CONSENT) {
    // Stored before the command runs, because /search works on this same session.
    session.graph_search_consent = true;
    return _process_command(session, "/search " + query);
  }
  // A plain no still searches and leaves the stored consent alone here. "never" stores a refusal
  // and ends the turn with the query dropped.
  if (!never) return search_without_graph(session, query);
  session.graph_search_consent = false;
  return _make_turn_response(session,
                             "Understood — graph context will not be used for searches. You can change this at any "
                             "time with **/graph-context on**.");
}

GateReply answer_graph_offer(WebTurn& turn) {
  if (!json::truthy(turn.state, "awaiting_graph_offer")) return std::nullopt;
  const bool accepted = _is_graph_offer_yes(turn.input);
  std::string text = "Just to confirm — would you like to add this to your graph? (yes / no)";
  // A line that is neither yes nor no leaves the offer in place and gets the question again. After
  // an answer the reset comes last, since add_offered_maxim reads the offer from the state. It
  // also comes when the node could not be written, so the offer is not repeated.
  if (accepted || _is_graph_offer_no(turn.input)) {
    text = accepted ? add_offered_maxim(turn) : "Understood. The verdict stands as recorded.";
    turn.session.reset_after_verdict();
  }
  record_exchange(turn.session, turn.input, text);
  TurnResponse reply = plain_response(turn.session, text);
  reply.affirmed = false;
  return reply;
}

}  // namespace orrivane
