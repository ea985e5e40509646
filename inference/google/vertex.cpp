/*
 * Sends prompts to Gemini on Vertex AI through one shared VertexClient, which holds the address
 * and the credentials. Text and JSON calls run through complete, which waits out rate limits and
 * outages and raises the output limit after a reply that was cut off. Tool calls bypass that loop
 * and hand the client and read_turn to google::converse. Whether a failure is retried depends on
 * the text of its exception, so the wording of the errors thrown in generate is part of the
 * control flow.
 */
#include "inference/google/vertex.h"

#include "inference/base/provider.h"
#include "inference/base/time_budget.h"
#include "inference/google/credentials.h"
#include "inference/google/generate_content.h"
#include "support/clock.h"
#include "support/config.h"
#include "support/console.h"
#include "support/http_client.h"
#include "support/process_wide.h"
#include "support/text.h"

namespace orrivane {
namespace {

// Bounds the loop in complete and tells vertex_handle_retry which attempt is the last, so both
// have to use the same value.
constexpr int ATTEMPTS = most_attempts(Provider::VERTEX);
constexpr int THINKING_BUDGET = 128;
constexpr int HIGH_THINKING_BUDGET = 512;

class VertexClient {
 public:
  VertexClient() {
    const Config config = orrivane_config();
    const auto own_project = config.text("VERTEX_PROJECT");
    const auto own_location = config.text("VERTEX_LOCATION");
    // The two settings count only as a pair. With just one of them set, both fall back to the
    // built-in values, so a configured project is never combined with the built-in location.
    const std::string project = own_project && own_location ? *own_project : "qrv-kg";
    const std::string location = own_project && own_location ? *own_location : "us-central1";
    origin_ = vertex_origin(location);
    path_ = fmt::format("/v1/projects/{}/locations/{}/publishers/google/models/{}:generateContent", project, location,
                        GEMINI_MODEL);
    console::line("[VERTEX AI]: Initialized — project={}, location={}, model={}", project, location, GEMINI_MODEL);
  }

  /// The first candidate of the answer, with `timeout` for each wait for data. Failures quote nothing but the status:
  /// `vertex_handle_retry` reads their text, and a project's name or a token count may well hold "429".
  Json generate(const Json& body, std::chrono::seconds timeout) {
    // The base address override and the access token are asked for on each request, while origin_
    // and path_ stay as the constructor set them.
    const http_client::Response response = http_client::post({
        .url = http_client::join_url(orrivane_config().overridable("VERTEX_BASE_URL", origin_), path_),
        .headers = {{"Authorization", "Bearer " + credentials_.access_token()}},
        .body = json::compact(body),
        .timeout = timeout,
    });
    // A body that isn't JSON becomes null, so a failed call still reports its HTTP status, and a
    // successful one ends in the error for a missing candidate.
    const Json answer = json::parse(response.body).value_or(Json());
    if (!response.ok()) {
      // A rate limit typically gives "429 RESOURCE_EXHAUSTED" at the end of the message, which
      // vertex_handle_retry recognises. Without a status, strip removes the space left at the end.
      const std::string status = text::first(json::text(json::at(answer, "error"), "status"), 40);
      throw ProviderError(
          text::strip(fmt::format("Vertex AI answered with HTTP status {} {}", response.status, status)));
    }
    // Comes before the look at the candidates: a blocked prompt may have none, and would then be
    // reported as an answer without a candidate.
    if (const std::string reason = google::block_reason(answer); !reason.empty()) {
      console::line("[VERTEX SAFETY]: promptFeedback.blockReason={} — nothing came back", reason);
      throw SafetyFilterTriggered();
    }
    const Json& candidate = google::first_candidate(answer);
    if (candidate.is_null()) throw ProviderError("Vertex AI's answer holds no candidate");
    // Returned as a copy, because the reference points into the local answer.
    return candidate;
  }

