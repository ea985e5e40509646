#include <gmock/gmock.h>

#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using test::Reply;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

constexpr auto NO_KEY =
    "No API key on file for this session. Add your own key in Settings to run the engine, or try the demo, which "
    "needs no key.";
constexpr auto DEMO_NO_KEY =
    "This demo runs on a key saved on this machine, and none is saved yet. Leave the demo, add your own key in "
    "Settings, then try the demo again.";
constexpr auto FAILED = ": the model call failed or was refused.";

/// A request that needs the model, and what it says when the model gave nothing.
struct Route {
  std::string name;
  std::function<test::WebReply(const test::WebService&)> send;
  std::string what;
  std::string unpaid = NO_KEY;
};

std::vector<Route> routes() {
  const auto options = Json::array({{{"name", "Stay"}}, {{"name", "Go"}}});
  return {
      {"verify_rerun",
       [](const test::WebService& service) {
         return service.post("/verify/rerun",
                             {{"session_id", service.open()}, {"maxim", "I lie."}, {"user_correction", "Not so."}});
       },
       "The maxim could not be rated again"},
      {"audit", [](const test::WebService& service) { return service.post("/audit/run?session_id=" + service.open()); },
       "The audit could not be run"},
      {"assess_all",
       [=](const test::WebService& service) {
         return service.post("/individual/decide/assess-all",
                             {{"session_id", service.open()}, {"options", options}, {"situation", "Moving?"}});
       },
       "The options could not be rated"},
      {"team_decide",
       [](const test::WebService& service) {
         return service.post("/org/decide/assess", {{"session_id", service.open_as_member("ann")},
                                                    {"option_name", "Merge the teams"},
                                                    {"proposer_id", "ann"}});
       },
       "The option could not be rated"},
      {"rights_suggestion", [](const test::WebService& service) { return service.post("/demo/org/rights/suggest"); },
       "No rule was suggested", DEMO_NO_KEY},
  };
}

class Unanswered : public testing::TestWithParam<Route> {
 protected:
  Unanswered() { graph.branch("family", "Family", "BOUGH_CARE"); }

  test::ScriptedProvider provider;
  test::WebService service;
  test::Graph graph{"individual"};
};

INSTANTIATE_TEST_SUITE_P(, Unanswered, testing::ValuesIn(routes()),
                         [](const testing::TestParamInfo<Route>& route) { return route.param.name; });

TEST_P(Unanswered, OneConditionHasOneStatusAndOneText) {
  const Route& route = GetParam();
  test::sandbox().configure("OPERATOR_MODE", false);
  const test::WebReply unpaid = route.send(service);
  EXPECT_EQ(unpaid.status, 502);
  EXPECT_EQ(unpaid.detail(), route.unpaid);
  EXPECT_TRUE(provider.requests().empty());

  test::sandbox().configure("OPERATOR_MODE", true);
  test::sandbox().configure("SINGLE_USER_MODE", false);
  for (const Reply& nothing : {Reply::failure(500, "Traceback in /usr/lib/provider/sdk.py"), Reply::refusal("No."),
                               Reply::blocked(), Reply("")}) {
    provider.otherwise(nothing);
    const test::WebReply failed = route.send(service);
    EXPECT_EQ(failed.status, 502) << nothing.text;
    EXPECT_EQ(failed.detail(), route.what + FAILED) << nothing.text;
  }
}

}  // namespace
}  // namespace orrivane
