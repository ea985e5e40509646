#pragma once

#include <string>
#include <string_view>

#include "support/text.h"

/// What the pieces of counsel share.
namespace orrivane {

/// A contributor's tag as a reader sees it: "Ann_Lee" becomes "Ann Lee".
inline std::string spoken_name(std::string_view tag) { return text::replace(tag, "_", " "); }

inline std::string curl_apostrophes(std::string_view words) { return text::replace(words, "'", "’"); }

/// The model's answer, stripped; the fixed `fallback`, said as one, when the call fails or the answer is too short to
/// be counsel.
std::string ask_for_counsel(std::string_view prompt, int max_tokens, std::string_view fallback);

}  // namespace orrivane
