/*
 * Drives the audit, calibration and verify routes through a web service, with a scripted model and
 * a graph in the sandbox. A test scripts a reply for a phrase that the prompt holds, calls a
 * route, then reads back the JSON, the audit gate or the graph. Findings and their statuses stay
 * with the session between calls, so the order of runs and resolutions within a test matters. Much
 * of the checking is on the failure side: which status a failed call, an unreadable reply or a
 * missing key gives, and that what was kept before is still there.
 */
#include <gmock/gmock.h>

#include "support/lists.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// The provider picks the scripted reply by this phrase, so rewording the audit's prompt would
// leave these scripts unmatched.
constexpr auto AUDIT = "GRAPH COHERENCE AUDIT";

// The id doubles as the title. The nodes are what matter to the tests: sharing one is what lets a
// resolution supersede another finding.
Json finding(std::string_view id, std::vector<std::string> nodes) {
  return {{"id", id}, {"type", "redundancy"}, {"title", id}, {"nodes_involved", nodes}, {"fix_actions", Json::array()}};
}

// Keeps the reply's order, so a test can match by position even where two findings share an id.
std::vector<std::string> statuses(const Json& reply) {
  return lists::map(reply["findings"], [](const Json& item) { return json::text(item, "status"); });
}

// Members are built in the order of their declaration, so the service and the graph exist before
// the session opens. The constructor's body runs after that: the setting and the branch reach a
// service that already has its session.
class Audit : public testing::Test {
 protected:
  Audit() {
    test::sandbox().configure("OPERATOR_MODE", true);
    graph.branch("family", "Family", "BOUGH_CARE");
  }

  Json run() const { return service.post("/audit/run?session_id=" + session).json(); }
  test::WebReply resolve(std::string_view id, std::string_view action) const {
    return service.post(fmt::format("/audit/resolve?session_id={}&finding_id={}&action={}", session, id, action));
  }
  Json gate() const { return service.get("/audit/decide-gate?session_id=" + session).json(); }

  test::ScriptedProvider provider;
  test::WebService service;
  test::Graph graph{"individual"};
  std::string session = service.open();
};

TEST_F(Audit, ANewSessionHasNoAudit) {
  // Compares the whole object, so a new field fails the test as surely as a wrong count. A run
  // that never happened is told as null, not left out.
  EXPECT_EQ(service.get("/audit/status?session_id=" + session).json(),
            Json::parse(R"({"last_run": null, "found": 0, "pending": 0, "resolved": 0, "findings": []})"));
  EXPECT_EQ(gate(), Json::parse(R"({"audit_run": false, "pending_count": 0, "last_run": null})"));
  for (const char* path : {"/audit/status", "/audit/decide-gate", "/calibration/status"}) {
    EXPECT_EQ(service.get(fmt::format("{}?session_id=nobody", path)).json()["detail"], "Session not found: nobody");
  }
}

TEST_F(Audit, AResolvedFindingSupersedesThePendingOnesThatShareANode) {
  // X links the first f1 with f3 and with the second f1; Y links it with f2; Z stands apart. The
  // last entry has no id and is named by its place, the sixth.
  provider.when(AUDIT, Json{{"findings",
                             {finding("f1", {"X", "Y"}), finding("f2", {"Y"}), finding("f3", {"X"}),
                              finding("f4", {"Z"}), finding("f1", {"X"}), Json{{"title", "no id"}}}}});
  const Json ran = run();
  EXPECT_EQ(ran["found"], 6);
  EXPECT_EQ(ran["pending"], 6);
  EXPECT_EQ(ran["findings"][5]["id"], "audit_006");
  EXPECT_EQ(gate()["audit_run"], true);

  // Dismissing f3 supersedes nothing, though f1 shares X with it, but it does count as resolved.
  EXPECT_EQ(resolve("f3", "dismissed").json()["resolved"], 1);
  const Json resolved = resolve("f1", "resolved").json();
  // The id finds the first f1. f2 shares Y and is superseded, while f3 shares X but keeps its
  // earlier dismissal. The second f1 also shares X, yet stays pending, so three are settled and
  // three are left.
  EXPECT_THAT(statuses(resolved), ElementsAre("resolved", "superseded", "dismissed", "pending", "pending", "pending"));
  EXPECT_EQ(resolved["pending"], 3);
  EXPECT_EQ(resolved["resolved"], 3);

  // Ids are matched by exact case, so F4 is not f4.
  EXPECT_EQ(resolve("F4", "resolved").status, 404);
  EXPECT_EQ(resolve("F4", "resolved").json()["detail"], "Finding F4 not found");
  // An unfamiliar action takes f4 out of the pending count without adding it to the resolved one:
  // 2 and 3 of the 6 findings.
  const Json odd = resolve("f4", "later").json();
  EXPECT_EQ(odd["pending"], 2);
  EXPECT_EQ(odd["resolved"], 3);
  // Reopening f1 raises the count from 2 to 3. Were f2 released from being superseded as well, it
  // would be 4.
  EXPECT_EQ(resolve("f1", "pending").json()["pending"], 3);

  // A new run starts over. A finding that the model numbered is named by its number.
  provider.when(AUDIT,
                Json::array({finding("g1", {"X"}), Json{{"id", 7}, {"type", "gap"}, {"nodes_involved", {"X"}}}}));
  // The script is a bare array here and an object with a findings key above; both are read as an
  // audit.
  EXPECT_THAT(statuses(run()), ElementsAre("pending", "pending"));
  EXPECT_THAT(statuses(resolve("7", "resolved").json()), ElementsAre("superseded", "resolved"));
}

