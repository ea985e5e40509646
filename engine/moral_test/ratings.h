#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/track.h"
#include "physics/impact.h"

/// What the steps that ask a model about ratings have in common.
namespace orrivane {

/// Of a rating for which the model gave none.
inline constexpr std::string_view DEFAULT_REASON = "Systemic adjustment";

/// One entry of a reply's "impacts".
struct RawRating {
  std::string id;                    ///< The end's id where the entry names one by its id or name, else its text in
                                     ///< upper case.
  std::optional<Severity> severity;  ///< Nothing when it is missing or outside the scale.
  Json entry;                        ///< As the model wrote it.
};

/// Empty for a reply without "impacts", as a failed call is. Throws std::invalid_argument when they are not a list of
/// records, or an id or a severity is not text.
std::vector<RawRating> read_raw_ratings(const Json& reply);

/// Whether an entry that names no end of the track rates anything but NEUTRAL ("Connection" on the organisation
/// track, an id under another key): the end that it strikes is unknown, so the rating could not be read, and skipping
/// the entry could leave an approval standing over a DESTROY.
bool strikes_an_unnamed_end(const std::vector<RawRating>& ratings, Track track);

/// Those that name an end which the track rates. An end that they give two different severities keeps its ratings
/// without a severity: which one the model meant can't be told, and taking either could wipe out a DESTROY.
std::vector<RawRating> of_track(const std::vector<RawRating>& ratings, Track track);

}  // namespace orrivane
