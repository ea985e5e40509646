#include <gmock/gmock.h>

#include "inference/base/meter.h"
#include "inference/base/relay_json.h"
#include "inference/claude/claude_relay.h"
#include "inference/claude/message_stream.h"
#include "inference/deepseek/deepseek_relay.h"
#include "inference/openai/openai_relay.h"
#include "support/lists.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using test::Reply;
using test::sandbox;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StrEq;
using testing::ThrowsMessage;

class Relays : public testing::Test {
 protected:
  Relays() {
    for (const Provider relay : {Provider::CLAUDE, Provider::OPENAI, Provider::DEEPSEEK}) provider.use(relay);
    provider.otherwise("{}");
  }

  std::string sent() const { return provider.last_request().body.dump(); }
  std::vector<int> budgets() const { return lists::map(provider.requests(), &test::ProviderRequest::max_tokens); }

  test::ScriptedProvider provider;
};

TEST_F(Relays, EachSendsItsOwnRequest) {
  call_openai("Hi", {.call_type = CallType::LIGHT});
  EXPECT_EQ(sent(), R"({"model":"gpt-5.6-sol","max_output_tokens":4512,"reasoning":{"effort":"low"},)"
                    R"("input":[{"role":"user","content":"Hi"}]})");
  call_deepseek_json("Hi", {.call_type = CallType::AUDIT, .temperature = 0.1});
  EXPECT_EQ(sent(), R"({"model":"deepseek-v4-pro","messages":[{"role":"user","content":"Hi"}],"max_tokens":8000,)"
                    R"("temperature":0.1,"reasoning_effort":"max","thinking":{"type":"enabled"},)"
                    R"("response_format":{"type":"json_object"}})");
  call_claude_json("Hi", {.call_type = CallType::CHAT, .schema = {{"type", "object"}}});
  EXPECT_EQ(sent(), R"({"model":"claude-opus-5","max_tokens":4000,"output_config":{"effort":"medium",)"
                    R"("format":{"type":"json_schema","schema":{"type":"object"}}},)"
                    R"("messages":[{"role":"user","content":"Hi"}],"stream":true})");
}

TEST_F(Relays, TheRequestComesBeforeTheEnvironmentAndThatBeforeTheConfiguration) {
  const auto key_and_model = [&] {
    call_openai("Hi", {});
    return provider.last_request().key + " " + json::text(provider.last_request().body, "model");
  };
  sandbox().configure("OPENAI_API_KEY", "");
  EXPECT_THAT(key_and_model, ThrowsMessage<ProviderError>(HasSubstr("OpenAI API key not found.")));
  sandbox().configure("OPEN_AI_API", "configured");
  sandbox().configure("OPENAI_MODEL", "one");
  EXPECT_EQ(key_and_model(), "configured one");

  sandbox().set_environment("OPENAI_API_KEY", "inherited");
  sandbox().set_environment("OPENAI_MODEL", "two");
  set_session_api_key("sk-ant-not-for-openai");
  EXPECT_EQ(key_and_model(), "inherited two");

  set_session_api_key("sk-proj-own");
  set_session_openai_model("three");
  EXPECT_EQ(key_and_model(), "sk-proj-own three");
}

TEST_F(Relays, AKeyCannotAddHeaders) {
  set_session_api_key("sk-ant-secret\r\nX-Evil: 1");
  EXPECT_THAT([] { call_claude("Hi", {}); }, ThrowsMessage<ProviderError>(Not(HasSubstr("secret"))));
  EXPECT_EQ(provider.connections(), 0);
}

TEST_F(Relays, TransientFailuresGetSixAttemptsAndOthersOne) {
  provider.queue(Reply::failure(408), Reply::failure(409), Reply::broken(), Reply::failure(429), Reply::failure(529),
                 Reply::failure(500, "down"), Reply::failure(404, "no such model"));
  const auto ask = [] { call_claude("Hi", {}); };
  EXPECT_THAT(ask, ThrowsMessage<ProviderError>(StrEq("Claude request failed: HTTP status 500: down")));
  EXPECT_THAT(ask, ThrowsMessage<ProviderError>(HasSubstr("no such model")));
  EXPECT_THAT(sandbox().clock.sleeps(), ElementsAre(0.5, 1, 2, 4, 8));
  EXPECT_EQ(session_spend(Provider::CLAUDE).calls, 0);
  // Each wait is said while it lasts, with how many attempts there may be.
  EXPECT_THAT(test::printed(),
              AllOf(HasSubstr("[CLAUDE]: HTTP status 408 on attempt 1/6, trying again in 0.5s...\n"),
                    HasSubstr("[CLAUDE]: The connection failed on attempt 3/6, trying again in 2s...\n"),
                    HasSubstr("[CLAUDE]: HTTP status 529 on attempt 5/6, trying again in 8s...\n")));
}

