#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "graph_store/driver.h"

/// A few sentences on how a person tends to decide, kept in their graph so that later sessions need no model call.
namespace orrivane {

inline constexpr std::int64_t DIGEST_LIFETIME_MS = 86'400'000;

/// Keeps a text under this id, in place of the one before. Throws GraphError.
void store_digest(KuzuDriver& driver, std::string_view id, std::string_view content);
/// Nothing when there is none, it is blank or older than `max_age_ms`. Throws GraphError when it can't be read.
std::optional<std::string> read_digest(KuzuDriver& driver, std::string_view id, std::int64_t max_age_ms);

/// Has the model weave the material into a new digest, which replaces the old. A failure to store it is printed, and
/// the text is still returned. Nothing, with the old digest left in place, without a graph, material or an answer.
std::optional<std::string> generate_graph_pattern_synthesis(KuzuDriver* driver, std::string_view extra_context);

/// Nothing without a graph, or when there is none or it is older than `max_age_ms`. Throws GraphError when it can't be
/// read.
std::optional<std::string> read_pattern_digest(KuzuDriver* driver, std::int64_t max_age_ms = DIGEST_LIFETIME_MS);

}  // namespace orrivane
