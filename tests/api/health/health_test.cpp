/*
 * Drives the service over HTTP and checks its graph views, pulse history, maxim claims, wipe,
 * session list and reports against graphs of known content. A test writes Leaves, edges and pulses
 * straight into a store through `test::Graph`, then reads them back through a route, so expected
 * figures can be worked out by hand from the fixture data. The session named in a request decides
 * which graph answers, and tests switch graph or person by reassigning the fixture's `session`.
 * Model calls are answered by a scripted provider, whose request log also shows whether the model
 * was asked. Tests that break a column put it back before they repeat the request.
 */
#include <tuple>

#include <gmock/gmock.h>

#include "support/lists.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"
#include "tests/harness/web_client.h"

namespace orrivane {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Keeps the order in which the record yields its keys, so an `ElementsAre` check on the result
// pins the order of the fields as well as their names.
std::vector<std::string> keys_of(const Json& record) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  return keys;
}

/// Each record as its values, separated by blanks.
std::vector<std::string> lines_of(const Json& records) {
  return lists::map(
      records, [](const Json& record) { return fmt::to_string(fmt::join(lists::map(record, json::plain_text), " ")); });
}

// googletest builds a new fixture for each test, so graph contents, scripted replies and the open
// session are set up again each time.
class Health : public testing::Test {
 protected:
  // Runs after the member initialisers, so the service is up and the first session is open before
  // OPERATOR_MODE is configured here. The scripted reply is the fallback for prompts that no
  // `when` rule matches.
  Health() {
    test::sandbox().configure("OPERATOR_MODE", true);
    provider.otherwise("Your graph holds together.");
  }

  /// Leaves of two people who hinder each other's, and pulses of four kinds.
  void fill(const test::Graph& graph) const {
    graph.conn().transaction([&] {
      // Three Leaves end in BOUGH_CARE and two in BOUGH_MASTERY, each with 0.8, which gives the
      // loadings 3 x 0.8 = 2.4 and 2 x 0.8 = 1.6 that the health test expects. n1 has an empty
      // contributor, to show that it counts for the Bough but for no person.
      for (const auto& [id, contributor, end] :
           std::vector<std::tuple<const char*, const char*, const char*>>{{"a1", "amy", "BOUGH_CARE"},
                                                                          {"a2", "amy", "BOUGH_CARE"},
                                                                          {"z1", "zed", "BOUGH_MASTERY"},
                                                                          {"z2", "zed", "BOUGH_MASTERY"},
                                                                          {"n1", "", "BOUGH_CARE"}}) {
        graph.leaf(id, id, end, 0.8, {{"contributor", contributor}});
      }
      // Of these five edges three count as hindrances between people: z1 and z2 against a1 make
      // "zed amy 2", and a2 against z1 makes "amy zed 1". The edge from a1 to a2 stays within
      // amy's own Leaves, and n1 has no person. Adding an edge here changes the totals expected in
      // the health and report tests.
      graph.edge("z1", "HINDERS", "a1");
      graph.edge("z2", "HINDERS", "a1");
      graph.edge("a2", "HINDERS", "z1");
      graph.edge("a1", "HINDERS", "a2");
      graph.edge("n1", "HINDERS", "z2");
      // Each pulse carries its own edge case. p1 has a score with more than four decimals and a
      // maxim of 200 characters, to show rounding and cutting; p2 has a strain that does not
      // parse; p3 has a null verdict; p4 has no score at all.
      pulse(graph, "p1", 1000,
            {{"ie_score", 0.123456},
             {"verdict", "APPROVED"},
             {"maxim_text", std::string(200, 'm')},
             {"pillar_strain", R"({"BOUGH_CARE": 0.2})"}});
      pulse(graph, "p2", 2000, {{"ie_score", 0.5}, {"verdict", "MAINTENANCE"}, {"pillar_strain", "not json"}});
      pulse(graph, "p3", 3000, {{"ie_score", 0.9}, {"verdict", nullptr}, {"maxim_text", "I will go."}});
      pulse(graph, "p4", 4000, {{"verdict", "HARD_VETO"}});
    });
  }
  // Takes `props` by value, so the timestamp is added to a copy and a caller's own map stays as it
  // was. A `timestamp_ms` already in it would be overwritten by `ts`.
  static void pulse(const test::Graph& graph, std::string_view id, std::int64_t ts, Params props) {
    props["timestamp_ms"] = ts;
    graph.node("MetabolicPulse", id, props);
  }

