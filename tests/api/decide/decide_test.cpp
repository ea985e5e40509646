/*
 * Drives the /individual/decide routes through a test web service whose model and search replies
 * are scripted, and checks the replies, the prompts sent, the session's cache of assessed options
 * and the log of the choice. A test scripts a reply under a phrase of the prompt it should answer,
 * posts to a route, then reads the cache back over HTTP. The cache is what ties the routes
 * together: assess-all fills it, and the dialogue steps refuse to run until it holds options. The
 * fixture opens one session per test and puts its id into what its post() sends.
 */
#include <gmock/gmock.h>

#include "api/records/records.h"
#include "support/lists.h"
#include "tests/engine/decide/life.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using test::Reply;
using namespace testing;

// Phrases from the prompts themselves: a scripted reply is filed under one of these, so rewording
// a prompt means changing the phrase here too.
constexpr auto ASSESSMENT = "PRACTICAL WISDOM — AGENTIC";
constexpr auto SINGLE = "You are modeling the personal impact";

// Three entries that come out as two options: the padded name and description must be trimmed to
// "Move" and "To Lyon", the nameless entry dropped, and "Stay" kept although it has no
// description.
const Json MOVE_OR_STAY = {{{"name", " Move "}, {"desc", " To Lyon "}}, {{"name", ""}}, {{"name", "Stay"}}};

// Builds one entry of the model's ratings with a single impact, so the severity alone settles the
// verdict: in these tests DEGRADE gives SOFT_FAIL and STRENGTHEN gives APPROVED.
Json rated(std::string name, std::string severity) {
  return {{"name", std::move(name)}, {"impacts", {{{"id", "BOUGH_CARE"}, {"severity", std::move(severity)}}}}};
}

// Members are initialised before the constructor's body runs, so the session is already open when
// operator mode is switched on and the graph is filled. The tests rely on both settings taking
// effect for a session that exists.
class WebDecide : public testing::Test {
 protected:
  WebDecide() {
    // Lets model calls go ahead without a key for the session; a test that turns it off again gets
    // the "No API key on file" refusal.
    test::sandbox().configure("OPERATOR_MODE", true);
    test::fill_life(graph);
  }

  // The body is taken by value, so adding the id leaves shared constants alone. An empty {}
  // arrives as a null Json, which the assignment turns into an object. Any session_id given by the
  // caller is overwritten, so a test of another session has to call service.post itself.
  test::WebReply post(std::string_view path, Json body) const {
    body["session_id"] = id;
    return service.post(fmt::format("/individual/decide/{}", path), body);
  }
  // Asks the service anew at each call, so an expectation sees what is stored now and not what an
  // earlier reply said.
  Json cache() const { return service.get("/individual/decide/cache/" + id).json(); }
  // Keeps the cache's order, so comparing with a list also checks whether an option was replaced
  // in its place or added at the end.
  Json names() const {
    return Json(lists::map(cache()["options"], [](const Json& option) { return json::text(option, "name"); }));
  }
  // Leaves Move at SOFT_FAIL and Stay at APPROVED, with a situation whose padding later shows up
  // in the log. A failed ASSERT ends this helper alone; the calling test carries on.
  void assess_all() {
    provider.when(ASSESSMENT, Json{{"options", {rated("Move", "DEGRADE"), rated("Stay", "STRENGTHEN")}}});
    ASSERT_EQ(post("assess-all", {{"options", MOVE_OR_STAY}, {"situation", " Offer ends Friday. "}}).status, 200);
  }

  // The order matters: id is initialised by a call on service, so it must come after it, and
  // provider, declared first, is destroyed last.
  test::ScriptedProvider provider;
  test::WebService service;
  test::Graph graph{"test"};
  std::string id = service.open({{"orrivane_mode", "test"}});
};

