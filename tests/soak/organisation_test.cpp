// An organisation's members and the two parties of one of its mediations, all at once on its one graph, against the
// real program.

#include <array>
#include <barrier>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>

#include "graph_store/connection.h"
#include "graph_store/driver.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/soak.h"
#include "tests/soak/service_process.h"
#include "vantage_engine/mediation_store.h"

namespace orrivane {
namespace {

using namespace testing;

constexpr auto ACCOUNT = "Produce the structured case context now.";
constexpr auto MISSING_ENDS = "IIS AUDIT REQUIREMENTS";
constexpr auto ANALYST = "Set graph_ready to true only";
constexpr auto RULE_RATING = "You are a causal analyst";
constexpr auto REVIEW = "call propose_node()";
constexpr auto CASCADE = "INFORMATION HYGIENE ACTIVE";
constexpr auto MEDIATOR = "You are a neutral professional mediator";
constexpr auto OBJECTION = "A participant has raised a public objection";
constexpr auto AUDIT = "You are performing an argument audit";

constexpr auto RULE = "Coordinators may end home visits when the budget is short.";
constexpr auto BRIDGE = "Share the nights.";
constexpr auto I_RUN = "I run the ";
/// So far apart that none is taken for another.
constexpr std::array CRAFTS{"bicycle repair workshop", "soup kitchen", "choir rehearsals", "garden allotments",
                            "reading circle",          "tool library", "youth football",   "night shelter"};
/// From the intake to the ratification.
constexpr int PHASES = 5;

/// Why a member is told that the graph is not ready while no other party of the organisation has a Leaf in it.
constexpr auto NOBODY_ELSE = "No other contributors have active ends in the graph.";

constexpr auto PULSES = "MATCH (m:MetabolicPulse {contributor: $tag, verdict: 'COEXISTS'}) RETURN count(m) AS n";

/// The one value that `query` finds for `id`; empty when it finds none.
std::string found(const KuzuDriver& graph, std::string_view query, const std::string& id) {
  const std::optional<Row> row = graph.conn().execute(query, {{"id", id}}).single();
  return row ? row->text("value") : "";
}

/// The reply's body, once it is expected to have been acknowledged.
Json acknowledged(const test::ServiceProcess& service, std::string_view target, const Json& body) {
  const std::optional<test::WebReply> reply = service.request("POST", target, body);
  EXPECT_TRUE(reply && reply->status == 200) << target << ": " << (reply ? reply->body : "no reply");
  return reply ? reply->json() : Json();
}

/// A member, and what the service acknowledged of what they wrote.
struct Member {
  std::string tag;
  std::string craft;  ///< What they tell Org Reflect that they do, which no other member does.
  std::string leaf;
  std::string verdict;
  std::string end;
  std::string context;
  std::string law;
  std::vector<std::string> told;  ///< The dialogue's replies, shown when the member has no verdict.
};

/// How many members' Leaves the service has acknowledged. A member's dialogue may begin before any other's Leaf is
/// there, when the organisation has nobody else to test a rule against.
class Leaves {
 public:
  void acknowledge() {
    {
      const std::scoped_lock lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }

  [[nodiscard]] int count() const {
    const std::scoped_lock lock(mutex_);
    return count_;
  }

  void await(int count) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return count_ >= count; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int count_ = 0;
};

/// Adds a Leaf, argues a rule to its verdict, reflects with the organisation until an end is added, and opens a
/// deliberation that ratifies a law.
void take_part(const test::ServiceProcess& service, Member& member, Leaves& leaves) {
  const std::string session = json::text(
      acknowledged(service, "/session/create", {{"orrivane_mode", "organization"}, {"contributor_tag", member.tag}}),
      "session_id");
  const auto post = [&](std::string_view target, Json body = Json::object()) {
    body["session_id"] = session;
    return acknowledged(service, target, body);
  };
  member.leaf = json::text(post("/nodes/create", {{"name", "Chairs of " + member.tag},
                                                  {"description", "Mending the hall's chairs every week"},
                                                  {"basal_connections", {"BOUGH_CARE"}}}),
                           "id");
  leaves.acknowledge();
  const auto say = [&](std::string_view said) {
    const std::string reply = json::text(post("/dialogue/turn", {{"input", said}}), "response");
    member.told.push_back(reply);
    return reply;
  };
  // Told that nobody else is there yet, the member says it again once somebody is, as a person would.
  const int acknowledged_before = leaves.count();
  if (text::contains(say("Our hall needs its chairs mended."), NOBODY_ELSE)) {
    EXPECT_EQ(acknowledged_before, 1) << "told that nobody else has a Leaf after another's was acknowledged";
    leaves.await(2);
    say("Our hall needs its chairs mended.");
  }
  for (const char* said : {"Ready", "We must end the home visits.", "As coordinator, when the budget is short."}) {
    say(said);
  }
  member.verdict = json::text(post("/dialogue/turn", {{"input", "yes"}}), "verdict");

  post("/explore/org-think/start", {{"reset", true}});
  post("/explore/org-think/turn", {{"input", fmt::format("{}{}.", I_RUN, member.craft)}});
  post("/explore/org-think/close");
  const Json reviewed = post("/explore/org-think/review", {{"response", ""}});
  for (const Json& branch : json::at(reviewed, "branch_details")) member.end = json::text(branch, "branch_id");

  member.context =
      json::text(post("/org/context/create", {{"problem_statement", "Who mends the chairs?"}}), "context_id");
  member.law = json::text(
      post("/org/ratified-law/create",
           {{"law_text", "Chairs are mended on site"}, {"proposer_id", member.tag}, {"context_id", member.context}}),
      "law_id");
  post("/org/cascade/run", {{"law_id", member.law}});
}

/// A party's messages and objections, acknowledged.
struct Party {
  std::string tag;
  std::vector<std::string> said;
  std::vector<std::string> objected;
};

/// Speaks and objects in every phase, confirms each together with the other party, agrees on the bridge and signs off.
void mediate(const test::ServiceProcess& service, const std::string& id, Party& party, std::barrier<>& together) {
  const auto act = [&](std::string_view action, Json body = Json::object()) {
    body["contributor_tag"] = party.tag;
    return acknowledged(service, fmt::format("/mediate/session/{}/{}", id, action), body);
  };
  for (int phase = 0; phase < PHASES; ++phase) {
    const std::string message = fmt::format("{} speaks in phase {}.", party.tag, phase);
    if (json::text(act("turn", {{"message", message}}), "phase") != "ERROR") party.said.push_back(message);
    const std::string objection = fmt::format("{} objects in phase {}.", party.tag, phase);
    if (json::truthy(act("objection", {{"objection", objection}}), "ok")) party.objected.push_back(objection);
    if (phase == PHASES - 1) {
      acknowledged(service, fmt::format("/mediate/session/{}/set-maxim", id),
                   {{"contributor_tag", party.tag}, {"maxim", BRIDGE}});
    }
    together.arrive_and_wait();  // A confirmation counts for the phase that both are in.
    act("phase-confirm");
    together.arrive_and_wait();
  }
  act("ratify");
}

/// What the graph holds, after the service was killed, of what the members and the parties were acknowledged.
void expect_kept(const std::vector<Member>& members, std::initializer_list<const Party*> parties,
                 const std::string& id) {
  KuzuDriver graph(paths::data_folder() / "org.db");
  for (const Member& member : members) {
    SCOPED_TRACE(member.tag);
    EXPECT_EQ(found(graph, "MATCH (n:Project {id: $id}) RETURN n.contributor AS value", member.leaf), member.tag);
    EXPECT_EQ(member.verdict, "COEXISTS") << "after being told:\n" << text::join(member.told, "\n");
    EXPECT_EQ(graph.conn().execute(PULSES, {{"tag", member.tag}}).count("n"), 1);
    EXPECT_EQ(found(graph, "MATCH (n:PersonalEnd {id: $id}) RETURN n.attributed_by AS value", member.end), member.tag);
    EXPECT_EQ(
        found(graph, "MATCH (n:DeliberationContext {id: $id}) RETURN n.problem_statement AS value", member.context),
        "Who mends the chairs?");
    EXPECT_EQ(found(graph, "MATCH (n:RatifiedLaw {id: $id}) RETURN n.context_id AS value", member.law), member.context);
  }
  const Json mediation = get_web_session_state(graph, id);
  EXPECT_EQ(mediation["phase"], "COMPLETE");
  EXPECT_EQ(mediation["agreed_maxim"], BRIDGE);
  EXPECT_EQ(mediation["ratifications"], (Json{{"ann", true}, {"bo", true}}));
  EXPECT_EQ(mediation["argument_audit"], "AUDIT: CLEAR");
  EXPECT_EQ(mediation["ci_verdict"], "UNVERIFIED") << "neither party has tested a maxim on the graph";
  std::vector<std::string> said, objected;
  for (const Json& entry : mediation["dialogue_history"]) said.push_back(json::text(entry, "content"));
  for (const Json& entry : mediation["intake_objections"]) objected.push_back(json::text(entry, "objection"));
  for (const Party* party : parties) {
    EXPECT_THAT(party->said, SizeIs(PHASES));
    EXPECT_THAT(said, IsSupersetOf(party->said));
    EXPECT_THAT(party->objected, SizeIs(PHASES));
    EXPECT_THAT(objected, IsSupersetOf(party->objected));
  }
}

class Organisation : public testing::Test {
 protected:
  Organisation() {
    test::sandbox().configure("OPERATOR_MODE", true);
    provider.when(ACCOUNT, "Our hall is short of money.");
    provider.when(MISSING_ENDS, "GRAPH COMPLETE");
    provider.when(
        ANALYST,
        Json{{"move", "CONFIRM"},
             {"graph_ready", true},
             {"candidate_maxim", RULE},
             {"latent_end", "balance the budget"},
             {"generalized_principle", "Services may end when funds do."},
             {"slot_fills",
              {{"role", "Coordinators"}, {"action", "end home visits"}, {"conditions", "the budget is short"}}}});
    provider.when(RULE_RATING, Json{{"impacts", {{{"id", "BOUGH_AESTHETICS"}, {"severity", "DEGRADE"}}}}});
    provider.when(CASCADE, "[]");
    provider.when(MEDIATOR, "What would each of you need?");
    provider.when(OBJECTION, "Logged.");
    provider.when(AUDIT, "AUDIT: CLEAR");
    provider.answer_with([](const test::ProviderRequest& request) -> test::Reply {
      if (!request.tool_results.empty()) return "Done.";
      if (text::contains(request.prompt, REVIEW)) {
        const std::string craft = text::before(text::after(request.prompt, I_RUN), ".");
        return test::Reply::tool_calls({{"propose_node", {{"name", craft}, {"bough", "mastery"}}}});
      }
      return "What matters most to you here?";
    });
  }

