/*
 * Checks how a project's options and tasks are rated against the graphs of its members, from the
 * readiness check through the assessment to the saved rows, and how a participant on another
 * session does the same from an invite. The fixture gives ann and bo graphs with different ends
 * and leaves cy without one, so a single project covers the ready, the blocked and the missing
 * member. Scripted replies go to the members in turn, ann before bo, so their order in a script
 * decides whose score is whose. Many checks are that a refused or failed request leaves no rows,
 * options or graph files behind.
 */
#include <thread>

#include <gmock/gmock.h>

#include "engine/collective/share_codes.h"
#include "graph_store/driver.h"
#include "support/files.h"
#include "support/lists.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using test::Reply;
using namespace testing;

Json rating(std::string_view id, std::string_view severity) { return {{"id", id}, {"severity", severity}}; }

// Rates both options on one bough, in the form the model is asked for. Pass the bough that the
// member's own leaf hangs from, or the ratings will not touch that member's ends.
Reply ratings_reply(std::string_view bough, std::string_view move, std::string_view stay) {
  return Reply(Json{{"options",
                     {{{"name", "Move"}, {"impacts", Json::array({rating(bough, move)})}},
                      {{"name", "Stay"}, {"impacts", Json::array({rating(bough, stay)})}}}}});
}

// The middle name is blank and is dropped, so the routes see two options. Counts below, such as
// four rows for two people, depend on that.
const Json OPTIONS = Json::parse(R"([{"name": "Move", "desc": "to the city"}, {"name": " "}, {"name": "Stay"}])");

// The participants are listed as bo, ann, cy, but the results come back with ann first. The
// scripts count on that order.
class ServerSide : public Test {
 protected:
  ServerSide() {
    test::sandbox().configure("OPERATOR_MODE", true);
    ann.leaf("clinic", "Clinic", "BOUGH_CARE");
    bo.leaf("till", "Till", "BOUGH_MASTERY");
    service.post("/project/create", {{"name", "Plan"}, {"participants", {"bo", "ann", "cy"}}});
  }

  test::ScriptedProvider provider;
  test::Graph ann{"ann"};
  test::Graph bo{"bo"};
  test::WebService service;
  std::string session = service.open();
};

TEST_F(ServerSide, ReadinessChecksEveryGraphOnThisDeviceAndCreatesNone) {
  // Neither a session nor a payer is given, so the complaint about the options shows that they are
  // checked first.
  EXPECT_EQ(service.post("/project/Nope/readiness-check", {{"options", Json::parse(R"([{"name": "A"}])")}}).detail(),
            "At least two options required.");
  const test::WebReply unpaid = service.post("/project/Plan/readiness-check", {{"options", OPTIONS}});
  EXPECT_EQ(unpaid.status, 502) << "nobody pays: no stand-in for the model's answer counts all eight Boughs";
  EXPECT_THAT(unpaid.detail(), StartsWith("No API key on file for this session."));
  EXPECT_THAT(provider.requests(), IsEmpty());

  // The decision touches care alone. ann has Clinic under it and is ready; bo has only Till, under
  // mastery, and blocks the project.
  provider.when("implicate", Json{{"boughs", {"BOUGH_CARE"}}});
  const Json readiness =
      service.post("/project/Plan/readiness-check", {{"options", OPTIONS}, {"session_id", session}}).json();
  EXPECT_EQ(readiness["overall"], "blocked") << "bo's graph holds nothing of care";
  EXPECT_EQ(readiness["by_person"]["ann"]["status"], "ready");
  EXPECT_EQ(readiness["blocked"], Json::array({"bo"}));
  EXPECT_THAT(test::printed(), HasSubstr("[collective] WARNING: graph not found for cy: "));
  // Looking for a missing member's graph must not create an empty one, which would later pass for
  // a real graph.
  EXPECT_FALSE(std::filesystem::exists(paths::data_folder() / "cy.db"));

  // A check that the model left unanswered finds nothing: all eight domains would stand in for the decision's, and
  // block or clear the run on a question that nobody answered.
  for (const Reply& unanswered : {Reply::failure(), Reply("Care, I think."), Reply(Json{{"boughs", {"Care"}}})}) {
    provider.when("implicate", unanswered);
    const test::WebReply failed =
        service.post("/project/Plan/readiness-check", {{"options", OPTIONS}, {"session_id", session}});
    EXPECT_EQ(failed.status, 502) << unanswered.text;
    EXPECT_EQ(failed.detail(), "The graphs' readiness could not be checked: the model call failed or was refused.");
  }
}

