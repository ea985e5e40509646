#include "engine/moral_test/ratings.h"

#include <set>
#include <stdexcept>

#include "engine/core/ends.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

std::string text_member(const Json& entry, std::string_view key) {
  if (json::has(entry, key) && !json::at(entry, key).is_string()) {
    throw std::invalid_argument(fmt::format("an impact's {} is not text", key));
  }
  return json::text(entry, key);
}

RawRating read_raw_rating(const Json& entry) {
  if (!entry.is_object()) throw std::invalid_argument("an impact is not a record");
  return {text::upper(text::strip(text_member(entry, "id"))), parse_severity(text_member(entry, "severity")), entry};
}

}  // namespace

std::vector<RawRating> read_raw_ratings(const Json& reply) {
  if (json::has(reply, "impacts") && !json::at(reply, "impacts").is_array()) {
    throw std::invalid_argument("the impacts are not a list");
  }
  return lists::map(json::list(reply, "impacts"), read_raw_rating);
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