TEST_F(WebDecide, AssessingAllOptionsReplacesTheCacheAndOneCanBeAssessedAgain) {
  // A session that has assessed nothing gets an empty list and a zero count, not an error.
  EXPECT_EQ(cache(), (Json{{"session_id", id}, {"options", Json::array()}, {"count", 0}}));
  // Two replies under one phrase are used in turn: the model first asks for a tool, then rates the
  // options once it has the tool's result.
  provider.when(ASSESSMENT, Reply::tool_call("get_all_commitments"),
                Json{{"options", {rated("Move", "DEGRADE"), rated("Stay", "STRENGTHEN")}}});
  provider.when("practically executable", Json{{"flag", "clean"}});
  const test::WebReply all = post("assess-all", {{"options", MOVE_OR_STAY}, {"situation", " Offer ends Friday. "}});
  ASSERT_EQ(all.status, 200) << all.body;
  ASSERT_THAT(all.json()["results"], SizeIs(2));
  EXPECT_EQ(all.json()["results"][0]["name"], "Move");
  EXPECT_EQ(all.json()["results"][0]["description"], "To Lyon");
  EXPECT_EQ(all.json()["results"][0]["verdict"], "SOFT_FAIL");
  // The closing request of the exchange carries exactly one tool result, and a commitment from the
  // graph is in it.
  EXPECT_THAT(provider.requests().back().tool_results, ElementsAre(HasSubstr("School runs")));
  // What the client was shown and what later steps will read are the same records.
  EXPECT_EQ(cache()["options"], all.json()["results"]);

  provider.when(SINGLE, Json{{"impacts", Json::array()}});
  ASSERT_EQ(post("assess", {{"option_name", "Stay"}}).status, 200);
  // The request gave no description, so the prompt says so in words. The expected text closes the
  // bracket right after the run of x, so a change in how much of a description is quoted breaks
  // this check.
  EXPECT_THAT(
      provider.last_prompt(),
      AllOf(HasSubstr("DESCRIPTION: (no additional description provided)\n\nPERSONAL CONTEXT (from the "
                      "person’s graph — use to calibrate impact on their specific situation):\nPERSONAL "
                      "CONTEXT (from this person’s graph"),
            HasSubstr("\n\nActive commitments (Leaves): Band (Gigs on xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                      "xxxxxxxxxxxxxxxx); School runs (School runs); Shelter (Shelter)\nPersonal goals (Branches): "
                      "Family (Family)\n")));
  provider.when(SINGLE, Reply::failure());
  const test::WebReply failed = post("assess", {{"option_name", " Move"}});
  // A failed call still yields a record: the verdict is UNKNOWN, the impact list is empty, and the
  // name is kept exactly as sent, leading space included.
  EXPECT_EQ(failed.json(),
            Json::parse(R"({"name":" Move","ie":0.0,"verdict":"UNKNOWN","impact_list":[],"pc_personal":{}})"));
  // Names are compared as they stand here: "Stay" replaced its own entry, while " Move" differs
  // from "Move" by a space and became a third option.
  EXPECT_EQ(names(), Json({"Move", "Stay", " Move"}));
  EXPECT_EQ(post("assess", {{"option_name", "Stay"}}).json()["verdict"], "UNKNOWN");
  EXPECT_EQ(cache()["options"][1]["verdict"], "UNKNOWN")
      << "the latest assessment is the option's reading, so nothing later weighs the earlier rating";
  // The record that now stands for Stay has no such key, so one left from an earlier record would
  // show up here.
  EXPECT_FALSE(cache()["options"][1].contains("feasible"));

  ASSERT_EQ(service.request("DELETE", "/individual/decide/cache/" + id).json(), (Json{{"ok", true}}));
  EXPECT_EQ(cache()["count"], 0);
}