TEST_F(ServerSide, AMembersGraphDeletedWhileTheGraphsAreMadeReadyIsNotMadeAgain) {
  files::replace(paths::data_folder() / "bo_onboarded", "bo");
  provider.when("implicate", Json{{"boughs", {"BOUGH_CARE"}}});
  // Holds up the first member's graph as it is made ready for the project's work.
  test::HeldConsole console("[GENESIS] INITIALIZING");
  const Seam<console::Console>::Replacement replaced{console::seam(), console};
  // Runs on its own thread because the request stays blocked while the console holds it, leaving
  // this thread free to send the deletion.
  std::thread check([&] {
    service.post("/project/Plan/readiness-check", {{"options", OPTIONS}, {"session_id", session}});
  });
  console.wait_until_held();  // ann's graph, while bo's was found on this device
  EXPECT_EQ(service.request("DELETE", "/identity/bo").status, 200);
  // Must come before the join, or the join would wait for a thread that is still held.
  console.release();
  check.join();
  EXPECT_FALSE(std::filesystem::exists(paths::data_folder() / "bo.db")) << "bo deleted his identity";
}

TEST_F(ServerSide, AssessAllRatesEachGraphSavesTheRowsAndPausesBetween) {
  // Starts from the ordinary reply and adds to Move a rating whose severity is not a known one. It
  // must show up as one rating left out, beside the STRAIN that still counts.
  Json bos = Json::parse(ratings_reply("BOUGH_MASTERY", "STRAIN", "STRENGTHEN").text);
  bos["options"][0]["impacts"].push_back(rating("BOUGH_CARE", "RUIN"));
  provider.when("OPTIONS TO ASSESS:", ratings_reply("BOUGH_CARE", "DESTROY", "NEUTRAL"), Reply(bos));
  // A readiness check that the session paid for comes first, as on the page; it leaves the graphs as they were.
  provider.when("implicate", Json{{"boughs", {"BOUGH_CARE"}}});
  ASSERT_EQ(service.post("/project/Plan/readiness-check", {{"options", OPTIONS}, {"session_id", session}}).status, 200);
  const Json reply =
      service.post("/project/Plan/assess-all", {{"options", OPTIONS}, {"situation", "soon"}, {"session_id", session}})
          .json();
  EXPECT_EQ(reply["participants_run"], Json::parse(R"(["ann", "bo"])"));
  // ann's DESTROY gives 0.75 and bo's STRAIN 0.1875. The mean is 0.9375 / 2 = 0.46875, told to
  // four places as 0.4688.
  EXPECT_EQ(reply["matrix"][0], Json::parse(R"({"option": "Move", "personal_scores": {"ann": 0.75, "bo": 0.1875},
      "mean_comportment": 0.4688, "ratings_left_out": {"bo": 1}})"))
      << "bo's RUIN is neither weighed nor passed over in silence";
  EXPECT_EQ(reply["results_url"], "/project/Plan/results");
  // Two graphs have one gap between them, so the pause of 3.0 comes once: none follows the last
  // graph.
  EXPECT_THAT(test::sandbox().clock.sleeps(), Contains(3.0).Times(1));
  EXPECT_THAT(test::printed(), HasSubstr("[assess-all] [2/2] Assessing bo...\n"));
  const Json results = service.get("/project/Plan/results").json();
  // Two people by two options; cy adds no row.
  EXPECT_EQ(results["assessments"].size(), 4);
  EXPECT_EQ(results["options"].size(), 2) << "the options are registered";
}

