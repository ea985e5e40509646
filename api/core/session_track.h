#pragma once

#include "engine/core/track.h"
#include "session/session.h"

namespace orrivane {

/// A mode that the engine doesn't know behaves as TEST does: like the individual track, except where a step asks for
/// that track by name.
inline Track track_of(const OrrivaneSession& session) {
  return named<Track>(session.orrivane_mode).value_or(Track::TEST);
}

inline bool is_organisation(const OrrivaneSession& session) { return track_of(session) == Track::ORGANIZATION; }

/// The member of an organisation for whom the session acts; empty on any other track.
inline std::string acting_member(const OrrivaneSession& session) {
  return is_organisation(session) ? session.contributor_tag : "";
}

}  // namespace orrivane
