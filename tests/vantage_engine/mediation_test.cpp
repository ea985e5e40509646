#include <fstream>
#include <thread>

#include <gmock/gmock.h>

#include "graph_store/values.h"
#include "project_store/driver.h"
#include "support/paths.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "vantage_engine/party_directory.h"
#include "vantage_engine/phase_confirmation.h"
#include "vantage_engine/web_mediation.h"

namespace orrivane {
namespace {

using namespace testing;

constexpr std::int64_t START = 1'700'000'000'000;

class Mediation : public Test {
 protected:
  Mediation() { test::sandbox().clock.freeze_at(START); }

  std::string open(std::string_view a = "ann", std::string_view b = "bo", std::string_view summary = "") {
    return create_web_mediation_session(driver, upsert_node, a, b, summary);
  }
  Json view(std::string_view id) { return get_web_session_state(driver, id); }
  Json history(std::string_view id) { return view(id)["dialogue_history"]; }

  test::Graph graph{"org"};
  KuzuDriver& driver = graph.driver();
};

TEST_F(Mediation, ASessionIsStoredWholeAndShownWithNullsWhereNothingIsSet) {
  const std::string id = open("ann", "bo", "Who covers nights?");
  EXPECT_EQ(id, "MED_1700000000");
  EXPECT_EQ(open(), "MED_1700000001") << "a second in the same second takes the next free one";
  const Json shown = view(id);
  EXPECT_THAT(shown.size(), 25);
  EXPECT_EQ(shown["phase"], "PENDING");
  EXPECT_EQ(shown["phase_objective"], "Awaiting both parties to join the session.");
  EXPECT_EQ(shown["participants"], Json::array({"ann"}));
  EXPECT_EQ(shown["ratifications"], (Json{{"ann", false}, {"bo", false}}));
  EXPECT_EQ(shown["case_summary"], "Who covers nights?");
  EXPECT_EQ(shown["rights_iis_found"], nullptr);
  EXPECT_EQ(shown["argument_audit"], nullptr);
  EXPECT_EQ(shown["ks_fractions"], Json::object());
  EXPECT_EQ(shown["created_at"], START);
  EXPECT_EQ(view("MED_0"), Json::object());

  const std::optional<Json> loaded = _med_load(driver, id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)["id"], id);
  EXPECT_EQ((*loaded)["round"], 0);
  EXPECT_TRUE((*loaded).contains("rights_unverified_parties"));

  test::sandbox().clock.freeze_at(START + 5);
  EXPECT_TRUE(_med_save(driver, id, {}));
  EXPECT_EQ(view(id)["updated_at"], START);
  const std::string awkward = "It's \"$sid\" RETURN 1; MATCH (n) DETACH DELETE n";
  EXPECT_TRUE(_med_save(driver, id, {{"reframe", awkward}, {"agreed_maxim", ""}, {"current_candidate", "Share"}}));
  EXPECT_EQ(view(id)["reframe"], awkward);
  EXPECT_EQ(view(id)["agreed_maxim"], "Share") << "the candidate stands in for an agreed maxim";
  EXPECT_EQ(view(id)["updated_at"], START + 5);
  EXPECT_FALSE(_med_save(driver, id, {{"no_such_column", 1}}));
  EXPECT_THAT(test::printed(), HasSubstr("[MED SAVE ERROR]: "));
  EXPECT_TRUE(_med_save(driver, "MED_0", {{"reframe", "x"}}));

  EXPECT_TRUE(_med_save(driver, id, {{"dialogue_history", "not json"}, {"participants", "JSON:{}"}}));
  EXPECT_TRUE(
      _med_append_history(driver, id, {.role = "party", .contributor = "ann", .content = "Hi", .phase = nullptr}));
  EXPECT_EQ(history(id), Json::parse(R"([{"role": "party", "contributor": "ann", "content": "Hi", "phase": null,
      "timestamp": 1700000000005}])"));
  EXPECT_EQ(view(id)["participants"], Json::array()) << "a map where a list belongs reads as the empty list";
  EXPECT_FALSE(_med_append_history(driver, "MED_0", {.role = "party"}));
}