TEST_F(Audit, AFailedAuditChangesNothingAndOpensNoGate) {
  provider.when(AUDIT, test::Reply::failure());
  const test::WebReply failed = service.post("/audit/run?session_id=" + session);
  EXPECT_EQ(failed.status, 502);
  EXPECT_THAT(json::text(failed.json(), "detail"), testing::StartsWith("The audit could not be run: "));
  EXPECT_EQ(gate()["audit_run"], false);

  // Gives the session a good audit to lose: the unread replies that follow must leave its one
  // finding in place.
  provider.when(AUDIT, Json::array({finding("f1", {"X"})}));
  run();
  // A reply that holds no audit is told as unread, never as a failed call.
  for (const test::Reply& unread :
       {test::Reply("I would rather not."), test::Reply(Json{{"unexpected", "form"}, {"VERDICT", "PERMISSIBLE"}})}) {
    provider.when(AUDIT, unread);
    const test::WebReply told = service.post("/audit/run?session_id=" + session);
    EXPECT_EQ(told.status, 500);
    EXPECT_EQ(told.detail(), "The audit could not be run: the model replied, but its reply could not be read.");
    EXPECT_EQ(told.json()["outcome"], "unread");
  }
  EXPECT_EQ(failed.json()["outcome"], "failed");
  EXPECT_EQ(service.get("/audit/status?session_id=" + session).json()["found"], 1);

  EXPECT_EQ(service.post("/audit/run").status, 422);
}

TEST_F(Audit, TheChatTalksOverTheFindingsAndChangesNone) {
  provider.when(AUDIT, Json::array({finding("f1", {"family"})}));
  run();
  // The model claims to be ready and names both a deletion and a finding to resolve. The route
  // passes the finding on to the caller, and its status in the session stays pending.
  provider.when("CALL A (STRUCTURE)", Json{{"voice_scaffold", "Merge them?"},
                                           {"ready_to_act", true},
                                           {"fix_actions", Json::array({{{"op", "delete_branch"}}})},
                                           {"findings_to_resolve", {"f1"}}});
  provider.when("CALL B (VOICE)", "Shall I merge them?");
  const Json reply =
      service
          .post("/audit/chat/turn",
                {{"session_id", session}, {"user_input", "Yes, do it."}, {"chat_history", Json::array()}})
          .json();
  // The first key is response although findings_to_resolve sorts before it, so this holds only
  // while the JSON keeps the order of insertion.
  EXPECT_THAT(reply.items().begin().key(), "response");
  EXPECT_EQ(reply["findings_to_resolve"], Json::array({"f1"}));
  // Prompt 0 belongs to the audit run, so 1 is the first that the chat sent.
  EXPECT_THAT(provider.prompts().at(1), HasSubstr("Yes, do it."));
  EXPECT_EQ(service.get("/audit/status?session_id=" + session).json()["pending"], 1);
}

TEST_F(Audit, ACalibrationOfAGraphWhoseNodesCouldNotBeCountedIsNoneOfAnEmptyGraph) {
  // With the table renamed, counting the nodes fails instead of giving zero, which is the
  // difference under test. The name is put back below so that the same session can read the graph
  // again.
  graph.conn().execute("ALTER TABLE Entity RENAME TO broken_Entity");
  for (const test::WebReply& reply :
       {service.get("/calibration/status?session_id=" + session),
        service.post("/calibration/run", {{"session_id", session}, {"cases", Json::array()}})}) {
    EXPECT_EQ(reply.status, 500) << reply.body;
    EXPECT_THAT(reply.detail(), HasSubstr("Entity")) << "in the store's words";
  }
  EXPECT_TRUE(provider.requests().empty()) << "no case was rated against a graph that could not be read";
  graph.conn().execute("ALTER TABLE broken_Entity RENAME TO Entity");
  EXPECT_EQ(service.get("/calibration/status?session_id=" + session).json()["grown_by"], 0);
}

