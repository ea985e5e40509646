/*
 * Drives the organisation routes end to end through a test web service, with a scripted model, a
 * frozen clock and a small shared graph. One half follows a ratified law: creating it marks a
 * cascade as pending, running it queues the Leaves the model flags, and decisions are then taken
 * Leaf by Leaf until the cascade is completed. The other half follows a deliberation context whose
 * cutoff locks the graph for its members until an option is assessed against that context. The
 * steps inside a test build on one another through the session, the graph, the clock and the
 * scripted replies, so reordering them changes what later expectations see. The last test joins
 * both halves by taking cascade decisions while the lock holds.
 */
#include <gmock/gmock.h>

#include "api/core/unanswered.h"
#include "engine/organisation/deliberation_lock.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using test::Reply;
using namespace testing;

// These four strings are handed to provider.when to choose which model call a scripted reply
// answers, so they have to stay in step with the wording of the prompts.
constexpr auto CASCADE = "INFORMATION HYGIENE ACTIVE";
constexpr auto RATING = "Rate the collective Bough-level impact";
constexpr auto STRUCTURE = "CALL A (STRUCTURE)";
constexpr auto VOICE = "CALL B (VOICE)";
// Milliseconds since the Unix epoch. Cutoffs are computed from it, and it reappears as created_at
// because the clock stands still.
constexpr std::int64_t START = 1'700'000'000'000;

/// A clinic's shared graph, and a member's session on it.
class TeamOnTheWeb : public testing::Test {
 protected:
  // Members are initialised before this body runs, so the session is already open when the clock
  // is frozen and the two Leaves are added. The Leaves belong to different contributors, which
  // lets a test act as ann on bo's Leaf.
  TeamOnTheWeb() {
    test::sandbox().configure("OPERATOR_MODE", true);
    test::sandbox().clock.freeze_at(START);
    graph.leaf("rota", "Run the rota", "BOUGH_POLITEIA", 0.8, {{"contributor", "ann"}});
    graph.leaf("visits", "Home visits", "BOUGH_CARE", 0.9, {{"contributor", "bo"}});
  }

  // The body is taken by value, so adding the session id leaves the caller's JSON alone. It also
  // overwrites a session_id the caller passed, so a test that needs another session has to call
  // service.post directly.
  test::WebReply post(std::string_view path, Json body) const {
    body["session_id"] = id;
    return service.post(path, body);
  }
  Json get(std::string_view path) const { return service.get(path).json(); }
  Json status() const { return get("/org/cascade/status/" + id); }

  test::ScriptedProvider provider;
  test::WebService service;
  test::Graph graph{"org"};
  // Has to stay below service: members are initialised in declaration order, and this initialiser
  // calls it.
  std::string id = service.open_as_member("ann");
};