  // Asks as whatever `session` holds at the time of the call. `more` is appended as it stands, so
  // it must bring its own leading "&". The status is not checked here; tests of refusals call
  // `service.get` directly.
  Json get(std::string_view path, std::string_view more = "") const {
    return service.get(fmt::format("{}?session_id={}{}", path, session, more)).json();
  }

  test::ScriptedProvider provider;
  test::WebService service;
  test::Graph graph{"individual"};
  // Must stay below `service`: members are initialised in the order of declaration, and opening a
  // session needs the service.
  std::string session = service.open();
};

TEST_F(Health, AnUnknownSessionIsNotFoundOnEveryRoute) {
  for (const char* path : {"/graph/ends", "/graph/brief", "/graph/health", "/graph/ie-history"}) {
    const test::WebReply reply = service.get(fmt::format("{}?session_id=nobody", path));
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_EQ(reply.json()["detail"], "Session not found: nobody");
  }
  // The wipe words its refusal without the id, unlike the four reading routes above.
  const test::WebReply wipe = service.post("/graph/wipe?session_id=nobody");
  EXPECT_EQ(wipe.status, 404);
  EXPECT_EQ(wipe.json()["detail"], "Session not found");
}

TEST_F(Health, TheSnapshotAndTheBriefOfAGraph) {
  // Has to run before `fill`: a graph without Leaves gives a null brief rather than an empty text.
  EXPECT_EQ(get("/graph/brief"), Json::parse(R"({"brief": null})"));
  fill(graph);
  const Json ends = get("/graph/ends");
  EXPECT_THAT(keys_of(ends), ElementsAre("nodes", "edges", "total_projects", "total_pillars"));
  EXPECT_EQ(ends["total_projects"], 5);
  EXPECT_THAT(json::text(get("/graph/brief"), "brief"), HasSubstr("a1"));

  // The same graph is now read by a session tagged zed, whose brief names zed's Leaf and leaves
  // out amy's a1, which the untagged session saw.
  session = service.open({{"contributor_tag", "zed"}});
  const std::string brief = json::text(get("/graph/brief"), "brief");
  EXPECT_THAT(brief, HasSubstr("z1"));
  EXPECT_THAT(brief, testing::Not(HasSubstr("a1")));
}

TEST_F(Health, TheHealthOfAFilledGraph) {
  fill(graph);
  const Json health = get("/graph/health", "&limit=3");
  EXPECT_THAT(keys_of(health), ElementsAre("current_ie", "pillar_strain", "all_contributors", "history", "bandwidth",
                                           "pillar_loading", "hinders", "fiedler", "last_verdict", "last_ks_delta",
                                           "last_transduction", "graph_health_score"));
  // Newest first: the limit of 3 drops p1, the oldest of the four pulses.
  EXPECT_THAT(lists::map(health["history"], [](const Json& entry) { return entry["timestamp_ms"]; }),
              ElementsAre(4000, 3000, 2000));
  // p4 was stored without a score, maxim or strain, and the entry still has each field, filled
  // with 0.0, an empty text and an empty object.
  EXPECT_EQ(health["history"][0], Json::parse(R"({"timestamp_ms": 4000, "ie_score": 0.0, "verdict": "HARD_VETO",
      "maxim_text": "", "pillar_strain": {}})"));
  // Entry 2 is p2, whose strain "not json" reads as an empty object instead of failing the view.
  EXPECT_EQ(health["history"][2]["pillar_strain"], Json::object());
  // Without the limit p1 comes back as the fourth entry, its 0.123456 rounded to four decimals.
  EXPECT_EQ(get("/graph/health")["history"][3]["ie_score"], 0.1235);

  // Every ordered pair of different people, whoever's id sorts first; a Leaf without one counts for nobody.
  EXPECT_EQ(health["hinders"]["total"], 3);
  // Each line is the hindering person, the hindered person and the number of edges, so the two
  // directions between amy and zed stay apart.
  EXPECT_THAT(lines_of(health["hinders"]["pairs"]), ElementsAre("zed amy 2", "amy zed 1"));
  EXPECT_THAT(lines_of(health["pillar_loading"]), ElementsAre("BOUGH_CARE 2.4", "BOUGH_MASTERY 1.6"));
  EXPECT_EQ(health["all_contributors"], Json::array());
  EXPECT_TRUE(health["fiedler"].is_object());
  // The pulses in the graph carry verdicts, yet this stays null, because the session itself has
  // run no test.
  EXPECT_TRUE(health["last_verdict"].is_null());
  EXPECT_TRUE(health["last_transduction"].is_null());
  // Counts the Boughs that hold Leaves, here BOUGH_CARE and BOUGH_MASTERY, not the five Leaves.
  EXPECT_EQ(health["graph_health_score"]["leaf_density"]["leafy"], 2);
}

