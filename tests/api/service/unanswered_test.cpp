#include <gmock/gmock.h>

#include "session/manager.h"
#include "support/files.h"
#include "support/paths.h"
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
constexpr auto NO_KEY_NO_DEMO = "No API key on file for this session. Add your own key in Settings to run the engine.";
constexpr auto DEMO_NO_KEY =
    "This demo runs on a key saved on this machine, and none is saved yet. Leave the demo, add your own key in "
    "Settings, then try the demo again.";
constexpr auto FAILED = ": the model call failed or was refused.";

/// A request that needs the model, and what it says when the model gave nothing.
struct Route {
  std::string name;
  std::function<test::WebReply(const test::WebService&)> send;
  std::string what;
  std::string unpaid = NO_KEY_NO_DEMO;  // On one person's installation with no key saved, there is no demo to try.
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

/// A request that nobody pays for, and where its reply tells why: `detail` of a 502, or a text of a 200.
struct UnpaidRoute {
  std::string name;
  std::function<test::WebReply(const test::WebService&)> send;
  std::string told_in;  ///< Empty for the 502's detail.
};

/// A web mediation between ann and bo that both have joined.
std::string joined_case(const test::WebService& service) {
  const std::string id =
      json::text(service.post("/mediate/session/create", {{"stakeholder_a", "ann"}, {"stakeholder_b", "bo"}}).json(),
                 "session_id");
  service.post(fmt::format("/mediate/session/{}/join", id), {{"contributor_tag", "bo"}});
  return id;
}

std::vector<UnpaidRoute> unpaid_routes() {
  const Json options = Json::array({{{"name", "Stay"}}, {{"name", "Go"}}});
  const auto decide = [=](std::string check) {
    return [=](const test::WebService& service) {
      return service.post("/individual/decide/" + check,
                          {{"session_id", service.open()}, {"options", options}, {"situation", "Moving?"}});
    };
  };
  return {
      {"readiness", decide("readiness-check"), ""},
      {"feasibility", decide("feasibility-check"), ""},
      {"calibration",
       [](const test::WebService& service) {
         return service.post("/calibration/run", {{"session_id", service.open()}, {"cases", Json::array()}});
       },
       ""},
      {"test_command",
       [](const test::WebService& service) {
         return service.post("/dialogue/turn",
                             {{"session_id", service.open()}, {"input", "/test I will lie to get money."}});
       },
       "response"},
      {"report",
       [](const test::WebService& service) {
         return service.post("/report/generate", {{"session_id", service.open()}, {"mode", "snapshot"}});
       },
       "refusal"},
      {"second_reading",
       [](const test::WebService& service) {
         return service.post("/verify/reasoning",
                             {{"session_id", service.open()}, {"maxim", "I lie."}, {"impact_list", Json::array()}});
       },
       "refusal"},
      {"party_brief",
       [](const test::WebService& service) {
         return service.post("/mediate/party-brief", {{"session_id", service.open_as_member("ann")}});
       },
       "refusal"},
      {"explorer_turn",
       [](const test::WebService& service) {
         const std::string id = service.open();
         {  // The Explorer open, as a start that was paid for leaves it.
           const HeldSession session = session_manager.require(id);
           session->dialogue_state["in_graph_seeding"] = true;
           session->dialogue_state["stored_data"]["explorer_narrative"] = Json::array();
         }
         return service.post("/explore/turn", {{"session_id", id}, {"input", "My sister"}});
       },
       "response"},
      {"think_turn",
       [](const test::WebService& service) {
         const std::string id = service.open();
         // A kept conversation is taken up with no model call, which leaves the turn the first to need one.
         files::replace(paths::data_folder() / "individual_reflect.json",
                        json::compact(Json::array({{{"role", "philosopher"}, {"content", "What weighs on you?"}}})));
         service.post("/explore/think/start", {{"session_id", id}});
         return service.post("/explore/think/turn", {{"session_id", id}, {"input", "Should I move?"}});
       },
       "response"},
      {"collective_readiness",
       [=](const test::WebService& service) {
         service.post("/project/create", {{"name", "Plan"}, {"participants", {"individual", "org"}}});
         return service.post("/project/Plan/readiness-check", {{"options", options}, {"situation", "Moving?"}});
       },
       ""},
      {"subtask",
       [](const test::WebService& service) {
         return service.post("/explore/subtask",
                             {{"session_id", service.open()}, {"parent_id", "garden"}, {"name", "Dig the beds"}});
       },
       ""},
      {"mediation_intake",
       [](const test::WebService& service) {
         return service.post(fmt::format("/mediate/session/{}/intake", joined_case(service)),
                             {{"contributor_tag", "ann"}});
       },
       ""},
      {"mediator_turn",
       [](const test::WebService& service) {
         return service.post(fmt::format("/mediate/session/{}/turn", joined_case(service)),
                             {{"contributor_tag", "ann"}, {"message", "He took the shed."}});
       },
       "refusal"},
      {"objection",
       [](const test::WebService& service) {
         return service.post(fmt::format("/mediate/session/{}/objection", joined_case(service)),
                             {{"contributor_tag", "bo"}, {"objection", "Not so."}});
       },
       "refusal"},
      {"guide_chat",
       [](const test::WebService& service) {
         return service.post("/chat/turn", {{"session_id", service.open()}, {"input", "What is a Leaf?"}});
       },
       "response"},
      {"moral_turn",
       [](const test::WebService& service) {
         return service.post("/dialogue/turn", {{"session_id", service.open()},
                                                {"input", "I want to leave my job to care for my father."}});
       },
       "response"},
  };
}

class Unpaid : public testing::TestWithParam<UnpaidRoute> {
 protected:
  Unpaid() {
    graph.branch("family", "Family", "BOUGH_CARE");
    graph.leaf("garden", "Garden", "family");
    org.branch("shed", "Shed", "BOUGH_POLITEIA");
  }