TEST_F(ServerSide, AMeanStandsOnlyForAnOptionThatEveryoneRated) {
  // bo's reply leaves Stay out altogether, which is not the same as rating it NEUTRAL: ann's
  // NEUTRAL is a score of 0.0, bo's silence a null.
  const Json only_move{
      {"options", {{{"name", "Move"}, {"impacts", Json::array({rating("BOUGH_MASTERY", "STRAIN")})}}}}};
  provider.when("OPTIONS TO ASSESS:", ratings_reply("BOUGH_CARE", "DESTROY", "NEUTRAL"), Reply(only_move));
  const Json reply = service.post("/project/Plan/assess-all", {{"options", OPTIONS}, {"session_id", session}}).json();
  EXPECT_EQ(reply["matrix"][0]["mean_comportment"], 0.4688);
  EXPECT_EQ(reply["matrix"][1]["personal_scores"], Json::parse(R"({"ann": 0.0, "bo": null})"));
  EXPECT_TRUE(reply["matrix"][1]["mean_comportment"].is_null()) << "ann's score alone is no mean of the two";

  // Now neither reply rates Stay. An average over no scores must stay null, since 0.0 would read
  // as an option that harms nobody.
  provider.when("OPTIONS TO ASSESS:", Reply(only_move), Reply(only_move));
  const Json none = service.post("/project/Plan/assess-all", {{"options", OPTIONS}, {"session_id", session}}).json();
  EXPECT_EQ(none["matrix"][1]["personal_scores"], Json::parse(R"({"ann": null, "bo": null})"));
  EXPECT_TRUE(none["matrix"][1]["mean_comportment"].is_null()) << "nobody's rating is no 0.0";

  // The rows come oldest first, so that the latest of each person's stands last.
  std::vector<std::string> anns_stay;
  const Json done = service.get("/project/Plan").json()["assessments_done"];
  for (const Json& row : done) {
    if (row["person"] == "ann" && row["option"] == "Stay") anns_stay.push_back(row["verdict"]);
  }
  // The first run saved ann's NEUTRAL as APPROVED. The second adds a row marked UNKNOWN for the
  // option left unrated, and does not overwrite the first.
  EXPECT_THAT(anns_stay, ElementsAre("APPROVED", "UNKNOWN")) << done;
}

TEST_F(ServerSide, AssessAllThatNobodyPaysForOrThatIsNotRatedIsToldAndSavesNoRow) {
  // Three ways to get no ratings follow: no payer, a failed call and an unreadable reply. The
  // first two give 502, the last 500, and the checks after them cover the rows and options of all
  // three.
  const test::WebReply refused = service.post("/project/Plan/assess-all", {{"options", OPTIONS}});
  EXPECT_EQ(refused.status, 502);
  EXPECT_THAT(refused.detail(), StartsWith("No API key on file for this session."));
  provider.when("OPTIONS TO ASSESS:", Reply::failure());
  const test::WebReply failed =
      service.post("/project/Plan/assess-all", {{"options", OPTIONS}, {"session_id", session}});
  EXPECT_EQ(failed.status, 502);
  EXPECT_EQ(failed.detail(), "The options could not be rated: the model call failed or was refused.");
  provider.when("OPTIONS TO ASSESS:", "No ratings here.");
  const test::WebReply unread =
      service.post("/project/Plan/assess-all", {{"options", OPTIONS}, {"session_id", session}});
  EXPECT_EQ(unread.status, 500);
  EXPECT_EQ(unread.detail(), "The options could not be rated: the model replied, but its reply could not be read.");
  EXPECT_THAT(service.get("/project/Plan/results").json()["assessments"], IsEmpty());
  EXPECT_THAT(service.get("/project/Plan/results").json()["options"], IsEmpty()) << "a refused run registers nothing";

  // Nobody's graph to assess: refused before the options are registered.
  service.post("/project/create", {{"name", "Far"}, {"participants", {"cy"}}});
  // A usable reply is scripted, so the refusal can only come from the lack of graphs and not from
  // the model.
  provider.when("OPTIONS TO ASSESS:", ratings_reply("BOUGH_CARE", "DESTROY", "NEUTRAL"));
  const test::WebReply nobody =
      service.post("/project/Far/assess-all", {{"options", OPTIONS}, {"session_id", session}});
  EXPECT_EQ(nobody.status, 400);
  EXPECT_EQ(nobody.detail(), "No participant graphs found on disk.");
  EXPECT_THAT(service.get("/project/Far/results").json()["options"], IsEmpty());
}

