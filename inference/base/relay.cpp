#include "inference/base/relay.h"

#include "inference/base/meter.h"
#include "inference/base/time_budget.h"
#include "support/config.h"
#include "support/console.h"
#include "support/http_client.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr int MAX_OUTPUT_CEILING = 128000;
constexpr std::chrono::seconds LONGEST_RETRY_AFTER{60};
constexpr std::size_t LONGEST_ERROR = 600;

std::string operator_key(const Relay& relay) {
  if (std::string key = environment(relay.key_variable).value_or(""); !key.empty()) return key;
  for (const std::string_view setting : relay.key_settings) {
    if (std::string key = orrivane_config().text(setting).value_or(""); !key.empty()) return key;
  }
  return "";
}

std::string key_for(const Relay& relay) {
  if (inference_context().backend_override() == relay.provider) return inference_context().api_key;
  if (std::string key = operator_key(relay); !key.empty()) return key;
  throw ProviderError(std::string(relay.missing_key));
}

int output_budget(int max_tokens, int headroom) {
  return std::min(max_tokens, MAX_OUTPUT_CEILING - headroom) + headroom;
}

bool is_transient(int status) { return status == 408 || status == 409 || status == 429 || status >= 500; }

/// The last attempt's response or failure stands, whatever it is. A time-out is tried again only while the call has
/// attempts left, and no wait is begun that would reach the call's time budget. Each wait before another attempt is
/// said, under `label`, with how many attempts there may be in all: `attempts`, the most that a call is given.
http_client::Response post_patiently(const http_client::Request& request, const CallOptions& options,
                                     std::string_view label, int attempts) {
  const TimeBudget budget(options);
  const int last_retry = attempts - 1;
  for (int retries = 0;; ++retries) {
    clock::Seconds wait(0.5 * (1 << retries));
    std::string setback;
    try {
      http_client::Response response = http_client::post(request);
      if (!is_transient(response.status) || retries == last_retry) return response;
      if (response.retry_after && *response.retry_after <= LONGEST_RETRY_AFTER) wait = *response.retry_after;
      if (!budget.allows(wait)) return response;
      setback = fmt::format("HTTP status {}", response.status);
    } catch (const http_client::Failure& failure) {
      using enum http_client::Failure::Kind;
      if (failure.kind == OTHER || retries == last_retry || !budget.allows(wait)) throw;
      if (failure.kind == TIMEOUT && retries + 1 >= options.max_attempts) throw;
      setback = failure.kind == TIMEOUT ? "No answer in time" : "The connection failed";
    }
    console::line("[{}]: {} on attempt {}/{}, trying again in {:g}s...", label, setback, retries + 1, last_retry + 1,
                  wait.count());
    clock::sleep(wait);
  }
}

std::string error_message(const Json& reply) {
  return json::text(json::at(reply, "error"), "message", "no reason given");
}

std::int64_t token_count(const Json& usage, std::string_view field) {
  return std::clamp<std::int64_t>(json::integer(usage, field), 0, std::numeric_limits<int>::max());
}

}  // namespace

Effort graded_effort(std::optional<CallType> call_type) {
  using enum CallType;
  if (call_type == LIGHT) return Effort::LOW;
  if (call_type == SCRIBE || call_type == SOCRATIC || call_type == CHAT) return Effort::MEDIUM;
  return Effort::HIGH;
}

OrderedMap<std::string> bearer_headers(const std::string& key) { return {{"Authorization", "Bearer " + key}}; }

Json decode_json_reply(std::string_view body) {
  Json reply = json::parse(body).value_or(Json());
  if (!reply.is_object()) throw ProviderError("the reply is not a JSON object");
  if (json::truthy(reply, "error")) throw ProviderError(error_message(reply));
  return reply;
}

std::string Relay::model() const {
  if (const std::string& chosen = inference_context().*session_model; !chosen.empty()) return chosen;
  const std::optional<std::string> variable = environment(model_setting);
  if (variable && !variable->empty()) return *variable;
  return orrivane_config().text(model_setting).value_or(variable.value_or(std::string(default_model)));
}