TEST_F(TeamOnTheWeb, ALawCascadesOverTheLeavesThatItConstrains) {
  const Json fresh = Json::parse(R"({"cascade_pending": false, "cascade_law_id": "", "queue_count": 0,
      "cascade_queue": [], "cascade_decisions": {}})");
  EXPECT_EQ(status(), fresh);
  EXPECT_EQ(post("/org/cascade/decide", {{"node_id", "rota"}, {"decision", "keep"}}).detail(),
            "No active cascade law in session.");

  // The point exists before the law so that creating the law can mark it as ratified, which is
  // checked below on the graph itself.
  graph.node("ManifoldPoint", "tested");
  const test::WebReply created =
      post("/org/ratified-law/create",
           {{"law_text", "No work off site"}, {"proposer_id", "ann"}, {"manifold_point_id", "tested"}});
  // An assertion rather than an expectation, because every later step needs the law id from this
  // reply.
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string law = json::text(created.json(), "law_id");
  EXPECT_THAT(law, MatchesRegex("LAW_[0-9A-F]{16}"));
  EXPECT_EQ(graph.property("ManifoldPoint", "tested", "is_ratified"), true);
  // Creating the law is enough to make the cascade pending; no run has happened yet.
  EXPECT_EQ(status()["cascade_pending"], true);
  EXPECT_EQ(status()["cascade_law_id"], law);

  // The model returns only an id and a reason. The type, name and contributor expected in the
  // flagged entry match the Leaf in the graph, not anything in this reply.
  provider.when(CASCADE, R"([{"node_id": "visits", "reason": "Off site."}])");
  const Json run = post("/org/cascade/run", {{"law_id", law}}).json();
  const Json visits = {{"node_id", "visits"},
                       {"node_type", "Project"},
                       {"name", "Home visits"},
                       {"contributor", "bo"},
                       {"reason", "Off site."}};
  EXPECT_EQ(run, (Json{{"ok", true}, {"law_id", law}, {"flagged", {visits}}, {"count", 1}}));

  provider.when(CASCADE, Reply::failure());
  const test::WebReply failed = post("/org/cascade/run", {{"law_id", law}});
  EXPECT_EQ(failed.status, 502);
  EXPECT_EQ(failed.detail(), "The law's cascade could not be assessed: the model call failed or was refused.");
  EXPECT_EQ(status()["cascade_queue"], Json::array({visits})) << "a failed run keeps the queue";

  // Another's Leaf that the law did not flag is not the cascade's: a retirement changes nothing.
  for (const char* decision : {"retire", "KEEP"}) {
    // Even KEEP is refused here, so the check on flagged Leaves covers a decision that would
    // change nothing as well as one that would.
    const test::WebReply unflagged = post("/org/cascade/decide", {{"node_id", "rota"}, {"decision", decision}});
    EXPECT_EQ(unflagged.status, 400);
    EXPECT_EQ(unflagged.detail(),
              "Node 'rota' was not flagged by the active law, so it is not the cascade's to decide.");
  }
  EXPECT_EQ(graph.count("(:Project {id: 'rota', status: 'ACTIVE'})"), 1);
  // The decision is echoed as it was sent, and new_node_id stays null because only a transform
  // makes a new node.
  EXPECT_EQ(post("/org/cascade/decide", {{"node_id", "visits"}, {"decision", "KEEP"}}).json(),
            (Json{{"ok", true}, {"node_id", "visits"}, {"decision", "KEEP"}, {"new_node_id", nullptr}}));
  EXPECT_EQ(post("/org/cascade/decide", {{"node_id", "visits"}, {"decision", "archive"}}).detail(),
            "Unknown decision 'archive'");
  EXPECT_EQ(post("/org/cascade/decide", {{"node_id", "visits"}, {"decision", "transform"}}).detail(),
            "transform_name is required for TRANSFORM decision");
  // The leading space and mixed case are deliberate input: the decision is still understood as a
  // transform. The old Leaf becomes BLOCKED and a new id is returned for its replacement.
  const Json transformed =
      post("/org/cascade/decide", {{"node_id", "visits"}, {"decision", " Transform"}, {"transform_name", "Calls"}})
          .json();
  EXPECT_THAT(json::text(transformed, "new_node_id"), MatchesRegex("PROJ_[0-9A-F]{12}"));
  EXPECT_EQ(graph.count("(:Project {id: 'visits', status: 'BLOCKED'})"), 1);

  // One entry remains although visits was decided twice: the transform replaced the earlier KEEP.
  // The text is stored as sent, with its leading space.
  const Json decisions = {{"visits", " Transform"}};
  EXPECT_EQ(post("/org/cascade/complete", {}).json(), (Json{{"ok", true}, {"decisions", decisions}}));
  // Completing clears the pending flag and the queue but keeps the law id and the decisions, so
  // the outcome can still be read afterwards.
  EXPECT_EQ(status(), (Json{{"cascade_pending", false},
                            {"cascade_law_id", law},
                            {"queue_count", 0},
                            {"cascade_queue", Json::array()},
                            {"cascade_decisions", decisions}}));

  const test::WebReply unknown = post("/org/cascade/run", {{"law_id", "LAW_0"}});
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.detail(), "No ratified law LAW_0 in this graph.");
  EXPECT_EQ(status()["cascade_law_id"], law) << "the cascade under way stays";
}

