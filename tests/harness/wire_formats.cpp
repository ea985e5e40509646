/*
 * Translates between the wire formats of the services and the harness's own ProviderRequest and
 * Reply. On the way in, the path decides the service and one of two readers fills the common
 * fields. On the way out, the reply's kind and the service choose an error, a raw body, an event
 * stream or a JSON answer. Nothing is kept between the two: the writer gets the request back,
 * because an answer can depend on its service, its earlier tool results and its body.
 */
#include "tests/harness/wire_formats.h"

#include "support/text.h"

namespace orrivane::test {
namespace {

using Kind = Reply::Kind;

// The same in every full answer, so a test can work out usage from the number of calls: three
// plain answers make 3000 input and 300 output tokens.
constexpr int INPUT_TOKENS = 1000;
constexpr int OUTPUT_TOKENS = 100;

std::optional<Service> service_at(std::string_view path) {
  // Both Google services end in the same method name, so only the prefix tells them apart:
  // "/v1beta/models/m:generateContent" is Gemini, and the same ending under another prefix is
  // Vertex AI. The paths below must match in full, so the query has to be cut off beforehand.
  if (path.ends_with(":generateContent")) return path.starts_with("/v1beta/") ? Service::GEMINI : Service::VERTEX;
  if (path == "/v1/messages") return Service::CLAUDE;
  if (path == "/v1/responses") return Service::OPENAI;
  if (path == "/chat/completions") return Service::DEEPSEEK;
  if (path == "/search") return Service::TAVILY;
  return std::nullopt;
}

// Gives null for an empty list, so that calls can be nested without a check at each level.
Json first_of(const Json& record, std::string_view key) {
  const Json& items = json::list(record, key);
  return items.empty() ? Json() : items.front();
}

void read_google(ProviderRequest& request) {
  const Json& config = json::at(request.body, "generationConfig");
  request.prompt = json::text(first_of(first_of(request.body, "contents"), "parts"), "text");
  request.max_tokens = static_cast<int>(json::integer(config, "maxOutputTokens"));
  request.temperature = json::number(config, "temperature");
  request.wants_json = json::has(config, "responseMimeType");
  // Takes the room for thinking off again: 3000 output tokens with a thinking budget of 1000 read
  // as 2000. A request with tools keeps the number it was sent with. The service must be set
  // before this runs.
  if (request.service == Service::VERTEX && !json::has(request.body, "tools")) {
    request.max_tokens -= static_cast<int>(json::integer(json::at(config, "thinkingConfig"), "thinkingBudget"));
  }
  // Google groups the declarations inside one tool, so the names are read from the first entry.
  const Json tool = first_of(request.body, "tools");
  for (const Json& declared : json::list(tool, "functionDeclarations"))
    request.tools.push_back(json::text(declared, "name"));
  // The whole history is read, so results from earlier rounds are collected again with each
  // request, oldest first.
  for (const Json& turn : json::list(request.body, "contents")) {
    for (const Json& part : json::list(turn, "parts")) {
      const Json& response = json::at(json::at(part, "functionResponse"), "response");
      if (!response.is_null()) request.tool_results.push_back(json::text(response, "output"));
    }
  }
}

// Reads the other three model services, which differ mostly in names: OpenAI has "input" and
// "max_output_tokens" where Claude and DeepSeek have "messages" and "max_tokens".
void read_relay(ProviderRequest& request) {
  const Json& body = request.body;
  const bool openai = request.service == Service::OPENAI;
  const std::string_view turns = openai ? "input" : "messages";
  request.prompt = json::text(first_of(body, turns), "content");
  request.max_tokens = static_cast<int>(json::integer(body, openai ? "max_output_tokens" : "max_tokens"));
  request.temperature = json::number(body, "temperature");
  request.wants_json = json::has(body, "response_format");
  for (const Json& tool : json::list(body, "tools")) {
    // DeepSeek nests the name under "function"; the other two have it on the tool itself.
    request.tools.push_back(json::text(json::has(tool, "function") ? json::at(tool, "function") : tool, "name"));
  }
  for (const Json& turn : json::list(body, turns)) {
    // Each service marks a tool's result in its own way: OpenAI by the item's type, DeepSeek by
    // the role, Claude by a block inside a turn. The marks don't overlap, so all three are tried
    // without asking which service it is.
    if (json::text(turn, "type") == "function_call_output") request.tool_results.push_back(json::text(turn, "output"));
    if (json::text(turn, "role") == "tool") request.tool_results.push_back(json::text(turn, "content"));
    for (const Json& block : json::list(turn, "content")) {
      if (json::text(block, "type") == "tool_result") request.tool_results.push_back(json::text(block, "content"));
    }
  }
}

/// Unique within a conversation.
std::string call_id(const ProviderRequest& request, std::size_t index) {
  // Counts on from the results already sent back: after two of them, the next two calls are call_3
  // and call_4. This relies on the client answering each earlier call.
  return fmt::format("call_{}", request.tool_results.size() + index + 1);
}

// One service's words for the ways in which a reply can end.
struct FinishReasons {
  const char* answer;
  const char* tools;
  const char* cut_off;
  const char* refusal;

