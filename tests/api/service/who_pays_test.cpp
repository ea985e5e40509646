#include "api/core/who_pays.h"

#include <gmock/gmock.h>

#include "engine/organisation/member_key.h"
#include "inference/base/request_context.h"
#include "support/files.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using testing::HasSubstr;
using testing::Not;

/// "mode key bucket", as `grant` leaves a request that began as denied.
std::string footing(const std::function<void()>& grant) {
  const InferenceScope request({.authorization = InferenceAuthorization{}});
  grant();
  const InferenceContext& context = inference_context();
  return fmt::format("{} {} {}", context.authorization->mode, context.api_key, context.authorization->budget_key);
}

TEST(WhoPays, TheFirstMatchingRuleWins) {
  save_owner_key(PersonName::read("alice"), {.api_key = "sk-alice"});
  const struct {
    const char* graph;
    bool demo, operator_mode, single_user;
    const char* expected;
  } CASES[] = {
      {"alice.db", true, true, true, "byok sk-alice "},    {"bob.db", true, true, true, "operator  "},
      {"bob.db", false, false, true, "denied  "},          {"bob.db", true, false, true, "byok sk-alice "},
      {"bob.db", true, false, false, "demo  the-session"},
  };
  for (const auto& [graph, demo, operator_mode, single_user, expected] : CASES) {
    test::sandbox().configure("OPERATOR_MODE", operator_mode);
    test::sandbox().configure("SINGLE_USER_MODE", single_user);
    OrrivaneSession session{.session_id = "the-session", .active_db = graph, .is_demo = demo};
    EXPECT_EQ(footing([&] { _apply_session_api_key(session); }), expected);
  }
  EXPECT_EQ(footing([] { _authorize_demo_request({.client_host = "10.0.0.1"}); }), "demo  ip:10.0.0.1");
  EXPECT_EQ(footing([] { _authorize_by_contributor("alice"); }), "byok sk-alice ");
  EXPECT_EQ(footing([] { _authorize_by_contributor("bob"); }), "denied  ");
  EXPECT_EQ(footing([] { _authorize_by_session_id("unknown"); }), "denied  ");
}

TEST(WhoPays, AKeySavedLaterServesOnlyNewSessions) {
  OrrivaneSession early{.orrivane_mode = "organization", .contributor_tag = "../é"};
  OrrivaneSession late{.orrivane_mode = "organization", .contributor_tag = "../é"};
  EXPECT_EQ(footing([&] { _apply_session_api_key(early); }), "denied  ");
  save_owner_key(PersonName::read("../é"), {.api_key = "sk-new"});
  EXPECT_TRUE(files::read(paths::data_folder() / (person_stem("../é") + "_apikey.json")));
  EXPECT_EQ(footing([&] { _apply_session_api_key(early); }), "denied  ");
  EXPECT_EQ(footing([&] { _apply_session_api_key(late); }), "byok sk-new ");
}

TEST(ProviderKeys, AreTriedThenSealedAndNeverShown) {
  test::ScriptedProvider provider;
  const test::WebService service;
  const auto save = [&](std::string_view key, std::string_view model) {
    return service.post("/user/apikey/save",
                        {{"owner", "ann"}, {"api_key", key}, {"claude_model", model}, {"openai_model", "x"}});
  };
  const auto status = [&] { return service.get("/user/apikey/status?owner=ann").json(); };

  EXPECT_EQ(save(" ", "").detail(), "API key cannot be empty.");
  EXPECT_EQ(save("sk-ant-secret", "gpt").detail(), "Unrecognised Claude model 'gpt'.");
  const Json unkept{{"owner", std::string(300, 'a')}, {"api_key", "sk-ant-secret"}};
  EXPECT_EQ(service.post("/user/apikey/save", unkept).detail(),
            "That name is too long to name a file: give one of at most 200 bytes (a letter beyond plain ASCII takes "
            "two to four).");
  EXPECT_TRUE(provider.requests().empty());
  provider.queue(test::Reply::failure(401, "sk-ant-secret is not valid"), " ", "OK");
  const test::WebReply refused = save("sk-ant-secret", "");
  EXPECT_EQ(refused.json()["ok"], false);
  EXPECT_EQ(status()["has_key"], false);
  // A key that got no answer is not a key that works.
  EXPECT_EQ(save("sk-ant-secret", "").json(),
            (Json{{"ok", false}, {"error", "The key could not be validated: the provider gave an empty reply."}}));
  EXPECT_EQ(status()["has_key"], false);

  EXPECT_EQ(save(" sk-ant-secret ", "claude-sonnet-5").json()["provider"], "claude");
  EXPECT_EQ(provider.last_request().key, "sk-ant-secret");
  EXPECT_EQ(provider.last_request().body["model"], "claude-sonnet-5");
  EXPECT_EQ(json::compact(status()), R"({"has_key":true,"provider":"claude","claude_model":"claude-sonnet-5",)"
                                     R"("openai_model":"","deepseek_model":"","model_attempts":6})");
  EXPECT_EQ(load_owner_key(PersonName::read("ann")).api_key, "sk-ant-secret");
  EXPECT_THAT(files::read(_apikey_sidecar_path(PersonName::read("ann"))).value() + refused.body + test::printed(),
              Not(HasSubstr("secret")));

  test::sandbox().configure("ORRIVANE_STORAGE_KEY", "another");
  EXPECT_EQ(status()["has_key"], false);
  test::sandbox().configure("ORRIVANE_STORAGE_KEY", std::nullopt);
  EXPECT_THAT(save("sk-ant-secret", "").detail(), HasSubstr("ORRIVANE_STORAGE_KEY"));
  files::replace(_apikey_sidecar_path(PersonName::read("ann")), R"({"api_key": "AIza-from-before-sealing"})");
  EXPECT_EQ(status()["provider"], "gemini");
  EXPECT_EQ(status()["model_attempts"], 3);

  // Where the operator pays, a saved key still pays for its owner, and is named; nobody else needs one.
  test::sandbox().configure("OPERATOR_MODE", true);
  EXPECT_EQ(status()["provider"], "gemini");
  EXPECT_EQ(json::compact(service.get("/user/apikey/status?owner=bo").json()),
            R"({"has_key":true,"provider":"","claude_model":"","openai_model":"","deepseek_model":"",)"
            R"("model_attempts":4})");
}

}  // namespace
}  // namespace orrivane