TEST_F(TeamOnTheWeb, EveryRouteRefusesAnUnknownSession) {
  // Holds the fields the routes below ask for, so that the unknown session is the reason for
  // refusal and not a missing field. It goes through service.post because the fixture's post would
  // replace "nobody" with the real session.
  const Json body = {
      {"session_id", "nobody"},   {"law_text", "x"},     {"proposer_id", "x"},        {"law_id", "x"},
      {"node_id", "x"},           {"decision", "keep"},  {"problem_statement", "x"},  {"context_id", "x"},
      {"manifold_point_id", "x"}, {"verdict", "VETOED"}, {"chosen_option_text", "x"}, {"cutoff_at_ms", 1},
      {"option_name", "x"},       {"user_input", "x"}};
  for (const char* path : {"/org/ratified-law/create", "/org/cascade/run", "/org/cascade/decide",
                           "/org/cascade/complete", "/org/context/create", "/org/context/link-option",
                           "/org/context/close", "/org/context/x/cutoff", "/org/decide/assess", "/org/decide/turn"}) {
    EXPECT_EQ(service.post(path, body).detail(), "Session not found: nobody") << path;
  }
  for (const char* path :
       {"/org/cascade/status/nobody", "/org/context/x/permitted?session_id=nobody",
        "/org/context/x/state?session_id=nobody", "/org/gate-state?session_id=nobody", "/org/decide/cache/nobody"}) {
    EXPECT_EQ(service.get(path).status, 404) << path;
  }
  EXPECT_EQ(service.request("DELETE", "/org/decide/cache/nobody").status, 404);
}