  const char* of(const Reply& reply) const {
    // The kind goes before the calls: a refused or cut-off reply reports that even when it also
    // carries tool calls.
    if (reply.kind == Kind::REFUSAL || reply.kind == Kind::BLOCKED) return refusal;
    if (reply.kind == Kind::CUT_OFF) return cut_off;
    return reply.calls.empty() ? answer : tools;
  }
};

Json google_answer(const Reply& reply) {
  // A blocked prompt has a candidate without any content and no output tokens, so a client can't
  // count on finding parts.
  if (reply.kind == Kind::BLOCKED) {
    return {{"candidates", Json::array({{{"finishReason", "PROHIBITED_CONTENT"}}})},
            {"promptFeedback", {{"blockReason", "PROHIBITED_CONTENT"}}},
            {"usageMetadata", {{"promptTokenCount", INPUT_TOKENS}}}};
  }
  Json parts = Json::array();
  // An empty text is sent only when there are no calls, so there is at least one part: an empty
  // answer gives one empty text, a silent tool call just the call.
  if (!reply.text.empty() || reply.calls.empty()) parts.push_back({{"text", reply.text}});
  for (const Reply::Call& call : reply.calls) {
    parts.push_back({{"functionCall", {{"name", call.name}, {"args", call.arguments}}}, {"thoughtSignature", "c2ln"}});
  }
  // STOP stands for both an answer and a tool call, since Google has no reason of its own for the
  // latter. A client has to look for functionCall parts.
  const Json candidate = {{"content", {{"role", "model"}, {"parts", parts}}},
                          {"finishReason", FinishReasons{"STOP", "STOP", "MAX_TOKENS", "SAFETY"}.of(reply)}};
  return {{"candidates", Json::array({candidate})},
          {"usageMetadata", {{"promptTokenCount", INPUT_TOKENS}, {"candidatesTokenCount", OUTPUT_TOKENS}}}};
}

Json openai_answer(const ProviderRequest& request, const Reply& reply) {
  // The reasoning item comes first, so a client must find the message by its type, not its
  // position.
  Json output = Json::array({{{"type", "reasoning"}, {"id", "rs_1"}, {"summary", Json::array()}}});
  // A refusal gets its message even without a text, because the block's type is what marks it. An
  // empty answer of another kind has no message at all.
  if (reply.kind == Kind::REFUSAL || !reply.text.empty()) {
    const Json block = reply.kind == Kind::REFUSAL
                           ? Json{{"type", "refusal"}, {"refusal", reply.text}}
                           : Json{{"type", "output_text"}, {"text", reply.text}, {"annotations", Json::array()}};
    output.push_back({{"type", "message"}, {"id", "msg_1"}, {"role", "assistant"}, {"content", Json::array({block})}});
  }
  for (std::size_t index = 0; index < reply.calls.size(); ++index) {
    // The arguments travel as a string of JSON here and for DeepSeek, but as an object for Google
    // and Claude.
    output.push_back({{"type", "function_call"},
                      {"call_id", call_id(request, index)},
                      {"name", reply.calls[index].name},
                      {"arguments", json::compact(reply.calls[index].arguments)}});
  }
  const bool cut_off = reply.kind == Kind::CUT_OFF;
  const bool blocked = reply.kind == Kind::BLOCKED;
  // Stays null unless the reply was cut off or blocked, and so settles both the status and the
  // details below.
  Json incomplete;
  if (cut_off || blocked) incomplete = {{"reason", blocked ? "content_filter" : "max_output_tokens"}};
  return {{"id", "resp_1"},
          {"object", "response"},
          {"status", incomplete.is_null() ? "completed" : "incomplete"},
          {"error", nullptr},
          {"incomplete_details", incomplete},
          {"output", output},
          {"usage", {{"input_tokens", INPUT_TOKENS}, {"output_tokens", OUTPUT_TOKENS}}}};
}

Json deepseek_answer(const ProviderRequest& request, const Reply& reply) {
  Json message = {{"role", "assistant"},
                  {"content", reply.text.empty() ? Json() : Json(reply.text)},
                  {"reasoning_content", "Thinking."}};
  for (std::size_t index = 0; index < reply.calls.size(); ++index) {
    const Json function = {{"name", reply.calls[index].name},
                           {"arguments", json::compact(reply.calls[index].arguments)}};
    // The list comes into being with the first call, so a reply without calls has no "tool_calls"
    // key.
    message["tool_calls"].push_back({{"id", call_id(request, index)}, {"type", "function"}, {"function", function}});
  }
  const Json choice = {{"index", 0},
                       {"message", message},
                       {"finish_reason", FinishReasons{"stop", "tool_calls", "length", "content_filter"}.of(reply)}};
  return {{"id", "chat_1"},
          {"object", "chat.completion"},
          {"choices", Json::array({choice})},
          {"usage", {{"prompt_tokens", INPUT_TOKENS}, {"completion_tokens", OUTPUT_TOKENS}}}};
}

// Collects server-sent events in `events`. A block is opened, filled with deltas and closed before
// the next one starts.
class ClaudeStream {
 public:
  void event(std::string_view type, Json data = Json::object()) {
    // The type is given twice, in the event line and inside the data; the empty line after the
    // data ends the event.
    data["type"] = type;
    events += fmt::format("event: {}\ndata: {}\n\n", type, json::compact(data));
  }