 private:
  std::string origin_;
  std::string path_;
  google::Credentials credentials_;
};

ProcessWide<VertexClient> vertex_client;

/// After a rate limit or an outage with attempts left, and time for the wait within the budget: says so, waits and
/// returns true.
bool vertex_handle_retry(std::string_view failure, int attempt, std::string_view label, const TimeBudget& budget) {
  const std::string message = text::upper(failure);
  const bool rate_limit = text::contains_any(message, {"429", "RESOURCE_EXHAUSTED"});
  const bool unavailable = text::contains_any(message, {"503", "UNAVAILABLE"});
  // After the last attempt there is no wait, and complete rethrows the failure itself.
  if (!(rate_limit || unavailable) || attempt == ATTEMPTS) return false;
  // With four attempts the waits are 4, 8 and 16 seconds. Each is held against the budget before
  // the sleep, so a wait that doesn't fit ends the call at once.
  const int wait = google::backoff_seconds(attempt);
  if (!budget.allows(clock::Seconds(wait))) return false;
  console::line("[{}]: {} on attempt {}/{}, retrying in {}s...", label,
                rate_limit ? "Rate limit" : "Service unavailable", attempt, ATTEMPTS, wait);
  clock::sleep(clock::Seconds(wait));
  return true;
}

/// Keeps to the call's time budget: `timeout_s` for each wait for data, and no retry begun that would reach
/// `total_budget_s`.
std::string complete(std::string_view prompt, const CallOptions& options, google::GenerationConfig config) {
  VertexClient& client = *vertex_client;
  const std::string_view label = config.json ? "VERTEX JSON" : "VERTEX";
  const TimeBudget budget(options);
  int max_tokens = options.max_tokens;
  for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
    // Here max_tokens counts the answer alone, and the thinking budget is added anew on each
    // attempt. With 8000 and a budget of 128 the first request asks for 8128; after a cut-off,
    // 8000 rises to 12000 and the next asks for 12128.
    config.max_output_tokens = google::with_room_to_think(max_tokens, config.thinking_budget);
    Json candidate;
    try {
      candidate = client.generate(google::request_body(prompt, config), std::chrono::seconds(options.timeout_s));
    } catch (const std::exception& error) {
      if (vertex_handle_retry(error.what(), attempt, label, budget)) continue;
      // Rethrows the same exception, so SafetyFilterTriggered keeps its type. Its message holds
      // none of the words that lead to a retry.
      throw;
    }
    const std::string finish = json::text(candidate, "finishReason");
    const std::string reply = text::strip(text::join(google::visible_texts(google::parts_of(candidate)), ""));
    // Has to come before the return below, which would pass a filtered reply off as an answer.
    if (google::stopped_by_filter(candidate)) google::stop_for_safety(label, candidate, reply);
    if (finish != "MAX_TOKENS") return reply;
    max_tokens = google::raised_limit(max_tokens);
    console::line("[{}]: MAX_TOKENS on attempt {}/{}, retrying with {}{}...", label, attempt, ATTEMPTS, max_tokens,
                  config.json ? "" : " tokens");
  }
  // Reached only when the last attempt was cut off as well: its other outcomes return or throw
  // inside the loop.
  throw ProviderError(
      fmt::format("Vertex AI {} call failed after {} attempts", config.json ? "JSON" : "text", ATTEMPTS));
}

// Leaves the turn's text unset when no part holds any, so that differs from an empty string. Calls
// keep the order of the parts, in which their results are later sent back.
ModelTurn read_turn(const Json& parts) {
  ModelTurn turn;
  std::vector<std::string> texts;
  for (const Json& part : parts) {
    if (std::string piece = json::text(part, "text"); !piece.empty()) texts.push_back(std::move(piece));
    if (ToolCall call = google::tool_call_of(part); !call.name.empty()) turn.calls.push_back(std::move(call));
  }
  if (!texts.empty()) turn.text = text::join(texts, "\n");
  return turn;
}

}  // namespace

// A region goes in front of the service name, so "europe-west4" gives a host that begins with
// "europe-west4-aiplatform". The two multi-regions go after it, and any other name except "global"
// is treated as a region.
std::string vertex_origin(std::string_view location) {
  if (location == "global") return "https://aiplatform.googleapis.com";
  if (location == "us" || location == "eu") return fmt::format("https://aiplatform.{}.rep.googleapis.com", location);
  return fmt::format("https://{}-aiplatform.googleapis.com", location);
}

std::string call_vertex(std::string_view prompt, const CallOptions& options) {
  const int thinking_budget = options.thinking == Thinking::HIGH ? HIGH_THINKING_BUDGET : THINKING_BUDGET;
  // The output limit is left out because complete sets it on each attempt.
  return complete(prompt, options, {.temperature = options.temperature, .thinking_budget = thinking_budget});
}

// Thinking stays at THINKING_BUDGET whatever the options say.
Json call_vertex_json(std::string_view prompt, const CallOptions& options) {
  const google::GenerationConfig config{
      .temperature = options.temperature, .json = true, .thinking_budget = THINKING_BUDGET};
  return google::parse_json_response(complete(prompt, options, config), "VERTEX JSON ERROR");
}

// Requests go straight to the client, without the retries of complete, and wait for data as long
// as CallOptions allows by default. The output limit is sent as given, so thinking uses up part of
// it.
std::string call_vertex_with_tools(std::string_view prompt, const std::vector<ToolSpec>& tool_schemas,
                                   const ToolExecutor& tool_executor, const ToolLoopOptions& options) {
  VertexClient& client = *vertex_client;
  const google::GenerationConfig config{
      .max_output_tokens = options.max_tokens, .temperature = options.temperature, .thinking_budget = THINKING_BUDGET};
  const auto generate = [&](const Json& body) {
    return client.generate(body, std::chrono::seconds(CallOptions{}.timeout_s));
  };
  return google::converse(
      {.tag = "VERTEX", .label = "Vertex AI", .config = config, .generate = generate, .read = read_turn}, prompt,
      tool_schemas, tool_executor, options.max_iterations);
}

}  // namespace orrivane