TEST_F(WebDecide, NoOptionThatCouldNotBeRatedIsKeptOrShownAsHarmless) {
  // Gives the cache good ratings first, so that the failures below have something they could
  // wrongly overwrite.
  assess_all();
  provider.when(ASSESSMENT, "I can't rate these.");
  const test::WebReply unrated = post("assess-all", {{"options", MOVE_OR_STAY}});
  // A reply came, so the call did not fail: it is told as a reply that could not be read, in words of its own.
  EXPECT_THAT(unrated, Field(&test::WebReply::status, 500));
  EXPECT_EQ(unrated.detail(), "The options could not be rated: the model replied, but its reply could not be read.");
  // The outcome field separates a reply that could not be read from a failed call, so a client
  // need not compare the wording.
  EXPECT_EQ(unrated.json()["outcome"], "unread");
  // A reply of entries none of which rates an option that was sent is no more a rating than one without entries.
  const Json rating_nothing_sent[] = {
      {rated("Take the job", "DESTROY"), rated("Retire early", "STRENGTHEN")},
      {{{"name", "Move"}, {"impacts", "none"}}, {{"name", "Stay"}}},
      {rated("Move", "SEVER"), rated("Stay", "SEVER")},
  };
  // The three replies go wrong in different ways: names that were not sent, the right names with
  // impacts that are no list or are absent, and a severity word that is not accepted.
  for (const Json& entries : rating_nothing_sent) {
    provider.when(ASSESSMENT, Json{{"options", entries}});
    const test::WebReply none = post("assess-all", {{"options", MOVE_OR_STAY}, {"situation", "Another."}});
    EXPECT_EQ(none.status, 500) << entries;
    EXPECT_EQ(none.detail(), unrated.detail());
  }
  // Four unreadable replies later, the verdicts from assess_all() still stand.
  EXPECT_EQ(Json(lists::map(cache()["options"], [](const Json& option) { return option["verdict"]; })),
            Json({"SOFT_FAIL", "APPROVED"}))
      << "the options as last rated";
  // A call that fails gives 502, where a reply that can't be read gives 500.
  provider.when(ASSESSMENT, test::Reply::failure());
  const test::WebReply failed = post("assess-all", {{"options", MOVE_OR_STAY}});
  EXPECT_THAT(failed, Field(&test::WebReply::status, 502));
  EXPECT_EQ(failed.detail(), "The options could not be rated: the model call failed or was refused.")
      << "and no provider's own words";
  EXPECT_EQ(failed.json()["outcome"], "failed");
  EXPECT_EQ(names(), Json({"Move", "Stay"}));

  // A name of blanks does not count: two options are sent, one is left, and that is too few.
  EXPECT_EQ(post("assess-all", {{"options", {{{"name", "Move"}}, {{"name", "  "}}}}}).detail(),
            "At least two named options are required.");
  // The session is looked up before the options are counted; otherwise the empty list would be
  // refused first and the status would not be 404.
  EXPECT_EQ(
      service.post("/individual/decide/assess-all", {{"session_id", "nobody"}, {"options", Json::array()}}).status,
      404);

  // With nobody paying, the refusal comes as a 502 and must leave the cached options as they were.
  test::sandbox().configure("OPERATOR_MODE", false);
  const test::WebReply refused = post("assess-all", {{"options", MOVE_OR_STAY}});
  EXPECT_EQ(refused.status, 502);
  EXPECT_THAT(refused.detail(), StartsWith("No API key on file for this session."));
  EXPECT_EQ(names(), Json({"Move", "Stay"}));
}

TEST_F(WebDecide, ARatingGoesOnlyToTheOptionThatTheReplyNames) {
  // Reduces a run to one word per option, in the order the options were sent. UNKNOWN has to be
  // tested first, because an unrated option may have an empty impact list with no first entry to
  // read.
  const auto severities = [&](const Json& options, const Json& entries) {
    provider.when(ASSESSMENT, Json{{"options", entries}});
    const test::WebReply all = post("assess-all", {{"options", options}});
    EXPECT_EQ(all.status, 200) << all.body;
    return Json(lists::map(all.json()["results"], [](const Json& option) {
      return option["verdict"] == "UNKNOWN" ? "not rated" : json::text(option["impact_list"][0], "severity");
    }));
  };
  const Json move_or_stay = {{{"name", "Move"}}, {{"name", "Stay"}}};
  // The reply is in reverse order and its names are longer than those sent. Matching by position
  // would give STRENGTHEN, DESTROY; matching by name gives Move its DESTROY.
  EXPECT_EQ(severities(move_or_stay, {rated("Stay in Paris", "STRENGTHEN"), rated("Move to Lyon", "DESTROY")}),
            Json({"DESTROY", "STRENGTHEN"}));
  // Case, padding and a leading "option 1:" don't stop a match, and the number in that label
  // agrees with the option's place in the request, not in the reply.
  EXPECT_EQ(severities(move_or_stay, {rated(" STAY ", "STRENGTHEN"), rated("option 1: move", "DESTROY")}),
            Json({"DESTROY", "STRENGTHEN"}));
  // "Retire early" fits neither option, so its rating is dropped and not handed to Stay as the one
  // left over. One rated option is enough for status 200.
  EXPECT_EQ(severities(move_or_stay, {rated("Move", "DESTROY"), rated("Retire early", "STRENGTHEN")}),
            Json({"DESTROY", "not rated"}));
  // The unrated option is cached beside the rated one.
  EXPECT_EQ(json::list(cache(), "options").size(), 2);
}