TEST_F(Mediation, TheInvitedPartyJoinsOrDeclinesAndEitherMayLeaveAnOpenSession) {
  const std::string older = open("ann", "bo");
  test::sandbox().clock.freeze_at(START + 3000);
  const std::string newer = open("cy", "bo");
  open("bo", "ann");
  EXPECT_THAT(get_pending_web_invitations(driver, "bo"),
              ElementsAre(FieldsAre(newer, "cy", START + 3000), FieldsAre(older, "ann", START)));

  EXPECT_THAT(join_web_mediation_session(driver, older, "ann"),
              FieldsAre(false, "You were not invited to this session."));
  EXPECT_THAT(join_web_mediation_session(driver, "MED_0", "bo"), FieldsAre(false, "Session not found."));
  EXPECT_THAT(join_web_mediation_session(driver, older, "bo"), FieldsAre(true, ""));
  EXPECT_THAT(join_web_mediation_session(driver, older, "bo"), FieldsAre(false, "Session is no longer pending."));
  const Json joined = view(older);
  EXPECT_EQ(joined["phase"], "INTAKE");
  EXPECT_EQ(joined["participants"], Json::array({"ann", "bo"}));
  EXPECT_EQ(joined["dialogue_history"][0]["content"], "bo joined the session.");
  EXPECT_EQ(_med_load(driver, older).value()["status"], "OPEN");
  EXPECT_THAT(get_pending_web_invitations(driver, "bo"), ElementsAre(Field(&WebInvitation::id, newer)));

  EXPECT_THAT(decline_web_mediation_session(driver, newer, "cy"),
              FieldsAre(false, "You were not invited to this session."));
  EXPECT_THAT(decline_web_mediation_session(driver, newer, "bo"), FieldsAre(true, ""));
  EXPECT_EQ(_med_load(driver, newer).value()["status"], "DECLINED");
  EXPECT_EQ(history(newer).back()["content"], "bo declined the invitation. Session closed.");
  EXPECT_THAT(decline_web_mediation_session(driver, newer, "bo"), FieldsAre(false, "Session already closed."));
  EXPECT_THAT(abandon_web_mediation_session(driver, newer, "cy"), FieldsAre(false, "Session already closed."));
  EXPECT_THAT(history(newer), SizeIs(1)) << "a refusal writes nothing";

  EXPECT_THAT(abandon_web_mediation_session(driver, older, "zed"),
              FieldsAre(false, "You were not invited to this session."));
  EXPECT_THAT(abandon_web_mediation_session(driver, older, "ann"), FieldsAre(true, ""));
  EXPECT_EQ(view(older)["phase"], "ABANDONED");
  EXPECT_EQ(history(older).back()["content"], "ann left the session. The session remains open if they wish to return.");
  EXPECT_THAT(decline_web_mediation_session(driver, older, "bo"), FieldsAre(false, "Session already closed."));
  EXPECT_THAT(get_pending_web_invitations(driver, "ann"), SizeIs(1));

  graph.break_column("MediationSession", "stakeholder_b");
  EXPECT_THAT(get_pending_web_invitations(driver, "bo"), IsEmpty());
  EXPECT_THAT(test::printed(), HasSubstr("[WEB INVITATION ERROR]: "));
}

TEST_F(Mediation, NoAppendIsLostToAnotherWriter) {
  const std::string id = open();
  const auto append = [&](std::string tag) {
    for (int turn = 0; turn < 10; ++turn) {
      _med_append_history(driver, id, {.role = "party", .contributor = tag, .content = "x", .phase = "OPENING"});
    }
  };
  {
    const std::jthread ann(append, "ann");
    const std::jthread bo(append, "bo");
  }
  EXPECT_THAT(history(id), SizeIs(20));
}

TEST_F(Mediation, EachPartyIsFoundWhereItsEndsAreRecorded) {
  const Path data = paths::data_folder();
  for (const char* name : {"alpha.db", "team.alpha.db", "test.db", "individual.db", "notes.db.bak", ".old.db"}) {
    std::ofstream(data / name) << "";
  }
  std::filesystem::create_directories(data / "projects");
  {
    const ProjectDriver project(data / "projects" / "nights.db");
    project.conn().execute("CREATE (:QrvParticipant {id: 'p1', name: 'Zoe', db_path: '/elsewhere/zoe.db'})");
    project.conn().execute(
        "CREATE (:QrvParticipant {id: 'p2', name: 'Yan', db_path: '', furthers_json: '{\"a\": 1}'})");
  }
  graph.node("ManifoldPoint", "m1", {{"contributor", "Ana"}});
  graph.node("ManifoldPoint", "m2", {{"contributor", ""}});

  EXPECT_THAT(get_contributor_tags(driver), ElementsAre("Ana", "Yan", "Zoe", "alpha", "team.alpha"));
  EXPECT_EQ(Json(resolve_party_graph(driver, "alpha")),
            (Json{{"source", "individual"}, {"db_path", (data / "alpha.db").string()}, {"tag", "alpha"}}));
  EXPECT_EQ(Json(resolve_party_graph(driver, "Zoe")),
            (Json{{"source", "project"}, {"db_path", "/elsewhere/zoe.db"}, {"tag", "Zoe"}}));
  EXPECT_EQ(
      Json(resolve_party_graph(driver, "Yan")),
      (Json{{"source", "project-sealed"}, {"db_path", nullptr}, {"furthers_json", R"({"a": 1})"}, {"tag", "Yan"}}));
  EXPECT_EQ(resolve_party_graph(driver, "Ana").source, PartySource::ORG);
  EXPECT_EQ(resolve_party_graph(driver, "ana").source, PartySource::NONE);
  EXPECT_EQ(resolve_party_graph(driver, "test").source, PartySource::NONE);
  EXPECT_EQ(resolve_party_graph(driver, "../.qrv-kg/alpha").source, PartySource::NONE);
}