TEST_F(Relays, ACallKeepsToItsTimeBudget) {
  sandbox().clock.freeze_at(0);
  provider.otherwise(Reply::failure(429, "busy"));
  EXPECT_THAT([] { call_deepseek("Hi", {.total_budget_s = 2.0}); },
              ThrowsMessage<ProviderError>(StrEq("DeepSeek request failed: HTTP status 429: busy")));
  EXPECT_THAT(sandbox().clock.sleeps(), ElementsAre(0.5, 1));

  provider.queue(Reply("never").held(), Reply("never").held(), "Late");
  EXPECT_THAT([] { call_claude("Hi", {.timeout_s = 1, .max_attempts = 1}); },
              ThrowsMessage<ProviderError>(StrEq("Claude request failed: Request timed out")));
  EXPECT_EQ(call_openai("Hi", {.timeout_s = 1, .max_attempts = 2}), "Late");
  EXPECT_EQ(provider.requests().size(), 6);
}

TEST_F(Relays, AReplySpentOnReasoningIsAskedForOnceMore) {
  provider.queue(Reply::cut_off(" "), Reply::cut_off(), Reply::cut_off("Half"));
  EXPECT_EQ(call_openai_json("Hi", {.max_tokens = 127000})["_msg"], "OpenAI returned no text");
  EXPECT_EQ(call_openai("Hi", {}), "Half");
  EXPECT_THAT(budgets(), ElementsAre(128000, 256000, 8000));

  provider.reset();
  provider.queue(Reply::cut_off(" "), Reply::cut_off(), "Whole", Reply::cut_off());
  EXPECT_EQ(call_deepseek("Hi", {}), "");
  EXPECT_EQ(call_deepseek_with_tools("Hi", {}, {}, {}), "Whole");
  EXPECT_EQ(call_claude("Hi", {}), "");
  EXPECT_THAT(budgets(), ElementsAre(5500, 4500, 9000, 4000));
  EXPECT_THAT(test::printed(), HasSubstr("[DEEPSEEK TOOLS]: finish_reason=length, no visible text or tool call — "
                                         "reasoning consumed the full 4500-token budget."));
}

TEST_F(Relays, ARefusalIsMeteredAndThenThrown) {
  provider.otherwise(Reply::refusal("Not that."));
  EXPECT_THAT([] { call_openai_with_tools("Hi", {}, {}, {}); },
              ThrowsMessage<OpenAIRefusal>(StrEq("OpenAI declined this request. Not that.")));
  EXPECT_THAT([] { call_deepseek("Hi", {}); },
              ThrowsMessage<DeepSeekRefusal>(StrEq("DeepSeek declined this request. finish_reason=content_filter")));
  EXPECT_THAT([] { call_claude_json("Hi", {}); },
              ThrowsMessage<ClaudeRefusal>(StrEq("Claude declined this request (category: unspecified). Not that.")));
  EXPECT_EQ(session_spend(Provider::CLAUDE).output, 100);
}

TEST_F(Relays, AReplyThatDeepSeekBrokeOffIsAFailure) {
  provider.otherwise(Reply::raw(R"({"choices": [{"finish_reason": "insufficient_system_resource",
                                                 "message": {"role": "assistant", "content": "Half an"}}]})"));
  EXPECT_THROW(call_deepseek("Hi", {}), ProviderError);
  EXPECT_THROW(call_deepseek_with_tools("Hi", {}, {}, {}), ProviderError);
}

