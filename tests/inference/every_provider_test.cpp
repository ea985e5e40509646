#include <gmock/gmock.h>

#include "inference/routing.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using test::Reply;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::ThrowsMessage;

const std::vector<ToolSpec> TOOLS = {{"echo", "Says it back.", {{"word", "What to say."}, {"also", "More."}}},
                                     {"fail", "Never works.", {}}};

std::string execute(const std::string& name, const Json& arguments) {
  if (name == "fail") throw std::runtime_error("out of order");
  return json::compact(arguments);
}

class EveryProvider : public testing::TestWithParam<Provider> {
 protected:
  std::string loop(const ToolLoopOptions& options = {}) const { return chosen.tools("Go", TOOLS, execute, options); }

  test::ScriptedProvider provider{GetParam()};
  const ProviderSpec& chosen = get_provider();
};

INSTANTIATE_TEST_SUITE_P(, EveryProvider,
                         testing::Values(Provider::VERTEX, Provider::GEMINI, Provider::CLAUDE, Provider::OPENAI,
                                         Provider::DEEPSEEK),
                         [](const auto& info) { return std::string(name_of(info.param)); });

TEST_P(EveryProvider, AnswersTextAndJsonOverOneConnection) {
  provider.queue(" café\u2028au lait\n", "Here it is:\n```json\n{\"z\": 1, \"a\": [2]}\n```");
  EXPECT_EQ(chosen.text("Not UTF-8: \xff", {}), "café\u2028au lait");
  EXPECT_EQ(chosen.json("Hello", {}).dump(), R"({"z":1,"a":[2]})");
  EXPECT_EQ(provider.last_request().key, "operator-key");
  EXPECT_EQ(provider.connections(), 1);
}

TEST_P(EveryProvider, NoFailurePassesAsAnAnswerOrShowsTheKey) {
  for (const Reply& failure :
       {Reply::refusal(), Reply::blocked(), Reply::blocked("Half an"), Reply::failure(401, "Wrong key: operator-key"),
        Reply::failure(500), Reply::broken(), Reply::raw(""), Reply::raw("<html>"), Reply::raw("[1]"),
        Reply::raw(R"({"error": {"message": "operator-key is over its quota"}})"),
        Reply::raw(std::string(100'000, '['))}) {
    provider.otherwise(failure);
    EXPECT_THAT([&] { chosen.text("Hello", {}); }, ThrowsMessage<std::runtime_error>(Not(HasSubstr("operator-key"))))
        << text::first(failure.text, 60);
  }
  EXPECT_THAT(test::printed(), Not(HasSubstr("operator-key")));
}

TEST_P(EveryProvider, ABlockedOrRefusedTurnFailsAToolLoopWhateverCameBefore) {
  for (const Reply& stop : {Reply::blocked("Half an"), Reply::refusal(), Reply::refusal("Half an")}) {
    provider.queue(Reply::tool_calls({{"echo"}}, "Earlier."), stop);
    EXPECT_THROW(loop(), ProviderError) << "neither the earlier turn's words nor the stopped turn's are an answer";
  }
}

TEST_P(EveryProvider, OutlastsARateLimit) {
  provider.queue(Reply::failure(429), Reply::failure(503), "At last.");
  EXPECT_EQ(chosen.text("Hello", {}), "At last.");
}

TEST_P(EveryProvider, RunsToolsInOrderAndTellsTheModelOfTheirFailures) {
  provider.queue(
      Reply::tool_calls({{"echo", {{"z", 1}, {"a", "é"}}}, {"fail"}, {"echo", Json::array({1})}}, "Looking."),
      Reply::tool_call("echo"), "Found.");
  EXPECT_EQ(loop(), "Found.");
  const test::ProviderRequest last = provider.last_request();
  EXPECT_THAT(last.tool_results, ElementsAre(R"({"z":1,"a":"é"})", "[Tool error: out of order]",
                                             "[Tool error: the arguments are not a JSON object]", "{}"));
  EXPECT_THAT(last.tools, ElementsAre("echo", "fail"));
  EXPECT_THAT(last.body.dump(), HasSubstr(R"("properties":{"word":)"));
  EXPECT_THAT(last.body.dump(), HasSubstr(R"("properties":{})"));
  EXPECT_THAT(test::printed(), HasSubstr(text::upper(chosen.label) + " TOOLS]: completed in 3 iteration(s)"));
}

TEST_P(EveryProvider, StopsCallingToolsAtTheCap) {
  provider.queue(Reply::tool_calls({{"echo"}}, "Still looking."), Reply::tool_call("echo"));
  EXPECT_EQ(loop({.max_iterations = 0}), "");
  EXPECT_EQ(loop({.max_iterations = 2}), "Still looking.");
  EXPECT_EQ(provider.requests().size(), 2);
  EXPECT_THAT(test::printed(), HasSubstr("max_iterations (2) reached"));
}

TEST_P(EveryProvider, AFinalTurnOfWhiteSpaceClearsTheAnswerExceptOnOpenAI) {
  provider.queue(Reply::tool_calls({{"echo"}}, "Earlier."), " \n");
  EXPECT_EQ(loop(), GetParam() == Provider::OPENAI ? "Earlier." : "");
}

TEST_P(EveryProvider, TheModelsTurnGoesBackWhole) {
  const std::string_view turn =
      std::map<Provider, std::string_view>{
          {Provider::VERTEX, R"("args":{}},"thoughtSignature":"c2ln"}]},{"role":"user")"},
          {Provider::GEMINI, R"("args":{}},"thoughtSignature":"c2ln"}]},{"role":"user")"},
          {Provider::CLAUDE, R"([{"type":"thinking","thinking":"Thinking.","signature":"c2ln"},)"
                             R"({"type":"tool_use","id":"call_1","name":"echo","input":{}}]},)"
                             R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"call_1")"},
          {Provider::OPENAI, R"({"type":"reasoning","id":"rs_1","summary":[]},)"
                             R"({"type":"function_call","call_id":"call_1","name":"echo","arguments":"{}"},)"
                             R"({"type":"function_call_output","call_id":"call_1")"},
          {Provider::DEEPSEEK, R"({"role":"assistant","reasoning_content":"Thinking.","tool_calls":[{"id":"call_1")"},
      }
          .at(GetParam());
  provider.queue(Reply::tool_call("echo"), "Done.");
  EXPECT_EQ(loop(), "Done.");
  EXPECT_THAT(provider.last_request().body.dump(), HasSubstr(std::string(turn)));
}

}  // namespace
}  // namespace orrivane