TEST_F(Audit, TheCalibrationIsKeptUnderTheGraphsName) {
  const Json first = service.get("/calibration/status?session_id=" + session).json();
  EXPECT_EQ(first["reason"], "first_run");
  EXPECT_EQ(first["needed"], true);

  // Without the right to call a model no case is run, and the reply says why; nothing was checked, so the run is
  // still due.
  test::sandbox().configure("OPERATOR_MODE", false);
  service.restart();
  // The record's expected name drops both endings: garden.db.db gives garden_calibration.json.
  session = service.open({{"active_db", "~/.qrv-kg/garden.db.db"}});
  const auto calibrate = [&] {
    return service.post("/calibration/run", {{"session_id", session}, {"cases", Json::array()}});
  };
  const test::WebReply refused = calibrate();
  EXPECT_EQ(refused.status, 502);
  EXPECT_THAT(refused.detail(), testing::StartsWith("No API key on file for this session."));
  EXPECT_TRUE(provider.requests().empty());
  const Path record = paths::data_folder() / "garden_calibration.json";
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_EQ(service.get("/calibration/status?session_id=" + session).json()["reason"], "first_run");

  test::sandbox().configure("OPERATOR_MODE", true);
  service.restart();
  session = service.open({{"active_db", "~/.qrv-kg/garden.db.db"}});
  provider.otherwise("Everyone would do the same.");
  provider.when("VALID IDS (use exactly)", Json{{"impacts", {{{"id", "ROOT_JUSTICE"}, {"severity", "DESTROY"}}}}});
  // The request's list of cases is empty, yet there is a first result, so an empty list does not
  // mean that nothing is run.
  EXPECT_EQ(calibrate().json()["results"][0]["verdict"], "HARD_VETO");
  EXPECT_TRUE(std::filesystem::exists(record));
  const Json status = service.get("/calibration/status?session_id=" + session).json();
  // A run that ended is on record whatever its result: last_result is false, and the reason still
  // moves from first_run to current.
  EXPECT_EQ(status["reason"], "current");
  EXPECT_EQ(status["last_result"], false);
}

TEST_F(Audit, PathBReadsAndRatesAgainWithoutRecording) {
  const Json rating = {{"id", "ROOT_AGENCY"}, {"severity", "DEGRADE"}, {"impact", -0.6}};
  provider.otherwise("You read the maxim as taking her choice away. What did it miss?");
  const Json reasoning =
      service.post("/verify/reasoning", {{"session_id", session}, {"maxim", "I will lie."}, {"impact_list", {rating}}})
          .json();
  EXPECT_THAT(json::text(reasoning, "reasoning"), HasSubstr("What did it miss?"));
  EXPECT_THAT(provider.last_prompt(), HasSubstr("I will lie."));

  // A rating without a severity is refused outright, not given a default.
  const test::WebReply unread =
      service.post("/verify/reasoning",
                   {{"session_id", session}, {"maxim", "I will lie."}, {"impact_list", {{{"id", "ROOT_AGENCY"}}}}});
  EXPECT_EQ(unread.status, 422);
  // Counted after the earlier calls, so that equality below shows the RUIN request stopped before
  // the model was asked. One bad rating refuses the good one beside it too.
  const std::size_t asked = provider.prompts().size();
  const test::WebReply ruin =
      service.post("/verify/reasoning", {{"session_id", session},
                                         {"maxim", "I will lie."},
                                         {"impact_list", {rating, {{"id", "ROOT_JUSTICE"}, {"severity", "RUIN"}}}}});
  EXPECT_EQ(ruin.status, 422) << "RUIN would be explained to the model as a Root left untouched";
  EXPECT_THAT(ruin.json().dump(), HasSubstr("1 of the ratings can't be read"));
  EXPECT_EQ(provider.prompts().size(), asked);

  provider.when("\"malformed_maxim\": false",
                Json{{"impacts", {{{"id", "ROOT_AGENCY"}, {"severity", "STRAIN"}}}}, {"malformed_maxim", false}});
  // The rerun returns a verdict but must add no ManifoldPoint, so the count before it is compared
  // with the count after.
  const std::int64_t traces = graph.count("(:ManifoldPoint)");
  const Json revised =
      service
          .post("/verify/rerun",
                {{"session_id", session}, {"maxim", "I will lie."}, {"user_correction", "She asked me to."}})
          .json();
  EXPECT_THAT(revised.items().begin().key(), "verdict");
  EXPECT_EQ(revised["impact_list"].size(), 1);
  EXPECT_EQ(revised["verdict_label"], revised["verdict"] == "APPROVED" ? "Permissible" : revised["verdict_label"]);
  // Joins the last two prompts because the correction may stand in either.
  EXPECT_THAT(provider.prompts().back() + provider.prompts().at(provider.prompts().size() - 2),
              HasSubstr("She asked me to."));
  EXPECT_EQ(graph.count("(:ManifoldPoint)"), traces);

  provider.reset();
  provider.otherwise(test::Reply::failure());
  const test::WebReply refused =
      service.post("/verify/rerun", {{"session_id", session}, {"maxim", "I will lie."}, {"user_correction", ""}});
  EXPECT_EQ(refused.status, 502);
  EXPECT_EQ(refused.detail(), "The maxim could not be rated again: the model call failed or was refused.");
}

}  // namespace
}  // namespace orrivane
