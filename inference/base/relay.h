#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inference/base/call.h"
#include "inference/base/request_context.h"
#include "support/clock.h"

/// What the OpenAI, DeepSeek and Claude relays have in common: finding the key and the model, sending with retries,
/// and metering.
namespace orrivane {

enum class Effort { LOW, MEDIUM, HIGH, MAX };
constexpr auto names_of(Effort) { return std::array{"low", "medium", "high", "max"}; }

/// The effort of a call type for a provider that knows low, medium and high.
Effort graded_effort(std::optional<CallType> call_type);

/// US dollars for a million tokens.
struct Price {
  double input = 0;
  double output = 0;
};

OrderedMap<std::string> bearer_headers(const std::string& key);
/// Throws ProviderError unless the body is a JSON object that reports no error.
Json decode_json_reply(std::string_view body);

/// All that sets one relay apart, short of the shape of its requests and replies.
struct Relay {
  Provider provider;
  std::string_view label;

  std::string_view key_variable;
  std::vector<std::string_view> key_settings;  ///< Tried in this order.
  std::string_view missing_key;

  std::string InferenceContext::*session_model;
  std::string_view model_setting;  ///< Also the name of an environment variable.
  std::string_view default_model;
  Effort (*effort_for)(std::optional<CallType>) = graded_effort;
  std::map<Effort, int> reasoning_headroom;  ///< Output tokens to add, so that reasoning leaves room for an answer.

  std::string_view base_url_setting;
  std::string_view default_base_url;
  std::string_view path;
  OrderedMap<std::string> (*headers)(const std::string& key) = bearer_headers;
  Json (*decode)(std::string_view body) = decode_json_reply;

  OrderedMap<Price> prices;  ///< By model. Any other counts as free.
  std::string_view input_tokens_field = "input_tokens";
  std::string_view output_tokens_field = "output_tokens";

  /// The model that a call made now would use.
  std::string model() const;
};

/// Whether the operator has set a key for this relay, in the environment or the configuration.
bool holds_operator_key(const Relay& relay);

/// How a provider shows that reasoning used up the output budget and left nothing to see.
struct Starvation {
  std::string_view symptom;
  bool (*shown_by)(const Json& reply);
};

/// One text call, JSON call or tool loop. Its key and model are settled when it is made, each from the current
/// request, else the environment, else the configuration. Without a key, that throws. Of the options it keeps to the
/// call type and the time budget: `timeout_s` for each wait, `max_attempts` for time-outs, `total_budget_s` overall.
class RelayCall {
 public:
  enum class Kind { COMPLETION, TOOL_LOOP };

  RelayCall(const Relay& relay, const CallOptions& options, Kind kind = Kind::COMPLETION);

  const std::string& model() const { return model_; }
  Effort effort() const { return effort_; }

  /// The decoded reply, whose cost is printed. A broken connection, a time-out and the statuses 408, 409, 429 and 5xx
  /// are tried again up to five times, within the time budget. Any failure is a ProviderError that doesn't hold the
  /// key.
  Json send(const Json& body) const;

  /// Sends `request(budget)`, where the budget is `max_tokens` plus room to reason. A starved reply is asked for once
  /// more with twice the budget.
  Json send_with_headroom(int max_tokens, const std::function<Json(int budget)>& request,
                          const Starvation& starvation) const;

 private:
  Json exchange(const Json& body) const;
  void meter(const Json& reply, clock::Seconds elapsed) const;

  const Relay& relay_;
  CallOptions options_;
  Kind kind_;
  std::string key_;
  std::string model_;
  Effort effort_;
};

/// A conversation that so far holds only the prompt.
Json opening_messages(std::string_view prompt);

/// "OpenAI declined this request." and the like, followed by the provider's own words when there are any.
std::string refusal_text(std::string_view statement, std::string_view detail);

}  // namespace orrivane
