/*
 * Queries Tavily over HTTP and turns the reply into a `SearchResult`. The constructor works out
 * the address, and its presence is what `is_available` reports. `search` posts the request,
 * `parse_response` reads the body, and `anchor_of` reads each of the first five results. Trouble
 * on the way is thrown and meets in the one handler of `search`, which answers through
 * `fallback_response`. `get_search_client` keeps a single client for the process behind a mutex.
 */
#include "search/search_client.h"

#include <mutex>

#include "support/config.h"
#include "support/guarded.h"
#include "support/http_client.h"
#include "support/lists.h"
#include "support/number.h"
#include "support/process_wide.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::chrono::seconds TIMEOUT{20};
constexpr double DEEP_SEARCH_ABOVE = 0.6;

struct SharedClient {
  std::mutex mutex;
  std::optional<OrrivaneSearchClient> instance;
};
ProcessWide<SharedClient> shared_client;

TruthAnchor anchor_of(const Json& found) {
  // A missing score is accepted and becomes 0.5 below. One that is present but not a number fails
  // the whole search, as the exception passes through `parse_response`.
  if (!found.is_object() || (json::has(found, "score") && !json::at(found, "score").is_number())) {
    throw std::runtime_error("The search service sent a result that can't be read");
  }
  return {.fact = text::first(json::text(found, "content"), 300),
          .title = json::text(found, "title"),
          .source = json::text(found, "url"),
          .pedigree = number::round(json::number(found, "score", 0.5), 2)};
}

SearchResult parse_response(const Json& raw, std::string_view query, double ie_score) {
  if (!raw.is_object()) throw std::runtime_error("The search service's reply is not a JSON object");
  const Json& results = json::list(raw, "results");
  SearchResult result{
      .query = std::string(query),
      .ie_score_at_query = ie_score,
      .direct_answer = json::text(raw, "answer"),
      .truth_anchors = lists::map(lists::first(results, 5), anchor_of),
      .sources = lists::map(results, [](const Json& found) { return json::text(found, "url"); }),
  };
  const TruthAnchor best = result.truth_anchors.empty() ? TruthAnchor{.fact = "No results found.", .pedigree = 0}
                                                        : result.truth_anchors.front();
  // With no direct answer and a first score of 0.876, the summary is that result's fact, the
  // confidence 0.88 and the claim PARTIAL.
  result.verdict = {.summary = text::or_else(result.direct_answer, best.fact),
                    .confidence = best.pedigree,
                    .claim_validity = result.direct_answer.empty() ? ClaimValidity::PARTIAL : ClaimValidity::VERIFIED};
  return result;
}

// `error` is set even when the text is empty, and that marks the result as failed. The verdict
// keeps its defaults, UNKNOWN with confidence 0.
SearchResult fallback_response(std::string_view query, const std::string& error = "") {
  return {
      .query = std::string(query), .verdict = {.summary = text::strip("Search unavailable. " + error)}, .error = error};
}

}  // namespace

OrrivaneSearchClient::OrrivaneSearchClient(std::string api_key) : api_key_(std::move(api_key)) {
  guarded("[SEARCH CLIENT]: Init failed: ", [&] {
    // Assigned only once the address is built, so an exception before that leaves it empty and the
    // client unavailable.
    url_ = http_client::join_url(orrivane_config().overridable("TAVILY_BASE_URL", "https://api.tavily.com"), "/search");
    console::line("[SEARCH CLIENT]: Tavily connected (live search active)");
  });
}

SearchResult OrrivaneSearchClient::search(std::string_view query, const SearchOptions& options) const try {
  if (!is_available()) return fallback_response(query);
  const Json body = {
      {"query", query},
      {"search_depth", options.ie_score > DEEP_SEARCH_ABOVE ? "advanced" : "basic"},
      {"max_results", options.max_results},
      {"include_answer", true},
      {"include_raw_content", false},
  };
  const http_client::Response response = http_client::post({
      .url = url_,
      .headers = {{"Authorization", "Bearer " + api_key_}},
      .body = json::compact(body),
      .total_timeout = TIMEOUT,
  });
  if (!response.ok()) {
    throw std::runtime_error(fmt::format("The search service answered with HTTP status {}", response.status));
  }
  // A body that can't be parsed becomes a null value, which `parse_response` rejects as not an
  // object.
  return parse_response(json::parse(response.body).value_or(Json()), query, options.ie_score);
} catch (const std::exception& error) {
  console::line("[SEARCH ERROR]: {}", error.what());
  return fallback_response(query, error.what());
}

const OrrivaneSearchClient* get_search_client(std::optional<std::string> api_key) {
  auto& [mutex, instance] = *shared_client;
  const std::lock_guard held(mutex);
  // The first client stays: a different key given later is ignored, and pointers already handed
  // out remain valid.
  if (instance) return &*instance;
  if (!api_key) api_key = orrivane_config().text("TAVILY_API_KEY");
  if (!api_key) console::line("[SEARCH]: No TAVILY_API_KEY in orrivane_config");
  return api_key && !api_key->empty() ? &instance.emplace(std::move(*api_key)) : nullptr;
}

}  // namespace orrivane