  void open(const Json& block) { event("content_block_start", {{"index", index_}, {"content_block", block}}); }
  // The index moves on only here, so a block's start, deltas and stop share one number, counted
  // from 0.
  void close() { event("content_block_stop", {{"index", index_++}}); }

  /// Sends the value in two halves.
  void fill(std::string_view type, const std::string& field, std::string_view value) {
    // An odd length leaves the longer half for the end: five make two and three. A single
    // character gives an empty first delta, which a client has to accept.
    const std::size_t half = text::length(value) / 2;
    for (const std::string& piece : {text::first(value, half), text::skip(value, half)}) delta(type, field, piece);
  }
  void delta(std::string_view type, const std::string& field, std::string_view value) {
    event("content_block_delta", {{"index", index_}, {"delta", {{"type", type}, {field, value}}}});
  }

  std::string events;

 private:
  int index_ = 0;
};

/// The message's content blocks, with a thinking block first as the service sends it.
Json claude_content(const ProviderRequest& request, const Reply& reply) {
  Json content = Json::array({{{"type", "thinking"}, {"thinking", "Thinking."}, {"signature", "c2ln"}}});
  // The text of a refusal or a block isn't content: `claude_stop` gives it as the explanation, and
  // what remains here is the thinking and any calls.
  if (reply.kind != Kind::REFUSAL && reply.kind != Kind::BLOCKED && !reply.text.empty()) {
    content.push_back({{"type", "text"}, {"text", reply.text}});
  }
  for (std::size_t index = 0; index < reply.calls.size(); ++index) {
    const Reply::Call& call = reply.calls[index];
    content.push_back(
        {{"type", "tool_use"}, {"id", call_id(request, index)}, {"name", call.name}, {"input", call.arguments}});
  }
  return content;
}

// Shared by the whole message and the stream, which sends these fields in its closing
// message_delta.
Json claude_stop(const Reply& reply) {
  const bool refused = reply.kind == Kind::REFUSAL || reply.kind == Kind::BLOCKED;
  Json stop = {{"stop_reason", FinishReasons{"end_turn", "tool_use", "max_tokens", "refusal"}.of(reply)},
               {"stop_sequence", nullptr}};
  // Added for refusals and blocks only; otherwise the key is missing rather than null.
  if (refused) stop["stop_details"] = {{"type", "refusal"}, {"category", nullptr}, {"explanation", reply.text}};
  return stop;
}

Json claude_message(const ProviderRequest& request, const Reply& reply) {
  Json message = {{"id", "msg_1"},
                  {"type", "message"},
                  {"role", "assistant"},
                  {"model", json::text(request.body, "model")},
                  {"content", claude_content(request, reply)},
                  {"usage", {{"input_tokens", INPUT_TOKENS}, {"output_tokens", OUTPUT_TOKENS}}}};
  message.update(claude_stop(reply));
  return message;
}

/// The same message as events, each block's text and a tool's arguments in two halves.
std::string claude_stream(const ProviderRequest& request, const Reply& reply) {
  ClaudeStream stream;
  // Starts from the finished message and takes out what isn't known when a stream begins: the
  // content, the reason for stopping and the final token count.
  Json start = claude_message(request, reply);
  start["content"] = Json::array();
  start["stop_reason"] = nullptr;
  start.erase("stop_details");
  // The message_delta at the end gives the final 100. That count replaces this one; a client that
  // adds them up gets 101.
  start["usage"]["output_tokens"] = 1;
  stream.event("message_start", {{"message", start}});
  // Carries nothing, so a client has to pass over it.
  stream.event("ping");
  for (const Json& block : claude_content(request, reply)) {
    const std::string type = json::text(block, "type");
    if (type == "thinking") {
      stream.open({{"type", "thinking"}, {"thinking", ""}, {"signature", ""}});
      stream.fill("thinking_delta", "thinking", json::text(block, "thinking"));
      // The signature comes whole, in a delta of its own after the thinking and before the block
      // is closed.
      stream.delta("signature_delta", "signature", json::text(block, "signature"));
    } else if (type == "text") {
      stream.open({{"type", "text"}, {"text", ""}});
      stream.fill("text_delta", "text", json::text(block, "text"));
    } else {
      Json opening = block;
      // The block opens with an empty input and the arguments follow as pieces of JSON text.
      // {"move":"A"} is split into {"move and ":"A"}, neither of which parses alone, so a client
      // must join them first.
      opening["input"] = Json::object();
      stream.open(opening);
      // A call without arguments sends no delta, and the empty input from the opening stands.
      if (!block["input"].empty()) stream.fill("input_json_delta", "partial_json", json::compact(block["input"]));
    }
    stream.close();
  }
  stream.event("message_delta", {{"delta", claude_stop(reply)}, {"usage", {{"output_tokens", OUTPUT_TOKENS}}}});
  stream.event("message_stop");
  return stream.events;
}

bool wants_stream(const ProviderRequest& request) {
  // A "stream" field counts for Claude alone; the others get one JSON body whatever it says.
  return request.service == Service::CLAUDE && json::truthy(request.body, "stream");
}

/// Each service's own form of an error.
Json error_answer(Service service, const Reply& reply) {
  if (service == Service::TAVILY) return {{"detail", {{"error", reply.text}}}};
  if (service == Service::CLAUDE) {
    // The range gives the general type and the statuses below override it: 404 stays an
    // invalid_request_error and 500 an api_error, while 429 and 529 get types of their own.
    std::string type = reply.status < 500 ? "invalid_request_error" : "api_error";
    if (reply.status == 401) type = "authentication_error";
    if (reply.status == 429) type = "rate_limit_error";
    if (reply.status == 503 || reply.status == 529) type = "overloaded_error";
    return {{"type", "error"}, {"error", {{"type", type}, {"message", reply.text}}}};
  }
  if (service == Service::OPENAI || service == Service::DEEPSEEK) {
    // 429 is the one status with a code; for the rest the code is null.
    const bool rate_limit = reply.status == 429;
    const std::string type = reply.status < 500 ? (rate_limit ? "requests" : "invalid_request_error") : "server_error";
    return {{"error",
             {{"message", reply.text},
              {"type", type},
              {"param", nullptr},
              {"code", rate_limit ? Json("rate_limit_exceeded") : Json()}}}};
  }
  // Google's form is what is left for Vertex AI and Gemini. It repeats the HTTP status as the code
  // and names it as well: 429 is RESOURCE_EXHAUSTED, 404 falls under INVALID_ARGUMENT.
  const char* status = reply.status < 500 ? "INVALID_ARGUMENT" : "INTERNAL";
  if (reply.status == 429) status = "RESOURCE_EXHAUSTED";
  if (reply.status == 503) status = "UNAVAILABLE";
  return {{"error", {{"code", reply.status}, {"message", reply.text}, {"status", status}}}};
}

std::string body_of(const ProviderRequest& request, const Reply& reply) {
  // The order matters: a failure takes the service's error form even when a stream or a search was
  // asked for, and a raw body goes out before any format can wrap it. A search reply is sent as
  // its text, so the script must give the service's JSON itself. A broken reply is written in full
  // here, as the server does the cutting.
  if (reply.kind == Kind::FAILURE) return json::compact(error_answer(request.service, reply));
  if (reply.kind == Kind::RAW || request.service == Service::TAVILY) return reply.text;
  if (wants_stream(request)) return claude_stream(request, reply);
  if (request.service == Service::CLAUDE) return json::compact(claude_message(request, reply));
  if (request.service == Service::OPENAI) return json::compact(openai_answer(request, reply));
  if (request.service == Service::DEEPSEEK) return json::compact(deepseek_answer(request, reply));
  return json::compact(google_answer(reply));
}

}  // namespace

std::optional<ProviderRequest> read_provider_request(const LoopbackServer::Request& request) {
  // Cuts off the query, where Gemini's key may stand, as the paths are compared without it.
  const std::optional<Service> service = service_at(text::before(request.target, "?"));
  if (!service) return std::nullopt;
  ProviderRequest read{
      .service = *service, .target = request.target, .body = json::parse(request.body).value_or(Json())};
  // Vertex AI, OpenAI, DeepSeek and the search service send a bearer token; the two exceptions
  // replace it below.
  read.key = text::after(request.headers.value_or("authorization", ""), "Bearer ");
  if (service == Service::GEMINI) {
    // The key in the address wins, and must be the first parameter to be found; the header is read
    // only when there is none.
    read.key = text::after(request.target, "?key=");
    if (read.key.empty()) read.key = request.headers.value_or("x-goog-api-key", "");
  }
  if (service == Service::CLAUDE) read.key = request.headers.value_or("x-api-key", "");

  if (service == Service::TAVILY) {
    read.prompt = json::text(read.body, "query");
  } else if (service == Service::GEMINI || service == Service::VERTEX) {
    read_google(read);
  } else {
    read_relay(read);
  }
  return read;
}

LoopbackServer::Response write_provider_response(const ProviderRequest& request, const Reply& reply) {
  // A failure is plain JSON even when a stream was wanted. A raw reply to such a request is still
  // labelled as an event stream, so its body has to hold the events.
  const bool streamed = wants_stream(request) && reply.kind != Kind::FAILURE;
  return {.status = reply.status,
          .body = body_of(request, reply),
          .content_type = streamed ? "text/event-stream" : "application/json",
          .break_halfway = reply.kind == Kind::BROKEN,
          .retry_after = reply.retry_after};
}

}  // namespace orrivane::test