/// A read that the store refuses fails the view, which would otherwise show no history or nobody to take part.
TEST_F(Health, AViewWhoseReadFailsSaysSoRatherThanShowingLess) {
  fill(graph);
  const test::Graph org("org");
  pulse(org, "p1", 1000, {{"ie_score", 0.4}, {"verdict", "APPROVED"}, {"owned", true}});
  org.leaf("l", "l", "BOUGH_CARE", 0.8, {{"contributor", "amy"}});
  // The loop below overwrites `session`, so the id of the person's session is kept here.
  const std::string person = session;
  const std::string organisation = service.open({{"orrivane_mode", "organization"}});
  // Each row is the graph to damage, the table and column to take away, and the route that must
  // then fail. Rows for both graphs cover the personal and the organisation's way of reading.
  const std::vector<std::tuple<const test::Graph*, std::string_view, std::string_view, std::string_view>> broken{
      {&graph, "MetabolicPulse", "maxim_text", "/graph/health"},
      {&org, "MetabolicPulse", "maxim_text", "/graph/health"},
      {&org, "Project", "contributor", "/graph/health"},
      {&graph, "MetabolicPulse", "owned", "/graph/ie-history"},
      {&org, "MetabolicPulse", "owned", "/graph/ie-history"},
      // The Leaves, for the hindrances, the split and the score; the ends' weights, for the incoherence and the strain.
      {&graph, "Project", "contributor", "/graph/health"},
      {&graph, "BasalEnd", "weight", "/graph/health"},
      {&org, "BasalEnd", "weight", "/graph/health"},
      {&graph, "Project", "desc_text", "/graph/brief"},
      {&org, "Project", "desc_text", "/graph/brief"},
  };
  for (const auto& [held, table, column, path] : broken) {
    session = held == &graph ? person : organisation;
    held->break_column(table, column);
    const test::WebReply reply = service.get(fmt::format("{}?session_id={}", path, session));
    // Renames the column back before the checks, since the last request of the round, and the
    // later rows on the same graph, need it whole.
    held->conn().execute(fmt::format("ALTER TABLE {0} RENAME broken_{1} TO {1}", table, column));
    EXPECT_EQ(reply.status, 500) << path << " without " << table << "." << column << ": " << reply.body;
    EXPECT_THAT(reply.body, HasSubstr(std::string(column))) << "in the store's words";
    // The same request succeeds once the column is back, which ties the 500 to that column and not
    // to the graph or the session.
    EXPECT_EQ(service.get(fmt::format("{}?session_id={}", path, session)).status, 200) << path;
  }
}

