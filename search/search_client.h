#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "search/search_result.h"

namespace orrivane {

struct SearchOptions {
  double ie_score = 0.0;  ///< Above 0.6, the search goes deeper.
  int max_results = 5;
};

/// Web search through Tavily. Safe from many threads.
class OrrivaneSearchClient {
 public:
  /// Says whether it is ready.
  explicit OrrivaneSearchClient(std::string api_key);

  bool is_available() const { return !url_.empty(); }

  /// One request, of at most 20 seconds. Never throws: a failure is printed and comes back as the result's `error`.
  SearchResult search(std::string_view query, const SearchOptions& options = {}) const;

 private:
  std::string api_key_;
  std::string url_;
};

/// The process's one client, made at the first call that has a key: the given one, else the setting `TAVILY_API_KEY`.
/// Null until then, which is printed when the setting is missing and not when it is empty.
const OrrivaneSearchClient* get_search_client(std::optional<std::string> api_key = std::nullopt);

}  // namespace orrivane