TEST_F(TeamOnTheWeb, ADeliberationLocksTheGraphAtItsCutoffUntilAnOptionIsAssessed) {
  const std::string context =
      json::text(post("/org/context/create", {{"problem_statement", "Who covers nights?"}}).json(), "context_id");
  EXPECT_THAT(context, MatchesRegex("CTX_[0-9A-F]{16}"));
  EXPECT_EQ(get("/org/decide/cache/" + id)["problem_statement"], "Who covers nights?");
  const std::string state = fmt::format("/org/context/{}/state?session_id={}", context, id);
  EXPECT_EQ(get(state), Json::parse(fmt::format(R"({{"context_id": "{}", "state": "open",
      "problem_statement": "Who covers nights?", "permitted_count": 0, "vetoed_count": 0, "decision_id": null}})",
                                                context)));

  // The node's own verdict is COEXISTS while the link is made with "permitted". The listing below
  // returns COEXISTS, so it reports the point's verdict and not the link's.
  graph.node("ManifoldPoint", "nights", {{"formal_maxim", "Share the nights"}, {"verdict", "COEXISTS"}});
  const auto link = [&](std::string_view point, std::string_view verdict) {
    return post("/org/context/link-option",
                {{"context_id", context}, {"manifold_point_id", point}, {"verdict", verdict}})
        .json()["ok"];
  };
  EXPECT_EQ(link("nights", "permitted"), true);
  // Two separate reasons for a false result: the first has a verdict that is not accepted, the
  // second a valid verdict for a point that does not exist.
  EXPECT_EQ(link("nights", "maybe"), false);
  EXPECT_EQ(link("gone", "VETOED"), false);
  EXPECT_EQ(get(fmt::format("/org/context/{}/permitted?session_id={}", context, id)),
            Json::parse(fmt::format(R"({{"context_id": "{}", "permitted_options": [{{"manifold_point_id": "nights",
                "maxim": "Share the nights", "verdict": "COEXISTS", "created_at": {}}}]}})",
                                    context, START)));
  // One permitted option is enough to move the context on from "open".
  EXPECT_EQ(get(state)["state"], "partially_cleared");

  const std::string cutoff = fmt::format("/org/context/{}/cutoff", context);
  // One hour short of the minimum: 72 hours less 3,600,000 ms leaves the 71h quoted in the
  // message.
  const test::WebReply early = post(cutoff, {{"cutoff_at_ms", START + MIN_NOTICE_MS - 3'600'000}});
  EXPECT_EQ(early.status, 400);
  EXPECT_EQ(early.detail(), "Cutoff must be at least 3 day(s) after announcement — got 71h notice.");
  EXPECT_EQ(post("/org/context/CTX_0/cutoff", {{"cutoff_at_ms", START + MIN_NOTICE_MS}}).detail(),
            "No such DeliberationContext: CTX_0");
  // Exactly the minimum notice is accepted, so the bound is inclusive.
  EXPECT_EQ(post(cutoff, {{"cutoff_at_ms", START + MIN_NOTICE_MS}}).json(),
            (Json{{"ok", true}, {"context_id", context}, {"cutoff_at_ms", START + MIN_NOTICE_MS}}));

  const std::string gate = "/org/gate-state?session_id=" + id;
  EXPECT_EQ(get(gate), (Json{{"locked", false}}));
  // One millisecond past the cutoff. The same gate request reported no lock just before, so
  // passing time alone closes it.
  test::sandbox().clock.freeze_at(START + MIN_NOTICE_MS + 1);
  EXPECT_EQ(get(gate), (Json{{"locked", true}, {"context_id", context}, {"cutoff_at", START + MIN_NOTICE_MS}}));
  EXPECT_EQ(get("/org/gate-state?session_id=" + service.open_as_member("bo")), get(gate)) << "any member sees it";

  // An empty list of impacts counts as a valid rating. Because the request names the context, it
  // reveals the assessment and opens the gate, though the clock still stands past the cutoff.
  provider.when(RATING, R"({"impacts": []})");
  const Json revealing =
      post("/org/decide/assess", {{"option_name", "Rota"}, {"proposer_id", "ann"}, {"context_id", context}}).json();
  EXPECT_EQ(revealing["revealed"], true);
  EXPECT_EQ(get(gate), (Json{{"locked", false}}));
  // Counted after the successful assessment, so an equal count later shows that the unknown
  // context was refused before the model was called.
  const std::size_t asked = provider.prompts().size();
  const test::WebReply nowhere =
      post("/org/decide/assess", {{"option_name", "Rota"}, {"proposer_id", "ann"}, {"context_id", "CTX_0"}});
  EXPECT_EQ(nowhere.status, 400);
  EXPECT_EQ(nowhere.detail(), "No such DeliberationContext: CTX_0");
  EXPECT_EQ(provider.prompts().size(), asked) << "nobody pays for a verdict that would be recorded on nothing";

  EXPECT_EQ(post("/org/context/close", {{"context_id", "CTX_0"}, {"chosen_option_text", "Rota"}}).detail(),
            "No such DeliberationContext: CTX_0");
  const Json closed = post("/org/context/close", {{"context_id", context}, {"chosen_option_text", "Rota"}}).json();
  EXPECT_THAT(json::text(closed, "decision_id"), MatchesRegex("DEC_[0-9A-F]{16}"));
  EXPECT_EQ(get(state)["state"], "closed");
  EXPECT_EQ(get(state)["decision_id"], closed["decision_id"]);
  // Here an unknown context is reported in an "error" field of the body, whereas cutoff, assess
  // and close give it as the refusal's detail.
  EXPECT_EQ(get(fmt::format("/org/context/CTX_0/state?session_id={}", id)),
            (Json{{"error", "Context CTX_0 not found"}}));
}