TEST_F(Mediation, BothPartiesConfirmEachPhaseAndRatifyTheMaxim) {
  const std::string id = open();
  EXPECT_EQ(Json(confirm_phase_advance(driver, id, "ann")),
            (Json{{"ok", false}, {"advanced", false}, {"new_phase", "PENDING"}}));
  join_web_mediation_session(driver, id, "bo");

  EXPECT_EQ(Json(confirm_phase_advance(driver, id, "zed")),
            (Json{{"ok", true}, {"advanced", false}, {"new_phase", "INTAKE"}, {"waiting_for", {"ann", "bo"}}}));
  EXPECT_EQ(confirm_phase_advance(driver, id, "ann").waiting_for, std::vector<std::string>{"bo"});
  EXPECT_EQ(confirm_phase_advance(driver, id, "ann").waiting_for, std::vector<std::string>{"bo"});
  EXPECT_EQ(Json(confirm_phase_advance(driver, id, "bo")),
            (Json{{"ok", true}, {"advanced", true}, {"new_phase", "OPENING"}}));
  EXPECT_EQ(view(id)["phase_confirmations"], Json::object());
  EXPECT_EQ(history(id).back()["content"], "Phase advanced: INTAKE → OPENING");
  EXPECT_EQ(history(id).back()["contributor"], nullptr);
  for (const char* next : {"EXPLORATION", "REFRAME", "BRIDGE_DIALOGUE", "RATIFICATION"}) {
    confirm_phase_advance(driver, id, "bo");
    EXPECT_EQ(confirm_phase_advance(driver, id, "ann").new_phase, next);
  }
  EXPECT_FALSE(confirm_phase_advance(driver, id, "ann").ok) << "no confirmation leaves RATIFICATION";

  _med_save(driver, id, {{"current_candidate", "Share the nights."}});
  const RatificationResult first = submit_ratification(driver, id, "ann");
  EXPECT_EQ(Json(first), Json::parse(R"({"ok": true, "all_ratified": false, "agreed_maxim": "Share the nights.",
      "ratifications": {"ann": true, "bo": false}, "participants": ["ann", "bo"]})"));
  EXPECT_EQ(view(id)["phase"], "RATIFICATION");
  EXPECT_TRUE(set_agreed_maxim(driver, id, "Share the nights fairly."));
  EXPECT_EQ(view(id)["agreed_maxim"], "Share the nights fairly.");
  const RatificationResult second = submit_ratification(driver, id, "bo");
  EXPECT_TRUE(second.all_ratified);
  EXPECT_EQ(second.agreed_maxim, "Share the nights fairly.");
  EXPECT_EQ(view(id)["phase"], "COMPLETE");
  EXPECT_EQ(_med_load(driver, id).value()["status"], "RATIFIED");
  EXPECT_EQ(history(id).back(),
            (Json{{"role", "system"},
                  {"contributor", "bo"},
                  {"content", "bo: “I (and the group I represent, if applicable) can and do accept this principle.”"},
                  {"phase", "RATIFICATION"},
                  {"timestamp", START}}));
  EXPECT_EQ(Json(submit_ratification(driver, "MED_0", "bo")),
            (Json{{"ok", false}, {"all_ratified", false}, {"agreed_maxim", ""}}));
}

TEST_F(Mediation, NoConfirmationOrRatificationIsLostToTheOtherParty) {
  for (int round = 0; round < 5; ++round) {
    const std::string id = open(fmt::format("a{}", round), fmt::format("b{}", round));
    join_web_mediation_session(driver, id, fmt::format("b{}", round));
    {
      const std::jthread ann([&] { confirm_phase_advance(driver, id, fmt::format("a{}", round)); });
      const std::jthread bo([&] { confirm_phase_advance(driver, id, fmt::format("b{}", round)); });
    }
    EXPECT_EQ(view(id)["phase"], "OPENING");
    {
      const std::jthread ann([&] { submit_ratification(driver, id, fmt::format("a{}", round)); });
      const std::jthread bo([&] { submit_ratification(driver, id, fmt::format("b{}", round)); });
    }
    EXPECT_EQ(view(id)["phase"], "COMPLETE");
  }
}

TEST_F(Mediation, AnUnsetPhaseIsTheOpeningAndNoParticipantsAreEveryone) {
  graph.node("MediationSession", "MED_1", {{"stakeholder_a", "ann"}});
  EXPECT_TRUE(confirm_phase_advance(driver, "MED_1", "ann").advanced);
  EXPECT_EQ(history("MED_1").back()["content"], "Phase advanced: OPENING → EXPLORATION");
  EXPECT_TRUE(submit_ratification(driver, "MED_1", "ann").all_ratified);
}

}  // namespace
}  // namespace orrivane
