#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

/// What the scripted provider is asked and what it answers, in terms that hold for every wire format.
namespace orrivane::test {

enum class Service { VERTEX, GEMINI, CLAUDE, OPENAI, DEEPSEEK, TAVILY };
constexpr auto names_of(Service) { return std::array{"vertex", "gemini", "claude", "openai", "deepseek", "tavily"}; }

struct ProviderRequest {
  Service service = Service::VERTEX;
  std::string prompt;                     ///< The first message, or a search's query.
  int max_tokens = 0;                     ///< On Vertex AI, as the engine asked: without the room added for thinking.
  double temperature = 0;                 ///< Claude and OpenAI are sent none.
  bool wants_json = false;                ///< Claude and OpenAI are not told.
  std::vector<std::string> tools;         ///< The names of those on offer.
  std::vector<std::string> tool_results;  ///< All of this conversation's so far.
  std::string key;
  std::string target;  ///< The path and the query.
  Json body;
};
ORRIVANE_TO_JSON(ProviderRequest, service, prompt, max_tokens, temperature, wants_json, tools, tool_results, key,
                 target, body)

struct Reply {
  struct Call {
    std::string name;
    Json arguments = Json::object();
  };
  enum class Kind { ANSWER, REFUSAL, BLOCKED, CUT_OFF, FAILURE, RAW, BROKEN };

  /// The model says this. JSON is said as its text.
  Reply(const char* said) : text(said) {}
  Reply(std::string said) : text(std::move(said)) {}
  Reply(const Json& said) : text(said.is_string() ? said.get<std::string>() : json::compact(said)) {}

  static Reply tool_call(std::string name, Json arguments = Json::object());
  static Reply tool_calls(std::vector<Call> calls, std::string said = "");
  /// An error status. No client tries 400 again, so one such reply fails one call.
  static Reply failure(int status = 400, std::string message = "scripted failure");
  /// The provider declines, or stops for safety.
  static Reply refusal(std::string said = "");
  /// A filter stops the reply before it says anything: OpenAI's "incomplete" for its content filter, Google's block
  /// of the prompt, and a refusal on the other two.
  static Reply blocked(std::string said = "");
  /// The output limit was reached.
  static Reply cut_off(std::string partial = "");
  /// Status 200 with exactly this body.
  static Reply raw(std::string body);
  /// The connection closes halfway through this answer.
  static Reply broken(std::string said = "half an answer");

  /// The same reply, this much later in real time.
  Reply after(std::chrono::milliseconds wait) const;
  /// The same reply, but not before `release()`.
  Reply held() const;
  /// The same reply, telling the client to try again this many seconds later.
  Reply retried_after(int seconds) const;

  std::string text;
  Kind kind = Kind::ANSWER;
  std::vector<Call> calls;
  int status = 200;
  std::chrono::milliseconds delay{};
  bool waits_for_release = false;
  std::optional<int> retry_after;
};

}  // namespace orrivane::test