TEST_F(TeamOnTheWeb, AssessedOptionsAreTalkedOverAndAFailedRatingKeepsNothing) {
  EXPECT_EQ(post("/org/decide/turn", {{"user_input", "Which?"}}).detail(),
            "No options assessed yet: assess one first, and then talk the options through.");
  provider.when(RATING, R"({"impacts": [{"id": "BOUGH_CARE", "severity": "DEGRADE"}]})");
  const Json first = post("/org/decide/assess", {{"option_name", "Cut visits"}, {"proposer_id", "ann"}}).json();
  EXPECT_EQ(first["name"], "Cut visits");
  EXPECT_EQ(first["revealed"], false);
  provider.when(RATING, R"({"impacts": []})");
  post("/org/decide/assess", {{"option_name", "Share nights"}, {"proposer_id", "ann"}});
  // Same name, different proposer and rating: it replaces the first entry in place. Names are
  // compared with case, so "cut visits" on the next line becomes a third option.
  const Json again = post("/org/decide/assess", {{"option_name", "Cut visits"}, {"proposer_id", "bo"}}).json();
  post("/org/decide/assess", {{"option_name", "cut visits"}, {"proposer_id", "bo"}});

  // However the model fails to rate it, the option keeps the assessment it had.
  for (const Reply& silence :
       {Reply::failure(), Reply(""), Reply("{}"), Reply(R"({"impacts": "none"})"),
        Reply(R"({"impacts": [{"id": "BOUGH_CARE"}]})"), Reply::refusal(), Reply::cut_off(R"({"impacts": [)")}) {
    provider.when(RATING, silence);
    const test::WebReply unrated = post("/org/decide/assess", {{"option_name", "Cut visits"}, {"proposer_id", "ann"}});
    EXPECT_EQ(unrated.status, 502) << unrated.body;
    EXPECT_EQ(unrated.detail(), "The option could not be rated: the model call failed or was refused.");
  }
  const Json cache = get("/org/decide/cache/" + id);
  EXPECT_EQ(cache["count"], 3);
  // Compared after the failures above, so it also shows that none of them altered the stored
  // option.
  EXPECT_EQ(cache["options"][0], again) << "the second assessment took the first's place";
  EXPECT_EQ(cache["options"][2]["name"], "cut visits");

  // A failed search does not fail the turn: the reply has no response but hands back the query the
  // model wanted, and the cause is printed.
  provider.answer_searches(Reply::failure(500, "down"));
  provider.when(STRUCTURE, Json{{"search_query", "night pay"}});
  EXPECT_EQ(post("/org/decide/turn", {{"user_input", "Is it legal?"}}).json(),
            (Json{{"response", nullptr}, {"search_query", "night pay"}}));
  EXPECT_THAT(test::printed(), HasSubstr("[org/decide/turn] Tavily retry failed: "));

  provider.answer_searches(
      Json{{"results", {{{"title", "Pay"}, {"url", "https://pay.example"}, {"content", "Legal."}}}}});
  // Two replies for successive structure calls: the first asks for a search, the second, made with
  // the results, settles the move so that the voice call can follow.
  provider.when(STRUCTURE, Json{{"search_query", "night pay"}}, Json{{"pedagogical_move", "PROPOSE"}});
  provider.when(VOICE, "Sharing nights is legal.");
  EXPECT_EQ(post("/org/decide/turn", {{"user_input", " Is it legal? "}}).json(),
            (Json{{"response", "Sharing nights is legal."}, {"search_query", nullptr}}));
  // The voice prompt is the last one, so the one before it is the second structure call, which has
  // to contain the text found by the search.
  EXPECT_THAT(provider.prompts()[provider.prompts().size() - 2], HasSubstr("Legal."));
  // The caller may supply search_context and the model still ask for more; the turn then ends
  // without a response.
  provider.when(STRUCTURE, Json{{"search_query", "more"}});
  EXPECT_EQ(post("/org/decide/turn", {{"user_input", "More?"}, {"search_context", "Known."}}).json()["response"],
            nullptr);
  provider.when(STRUCTURE, Reply::failure());
  EXPECT_EQ(post("/org/decide/turn", {{"user_input", "Lost?"}}).status, 502);
  provider.when(STRUCTURE, Json{{"pedagogical_move", "PROPOSE"}});
  // The structure call succeeds in both rounds, so it is the voice reply that fails: once empty,
  // once an answer that is a list instead of text.
  for (const Reply& silent : {Reply(""), Reply(Json{{"answer", {1, 2}}})}) {
    provider.when(VOICE, silent);
    EXPECT_EQ(post("/org/decide/turn", {{"user_input", "Lost?"}}).detail(), TURN_UNANSWERED);
  }
  provider.when(VOICE, "Go on.");
  post("/org/decide/turn", {{"user_input", "And?"}});  // The turns that failed left no line.
  // The expected text is contiguous, so a line left by "More?" or "Lost?" would break the match.
  // The double space after "Team:" comes from the untrimmed input.
  EXPECT_THAT(provider.last_prompt(),
              HasSubstr("Team:  Is it legal? \nCounselor: Sharing nights is legal.\nTeam: And?"));

  EXPECT_EQ(service.request("DELETE", "/org/decide/cache/" + id).json(), (Json{{"ok", true}}));
  EXPECT_EQ(get("/org/decide/cache/" + id), (Json{{"session_id", id},
                                                  {"options", Json::array()},
                                                  {"count", 0},
                                                  {"context_id", ""},
                                                  {"problem_statement", ""}}));
  EXPECT_EQ(post("/org/decide/turn", {{"user_input", "Which?"}}).status, 400);
}

