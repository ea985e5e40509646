#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/graph_building/existing_nodes.h"
#include "engine/graph_building/transcript.h"
#include "graph_store/driver.h"

/// Open conversations with the philosopher. A turn writes nothing and keeps no state. An empty history makes it the
/// opening. Its reply is never blank and is not trimmed.
namespace orrivane {

enum class GraphState { EMPTY, SPARSE, POPULATED };
constexpr auto names_of(GraphState) { return std::array{"empty", "sparse", "populated"}; }

/// What the philosopher knows of the person. Anything may be left out.
struct ThinkContext {
  std::string contributor_name;
  std::string graph_brief_str;
  GraphState graph_state = GraphState::EMPTY;  ///< On an empty graph the opening is fixed and costs no call.
  std::string personal_context;
  std::string ledger_context;
  KuzuDriver* driver = nullptr;  ///< With it, the model may search the graph.

  // These steer the opening only.
  std::vector<std::string> previous_openings;
  std::string pattern_digest;
  std::string gap_context;
  std::vector<std::string> vacuum_boughs;
};

/// The opening on an empty graph, and the question that stands in for a reply that never came.
inline constexpr std::string_view OPEN_QUESTION = "What has been on your mind lately?";

std::string run_think_turn(std::string_view user_input, const Transcript& history, const ThinkContext& context = {});

/// The philosopher's reply as the model gives it, opening included; nothing when the model gave none. For a caller
/// that would rather say so than put a fixed question in the philosopher's mouth.
std::optional<std::string> think_reply(std::string_view user_input, const Transcript& history,
                                       const ThinkContext& context = {});

/// The items of the brief that the message bears on, as the model names them; empty for none, or on any failure.
std::string _check_graph_relevance(std::string_view user_input, std::string_view graph_brief_str);

/// Org Reflect: the conversation with one participant of an organisation. It reads no graph. The reply holds
/// NARRATIVE_COMPLETE when the model has heard enough. When the model gives none, a fixed question is said as one.
std::string run_org_think_turn(std::string_view user_input, const Transcript& history,
                               std::string_view participant_name = "",
                               const std::vector<ExistingNode>& existing_nodes = {});

/// The interlocutor's reply as the model gives it; nothing when the model gave none.
std::optional<std::string> org_think_reply(std::string_view user_input, const Transcript& history,
                                           std::string_view participant_name = "",
                                           const std::vector<ExistingNode>& existing_nodes = {});

}  // namespace orrivane