  std::string told(const test::WebReply& reply) const {
    const UnpaidRoute& route = GetParam();
    if (route.told_in.empty()) {
      EXPECT_EQ(reply.status, 502) << reply.body;
      return reply.detail();
    }
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(json::has(reply.json(), route.told_in)) << reply.body;
    return json::text(reply.json(), route.told_in);
  }

  test::ScriptedProvider provider;
  test::WebService service;
  test::Graph graph{"individual"};
  test::Graph org{"org"};
};

INSTANTIATE_TEST_SUITE_P(, Unpaid, testing::ValuesIn(unpaid_routes()),
                         [](const testing::TestParamInfo<UnpaidRoute>& route) { return route.param.name; });

TEST_P(Unpaid, ARequestThatNobodyPaysForSaysSoAndOffersTheDemoOnlyWhereItCanRun) {
  // One person's installation, no key saved anywhere: the demo would be refused too.
  EXPECT_EQ(told(GetParam().send(service)), NO_KEY_NO_DEMO);
  // A service whose operator pays for the demo.
  test::sandbox().configure("SINGLE_USER_MODE", false);
  EXPECT_EQ(told(GetParam().send(service)), NO_KEY);
  // A service with a demo allowance but no key of the operator's behind it: there is no demo to try.
  test::sandbox().configure("VERTEX_ACCESS_TOKEN", "");
  EXPECT_EQ(told(GetParam().send(service)), NO_KEY_NO_DEMO);
  EXPECT_TRUE(provider.requests().empty());
}

TEST_F(Unpaid, ASignOffThatWouldCloseTheCaseIsNotKeptWhenNobodyPaysForItsVerdict) {
  const std::string id = joined_case(service);
  const auto act = [&](std::string_view step, const Json& body) {
    return service.post(fmt::format("/mediate/session/{}/{}", id, step), body);
  };
  act("set-maxim", {{"contributor_tag", "ann"}, {"maxim", "Share the nights."}});
  EXPECT_EQ(act("ratify", {{"contributor_tag", "ann"}}).json()["all_ratified"], false) << "no verdict yet, no call";
  const test::WebReply closing = act("ratify", {{"contributor_tag", "bo"}});
  EXPECT_EQ(closing.status, 502);
  EXPECT_EQ(closing.detail(), NO_KEY_NO_DEMO);
  const Json view = service.get(fmt::format("/mediate/session/{}?contributor_tag=ann", id)).json();
  EXPECT_NE(view["phase"], "COMPLETE") << "the case stays open, as it was";
  EXPECT_EQ(view["ratifications"], (Json{{"ann", true}, {"bo", false}}));
  EXPECT_TRUE(provider.requests().empty());
}

TEST_F(Unpaid, AnIntakeThatWasNeverWrittenCannotBeConfirmed) {
  const std::string id = joined_case(service);
  EXPECT_EQ(service.post(fmt::format("/mediate/session/{}/intake", id), {{"contributor_tag", "ann"}}).status, 502);
  const test::WebReply confirmed =
      service.post(fmt::format("/mediate/session/{}/phase-confirm", id), {{"contributor_tag", "ann"}});
  EXPECT_EQ(confirmed.status, 400);
  EXPECT_THAT(confirmed.detail(), HasSubstr("The intake has not been written yet"));
  const Json view = service.get(fmt::format("/mediate/session/{}?contributor_tag=bo", id)).json();
  EXPECT_EQ(view["phase"], "INTAKE");
  EXPECT_EQ(view["intake_report"], "") << "nothing of a refused intake is kept";
  EXPECT_THAT(view["dialogue_history"], testing::SizeIs(1)) << "bo's joining alone";
}

}  // namespace
}  // namespace orrivane