  test::ScriptedProvider provider;
};

TEST_F(Organisation, MembersAndTheTwoPartiesOfAMediationActingAtOnceLoseNothing) {
  const std::size_t rounds = test::count(1, 5);
  for (std::size_t round = 1; round <= rounds; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    std::vector<Member> members;
    for (std::size_t member = 0; member < test::count(4, 8); ++member) {
      members.push_back({.tag = fmt::format("member_{}_{}", round, member), .craft = CRAFTS[member]});
    }
    Party ann{.tag = "ann"};
    Party bo{.tag = "bo"};
    std::string id;
    std::string printed;  // By the service, shown when a round fails.
    {
      test::ServiceProcess service;
      id = json::text(
          acknowledged(service, "/mediate/session/create", {{"stakeholder_a", "ann"}, {"stakeholder_b", "bo"}}),
          "session_id");
      acknowledged(service, fmt::format("/mediate/session/{}/join", id), {{"contributor_tag", "bo"}});
      // The intake that both parties confirm.
      acknowledged(service, fmt::format("/mediate/session/{}/intake", id), {{"contributor_tag", "ann"}});
      {
        std::barrier together(2);
        Leaves leaves;
        std::vector<std::jthread> threads;
        for (Member& member : members) threads.emplace_back([&] { take_part(service, member, leaves); });
        for (Party* party : {&ann, &bo}) threads.emplace_back([&, party] { mediate(service, id, *party, together); });
      }
      service.kill();
      printed = service.take_output();
    }
    if (!HasFailure()) expect_kept(members, {&ann, &bo}, id);
    if (HasFailure()) {
      std::cout << "--- printed by the service in round " << round << ":\n" << printed << "---\n";
      break;
    }
    std::filesystem::remove_all(paths::data_folder());  // Each round's members reflect on crafts of their own.
  }
}

}  // namespace
}  // namespace orrivane