TEST_F(WebDecide, TheGatesExplainEmptyDomainsAndFlagWhatCantBeDone) {
  provider.when("The 8 life domains are:", Json{{"boughs", {"BOUGH_CARE", "BOUGH_MASTERY"}}});
  provider.when("These life domains have no declared commitments", Json{{"BOUGH_MASTERY", "Work is at stake."}});
  // The model names two domains. The graph has a commitment under BOUGH_CARE, which makes it
  // wired; BOUGH_MASTERY has none, so it is a gap and the model is asked to explain it.
  const Json readiness = post("readiness-check", {{"options", MOVE_OR_STAY}}).json();
  EXPECT_EQ(readiness, Json::parse(R"({"status": "gaps", "implicated_boughs": ["BOUGH_CARE", "BOUGH_MASTERY"],
      "empty_boughs": ["BOUGH_MASTERY"], "wired_boughs": ["BOUGH_CARE"],
      "explanations": {"BOUGH_MASTERY": "Work is at stake."}, "active_gaps": []})"));
  // The options reach the explanation prompt trimmed and without the nameless one; an absent
  // description leaves nothing after the colon.
  EXPECT_THAT(provider.prompts().back(), HasSubstr("- Move: To Lyon\n- Stay: \n\nThese"));
  // A failed call and a readable reply without the expected list end alike: all eight domains are
  // used, and domains_named tells the client that this was a fallback.
  for (const test::Reply& unnamed : {test::Reply::failure(), test::Reply(Json{{"answer", Json::array({1, 2})}})}) {
    provider.when("The 8 life domains are:", unnamed);
    const Json guessed = post("readiness-check", {{"options", MOVE_OR_STAY}}).json();
    EXPECT_EQ(guessed["domains_named"], false) << "all eight stand in for what the model did not name";
    EXPECT_EQ(guessed["implicated_boughs"].size(), 8);
  }

  provider.when("practically executable", Json{{"flag", "flagged"}, {"issue", "The offer ends first."}});
  // The entry with only a description has no name and gets no result.
  EXPECT_EQ(post("feasibility-check", {{"options", {{{"name", " Move "}}, {{"desc", "x"}}}}}).json(),
            Json::parse(R"({"results": [{"name": "Move", "flag": "flagged", "issue": "The offer ends first."}]})"));
  provider.when("practically executable", test::Reply::failure());
  // When the check can't be made the flag still reads "clean", so checked: false is the one sign
  // that nothing was examined.
  EXPECT_EQ(post("feasibility-check", {{"options", MOVE_OR_STAY}}).json()["results"][1],
            Json::parse(R"({"name": "Stay", "flag": "clean", "issue": null, "checked": false})"));
  // Counted beforehand to show that an empty list of options is answered without a model call.
  const std::size_t sent = provider.requests().size();
  EXPECT_EQ(post("feasibility-check", {{"options", Json::array()}}).json(), Json::parse(R"({"results": []})"));
  EXPECT_EQ(provider.requests().size(), sent);
  EXPECT_EQ(post("readiness-check", {{"options", {{{"name", "Move"}}}}}).status, 400);
}

