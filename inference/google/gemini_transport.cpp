#include "inference/google/gemini_transport.h"

#include <atomic>
#include <limits>
#include <variant>

#include "inference/base/request_context.h"
#include "inference/base/time_budget.h"
#include "inference/google/generate_content.h"
#include "support/clock.h"
#include "support/config.h"
#include "support/console.h"
#include "support/http_client.h"
#include "support/lists.h"
#include "support/process_wide.h"

namespace orrivane {

std::string get_api_key() {
  std::string key = inference_context().api_key;
  return key.empty() ? orrivane_config().overridable("GEMINI_API_KEY") : key;
}

bool gemini_operator_key() { return !orrivane_config().overridable("GEMINI_API_KEY").empty(); }

namespace google {
namespace {

constexpr double MIN_CALL_INTERVAL = 12.0;
constexpr std::array RETRIED_STATUSES{429, 500, 502, 503, 504};

struct Pacing {
  std::atomic<double> last_call_time = -std::numeric_limits<double>::infinity();
};
ProcessWide<Pacing> pacing;

/// A failed attempt that is worth another.
struct Setback {
  std::string in_log;
  std::string in_budget_error;
  std::string message;  ///< The call's failure, if no attempt is left.
};

double now() { return clock::monotonic().count(); }

std::string address(std::string_view key) {
  const std::string base =
      orrivane_config().overridable("GEMINI_BASE_URL", "https://generativelanguage.googleapis.com");
  return http_client::join_url(
      base, fmt::format("/v1beta/models/{}:generateContent?key={}", GEMINI_MODEL, http_client::percent_encode(key)));
}

void wait_for_turn(std::optional<double> budget) {
  const double wait = MIN_CALL_INTERVAL - (now() - pacing->last_call_time);
  if (wait <= 0) return;
  if (budget && wait >= *budget) {
    throw ProviderError(fmt::format("Gemini throttle wait ({:.2f}s) exceeds call budget ({:.2f}s)", wait, *budget));
  }
  clock::sleep(clock::Seconds(wait));
}

/// The body of the answer, or why to try again.
std::variant<std::string, Setback> send(const http_client::Request& request, int attempt) try {
  pacing->last_call_time = now();
  http_client::Response response = http_client::post(request);
  if (response.status < 400) return std::move(response.body);
  const std::string status = std::to_string(response.status);
  const std::string message = "Gemini answered with HTTP status " + status;
  if (!lists::contains(RETRIED_STATUSES, response.status)) throw ProviderError(message);
  return Setback{status, status, message};
} catch (const http_client::Failure& failure) {
  if (failure.kind == http_client::Failure::Kind::OTHER) throw;
  if (failure.kind == http_client::Failure::Kind::CONNECTION) {
    return Setback{"Connection error", "connection", failure.what()};
  }
  return Setback{"Timeout", "timeout", fmt::format("Timeout after {}s (attempt {})", request.timeout.count(), attempt)};
}

Json decoded(std::string_view body) {
  std::optional<Json> answer = json::parse(body);
  if (!answer) throw ProviderError("Gemini's answer is not JSON");
  return std::move(*answer);
}

}  // namespace

Json post_with_retry(const Json& body, const CallOptions& options) {
  const std::string key = get_api_key();
  if (key.empty()) throw ProviderError("Gemini API key not found in orrivane_config or GEMINI_API_KEY env var.");
  const http_client::Request request{
      .url = address(key), .body = json::compact(body), .timeout = std::chrono::seconds(options.timeout_s)};

  wait_for_turn(options.total_budget_s);
  const TimeBudget budget(options);
  std::string failure = fmt::format("Gemini call failed after {} attempts", options.max_attempts);
  for (int attempt = 1; attempt <= options.max_attempts; ++attempt) {
    if (!budget.allows(clock::Seconds(0))) {
      throw ProviderError(fmt::format("Gemini call exceeded budget ({:.2f}s)", *options.total_budget_s));
    }
    const auto outcome = send(request, attempt);
    if (const auto* answer = std::get_if<std::string>(&outcome)) return decoded(*answer);

    const auto& setback = std::get<Setback>(outcome);
    const int wait = backoff_seconds(attempt);
    console::line("[GEMINI]: {} on attempt {}/{}, retrying in {}s...", setback.in_log, attempt, options.max_attempts,
                  wait);
    if (!budget.allows(clock::Seconds(wait))) {
      throw ProviderError(fmt::format("Gemini {} retry would exceed budget ({:.2f}s)", setback.in_budget_error,
                                      *options.total_budget_s));
    }
    clock::sleep(clock::Seconds(wait));
    failure = setback.message;
  }
  throw ProviderError(failure);
}

}  // namespace google
}  // namespace orrivane
