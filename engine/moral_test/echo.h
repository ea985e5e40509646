#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/track.h"
#include "physics/incoherence.h"

namespace orrivane {

struct RevisionNote {
  std::string id;
  std::string note;  ///< Why the rating changed, or "unchanged".
};

struct EchoRevision {
  /// NEUTRAL entries included, and what the model left unsaid as the initial list had it. Revised ratings have no
  /// reasons.
  ImpactList impact_list;
  std::vector<RevisionNote> notes;  ///< One for each rating.
};

/// Shows the model how its ratings spread through the manifold, never the score, and lets it revise them once. Never
/// fails: a reply that can't be used is reported, and gives the initial list without notes.
EchoRevision run_echo_revision(std::string_view maxim, Track track, const ImpactList& initial_list,
                               const std::vector<Distress>& distress_nodes);

}  // namespace orrivane
