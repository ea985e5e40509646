/*
 * Posts a request body to Gemini and returns the decoded answer. A call picks its key, waits until
 * that key's last attempt is far enough back, then tries up to max_attempts times, with a growing
 * or fixed pause set by backoff_seconds between tries. Each try gives either a body or a Setback,
 * and failures not worth repeating leave as exceptions. The time of the last attempt on each key
 * is shared by all calls through `pacing`.
 */
#include "inference/google/gemini_transport.h"

#include <functional>
#include <limits>
#include <mutex>
#include <unordered_map>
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

// The key of the current inference context comes first, and the operator's setting is used only
// when that is empty.
std::string get_api_key() {
  std::string key = inference_context().api_key;
  return key.empty() ? orrivane_config().overridable("GEMINI_API_KEY") : key;
}

// Looks at the operator's setting alone, so a key from the inference context doesn't count.
bool gemini_operator_key() { return !orrivane_config().overridable("GEMINI_API_KEY").empty(); }

namespace google {
namespace {

constexpr double MIN_CALL_INTERVAL = 12.0;
// Statuses that may pass by themselves, such as a rate limit or an overloaded server. Other
// statuses from 400 up end the call at once.
constexpr std::array RETRIED_STATUSES{429, 500, 502, 503, 504};

// Monotonic, so that setting the system clock can't stretch or cut a pause.
double now() { return clock::monotonic().count(); }

/// The latest attempt on each key. A key's calls keep apart, to stay within its rate limit; a call on another key,
/// which is another person's, doesn't wait for them. A key is held only as its hash: two keys that share one only
/// wait for each other.
class Pacing {
 public:
  /// Seconds since the latest attempt on the key; infinite when there was none.
  double since_last(std::string_view key) const {
    const std::lock_guard held(mutex_);
    const auto found = last_by_key_.find(hash(key));
    // For an unknown key, infinity makes the wait in wait_for_turn negative, so the call goes
    // ahead at once.
    return found == last_by_key_.end() ? std::numeric_limits<double>::infinity() : now() - found->second;
  }

  void attempting(std::string_view key) {
    const std::lock_guard held(mutex_);
    const double at = now();
    // Clearing runs only once the map is this full, to spare most calls the scan. Forgetting an
    // old key changes nothing, since an absent key and one past its interval both mean no wait.
    // Keys still within the interval stay, so the map can grow beyond the mark.
    if (last_by_key_.size() >= FORGET_BEYOND) {
      std::erase_if(last_by_key_, [&](const auto& entry) { return at - entry.second >= MIN_CALL_INTERVAL; });
    }
    last_by_key_[hash(key)] = at;
  }

 private:
  static constexpr std::size_t FORGET_BEYOND = 1024;  ///< Keys whose pause is over are forgotten past this many.

  static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  mutable std::mutex mutex_;
  std::unordered_map<std::size_t, double> last_by_key_;
};
ProcessWide<Pacing> pacing;

/// A failed attempt that is worth another.
struct Setback {
  std::string in_log;
  std::string in_budget_error;
  std::string message;  ///< The call's failure, if no attempt is left.
};

std::string address(std::string_view key) {
  const std::string base =
      orrivane_config().overridable("GEMINI_BASE_URL", "https://generativelanguage.googleapis.com");
  return http_client::join_url(
      base, fmt::format("/v1beta/models/{}:generateContent?key={}", GEMINI_MODEL, http_client::percent_encode(key)));
}

void wait_for_turn(std::string_view key, std::optional<double> budget) {
  // If the last attempt was 5 seconds ago, the wait is 7. A budget of 10 lets the call sleep,
  // while one of 7 or less throws at once instead of sleeping the budget away.
  const double wait = MIN_CALL_INTERVAL - pacing->since_last(key);
  if (wait <= 0) return;
  if (budget && wait >= *budget) {
    throw ProviderError(fmt::format("Gemini throttle wait ({:.2f}s) exceeds call budget ({:.2f}s)", wait, *budget));
  }
  clock::sleep(clock::Seconds(wait));
}

/// The body of the answer, or why to try again.
std::variant<std::string, Setback> send(const http_client::Request& request, std::string_view key, int attempt) try {
  // Noted before the request goes out, so failed attempts and retries also push back the key's
  // next call.
  pacing->attempting(key);
  http_client::Response response = http_client::post(request);
  if (response.status < 400) return std::move(response.body);
  const std::string status = std::to_string(response.status);
  const std::string message = "Gemini answered with HTTP status " + status;
  // Thrown rather than returned: post_with_retry doesn't catch it, so a status such as 400 gets no
  // second attempt.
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
  // A body that doesn't parse ends the call, as decoding happens outside the retried step.
  if (!answer) throw ProviderError("Gemini's answer is not JSON");
  return std::move(*answer);
}

}  // namespace

Json post_with_retry(const Json& body, const CallOptions& options) {
  const std::string key = get_api_key();
  if (key.empty()) throw ProviderError("Gemini API key not found in orrivane_config or GEMINI_API_KEY env var.");
  const http_client::Request request{
      .url = address(key), .body = json::compact(body), .timeout = std::chrono::seconds(options.timeout_s)};

  // Only the first attempt waits for its turn; later ones are spaced by backoff_seconds alone.
  wait_for_turn(key, options.total_budget_s);
  const TimeBudget budget(options);
  // This text is thrown only when max_attempts is below 1 and the loop never runs. Otherwise each
  // setback replaces it with its own message.
  std::string failure = fmt::format("Gemini call failed after {} attempts", options.max_attempts);
  for (int attempt = 1; attempt <= options.max_attempts; ++attempt) {
    // Asks whether time is left at all. Reading total_budget_s in the error relies on `allows`
    // refusing only when a budget is set.
    if (!budget.allows(clock::Seconds(0))) {
      throw ProviderError(fmt::format("Gemini call exceeded budget ({:.2f}s)", *options.total_budget_s));
    }
    const auto outcome = send(request, key, attempt);
    if (const auto* answer = std::get_if<std::string>(&outcome)) return decoded(*answer);

    const auto& setback = std::get<Setback>(outcome);
    const int wait = backoff_seconds(attempt);
    console::line("[GEMINI]: {} on attempt {}/{}, retrying in {}s...", setback.in_log, attempt, options.max_attempts,
                  wait);
    // Checked before the sleep, so a pause that the budget can't cover fails now and not after the
    // wait.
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