TEST_F(WebDecide, TheDialogueRunsFromTheArgumentsToTheLoggedChoice) {
  // One body carries the fields of all five steps, so that what stops each step is the empty cache
  // and not a field it lacks.
  for (const char* step : {"turn", "narrative", "choose", "analyse", "synthesize"})
    EXPECT_THAT(post(step, {{"user_input", "?"}, {"chosen", "Move"}, {"tension_statement", "?"}}).detail(),
                AllOf(StartsWith("No options assessed yet"), Not(HasSubstr("/"))))
        << step << ": the person is told what to do, not a route";
  assess_all();

  provider.when("Logical Self-Defense", Json{{"options", {{{"name", "Move"}, {"stated_premises", {"Pay"}}}}}});
  const Json structure = post("restructure", {{"option_names", {"Move", "Stay"}}, {"raw_arguments", "Pay."}}).json();
  EXPECT_THAT(json::text(structure, "display_text"), HasSubstr("│ Stated:   Pay"));
  EXPECT_EQ(structure["error"], nullptr);
  // The request sends names alone; the descriptions come from the cache that assess_all() filled.
  EXPECT_THAT(provider.last_prompt(), HasSubstr("  Move: To Lyon\n  Stay: (no description)\n"));

  // Scripting an answer is what gives this test a working search; a test that doesn't do so sees
  // the query handed to the client instead.
  provider.answer_searches(
      Json{{"results", {{{"title", "Visas"}, {"url", "https://visa.example"}, {"content", "Weeks."}}}}});
  provider.when("TENSION ANALYSIS", "Both are real.");
  // Queries are trimmed and blank ones skipped, so of the two sent just "visas" is run and
  // reported.
  const Json analysis =
      post("analyse", {{"tension_statement", "Pay or Mum."}, {"search_queries", {" visas ", " "}}}).json();
  EXPECT_EQ(analysis, (Json{{"response", "Both are real."}, {"searches_run", {"visas"}}}));
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("--- Search: visas ---"), HasSubstr("Offer ends Friday.")));

  // The opening takes two calls: the first returns a structured insight, the second the wording,
  // and the person sees the second.
  provider.when("SYNTHESIS OPENING (CALL A)", Json{{"opening_insight", "Family weighs most."}});
  provider.when("SYNTHESIS OPENING (CALL B)", "Your graph leans on Family. Why move?");
  EXPECT_EQ(post("synthesize", {}).json()["response"], "Your graph leans on Family. Why move?");

  // The first reply asks for a search; the second, given once results are in, has the seed of the
  // answer.
  provider.when("CALL A (STRUCTURE)", Json{{"search_query", "Lyon schools"}},
                Json{{"response_seed", "Schools exist."}});
  provider.when("CALL B (VOICE)", "Lyon has schools.");
  // search_query is null because the service ran the search itself and leaves the client nothing
  // to do.
  EXPECT_EQ(post("turn", {{"user_input", " Schools? "}}).json(),
            (Json{{"response", "Lyon has schools."}, {"search_query", nullptr}, {"outcome", "done"}}));
  // One search came from the analysis and one from the turn.
  EXPECT_THAT(provider.searches(), SizeIs(2));
  // The earlier steps have become lines of the dialogue: the tension, its analysis and the
  // opening. The person's input goes in as typed, which explains the two spaces after "Person:".
  EXPECT_THAT(provider.last_prompt(),
              HasSubstr("Person (tensions stated): Pay or Mum.\nCounselor: Both are real.\n"
                        "Counselor: Your graph leans on Family. Why move?\nPerson:  Schools? "));

  provider.when("DECIDE NARRATIVE", "Moving buys pay at Family's cost.");
  EXPECT_EQ(post("narrative", {}).json(), (Json{{"narrative", "Moving buys pay at Family's cost."}}));
  // The choice is trimmed but its case counts: "move" is refused and " Move " accepted.
  EXPECT_EQ(post("choose", {{"chosen", "move"}}).detail(), "'move' is not among the assessed options.");
  EXPECT_EQ(post("choose", {{"chosen", " Move "}}).json(), (Json{{"ok", true}}));
  // The refused choice left no entry. The logged name is the trimmed one, while the situation is
  // kept just as it was sent.
  const std::vector<Json> log = _read_decide_log(graph.driver().db_path().string());
  ASSERT_THAT(log, SizeIs(1));
  EXPECT_EQ(log[0]["chosen"], "Move");
  EXPECT_EQ(log[0]["situation"], " Offer ends Friday. ");

  // Clearing the cache has to clear the confirmed reasons and the dialogue with it. The opening's
  // two calls are the last prompts sent, so the structured one is second from the end.
  ASSERT_EQ(service.request("DELETE", "/individual/decide/cache/" + id).status, 200);
  assess_all();
  EXPECT_EQ(post("synthesize", {}).status, 200);
  EXPECT_THAT(provider.prompts().at(provider.prompts().size() - 2),
              AllOf(HasSubstr("SYNTHESIS OPENING (CALL A)"), Not(HasSubstr("Pay"))))
      << "after starting over, the reasons given for the earlier options are not the counsellor's";
}