TEST_F(Relays, EveryResponseWithUsagePrintsItsCost) {
  sandbox().clock.freeze_at(0);
  provider.queue("One", Reply::raw("{}"), Reply::raw(R"({"usage": null})"));
  call_openai("Hi", {.call_type = CallType::CHAT});
  call_openai("Hi", {});
  call_openai("Hi", {});
  set_session_openai_model("unpriced");
  call_openai("Hi", {});
  EXPECT_EQ(test::printed(),
            "[OPENAI]: CHAT gpt-5.6-sol 0.0s  1000 in / 100 out  $0.0080  (session: 1 calls, $0.01)\n"
            "[OPENAI]: call gpt-5.6-sol 0.0s  0 in / 0 out  $0.0000  (session: 2 calls, $0.01)\n"
            "[OPENAI]: call unpriced 0.0s  1000 in / 100 out  $0.0000  (session: 3 calls, $0.01)\n");
}

TEST_F(Relays, DeepSeekRunsToolsOnlyWhenItFinishesForThem) {
  const auto reply = [](std::string_view finish) {
    return Reply::raw(text::replace(R"({"choices": [{"finish_reason": "FINISH", "message": {"content": "Said.",
        "tool_calls": [{"id": "1", "function": {"name": "tool", "arguments": "{broken"}}]}}]})",
                                    "FINISH", finish));
  };
  provider.queue(reply("tool_calls"), reply("stop"));
  std::vector<std::string> given;
  const auto tool = [&](const std::string&, const Json& arguments) { return given.emplace_back(arguments.dump()); };
  EXPECT_EQ(call_deepseek_with_tools("Hi", {}, tool, {}), "Said.");
  EXPECT_THAT(given, ElementsAre("{}"));
}

TEST(RelayJson, FindsAnyValueInAFenceOrInProse) {
  const auto error = [](const std::string& message) { return llm_error_record("X returned " + message).dump(); };
  // A reply that came but held no JSON says so, which a caller tells from a call that gave nothing.
  const auto unreadable = [](const std::string& message) {
    Json record = llm_error_record("X returned " + message);
    record["_unreadable"] = true;
    return record.dump();
  };
  for (const auto& [raw, expected] : std::vector<std::pair<std::string, std::string>>{
           {" null ", "null"},
           {"```json\n7\n```", "7"},
           {"```JSON\n{\"a\": \"```\"}\n```", R"({"a":"```"})"},
           {"Sure: [{\"a\": 1}]. Enjoy!", R"([{"a":1}])"},
           {"", error("no text")},
           {"````", unreadable("unparseable JSON: ````")},
           {"[note] {}", unreadable("unparseable JSON: [note] {}")},
           {text::repeat("é", 250), unreadable("unparseable JSON: " + text::repeat("é", 200))},
       }) {
    EXPECT_EQ(parse_relay_json(raw, "X").dump(), expected);
  }
}

std::string stream_of(const std::vector<std::string>& events) {
  return "data: " + text::join(events, "\r\n\r\n: a comment\r\ndata: ") + "\r\n\r\n";
}

const std::string START = R"({"type": "message_start", "message": {"usage": {"input_tokens": 7, "output_tokens": 1}}})";
const std::string DELTA =
    R"({"type": "content_block_delta", "index": 0, "delta": {"type": "text_delta", "text": "a"}})";
const std::string STOP = R"({"type": "message_stop"})";

TEST(ClaudeStream, AssemblesBlocksByTheirIndex) {
  const Json message = assemble_message(stream_of({
      START,
      R"({"type": "content_block_start", "index": 1, "content_block": {"type": "tool_use"}})",
      R"({"type": "content_block_start", "index": 0, "content_block": {"type": "text", "text": null}})",
      DELTA,
      R"({"type": "an_event_of_the_future"})",
      DELTA,
      R"({"type": "message_delta", "usage": {"input_tokens": null, "output_tokens": 9}})",
      STOP,
  }));
  EXPECT_EQ(message.dump(), R"({"usage":{"input_tokens":7,"output_tokens":9},)"
                            R"("content":[{"type":"text","text":"aa"},{"type":"tool_use","input":{}}]})");
}

TEST(ClaudeStream, AnythingLessThanAWholeMessageIsAFailure) {
  for (const auto& events : std::vector<std::vector<std::string>>{
           {START},
           {STOP},
           {START, DELTA, STOP},
           {START, "{garbled", STOP},
           {START, R"({"type": "error", "error": {"message": "Overloaded"}})", STOP},
       }) {
    EXPECT_THROW(assemble_message(stream_of(events)), ProviderError) << stream_of(events);
  }
}

}  // namespace
}  // namespace orrivane
