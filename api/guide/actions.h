#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "graph_store/driver.h"
#include "physics/impact.h"
#include "session/session.h"
#include "support/json.h"

/// What the guide chat does for the person when its model ends a reply with "[ACTION]" + a JSON object +
/// "[/ACTION]": a moral test, a new Leaf or Branch, a comparison of options, or a Leaf completed, released or deleted.
/// At most one action runs a reply, and only where the reply commits to it: a block in or after a question, an offer
/// or a condition ("Shall I go ahead?", "once you say yes") is a proposal, shown to the person with the one way to
/// accept it, and nothing runs. A failure never ends the turn: it is told in the reply, and the action does not count
/// as taken.
namespace orrivane {

struct ChatActionOutcome {
  std::string reply;  ///< What the person sees: the text before the block, with what the action added.
  std::optional<std::string> action_taken;  ///< The type of an action that ran to success.
  std::optional<std::string> verdict;
  std::optional<std::string> verdict_label;
  std::optional<double> ie_score;
  std::optional<ImpactList> impact_list;
  std::optional<std::string> reconciliation_note;
  /// What the action wrote to the person's graph, in a sentence; none when it wrote nothing.
  std::optional<std::string> written;
  Json action;                ///< The block's value; null without a block or when it isn't JSON.
  std::string before_action;  ///< The reply as it stood before the action ran.
};

/// `session` is the one that the request holds, and `driver` its graph.
ChatActionOutcome run_chat_action(std::string_view reply, OrrivaneSession& session, KuzuDriver& driver);

}  // namespace orrivane
