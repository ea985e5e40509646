#include <thread>

#include <gmock/gmock.h>

#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using namespace testing;

constexpr auto MEDIATOR = "You are a neutral professional mediator";
constexpr auto OBJECTION = "A participant has raised a public objection";

class WebMediation : public testing::Test {
 protected:
  WebMediation() { test::sandbox().configure("OPERATOR_MODE", true); }

  test::WebReply post(std::string_view action, const Json& body) const {
    return service.post(fmt::format("/mediate/session/{}/{}", id, action), body);
  }
  Json state() const { return service.get("/mediate/session/" + id).json(); }
  void join() const { ASSERT_EQ(post("join", {{"contributor_tag", "bo"}}).status, 200); }

  test::ScriptedProvider provider;
  test::WebService service;
  test::Graph graph{"org"};
  std::string id =
      json::text(service.post("/mediate/session/create", {{"stakeholder_a", "ann"}, {"stakeholder_b", "bo"}}).json(),
                 "session_id");
};

TEST_F(WebMediation, AnInvitationIsJoinedOrDeclinedOnlyByTheInvitedParty) {
  EXPECT_THAT(id, StartsWith("MED_"));
  EXPECT_EQ(state()["phase_objective"], "Awaiting both parties to join the session.");
  EXPECT_EQ(state()["rights_iis_found"], nullptr);
  const Json invitations = service.get("/mediate/pending/bo").json()["invitations"];
  ASSERT_THAT(invitations, SizeIs(1));
  EXPECT_EQ(invitations[0]["initiator"], "ann");
  EXPECT_THAT(service.get("/mediate/pending/Bo").json()["invitations"], IsEmpty());

  EXPECT_EQ(post("join", {{"contributor_tag", "ann"}}).detail(), "You were not invited to this session.");
  join();
  EXPECT_EQ(post("join", {{"contributor_tag", "bo"}}).detail(), "Session is no longer pending.");
  EXPECT_EQ(state()["participants"], Json::array({"ann", "bo"}));
  EXPECT_EQ(post("abandon", {{"contributor_tag", "cy"}}).detail(), "You were not invited to this session.");
  EXPECT_EQ(post("abandon", {{"contributor_tag", "ann"}}).json(), (Json{{"ok", true}, {"error", ""}}));
  EXPECT_EQ(post("decline", {{"contributor_tag", "bo"}}).detail(), "Session already closed.");
  EXPECT_EQ(state()["phase_objective"], "Session abandoned by one or more parties.");

  EXPECT_EQ(service.get("/mediate/session/MED_0").status, 404);
  EXPECT_EQ(service.get("/mediate/session/MED_0").detail(), "Session not found.");
  EXPECT_EQ(service.post("/mediate/session/MED_0/join", {{"contributor_tag", "bo"}}).detail(), "Session not found.");
}

TEST_F(WebMediation, TheMediatorTalksWithBothPartiesAndNoConfirmationOrObjectionIsLost) {
  join();
  EXPECT_EQ(post("turn", {{"contributor_tag", "cy"}, {"message", "Hi"}}).detail(),
            "You were not invited to this session.");
  EXPECT_TRUE(provider.prompts().empty());

  for (int phase = 0; phase < 4; ++phase) {
    const std::jthread ann([&] { post("phase-confirm", {{"contributor_tag", "ann"}}); });
    const std::jthread bo([&] { post("phase-confirm", {{"contributor_tag", "bo"}}); });
  }
  EXPECT_EQ(state()["phase"], "BRIDGE_DIALOGUE");

  provider.when(MEDIATOR, "Could you both live with this?\nSIGNAL: CANDIDATE_MAXIM: Share the nights.");
  EXPECT_EQ(post("turn", {{"contributor_tag", "ann"}, {"message", "We both need sleep."}}).json(),
            (Json{{"response", "Could you both live with this?"},
                  {"phase", "BRIDGE_DIALOGUE"},
                  {"phase_objective",
                   "Parties co-author a bridge maxim. Gemini facilitates. The maxim must come from the parties."},
                  {"suggest_advance", false},
                  {"reframe_ready", false},
                  {"candidate_maxim", "Share the nights."}}));
  EXPECT_EQ(state()["agreed_maxim"], "Share the nights.");

  provider.when(OBJECTION, "Logged.");
  {
    const auto object = [&](std::string tag) {
      for (int time = 0; time < 3; ++time) post("objection", {{"contributor_tag", tag}, {"objection", "No."}});
    };
    const std::jthread ann(object, "ann");
    const std::jthread bo(object, "bo");
  }
  EXPECT_THAT(state()["intake_objections"], SizeIs(6));
  EXPECT_THAT(state()["dialogue_history"], SizeIs(1 + 4 + 2 + 12));

  EXPECT_EQ(post("set-maxim", {{"maxim", "Share the nights fairly."}}).json(),
            (Json{{"ok", true}, {"agreed_maxim", "Share the nights fairly."}}));
  EXPECT_EQ(service.post("/mediate/session/MED_0/set-maxim", {{"maxim", "x"}}).json(),
            (Json{{"ok", false}, {"agreed_maxim", "x"}}));
  EXPECT_EQ(post("phase-confirm", {{"contributor_tag", "ann"}}).json()["waiting_for"], Json::array({"bo"}));
  EXPECT_EQ(post("phase-confirm", {{"contributor_tag", "bo"}}).json()["new_phase"], "RATIFICATION");
  EXPECT_EQ(post("phase-confirm", {{"contributor_tag", "bo"}}).json(),
            (Json{{"ok", false}, {"advanced", false}, {"new_phase", "RATIFICATION"}}));
  EXPECT_EQ(service.post("/mediate/session/MED_0/objection", {{"contributor_tag", "bo"}, {"objection", "x"}}).detail(),
            "Session not found.");
  EXPECT_EQ(service.post("/mediate/session/MED_0/turn", {{"contributor_tag", "bo"}, {"message", "x"}}).json()["phase"],
            "ERROR");
}

}  // namespace
}  // namespace orrivane