TEST_F(ServerSide, APlanOfTasksRatesEveryPairAndNamesTheMissingGraphs) {
  const auto impact = [](std::string_view severity) {
    return Reply(Json{{"impacts", Json::array({rating("BOUGH_CARE", severity)})}});
  };
  // One task for two graphs takes two replies. ann's is NEUTRAL and bo's DESTROY; the task still
  // counts as assignable because one person can take it.
  provider.queue(impact("NEUTRAL"), impact("DESTROY"));
  // The first name is trimmed to Cook and the empty one is dropped.
  const Json tasks = Json::parse(R"([{"name": " Cook "}, {"name": ""}])");
  const Json plan = service.post("/project/Plan/assignment-plan", {{"options", tasks}, {"session_id", session}}).json();
  EXPECT_EQ(plan["matrix"][0]["option_name"], "Cook");
  EXPECT_EQ(plan["missing_graphs"], Json::array({"cy"}));
  EXPECT_EQ(plan["unassignable"], Json::array());
  // The two queued replies are used up by now, so each later call fails.
  provider.otherwise(Reply::failure());
  const test::WebReply failed =
      service.post("/project/Plan/assignment-plan",
                   {{"options", tasks}, {"participant_names", {"ann", "bo"}}, {"session_id", session}});
  EXPECT_EQ(failed.status, 502);
  EXPECT_EQ(failed.detail(), "No task could be assessed: the model call failed or was refused.");
  EXPECT_EQ(service.post("/project/Plan/assignment-plan", {{"options", tasks}}).status, 502) << "nobody pays";
  // Names are matched by exact case: Ann is not ann. No session is given here, so the names are
  // checked before the payer.
  EXPECT_EQ(
      service.post("/project/Plan/assignment-plan", {{"options", tasks}, {"participant_names", {"Ann"}}}).detail(),
      "No matching participants registered in this project.");
  EXPECT_EQ(service.post("/project/Plan/assignment-plan", {{"options", Json::array()}}).detail(),
            "At least one option required.");
}

TEST_F(ServerSide, WorkThatNobodyPaysForLeavesTheMembersGraphsAsTheyWere) {
  // Opens the graph file anew for each count. The driver is a temporary that lives until the end
  // of the return statement, so the file is closed again before the service opens it.
  const auto basal_ends = [](std::string_view member) {
    return KuzuDriver(paths::data_folder() / fmt::format("{}.db", member))
        .conn()
        .execute("MATCH (b:BasalEnd) RETURN count(b) AS n")
        .single()
        ->integer("n");
  };
  // Each route on a project of its own, whose one member's graph never had its manifold seeded.
  for (const auto& [route, member] :
       {std::pair{"assignment-plan", "dee"}, {"readiness-check", "eve"}, {"assess-all", "fay"}}) {
    // No fixture made these graphs; the driver opened for this count is what puts the file in the
    // data folder. The route then finds a graph and refuses for want of a payer, not for want of
    // participants.
    ASSERT_EQ(basal_ends(member), 0);
    service.post("/project/create", {{"name", member}, {"participants", {member}}});
    EXPECT_EQ(service.post(fmt::format("/project/{}/{}", member, route), {{"options", OPTIONS}}).status, 502)
        << route << ": nobody pays";
    EXPECT_EQ(basal_ends(member), 0) << route;
  }
}

