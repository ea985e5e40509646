#include "engine/core/gateway.h"

#include <gmock/gmock.h>

#include "inference/base/request_context.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using test::Reply;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

TEST(Gateway, TheCallTypeSetsTheKindOfCallAndItsBudget) {
  struct Case {
    const char* prompt;
    LlmOptions options;
    bool json;
    int max_tokens;
    double temperature;
  };
  test::ScriptedProvider provider;
  provider.otherwise(Json{{"a", 1}});
  for (const Case& call : std::vector<Case>{
           {"Hello", {}, false, 4000, 0.5},
           {"a Socratic turn", {}, true, 8192, 0.1},
           {"a Socratic turn", {.max_tokens = 10000, .temperature = 0.0}, true, 10000, 0.0},
           {"severity of impact", {}, true, 16384, 0.1},
           {"Hello", {.call_type_override = CallType::AUDIT}, true, 4000, 0.1},
           {"a Socratic turn", {.call_type_override = CallType::COUNSEL}, false, 4000, 0.5},
       }) {
    SCOPED_TRACE(call.prompt);
    EXPECT_EQ(call_llm(call.prompt, call.options).is_object(), call.json);
    const test::ProviderRequest sent = provider.last_request();
    EXPECT_EQ(std::tuple(sent.wants_json, sent.max_tokens, sent.temperature),
              std::tuple(call.json, call.max_tokens, call.temperature));
  }
  EXPECT_EQ(call_llm_text("a Socratic turn"), R"({"a":1})");
  EXPECT_THAT(test::printed(), HasSubstr("[ROUTING]: SOCRATIC -> Vertex\n[VERTEX]: SOCRATIC completed in 0."));
}

TEST(Gateway, ALightCallToGeminiGetsOneAttempt) {
  test::ScriptedProvider provider(Provider::GEMINI);
  provider.queue(Reply::failure(503), "too late");
  EXPECT_EQ(call_llm_text("Hello"), "");
  EXPECT_EQ(provider.requests().size(), 1);
}

TEST(Gateway, AFailureBecomesTheErrorRecordOrTheEmptyText) {
  test::ScriptedProvider provider;
  provider.queue(Reply::refusal(), Reply::refusal("half"), "null");
  EXPECT_EQ(json::compact(call_llm("Hello")),
            R"({"_gemini_error":true,"_msg":"SAFETY — response blocked by safety filter"})");
  EXPECT_EQ(call_llm_text("Hello"), "");
  EXPECT_EQ(llm_error(call_llm("Socratic")).value().message, "No output (possible MAX_TOKENS)");
  EXPECT_THAT(test::printed(), HasSubstr("[VERTEX ERROR]: LIGHT failed — SAFETY"));
}

TEST(Gateway, MasksAKeyInAFailure) {
  test::ScriptedProvider provider(Provider::GEMINI);
  provider.queue(Reply::raw(R"({"url":"/x?key=secret&alt=json"})"));
  EXPECT_THAT(llm_error(call_llm("Hello")).value().message, HasSubstr("/x?key=***&alt=json"));
}

TEST(Gateway, ARequestThatMayNotPayReachesNoProvider) {
  test::ScriptedProvider provider;
  set_inference_authorization(InferenceAuthMode::DENIED);
  EXPECT_THAT(json::compact(call_llm("Hello")),
              StartsWith(R"({"_gemini_error":true,"_needs_key":true,"_msg":"No API key on file)"));
  EXPECT_EQ(call_llm_text("Hello"), "");
  EXPECT_THAT(call_llm_with_tools("Hello", {}, {}), StartsWith("No API key on file"));
  EXPECT_TRUE(provider.requests().empty());
}

TEST(Gateway, AToolLoopRunsToolsAndLetsFailuresThrough) {
  test::ScriptedProvider provider;
  provider.queue(Reply::tool_call("echo", {{"word", "hi"}}), "Done.", Reply::failure());
  const auto ask = [] {
    return call_llm_with_tools("Go", {{"echo", "Says it back.", {{"word", "What to say."}}}},
                               [](const std::string&, const Json& arguments) { return json::text(arguments, "word"); });
  };
  EXPECT_EQ(ask(), "Done.");
  EXPECT_THAT(provider.last_request().tool_results, ElementsAre("hi"));
  EXPECT_THROW(ask(), std::runtime_error);
}

}  // namespace
}  // namespace orrivane
