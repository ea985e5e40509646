/*
 * Asks Gemini for text, for JSON or for a conversation with tools. Text and JSON calls share one
 * path: a request is built for a given token limit, posted, reduced to a Reply, and made once more
 * with a raised limit if the answer was cut off. The tool call leaves the loop to google::converse
 * and supplies only how to post a body and how to read a turn.
 */
#include "inference/google/gemini.h"

#include "inference/google/gemini_transport.h"
#include "inference/google/generate_content.h"
#include "support/console.h"
#include "support/text.h"

namespace orrivane {
namespace {

// Indexed by the numeric value of options.thinking, so a new level needs an entry at its place;
// without one, at() throws.
constexpr std::array THINKING_BUDGETS{0, 512, 2048, 8192};  ///< In the order of `Thinking`.
constexpr int JSON_THINKING_BUDGET = 1024;

struct Reply {
  std::string text;
  bool truncated = false;
};

// The error quotes the whole answer, so the key is masked wherever it occurs in it.
ProviderError unexpected_structure(const Json& answer) {
  return ProviderError("Unexpected Gemini response structure: " +
                       text::replace(json::compact(answer), get_api_key(), "***"));
}

Reply extract_text(const Json& answer) {
  const Json& candidate = google::first_candidate(answer);
  // An answer without a finishReason counts as UNKNOWN, which is accepted below without a warning.
  const std::string finish = json::text(candidate, "finishReason", "UNKNOWN");
  const bool truncated = finish == "MAX_TOKENS";
  // This must come before the check for empty parts, which would throw and so prevent the second
  // request.
  if (truncated && !json::has(json::at(candidate, "content"), "parts")) {
    console::line(
        "[GEMINI]: MAX_TOKENS with no content parts — thinking consumed full budget. Retrying with larger token "
        "budget.");
    return {.truncated = true};
  }
  const Json& parts = google::parts_of(candidate);
  if (parts.empty()) throw unexpected_structure(answer);

  const std::vector<std::string> texts = google::visible_texts(parts);
  // When no part counts as visible, the first part's own text is used, which may be empty.
  const std::string reply = texts.empty() ? json::text(parts.front(), "text") : text::join(texts, "\n");
  // The filter is checked only once the text is gathered, because the text so far is handed on
  // with the stop.
  if (google::stopped_by_filter(candidate)) google::stop_for_safety("GEMINI", candidate, reply);
  if (!text::is_one_of(finish, {"STOP", "UNKNOWN", "MAX_TOKENS"})) {
    console::line("[GEMINI WARNING]: finishReason={} — response may be incomplete", finish);
  }
  return {.text = text::strip(reply), .truncated = truncated};
}

/// `ask` makes one request for a given size of answer.
Reply ask_again_when_cut_off(std::string_view tag, int max_tokens, const std::function<Reply(int)>& ask) {
  // `ask` runs at most twice. The second reply is returned even if it is cut off too, with
  // `truncated` still set so that the caller can warn.
  Reply reply = ask(max_tokens);
  if (!reply.truncated) return reply;
  const int raised = google::raised_limit(max_tokens);
  console::line("[{}]: MAX_TOKENS on first attempt ({}), retrying with {}...", tag, max_tokens, raised);
  return ask(raised);
}

// One turn may hold both text and calls. The text stays unset when no part is visible, and the
// calls keep the order of their parts.
ModelTurn read_turn(const Json& parts) {
  ModelTurn turn;
  if (const auto texts = google::visible_texts(parts); !texts.empty()) turn.text = text::join(texts, "\n");
  for (const Json& part : parts) {
    if (json::has(part, "functionCall")) turn.calls.push_back(google::tool_call_of(part));
  }
  return turn;
}

}  // namespace

std::string call_gemini(std::string_view prompt, const CallOptions& options) {
  const Reply reply = ask_again_when_cut_off("GEMINI", options.max_tokens, [&](int tokens) {
    // The limit is sent unchanged here, so thinking and the answer share it; the JSON and tool
    // calls pass theirs through with_room_to_think first.
    const google::GenerationConfig config{
        .max_output_tokens = tokens,
        .temperature = options.temperature,
        .thinking_budget = THINKING_BUDGETS.at(static_cast<std::size_t>(options.thinking)),
    };
    return extract_text(google::post_with_retry(google::request_body(prompt, config), options));
  });
  // Still set only if the second request was cut off as well, so the limit to name is the raised
  // one.
  if (reply.truncated) {
    console::line("[GEMINI WARNING]: Response still truncated at {} tokens, returning partial.",
                  google::raised_limit(options.max_tokens));
  }
  return reply.text;
}

Json call_gemini_json(std::string_view prompt, const CallOptions& options) {
  const Reply reply = ask_again_when_cut_off("GEMINI JSON", options.max_tokens, [&](int tokens) {
    const google::GenerationConfig config{
        .max_output_tokens = google::with_room_to_think(tokens, JSON_THINKING_BUDGET),
        .temperature = options.temperature,
        .json = true,
        .thinking_budget = JSON_THINKING_BUDGET,
    };
    return extract_text(google::post_with_retry(google::request_body(prompt, config), options));
  });
  if (reply.truncated) {
    // Names the limit for the answer, before with_room_to_think was applied to it.
    console::line("[GEMINI JSON WARNING]: Still truncated at {} tokens, attempting parse anyway.",
                  google::raised_limit(options.max_tokens));
  }
  return google::parse_json_response(reply.text, "GEMINI ERROR");
}

std::string call_gemini_with_tools(std::string_view prompt, const std::vector<ToolSpec>& tool_schemas,
                                   const ToolExecutor& tool_executor, const ToolLoopOptions& options) {
  const google::GenerationConfig config{
      .max_output_tokens = google::with_room_to_think(options.max_tokens, JSON_THINKING_BUDGET),
      .temperature = options.temperature,
      .thinking_budget = JSON_THINKING_BUDGET,
  };
  const auto generate = [](const Json& body) -> Json {
    // Each turn goes out with the default CallOptions, so the loop's own options don't affect its
    // timeout or number of attempts.
    const Json answer = google::post_with_retry(body, {});
    const Json& candidate = google::first_candidate(answer);
    if (candidate.is_null()) throw unexpected_structure(answer);
    // The candidate is a reference into the local answer. The declared return type makes this a
    // copy; returning the reference would leave it dangling.
    return candidate;
  };
  return google::converse(
      {.tag = "GEMINI", .label = "Gemini", .config = config, .generate = generate, .read = read_turn}, prompt,
      tool_schemas, tool_executor, options.max_iterations);
}

}  // namespace orrivane