TEST_F(ServerSide, AParticipantTurnsAnInviteIntoAnArtifactThatTheCoordinatorRecords) {
  service.post("/project/Plan/options", {{"options", OPTIONS}});
  const test::WebReply invited = service.get("/project/Plan/invite");
  ASSERT_EQ(invited.status, 200) << invited.body;
  const std::string invite = invited.json()["invite"];
  provider.when("OPTIONS TO ASSESS:", ratings_reply("BOUGH_CARE", "DEGRADE", "STRENGTHEN"));
  // A session on ann's own graph stands for her device. The participant's name in the artifact
  // comes from there, not from the request.
  const std::string elsewhere = service.open({{"active_db", "~/.qrv-kg/ann.db"}});
  // With an empty list in the request, the options are taken from the invite; the prompt naming
  // Move confirms it.
  const test::WebReply assessed = service.post(
      "/collective/participant-assess", {{"session_id", elsewhere}, {"invite", invite}, {"options", Json::array()}});
  ASSERT_EQ(assessed.status, 200) << assessed.body;
  const Json made = assessed.json();
  EXPECT_EQ(made["participant_name"], "ann");
  EXPECT_EQ(made["options_assessed"], 2);
  const Json artifact = decode_collective_artifact(made["artifact"].get<std::string>());
  // The artifact carries how far each of her ends furthers a bough, keyed by the end's name, so
  // the coordinator needs no copy of her graph.
  EXPECT_EQ(artifact["furthers"], Json::parse(R"({"Clinic": {"BOUGH_CARE": 0.8}})"));
  EXPECT_THAT(provider.requests().back().prompt, HasSubstr("Move"));

  const Json recorded = service.post("/project/Plan/participant/submit", {{"artifact", made["artifact"]}}).json();
  EXPECT_EQ(recorded["options_recorded"], 2);
  // Only ann's artifact is in. A missing rating stops the verdict instead of counting as no effect
  // on bo.
  const test::WebReply verdict = service.post("/project/Plan/rights-verdict", {{"option_name", "Move"}});
  EXPECT_EQ(verdict.status, 409) << "bo has ends in his graph and no rating of Move: he is not weighed as untouched";
  EXPECT_EQ(verdict.detail(), "There is no verdict to give on Move: bo has not been assessed on it. Assess it again.");

  std::string edited = invite;
  // Picks a letter that is sure to differ from the one there, so the invite is always altered by
  // exactly one character.
  edited[12] = edited[12] == 'a' ? 'b' : 'a';
  EXPECT_THAT(service.post("/collective/participant-assess", {{"session_id", elsewhere}, {"invite", edited}}).detail(),
              StartsWith("Invalid invite: "));
  EXPECT_EQ(service.post("/collective/participant-assess", {{"session_id", "nobody"}, {"invite", invite}}).detail(),
            "Session not found: nobody");
  provider.when("OPTIONS TO ASSESS:", Reply::failure());
  EXPECT_THAT(service.post("/collective/participant-assess", {{"session_id", elsewhere}, {"invite", invite}}).detail(),
              "The options could not be rated: the model call failed or was refused.");
  // Without an invite the request's own options count, and the blank name leaves just one of them.
  EXPECT_EQ(service
                .post("/collective/participant-assess",
                      {{"session_id", elsewhere}, {"options", Json::parse(R"([{"name": "A"}, {"name": " "}])")}})
                .detail(),
            "At least two options required.");
}

}  // namespace
}  // namespace orrivane
