/*
 * Drives the gateway with scripted replies and reads back what was sent to the provider, what the
 * caller got and what was printed. The wording of a prompt, or an override, settles the call type,
 * which in turn settles the answer's form, the token budget and the temperature. The plain calls
 * turn a failure into a value, the tool loop throws it, and a call without authorization is
 * refused before a request goes out.
 */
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
using testing::Optional;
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
  // Each call gets the same object, so it is the call type that decides whether the caller sees an
  // object or text.
  provider.otherwise(Json{{"a", 1}});
  // Options given by the caller win over the defaults of the type, and a temperature of 0.0 counts
  // as given. An override replaces what the prompt would suggest: "Hello" as AUDIT returns JSON at
  // 0.1 but keeps the 4000 tokens.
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
  // The match stops after "0." because the measured time differs from run to run.
  EXPECT_THAT(test::printed(), HasSubstr("[ROUTING]: SOCRATIC -> Vertex\n[VERTEX]: SOCRATIC completed in 0."));
}

TEST(Gateway, ALightCallToGeminiGetsOneAttempt) {
  test::ScriptedProvider provider(Provider::GEMINI);
  // A second attempt would return "too late" and raise the count to 2.
  provider.queue(Reply::failure(503), "too late");
  EXPECT_EQ(call_llm_text("Hello"), "");
  EXPECT_EQ(provider.requests().size(), 1);
}

TEST(Gateway, AFailureBecomesTheErrorRecordOrTheEmptyText) {
  test::ScriptedProvider provider;
  // The replies are used up in this order, one per call. The refusal that carries "half" still
  // gives the empty text, so a partial answer is dropped, and "null" counts as no output for a
  // call that wants JSON.
  provider.queue(Reply::refusal(), Reply::refusal("half"), "null");
  EXPECT_EQ(json::compact(call_llm("Hello")),
            R"({"_gemini_error":true,"_msg":"SAFETY — response blocked by safety filter"})");
  EXPECT_EQ(call_llm_text("Hello"), "");
  EXPECT_EQ(llm_error(call_llm("Socratic")).value().message, "No output (possible MAX_TOKENS)");
  EXPECT_THAT(test::printed(), HasSubstr("[VERTEX ERROR]: LIGHT failed — SAFETY"));
}

TEST(Gateway, MasksAKeyInAFailure) {
  test::ScriptedProvider provider(Provider::GEMINI);
  // The value after key= is masked up to the next &, and the rest of the address stays readable in
  // the message.
  provider.queue(Reply::raw(R"({"url":"/x?key=secret&alt=json"})"));
  EXPECT_THAT(llm_error(call_llm("Hello")).value().message, HasSubstr("/x?key=***&alt=json"));
}

/// Why a call was refused, or nothing when it ran to an answer or a failure.
template <class Call>
std::optional<std::string> refusal_of(const Call& call) {
  // UnpaidCall has to be caught first. Any other exception marks the test as failed and then
  // yields no reason, so the caller's check fails as well.
  try {
    call();
  } catch (const UnpaidCall& unpaid) {
    return unpaid.reason;
  } catch (const std::exception&) {
    ADD_FAILURE() << "a refusal was thrown as a failure, which a step's stand-in would catch";
  }
  return std::nullopt;
}

TEST(Gateway, ACallThatNobodyPaysForPassesEveryCatchOfAFailureAndReachesNoProvider) {
  test::ScriptedProvider provider;
  set_inference_authorization(InferenceAuthMode::DENIED);
  for (const auto& call : std::vector<std::function<void()>>{
           [] { call_llm("Hello"); },
           [] { call_llm_text("Hello"); },
           [] { call_llm_with_tools("Hello", {}, {}); },
       }) {
    EXPECT_THAT(refusal_of(call), Optional(StartsWith("No API key on file")));
  }
  // This variant hands the refusal back as a value where the three calls above throw it.
  EXPECT_THAT(call_llm_text_or_refusal("Hello").refusal, Optional(StartsWith("No API key on file")));
  EXPECT_TRUE(provider.requests().empty());
  EXPECT_THAT(test::printed(), HasSubstr("[AUTH BLOCKED]: tool-calling — No API key on file"));
}

TEST(Gateway, AToolLoopRunsToolsAndLetsFailuresThrough) {
  test::ScriptedProvider provider;
  // The first two replies serve the first ask, a tool call and then the closing text. The failure
  // is left for the second ask.
  provider.queue(Reply::tool_call("echo", {{"word", "hi"}}), "Done.", Reply::failure());
  const auto ask = [] {
    return call_llm_with_tools("Go", {{"echo", "Says it back.", {{"word", "What to say."}}}},
                               [](const std::string&, const Json& arguments) { return json::text(arguments, "word"); });
  };
  EXPECT_EQ(ask(), "Done.");
  // The tool's return value went back to the provider in the request that followed.
  EXPECT_THAT(provider.last_request().tool_results, ElementsAre("hi"));
  // Unlike call_llm, the tool loop makes no error record of a failure.
  EXPECT_THROW(ask(), std::runtime_error);
}

}  // namespace
}  // namespace orrivane
