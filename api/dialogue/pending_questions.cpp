#include "api/dialogue/commands.h"
#include "api/dialogue/gates.h"
#include "api/editor/offer_commit.h"
#include "engine/core/ends.h"
#include "engine/counsel/graph_offer.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {

namespace {

std::string add_offered_maxim(const WebTurn& turn) {
  const Verdict verdict = named<Verdict>(json::text(turn.state, "graph_offer_verdict")).value_or(Verdict::APPROVED);
  const std::optional<GraphOfferNode> node =
      extract_node_from_maxim(json::text(turn.state, "graph_offer_maxim"), verdict);
  if (!node)
    return "I wasn’t able to extract a clean node from this maxim. You can add it manually through the Explorer.";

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
  if (!json::truthy(turn.state, "awaiting_lsd_confirm")) return std::nullopt;
  const Json offer = std::exchange(turn.state["awaiting_lsd_confirm"], nullptr);
  const std::string answer = text::lower(turn.input);
  std::string maxim = turn.input;
  if (text::is_one_of(answer, {"y", "yes", "accept", "ok", "okay", ""})) maxim = json::text(offer, "restated");
  if (text::is_one_of(answer, {"n", "no"})) maxim = json::text(offer, "original");
  return _process_command(turn.session, "/test virtue " + maxim, /*skip_lsd_confirm=*/true);
}

GateReply answer_search_consent(WebTurn& turn) {
  OrrivaneSession& session = turn.session;
  const std::optional<std::string> query = std::exchange(session.pending_search_query, std::nullopt);
  if (!query) return std::nullopt;

  const std::string answer = text::lower(turn.input);
  if (text::is_one_of(answer, {"yes", "y", "sure", "ok", "okay", "go ahead", "proceed"})) {
    session.graph_search_consent = true;
    return _process_command(session, "/search " + *query);
  }
  if (text::is_one_of(answer, {"no", "n", "nope"})) return search_without_graph(session, *query);
  if (answer != "never") return std::nullopt;
  session.graph_search_consent = false;
  return _make_turn_response(session,
                             "Understood — graph context will not be used for searches. You can change this at any "
                             "time with **/graph-context on**.");
}

GateReply answer_graph_offer(WebTurn& turn) {
  if (!json::truthy(turn.state, "awaiting_graph_offer")) return std::nullopt;
  const bool accepted = _is_graph_offer_yes(turn.input);
  std::string text = "Just to confirm — would you like to add this to your graph? (yes / no)";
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
