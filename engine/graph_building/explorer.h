#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/graph_building/existing_nodes.h"
#include "engine/graph_building/transcript.h"

/// The explorer, who draws out a narrative one question at a time. A turn keeps no state and makes one model call. Its
/// reply is never blank, is not trimmed, and holds NARRATIVE_COMPLETE when the model has heard enough.
namespace orrivane {

enum class DepthMode { QUICK, STANDARD, DEEP };
constexpr auto names_of(DepthMode) { return std::array{"quick", "standard", "deep"}; }

struct ExplorerOptions {
  std::string name;                                           ///< Of the person or participant; may be empty.
  std::vector<ExistingNode> existing_nodes;                   ///< Shown on the opening turn only.
  std::optional<DepthMode> depth_mode = DepthMode::STANDARD;  ///< Without one, the model is given no mode.
  int e1_limit = 0;                                           ///< The caller's most exchanges; 0 for no limit.
};

/// What a participant is asked when the model gives nothing.
inline constexpr std::string_view ORG_FALLBACK_QUESTION =
    "Tell me more about the organization and what it needs to be able to do.";

/// `seeding_depth` counts the replies given so far. The opening turn has no input and an empty history. When the model
/// gives no question, a fixed one is said as one.
std::string run_explorer_turn(std::string_view user_input, const Transcript& narrative_history, int seeding_depth,
                              const ExplorerOptions& options = {});

/// The same with one participant of an organisation: first about the organisation, then about their role in it.
std::string run_org_explorer_turn(std::string_view user_input, const Transcript& narrative_history, int seeding_depth,
                                  const ExplorerOptions& options = {});

/// The explorer's question as the model gives it, for a caller that would rather say that none came than ask the fixed
/// one; nothing when the model gave none.
std::optional<std::string> explorer_reply(std::string_view user_input, const Transcript& narrative_history,
                                          int seeding_depth, const ExplorerOptions& options = {});
std::optional<std::string> org_explorer_reply(std::string_view user_input, const Transcript& narrative_history,
                                              int seeding_depth, const ExplorerOptions& options = {});

}  // namespace orrivane
