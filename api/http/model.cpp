/*
 * Gathers a request's problems so that one 422 reply can list several.
 */
#include "api/http/model.h"

#include "api/http/message.h"
#include "support/text.h"

namespace orrivane::http {

void Problems::add(const std::string& place, std::string_view message) {
  constexpr std::size_t MOST_LISTED = 20;
  // Later problems are dropped. "body.session_id" is stored as ["body", "session_id"].
  if (list_.size() < MOST_LISTED) list_.push_back({{"loc", text::split(place, ".")}, {"msg", message}});
}

void Problems::throw_if_any() const {
  if (!list_.empty()) throw Error(422, list_);
}

}  // namespace orrivane::http