TEST_F(Health, AnOrganisationReadsItsPulses) {
  const test::Graph org("org");
  // The newer pulse has a score of 0.0 and a strain that is valid JSON but a list. The view passes
  // over the 0.0 and shows 0.41237 from the older pulse, rounded to 0.4124, yet the strain comes
  // out empty and does not fall back to the older pulse's amy.
  pulse(org, "old", 1000, {{"ie_score", 0.41237}, {"pillar_strain", R"({"amy": 0.5})"}});
  pulse(org, "new", 2000, {{"ie_score", 0.0}, {"pillar_strain", "[1, 2]"}});
  org.leaf("l", "l", "BOUGH_CARE", 0.8, {{"contributor", "amy"}});
  org.leaf("m", "m", "BOUGH_CARE", 0.8, {{"contributor", ""}});
  session = service.open({{"orrivane_mode", "organization"}});
  const Json health = get("/graph/health");
  EXPECT_EQ(health["current_ie"], 0.4124);
  EXPECT_EQ(health["pillar_strain"], Json::object());
  // The Leaf with an empty contributor adds nobody to the list.
  EXPECT_THAT(health["all_contributors"], ElementsAre("amy"));

  // The report on the same tab tells the model the incoherence that the page shows.
  const Json report = service.post("/report/generate", {{"session_id", session}}).json();
  EXPECT_EQ(report["data"]["ie_score"], 0.4124);
}

TEST_F(Health, TheIncoherenceHistoryIsTheNewestOldestFirst) {
  fill(graph);
  pulse(graph, "p0", 500, {{"ie_score", 0.3}, {"owned", true}});
  // The limit counts pulses before the unfit ones are dropped: two are asked for and only p3 comes
  // back, although p1 would also make a point. Moving the limit behind the filter would return
  // both.
  EXPECT_THAT(lines_of(get("/graph/ie-history", "&limit=2")["points"]), ElementsAre("3000 0.9  I will go. False"));

  const Json points = get("/graph/ie-history")["points"];
  // The points rise in time, unlike the history of the health view. p2, a MAINTENANCE pulse, and
  // p4, which has no score, give no point, while p3 does despite its null verdict.
  EXPECT_THAT(lists::map(points, [](const Json& point) { return point["ts"]; }), ElementsAre(500, 1000, 3000));
  EXPECT_EQ(points[0]["owned"], true);
  // The maxim of 200 characters is cut to 120 and the score rounded. The doubled braces are fmt's
  // escape for literal ones, so only the "{}" takes an argument.
  EXPECT_EQ(points[1], Json::parse(fmt::format(R"({{"ts": 1000, "ie": 0.1235, "verdict": "APPROVED",
      "maxim": "{}", "owned": false}})",
                                               std::string(120, 'm'))));
  // Zero is a valid limit and gives an empty list; a negative number or a word is refused with
  // 422, and the error names the query parameter.
  EXPECT_EQ(get("/graph/ie-history", "&limit=0")["points"], Json::array());
  for (const char* route : {"/graph/ie-history", "/graph/health"}) {
    for (const char* limit : {"-1", "abc"}) {
      const test::WebReply refused = service.get(fmt::format("{}?session_id={}&limit={}", route, session, limit));
      EXPECT_EQ(refused.status, 422) << route << " " << limit << " " << refused.body;
      EXPECT_EQ(refused.json()["detail"][0]["loc"], Json({"query", "limit"})) << route << " " << limit;
    }
  }
}

