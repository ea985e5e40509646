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
/// accept it, and nothing runs until her next line accepts it. A failure never ends the turn: it is told in the reply,
/// and the action does not count as taken.
namespace orrivane {

/// Where the session's chat state keeps the action that the guide's last reply offered, until the person's next line
/// in the guide chat: in memory only, as the rest of that state.
inline constexpr auto OFFERED_ACTION = "chat_offered_action";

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
  Json offered;               ///< The action that the reply only offered, to run on the person's yes; else null.
};

/// `session` is the one that the request holds, and `driver` its graph.
ChatActionOutcome run_chat_action(std::string_view reply, OrrivaneSession& session, KuzuDriver& driver);

/// Runs the action that a reply offered, as it was offered, once the person has accepted it: the reply is what the
/// action tells, its success or its failure.
ChatActionOutcome run_accepted_action(const Json& action, OrrivaneSession& session, KuzuDriver& driver);

/// The action in a few words, as the person is asked to accept it: "add the Branch "Dog walks"".
std::string action_in_words(const Json& action);

}  // namespace orrivane
