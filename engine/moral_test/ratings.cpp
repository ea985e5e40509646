#include "engine/moral_test/ratings.h"

#include <set>
#include <stdexcept>

#include "engine/core/ends.h"
#include "graph_store/manifold.h"
#include "support/lists.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

std::string text_member(const Json& entry, std::string_view key) {
  if (json::has(entry, key) && !json::at(entry, key).is_string()) {
    throw std::invalid_argument(fmt::format("an impact's {} is not text", key));
  }
  return json::text(entry, key);
}

/// The end that a name gives by itself: its id ("ROOT_CONNECTION") or the end's own name ("Connection", "Root
/// Connection"), in any case. None for anything else.
std::optional<std::string_view> end_of(std::string_view name) {
  const std::string said = text::upper(text::strip(name));
  for (const std::string_view id : MANIFOLD_ORDER) {
    if (said == id || said == text::upper(pillar_name(id)) || said == text::upper(display_label(id))) return id;
  }
  return std::nullopt;
}

/// An id and the end's name beside it: "ROOT_JUSTICE (Justice)", "ROOT_JUSTICE — Justice".
const Regex ID_WITH_NAME(R"(^(.+?)\s*(?:\((.+)\)|[—–:]\s*(.+)|\s-\s+(.+))$)");

/// The end that an entry's id names, as the prompt lists the ends: by its id, by its own name, or by both, which must
/// name one end. Otherwise the text as it stands, in upper case, which names no end.
std::string end_named(std::string_view id) {
  if (const std::optional<std::string_view> end = end_of(id)) return std::string(*end);
  if (const std::optional<Match> both = ID_WITH_NAME.search(text::strip(id))) {
    const std::string name = text::or_else((*both)[2], text::or_else((*both)[3], (*both)[4]));
    const std::optional<std::string_view> end = end_of((*both)[1]);
    if (end && end_of(name) == end) return std::string(*end);
  }
  return text::upper(text::strip(id));
}

RawRating read_raw_rating(const Json& entry) {
  if (!entry.is_object()) throw std::invalid_argument("an impact is not a record");
  return {end_named(text_member(entry, "id")), parse_severity(text_member(entry, "severity")), entry};
}

}  // namespace

std::vector<RawRating> read_raw_ratings(const Json& reply) {
  if (json::has(reply, "impacts") && !json::at(reply, "impacts").is_array()) {
    throw std::invalid_argument("the impacts are not a list");
  }
  return lists::map(json::list(reply, "impacts"), read_raw_rating);
}

bool strikes_an_unnamed_end(const std::vector<RawRating>& ratings, Track track) {
  return std::ranges::any_of(ratings, [&](const RawRating& rating) {
    return rating.severity != Severity::NEUTRAL && !lists::contains(rated_ends(track), rating.id);
  });
}

std::vector<RawRating> of_track(const std::vector<RawRating>& ratings, Track track) {
  std::vector<RawRating> rated =
      lists::filter(ratings, [&](const RawRating& rating) { return lists::contains(rated_ends(track), rating.id); });
  std::set<std::string> contested;
  for (const RawRating& rating : rated) {
    if (std::ranges::any_of(rated, [&](const RawRating& other) {
          return other.id == rating.id && other.severity != rating.severity;
        })) {
      contested.insert(rating.id);
    }
  }
  for (RawRating& rating : rated) {
    if (contested.contains(rating.id)) rating.severity = std::nullopt;
  }
  return rated;
}

}  // namespace orrivane