TEST_F(Health, APersonClaimsTheNewestPulseOfAMaxim) {
  fill(graph);
  // Repeats p3's maxim at a later time, so that two pulses match the claim and the choice of the
  // newest can be seen.
  pulse(graph, "p5", 5000, {{"ie_score", 0.2}, {"maxim_text", "I will go."}});
  // Captures by reference, so a claim made after `session` is reassigned goes out under the new
  // session.
  const auto claim = [&](std::string_view maxim) {
    return service.post("/graph/claim-maxim", {{"session_id", session}, {"maxim_text", maxim}});
  };
  // The blanks around the text are trimmed before matching, and the reply returns the trimmed
  // form. p5 at 5000 becomes owned, and p3 at 3000 stays unowned.
  EXPECT_EQ(claim("  I will go. ").json(), Json::parse(R"({"claimed": true, "maxim_text": "I will go."})"));
  EXPECT_EQ(graph.property("MetabolicPulse", "p5", "owned"), true);
  EXPECT_EQ(graph.property("MetabolicPulse", "p3", "owned"), false);
  // Matching respects upper and lower case. A maxim that no pulse holds is answered with `claimed`
  // false, not with an error status.
  EXPECT_EQ(claim("i will go.").json(), Json::parse(R"({"claimed": false, "maxim_text": "i will go."})"));

  // Text that is blank after trimming counts as not given, and this session has no last verdict to
  // take its place, hence the 400.
  const test::WebReply blank = claim("   ");
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(blank.json()["detail"], "No maxim text provided and no last verdict on record.");

  session = service.open({{"orrivane_mode", "test"}});
  const test::WebReply other_track = claim("I will go.");
  EXPECT_EQ(other_track.status, 400);
  EXPECT_EQ(other_track.json()["detail"], "Ownership claims are individual track only.");
}

TEST_F(Health, AWipeClearsLeavesAndBranchesAndKeepsTheVerdicts) {
  fill(graph);
  // The branch is the one PersonalEnd that the wipe reports as deleted.
  graph.branch("family", "Family", "BOUGH_CARE");
  const Json wiped = service.post("/graph/wipe?session_id=" + session).json();
  EXPECT_EQ(wiped, Json::parse(R"({"wiped": true, "deleted_projects": 5, "deleted_personalends": 1,
      "db": "~/.qrv-kg/individual.db"})"));
  EXPECT_EQ(graph.count("(:Project)"), 0);
  // The BasalEnds outlast the wipe, and so do the pulses: p1 and p3 still make the two points of
  // the history.
  EXPECT_EQ(graph.count("(:BasalEnd)"), 16);
  EXPECT_EQ(get("/graph/ie-history")["points"].size(), 2);
  // Wiping an already empty graph succeeds and reports zero, so the call can be repeated.
  EXPECT_EQ(service.post("/graph/wipe?session_id=" + session).json()["deleted_projects"], 0);
}

TEST_F(Health, OnlyTheOperatorListsTheSessions) {
  // Opens a new connection and asks for the port on each call, so it also reaches the service
  // after the restart below.
  const auto list = [&](std::string_view authorization) {
    test::WebClient client(service.port());
    client.send(test::WebClient::encode(
        {.method = "GET", .target = "/admin/sessions", .headers = {{"authorization", std::string(authorization)}}}));
    return client.receive().value();
  };
  // No OPERATOR_TOKEN has been configured by this test yet, and neither an empty header nor the
  // bare scheme gets in.
  EXPECT_EQ(list("").status, 403);
  EXPECT_EQ(list("Bearer ").status, 403);

  test::sandbox().configure("OPERATOR_TOKEN", "s3cret-token");
  // The restart also drops the fixture's own session: the list below holds exactly the two opened
  // afterwards, in the order of their opening.
  service.restart();
  // A token that differs in its last letter is refused, and so is the right token without its
  // scheme. The scheme itself may be written in lower case.
  EXPECT_EQ(list("Bearer s3cret-tokem").status, 403);
  EXPECT_EQ(list("s3cret-token").status, 403);
  const std::string first = service.open({{"orrivane_mode", "test"}});
  const std::string second = service.open();
  EXPECT_EQ(list("bearer s3cret-token").status, 200);
  const Json sessions = list("Bearer s3cret-token").json()["sessions"];
  EXPECT_THAT(lists::map(sessions, [](const Json& summary) { return summary["session_id"]; }),
              ElementsAre(first, second));
  EXPECT_THAT(keys_of(sessions[0]), ElementsAre("session_id", "orrivane_mode", "contributor_tag", "phase", "depth",
                                                "created_at", "last_active"));
  // Neither the configured token nor the near miss may show up in what the service prints.
  EXPECT_THAT(test::printed(), testing::Not(HasSubstr("s3cret")));
}

