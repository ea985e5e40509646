#include "inference/routing.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>

#include "inference/authorization.h"
#include "inference/call_type.h"
#include "support/config.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using test::sandbox;
using testing::StartsWith;

TEST(CallType, TheFirstRuleThatMatchesDecides) {
  using enum CallType;
  for (const auto& [prompt, type] : std::vector<std::pair<std::string, CallType>>{
           {"", LIGHT},
           {"Session Harvest of a Socratic turn", LIGHT},
           {"Categories:\n    - Intent, Socratic", LIGHT},
           {"is this your maxim? MAXIM TO TEST:", SOCRATIC},
           {"PHASE 2", LIGHT},
           {"verify, in phase 3", SOCRATIC},
           {"FORMAL MAXIM, MAXIM TO TEST:", CI_TEST},
           {"LATENT END, SEVERITY OF IMPACT", TRANSDUCTION},
           {"RESEARCH SYNTHESIS", LIGHT},
           {"MEDIATION SYNTHESIS: upaya", COUNSEL},
           {"E2 OPERATIONAL EXTRACTION, E2 SEED REFINEMENT", E2_SEED},
       }) {
    EXPECT_EQ(classify_call_type(prompt), type) << prompt;
  }
}

TEST(Routing, APersonsKeyPicksItsProviderAndPaysForTheCall) {
  test::ScriptedProvider provider;
  provider.otherwise("Yes.");
  for (const char* variable : {"GEMINI_API_KEY", "ANTHROPIC_API_KEY", "OPENAI_API_KEY", "DEEPSEEK_API_KEY"}) {
    sandbox().set_environment(variable, "the operator's");
  }
  for (const auto& [key, name] : std::vector<std::pair<std::string, std::string>>{{"AIzaX", "gemini"},
                                                                                  {"sk-ant-X", "claude"},
                                                                                  {"sk-proj-X", "openai"},
                                                                                  {"sk-X", "deepseek"},
                                                                                  {"SK-ANT-X", "gemini"}}) {
    set_session_api_key(key);
    EXPECT_EQ(name_of(get_provider().key), name);
    EXPECT_EQ(get_provider().text("Hello", {}), "Yes.");
    EXPECT_EQ(name_of(provider.last_request().service), name);
    EXPECT_EQ(provider.last_request().key, key);
  }
}

TEST(Routing, WithoutAKeyTheOperatorsSettingDecides) {
  EXPECT_EQ(resolve_provider(), Provider::VERTEX);
  sandbox().configure("BACKEND", "gemini");
  EXPECT_EQ(resolve_provider(), Provider::GEMINI);
  sandbox().configure("DEPLOYER_PROVIDER", "claude");
  EXPECT_EQ(resolve_provider(), Provider::CLAUDE);
  sandbox().configure("DEPLOYER_PROVIDER", "clod");
  EXPECT_EQ(resolve_provider(), Provider::VERTEX);
}

TEST(Routing, AFirstStartWithoutAKeyLeavesTheProviderToTheKeyOfALaterStart) {
  std::filesystem::remove_all(paths::home() / ".config");
  EXPECT_EQ(orrivane_config().text("DEPLOYER_PROVIDER"), std::nullopt);
  EXPECT_EQ(resolve_provider(), Provider::VERTEX);

  sandbox().set_environment("GEMINI_API_KEY", "sk-later");
  forget_orrivane_config();
  EXPECT_EQ(resolve_provider(), Provider::GEMINI);
}

TEST(Routing, AScopeStartsEmptyAndLeavesNothingBehind) {
  // Outside a request the operator pays, and with no key set up nobody does.
  sandbox().configure("DEPLOYER_PROVIDER", "gemini");
  EXPECT_EQ(authorize_inference().reason,
            "No API key is set up on this machine for the engine's provider. Add one to the configuration file or the "
            "environment (the README says how), then start again.");
  sandbox().configure("GEMINI_API_KEY", "sk-operator");
  set_session_api_key("sk-outer");
  {
    const InferenceScope request;
    EXPECT_EQ(inference_context().api_key, "");
    set_inference_authorization(InferenceAuthMode::DENIED);
    EXPECT_FALSE(authorize_inference().allowed);
    std::jthread([context = inference_context()] {
      const InferenceScope carried(context);
      EXPECT_FALSE(authorize_inference().allowed);
      clear_inference_authorization();
      EXPECT_TRUE(authorize_inference().allowed);
    }).join();
  }
  EXPECT_EQ(inference_context().api_key, "sk-outer");
  EXPECT_TRUE(authorize_inference().allowed);
}

TEST(Routing, TwoHundredRequestsWaitAtOnceEachOnItsOwnKey) {
  constexpr std::size_t REQUESTS = 200;
  test::ScriptedProvider provider;
  provider.answer_with([](const test::ProviderRequest& request) { return test::Reply(request.key).held(); });
  std::vector<std::jthread> requests;
  for (std::size_t index = 0; index < REQUESTS; ++index) {
    requests.emplace_back([key = fmt::format("sk-{}{}", index % 2 ? "ant-" : "", index)] {
      set_session_api_key(key);
      EXPECT_EQ(get_provider().text("Whose key?", {}), key);
    });
  }
  EXPECT_TRUE(provider.wait_for_requests(REQUESTS));
  provider.release();
}

InferencePermission demo_call(const std::string& bucket) {
  set_inference_authorization(InferenceAuthMode::DEMO, bucket);
  return authorize_inference();
}

TEST(DemoQuota, IsNoPayerWithoutAKeyOfTheOperatorsBehindIt) {
  sandbox().configure("DEPLOYER_PROVIDER", "gemini");
  EXPECT_EQ(demo_call("").reason,
            "This demo runs on the service's own key, and none is set up here. Add your own key in Settings to run the "
            "engine.");
  sandbox().configure("GEMINI_API_KEY", "AIza-operator");
  EXPECT_TRUE(demo_call("").allowed);
}

TEST(DemoQuota, CapsEachBucketAndTheDayUntilLocalMidnight) {
  sandbox().configure("VERTEX_ACCESS_TOKEN", "operator-token");
  sandbox().configure("DEMO_CALL_CAP_PER_KEY", 2);
  sandbox().configure("DEMO_CALL_CAP_PER_DAY", 3);
  sandbox().clock.freeze_at(86'399'000);
  EXPECT_TRUE(demo_call("").allowed);
  EXPECT_TRUE(demo_call("demo").allowed);
  EXPECT_THAT(demo_call("").reason, StartsWith("This demo session has reached its limit."));
  EXPECT_TRUE(demo_call("other").allowed);
  EXPECT_THAT(demo_call("").reason, StartsWith("The demo has reached its daily limit."));

  set_inference_authorization(InferenceAuthMode::BYOK);
  EXPECT_TRUE(authorize_inference().allowed);
  sandbox().clock.advance(clock::Seconds(1));
  EXPECT_TRUE(demo_call("").allowed);
}

TEST(DemoQuota, ConcurrentCallsNeverPassTheCap) {
  sandbox().configure("VERTEX_ACCESS_TOKEN", "operator-token");
  sandbox().clock.freeze_at(0);
  std::atomic<int> allowed = 0;
  std::vector<std::jthread> callers(8);
  for (std::jthread& caller : callers) {
    caller = std::jthread([&] {
      for (int call = 0; call < 50; ++call) allowed += demo_call("shared").allowed ? 1 : 0;
    });
  }
  callers.clear();
  EXPECT_EQ(allowed, 60);
}

}  // namespace
}  // namespace orrivane