TEST_F(WebDecide, AFailedSearchIsNotTakenForOneThatFoundNothing) {
  assess_all();
  // A search service is there but answers with an error, unlike in the next test, where none is
  // set up.
  provider.answer_searches(Reply::failure(500, "down"));
  provider.when("CALL A (STRUCTURE)", Json{{"search_query", "Lyon schools"}},
                Json{{"response_seed", "Schools exist."}});
  provider.when("CALL B (VOICE)", "Lyon has schools.");
  // The turn does not go on to an answer as if the search had come back empty: it returns the
  // query so that the client can run it.
  EXPECT_EQ(post("turn", {{"user_input", "Schools?"}}).json(),
            (Json{{"response", nullptr}, {"search_query", "Lyon schools"}, {"outcome", "done"}}));
  EXPECT_THAT(test::printed(), HasSubstr("[individual/decide/turn] Tavily retry failed: "));

  provider.when("TENSION ANALYSIS", "Both are real.");
  // The analysis does go on without its search, and the empty searches_run shows that no result
  // went into it.
  EXPECT_EQ(post("analyse", {{"tension_statement", "Pay or Mum."}, {"search_queries", {"visas"}}}).json(),
            (Json{{"response", "Both are real."}, {"searches_run", Json::array()}}));
  EXPECT_THAT(test::printed(), HasSubstr("[individual/decide/analyse] Tavily failed for 'visas': "));
}

TEST_F(WebDecide, ATurnWithoutASearchServiceAsksTheClientToSearch) {
  assess_all();
  provider.when("SYNTHESIS OPENING (CALL A)", Reply::failure());
  // A failed first call gives a fixed sentence in place of an opening, and the request still
  // succeeds.
  EXPECT_EQ(post("synthesize", {}).json()["response"],
            "Let me share what the graph shows, given the reasoning you've confirmed.");
  provider.when("CALL A (STRUCTURE)", Json{{"search_query", "Lyon schools"}});
  EXPECT_EQ(post("turn", {{"user_input", "Schools?"}}).json(),
            (Json{{"response", nullptr}, {"search_query", "Lyon schools"}, {"outcome", "done"}}));
  EXPECT_THAT(provider.searches(), IsEmpty());
  provider.when("CALL A (STRUCTURE)", Reply::failure());
  const Json unavailable = post("turn", {{"user_input", "Schools?"}}).json();
  EXPECT_EQ(unavailable["response"], "[Comparison unavailable — Gemini error]");
  EXPECT_EQ(unavailable["outcome"], "failed") << "the page tells what happened from this field alone";
  provider.when("CALL A (STRUCTURE)", Json{{"response_seed", "Schools exist."}});
  provider.when("CALL B (VOICE)", "Lyon has schools.");
  EXPECT_EQ(post("turn", {{"user_input", "And now?"}}).json()["response"], "Lyon has schools.");
  // The dialogue is empty above the new input. The fixed opening, the turn that ended in a search
  // request and the failed turn have all been left out of it.
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("DIALOGUE:\n\nPerson: And now?\nCounselor:"),
                                            Not(HasSubstr("unavailable")), Not(HasSubstr("Schools?"))))
      << "a failed opening or turn is kept out of the dialogue";
}

}  // namespace
}  // namespace orrivane