TEST_F(TeamOnTheWeb, ALockedGraphKeepsItsLeavesFromTheCascadeAndTheWipe) {
  const std::string context =
      json::text(post("/org/context/create", {{"problem_statement", "Who covers nights?"}}).json(), "context_id");
  post(fmt::format("/org/context/{}/cutoff", context), {{"cutoff_at_ms", START + MIN_NOTICE_MS}});
  const std::string law = json::text(
      post("/org/ratified-law/create", {{"law_text", "No work off site"}, {"proposer_id", "ann"}}).json(), "law_id");
  provider.when(CASCADE, R"([{"node_id": "visits", "reason": "Off site."}])");
  // The cascade has to run before the clock moves past the cutoff. Without visits in the queue,
  // the decisions below would be refused with 400 for an unflagged Leaf and never reach the lock.
  ASSERT_EQ(post("/org/cascade/run", {{"law_id", law}}).status, 200);
  test::sandbox().clock.freeze_at(START + MIN_NOTICE_MS + 1);

  const std::string wipe = "/graph/wipe?session_id=" + id;
  // The two decisions that write to the graph. Transform carries its name so that the lock, and
  // not the missing name, is what refuses it.
  for (const Json& decision :
       {Json{{"decision", "retire"}}, Json{{"decision", "Transform"}, {"transform_name", "Calls"}}}) {
    Json body = decision;
    body["node_id"] = "visits";
    const test::WebReply refused = post("/org/cascade/decide", body);
    EXPECT_EQ(refused.status, 423) << decision;
    EXPECT_EQ(refused.detail(), "Graph is locked pending assessment reveal.") << decision;
  }
  const test::WebReply wiped = service.post(wipe);
  EXPECT_EQ(wiped.status, 423);
  EXPECT_EQ(wiped.detail(), "Graph is locked pending assessment reveal.");
  const test::WebReply deleted = service.request("DELETE", "/graph/data?session_id=" + id);
  EXPECT_EQ(deleted.status, 423);
  EXPECT_EQ(deleted.detail(), "Graph is locked pending assessment reveal.");
  EXPECT_EQ(graph.count("(:Project {status: 'ACTIVE'})"), 2) << "both Leaves stay as the assessment is to weigh them";
  // A decision refused by the lock is not recorded in the session either.
  EXPECT_EQ(status()["cascade_decisions"], Json::object());
  EXPECT_EQ(post("/org/cascade/decide", {{"node_id", "visits"}, {"decision", "keep"}}).status, 200)
      << "keeping a Leaf writes nothing";

  provider.when(RATING, R"({"impacts": []})");
  post("/org/decide/assess", {{"option_name", "Rota"}, {"proposer_id", "ann"}, {"context_id", context}});
  // The earlier keep does not bar a later retirement of the same Leaf; only the lock stood in the
  // way.
  EXPECT_EQ(post("/org/cascade/decide", {{"node_id", "visits"}, {"decision", "retire"}}).status, 200);
  // Both Leaves are still counted, so retiring visits left its node in the graph.
  EXPECT_EQ(service.post(wipe).json()["deleted_projects"], 2);
}

}  // namespace
}  // namespace orrivane
