#pragma once

#include <optional>
#include <string>

#include "engine/core/track.h"
#include "graph_store/driver.h"

namespace orrivane {

/// The mood of a graph, as background for a prompt: how strained it is, whether the last tested principles held, and
/// how the person's domains divide. Words and counts only. Nothing without a graph, or with nothing to say. A division
/// that can't be worked out is left out with a printed line; a strain or verdicts that can't be read throw the store's
/// GraphError, since a graph that could not be read is no graph with nothing to tell.
std::optional<std::string> generate_graph_situation_brief(KuzuDriver* driver, Track track = Track::INDIVIDUAL);

/// The same findings worded twice: for the model, exactly as above, and for the person whose graph it is, in their own
/// terms and with nothing that is written to steer the model.
struct SituationBrief {
  std::string for_model;
  std::string for_person;
};
std::optional<SituationBrief> draw_graph_situation(KuzuDriver* driver, Track track = Track::INDIVIDUAL);

/// The personal brief and the situation brief, with a blank line between. A session builds it once and keeps it.
std::optional<std::string> generate_unified_context_block(KuzuDriver* driver, Track track = Track::INDIVIDUAL);
/// The same from the two briefs already drawn.
std::optional<std::string> unified_context_block(const std::optional<std::string>& personal,
                                                 const std::optional<std::string>& situation);

}  // namespace orrivane
