#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "inference/base/call.h"
#include "inference/base/tool_loop.h"

/// The generateContent exchange, which the Gemini API and Vertex AI both speak.
namespace orrivane {

constexpr std::string_view GEMINI_MODEL = "gemini-2.5-pro";

/// Google stopped the reply for safety.
struct SafetyFilterTriggered : ProviderError {
  explicit SafetyFilterTriggered(std::string partial_text = "")
      : ProviderError("SAFETY — response blocked by safety filter"), partial_text(std::move(partial_text)) {}
  std::string partial_text;
};

namespace google {

struct GenerationConfig {
  int max_output_tokens = 0;
  double temperature = 0;
  bool json = false;
  int thinking_budget = 0;  ///< Zero leaves thinking to the model.
};

Json request_body(std::string_view prompt, const GenerationConfig& config);

/// An output limit that leaves `max_tokens` for the answer, as far as the model allows.
int with_room_to_think(int max_tokens, int thinking_budget);
/// What to ask for after a reply was cut off at `max_tokens`.
int raised_limit(int max_tokens);
/// The wait after a failed attempt. Attempts count from 1.
int backoff_seconds(int attempt);

/// The first candidate of an answer, or null. The reference points into `answer`.
const Json& first_candidate(const Json& answer);
/// A candidate's parts, or an empty list.
const Json& parts_of(const Json& candidate);
/// The texts of those parts that are not thoughts.
std::vector<std::string> visible_texts(const Json& parts);

/// Why Google blocked the prompt, when it did and no candidate holds any text; else empty.
std::string block_reason(const Json& answer);

/// Whether a candidate's finish reason says that a filter stopped it: for safety, or for a blocked term, prohibited
/// content or personal data. What such a candidate holds is no answer.
bool stopped_by_filter(const Json& candidate);

/// Says so under `tag`, with the candidate's finish reason, and throws SafetyFilterTriggered.
[[noreturn]] void stop_for_safety(std::string_view tag, const Json& candidate, const std::string& partial_text);

/// The JSON in a reply. When there is none, says so under `label` and returns the reply as text, from which a caller
/// may still salvage something.
Json parse_json_response(const std::string& raw, std::string_view label);

/// How one backend takes part in a tool loop.
struct ToolBackend {
  std::string_view tag;
  std::string_view label;  ///< The service, as a message names it.
  GenerationConfig config;
  /// Sends a request and returns the first candidate of the answer.
  std::function<Json(const Json& body)> generate;
  /// Picks the text and the calls out of those parts.
  ModelTurn (*read)(const Json& parts);
};

/// The call in a part's "functionCall".
ToolCall tool_call_of(const Json& part);

/// A turn that a filter stopped, or that holds nothing, fails the call: neither it nor an earlier turn's words
/// are an answer. Any other finish reason plays no part: whatever came back is used.
std::string converse(const ToolBackend& backend, std::string_view prompt, const std::vector<ToolSpec>& tool_schemas,
                     const ToolExecutor& tool_executor, int max_iterations);

}  // namespace google
}  // namespace orrivane
