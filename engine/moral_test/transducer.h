#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/core/track.h"
#include "physics/impact.h"

/// Where words become ratings: the model says what a maxim does to each Root, or a rule to each Bough. Everything
/// after it is computed. Safe from many threads.
namespace orrivane {

struct TransducerOptions {
  std::string burden_report = "STABLE";  ///< One that holds "CRITICAL" makes every harm count 1.3 times.
  Track track = Track::INDIVIDUAL;
  std::string user_correction;  ///< What an earlier rating missed. Ignored for an organisation's rule.
};

/// Whether the text was a maxim at all. It is rated either way. Only Track::INDIVIDUAL checks.
struct FormCheck {
  bool malformed = false;
  std::string reason;
};

struct Transduction {
  /// Ends of the track, in the model's order, never NEUTRAL. Empty only when the model rated them all neutral.
  ImpactList impact_list;
  FormCheck form_check;
};

/// Why a text was not rated.
enum class Unrated {
  UNANSWERED,      ///< The rating call failed or was refused: no reply came.
  UNREADABLE,      ///< A reply came, but no list of ratings could be read from it.
  NOTHING_MAPPED,  ///< The reply's list rates none of the track's ends.
};
constexpr auto names_of(Unrated) { return std::array{"UNANSWERED", "UNREADABLE", "NOTHING_MAPPED"}; }

/// The text was not rated. The message is fit to show.
struct TransducerError : std::runtime_error {
  explicit TransducerError(Unrated why);
  Unrated why;
};

/// Rates the first 1,000 characters, with two model calls for a maxim and one for a rule. Throws TransducerError when
/// the call fails or its reply holds no usable rating: a failure never looks like a neutral result.
Transduction extract_impacted_ends(std::string_view maxim_text, const TransducerOptions& options = {});

}  // namespace orrivane