RelayCall::RelayCall(const Relay& relay, const CallOptions& options, Kind kind)
    : relay_(relay),
      options_(options),
      kind_(kind),
      key_(key_for(relay)),
      model_(relay.model()),
      effort_(relay.effort_for(options.call_type)) {}

Json RelayCall::send(const Json& body) const {
  const clock::Seconds start = clock::monotonic();
  Json reply = exchange(body);
  meter(reply, clock::monotonic() - start);
  return reply;
}

Json RelayCall::send_with_headroom(int max_tokens, const std::function<Json(int budget)>& request,
                                   const Starvation& starvation) const {
  const int budget = output_budget(max_tokens, relay_.reasoning_headroom.at(effort_));
  Json reply = send(request(budget));
  if (!starvation.shown_by(reply)) return reply;

  const std::string tag = text::upper(relay_.label);
  if (kind_ == Kind::TOOL_LOOP) {
    console::line(
        "[{} TOOLS]: {}, no visible text or tool call — reasoning consumed the full {}-token budget. Retrying this "
        "turn "
        "once with a doubled budget.",
        tag, starvation.symptom, budget);
  } else {
    console::line(
        "[{}]: {}, no visible text — reasoning consumed the full {}-token budget. Retrying once with a doubled budget.",
        tag, starvation.symptom, budget);
  }
  return send(request(2 * budget));
}

Json RelayCall::exchange(const Json& body) const try {
  const std::string base = orrivane_config().overridable(relay_.base_url_setting, relay_.default_base_url);
  const http_client::Response response = post_patiently(
      {
          .url = http_client::join_url(base, relay_.path),
          .headers = relay_.headers(key_),
          .body = json::compact(body),
          .timeout = std::chrono::seconds(options_.timeout_s),
      },
      options_, text::upper(relay_.label), most_attempts(relay_.provider));
  if (response.ok()) return relay_.decode(response.body);
  throw ProviderError(
      fmt::format("HTTP status {}: {}", response.status, error_message(json::parse(response.body).value_or(Json()))));
} catch (const std::exception& error) {
  // A provider's words can quote the key. It goes before the cut, which might otherwise leave half of it.
  const std::string reason = text::shorten(text::replace(error.what(), key_, "***"), LONGEST_ERROR);
  throw ProviderError(fmt::format("{} request failed: {}", relay_.label, reason));
}

void RelayCall::meter(const Json& reply, clock::Seconds elapsed) const {
  if (!json::has(reply, "usage")) return;
  const std::int64_t input = token_count(reply["usage"], relay_.input_tokens_field);
  const std::int64_t output = token_count(reply["usage"], relay_.output_tokens_field);
  const Price price = relay_.prices.value_or(model_, {});
  const double cost = static_cast<double>(input) / 1e6 * price.input + static_cast<double>(output) / 1e6 * price.output;
  const Spend total = add_spend(relay_.provider, {.calls = 1, .input = input, .output = output, .usd = cost});

  const std::string_view unnamed = kind_ == Kind::TOOL_LOOP ? "TOOLS" : "call";
  console::line("[{}]: {} {} {:.1f}s  {} in / {} out  ${:.4f}  (session: {} calls, ${:.2f})", text::upper(relay_.label),
                options_.call_type ? name_of(*options_.call_type) : unnamed, model_, elapsed.count(), input, output,
                cost, total.calls, total.usd);
}

Json opening_messages(std::string_view prompt) { return Json::array({{{"role", "user"}, {"content", prompt}}}); }

std::string refusal_text(std::string_view statement, std::string_view detail) {
  return detail.empty() ? std::string(statement) : fmt::format("{} {}", statement, detail);
}

bool holds_operator_key(const Relay& relay) { return !operator_key(relay).empty(); }

}  // namespace orrivane