TEST_F(Health, AReportOfAPersonsGraph) {
  fill(graph);
  // Copies the body before adding the session id. An empty `{}` arrives as a null Json, which
  // becomes an object at the first assignment by key.
  const auto report = [&](const Json& body) {
    Json request = body;
    request["session_id"] = session;
    return service.post("/report/generate", request);
  };
  // The mode is matched by its exact case: "Verdict" is echoed in the data and yields a report
  // although no verdict exists, whereas "verdict" further down is refused for want of one.
  const Json reply = report({{"mode", "Verdict"}, {"concern", "  Am I stretched?  "}}).json();
  EXPECT_EQ(reply["report"], "Your graph holds together.");
  const Json& data = reply["data"];
  EXPECT_THAT(keys_of(data),
              ElementsAre("mode", "orrivane_mode", "contributor", "group", "date", "concern", "ie_score",
                          "pillar_strain", "pillar_loading", "hinders_total", "hinders_pairs", "fiedler", "bandwidth",
                          "history", "last_verdict", "verdict_source", "contested_claims", "projects", "zero_pillars",
                          "fiedler_proj_a", "fiedler_proj_b", "health_score"));
  EXPECT_EQ(data["mode"], "Verdict");
  EXPECT_EQ(data["contributor"], "individual");
  EXPECT_EQ(data["group"], "individual");
  EXPECT_EQ(data["concern"], "Am I stretched?");
  EXPECT_EQ(data["hinders_total"], 3);
  // The report gives an empty object where the health view gives null for the same state.
  EXPECT_EQ(data["last_verdict"], Json::object());
  EXPECT_EQ(data["verdict_source"], "");
  EXPECT_EQ(data["history"].size(), 4);
  EXPECT_EQ(data["zero_pillars"].size(), 6);
  // The two sides of the split together hold the five Leaves, n1 without a contributor included.
  EXPECT_EQ(data["fiedler_proj_a"].size() + data["fiedler_proj_b"].size(), 5);
  EXPECT_THAT(provider.last_prompt(), HasSubstr("Am I stretched?"));

  const test::WebReply refused = report({{"mode", "verdict"}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json()["detail"],
            "No verdict on record for this session. Run a dialogue to verdict first, or use mode=snapshot.");

  // The model rates nothing here, so the test leaves a last verdict that is none to report on.
  provider.when("FUNCTIONAL RESTATEMENT", test::Reply::failure());
  provider.when("PRINCIPLE BEING TESTED:", "STEP 1: Rest. STEP 2: It survives. STEP 3: Everyone recovers.");
  const Json test =
      service.post("/dialogue/turn", {{"session_id", session}, {"input", "/test I will rest to recover."}}).json();
  EXPECT_EQ(test["verdict"], "TRANSDUCER_ERROR");
  const test::WebReply unrated = report({{"mode", "verdict"}});
  EXPECT_EQ(unrated.status, 400);
  EXPECT_THAT(json::text(unrated.json(), "detail"), HasSubstr("The last test in this session reached no verdict"));

  // A failed, refused or empty model call writes no report, and the figures still come back whole.
  const Json written = report({}).json()["data"];
  for (const test::Reply& reply : {test::Reply::failure(), test::Reply::refusal(), test::Reply(" \n ")}) {
    provider.otherwise(reply);
    const test::WebReply failed = report({});
    // Stops the test on another status, since the lines after it read fields that only a finished
    // report has.
    ASSERT_EQ(failed.status, 200) << failed.body;
    EXPECT_EQ(failed.json()["report"], "");
    EXPECT_EQ(failed.json()["outcome"], "failed");
    EXPECT_EQ(failed.json()["data"].size(), written.size());
  }
  // A reply that is a record, not a narrative, is never shown as the model's report, nor told as a failed call.
  provider.otherwise(Json{{"unexpected", "form"}, {"VERDICT", "PERMISSIBLE"}});
  const Json unread = report({}).json();
  EXPECT_EQ(unread["report"], "");
  EXPECT_EQ(unread["outcome"], "unread");
  provider.otherwise("Your graph holds together, though its Boughs of care carry most of the load.");
  EXPECT_EQ(report({}).json()["outcome"], "done");
}

TEST_F(Health, AnOrganisationsReportTakesItsLastRuleFromThePulses) {
  const test::Graph org("org");
  // The older pulse is the one to be reported, because the newer one is marked `invalidated` and
  // passed over.
  pulse(org, "kept", 1000,
        {{"verdict", "STRUCTURAL_EXCLUSION"},
         {"ie_score", 0.6},
         {"invalidated", false},
         {"iis_found", false},
         {"pillar_strain", R"({"amy": 0, "bo": 0})"},
         {"maxim_text", "Members vote."}});
  pulse(org, "withdrawn", 2000, {{"verdict", "COEXISTS"}, {"invalidated", true}});
  session = service.open({{"orrivane_mode", "organization"}});
  const Json data = service.post("/report/generate", {{"session_id", session}, {"mode", "verdict"}}).json()["data"];
  EXPECT_EQ(data["verdict_source"], "history");
  EXPECT_EQ(data["last_verdict"]["formal_maxim"], "Members vote.");
  // The result is rebuilt from the pulse's fields: the agents are the keys of its strain, even at
  // 0, and `ks_delta` is its score of 0.6. `iis_found` comes out true although the pulse stores
  // false, so the stored flag is not simply passed on.
  EXPECT_EQ(data["last_verdict"]["rights_result"], Json::parse(R"({"verdict": "STRUCTURAL_EXCLUSION",
      "iis_found": true, "affected_agents": ["amy", "bo"], "ks_delta": 0.6, "ks_fractions": {}})"));
  EXPECT_THAT(keys_of(data).back(), "participants");

  // With the pulses gone there is no rule left to take, and the request that worked above is
  // refused.
  org.conn().execute("MATCH (m:MetabolicPulse) DELETE m");
  const test::WebReply refused = service.post("/report/generate", {{"session_id", session}, {"mode", "verdict"}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_THAT(json::text(refused.json(), "detail"), HasSubstr("No rights test on record"));
}

/// A read that the store refuses fails the report before the model is asked, rather than having it write of a graph
/// without what could not be read: no history, no Leaves, no idle Bough, no rule tested or nobody taking part.
TEST_F(Health, AReportWhoseReadFailsSaysSoRatherThanTellingOfLess) {
  fill(graph);
  const test::Graph org("org");
  // This pulse is not invalidated, so the row in verdict mode has a rule to report on and can
  // reach 200 once its column is back.
  pulse(org, "kept", 1000, {{"verdict", "COEXISTS"}, {"ie_score", 0.2}, {"invalidated", false}});
  const std::string person = session;
  const std::string organisation = service.open({{"orrivane_mode", "organization"}});
  const std::vector<std::tuple<const test::Graph*, std::string_view, std::string_view, std::string_view>> broken{
      {&graph, "snapshot", "MetabolicPulse", "verdict"}, {&graph, "snapshot", "Project", "desc_text"},
      {&graph, "snapshot", "BasalEnd", "tier"},          {&org, "verdict", "MetabolicPulse", "argument_audit"},
      {&org, "snapshot", "PersonalEnd", "name"},
  };
  for (const auto& [held, mode, table, column] : broken) {
    const Json request{{"session_id", held == &graph ? person : organisation}, {"mode", mode}};
    held->break_column(table, column);
    // The number of model requests is read right before and right after the failing call. Reading
    // it later would also count the repeated request, which does ask the model.
    const std::size_t asked = provider.requests().size();
    const test::WebReply reply = service.post("/report/generate", request);
    const std::size_t asked_after = provider.requests().size();
    held->conn().execute(fmt::format("ALTER TABLE {0} RENAME broken_{1} TO {1}", table, column));
    EXPECT_EQ(reply.status, 500) << mode << " without " << table << "." << column << ": " << reply.body;
    EXPECT_EQ(asked_after, asked) << table << "." << column;
    EXPECT_EQ(service.post("/report/generate", request).status, 200) << table << "." << column;
  }
}

}  // namespace
}  // namespace orrivane
