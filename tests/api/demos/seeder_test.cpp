/*
 * Seeds the demo graphs into the test's data folder and checks what a demo relies on: the files
 * are made once and then kept byte for byte, the three characters pass the readiness check, the
 * organisation holds the expected agents, and a seeding that can't write reports it. Each test
 * seeds for itself and then opens graphs by name, so the seeding must succeed first, which is why
 * it is asserted and not merely expected.
 */
#include <gmock/gmock.h>

#include "engine/briefs/personal_brief.h"
#include "engine/decide/readiness.h"
#include "engine/organisation/rights_verdict.h"
#include "graph_store/connection.h"
#include "support/crypto.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/api/demos/demo_graphs.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using namespace testing;

constexpr const char* GRAPHS[]{"demo_robin.db", "demo_littlejohn.db", "demo_marian.db", "demo_org.db"};

std::string digest_of(std::string_view file) { return crypto::sha256_hex(files::read(test::demo_file(file)).value()); }

TEST(DemoGraphs, AreMadeWholeIntoTheirFilesOnceAndThenLeftAlone) {
  std::string output;
  ASSERT_EQ(test::seed_demo_graphs(&output), 0) << output;
  EXPECT_THAT(output, AllOf(HasSubstr("Created demo_robin.db\n"), HasSubstr("Created demo_org.db\n")));
  std::map<std::string, std::string> digests;
  for (const char* file : GRAPHS) {
    // The digest taken next covers the graph file alone, so no separate log may be left beside it.
    EXPECT_FALSE(std::filesystem::exists(log_path_of(test::demo_file(file)))) << file;
    digests[file] = digest_of(file);
  }
  // The match is exact and ordered: a stray fifth entry in the folder would fail here as well.
  EXPECT_THAT(test::entries_beginning(""),
              ElementsAreArray({"demo_littlejohn.db", "demo_marian.db", "demo_org.db", "demo_robin.db"}));

  ASSERT_EQ(test::seed_demo_graphs(&output), 0) << output;
  EXPECT_THAT(output, HasSubstr("demo_org.db is there already"));
  for (const char* file : GRAPHS) EXPECT_EQ(digest_of(file), digests[file]) << file;

  // Only a missing graph is made again.
  std::filesystem::remove(test::demo_file("demo_marian.db"));
  ASSERT_EQ(test::seed_demo_graphs(&output), 0) << output;
  EXPECT_THAT(output, AllOf(HasSubstr("Created demo_marian.db"), HasSubstr("demo_robin.db is there already")));
  EXPECT_EQ(digest_of("demo_robin.db"), digests["demo_robin.db"]);
  // After three seedings, one of them partial, no entry whose name begins with a dot is left
  // behind.
  EXPECT_EQ(test::entries_beginning(".").size(), 0);
}

TEST(DemoGraphs, ACharacterIsReadyForTheDemoDecisions) {
  ASSERT_EQ(test::seed_demo_graphs(), 0);
  test::ScriptedProvider provider;
  // Five boughs in the scripted reply, and the counts of five below are taken on the seeded graph
  // itself.
  const Json five = {"BOUGH_CARE", "BOUGH_POLITEIA", "BOUGH_CHARACTER", "BOUGH_VITALITY", "BOUGH_MASTERY"};
  provider.otherwise(Json{{"boughs", five}});
  for (const std::string character : {"robin", "littlejohn", "marian"}) {
    const test::Graph graph("demo_" + character);
    EXPECT_EQ(check_graph_readiness({{"Raid the convoy"}, {"Build alliances"}}, graph.driver()).status,
              ReadinessStatus::READY)
        << character;
    EXPECT_EQ(graph.count("(:PersonalEnd {attestation_status: 'confirmed'})-[:FURTHERS]->(:BasalEnd)"), 5);
    EXPECT_EQ(graph.count("(:Project {status: 'ACTIVE'})-[:FURTHERS]->(:PersonalEnd)"), 5);
    // A demo session carries the character's tag, whose seeded ends its briefs then show, each by its name alone.
    const std::optional<std::string> brief = generate_persona_brief(&graph.driver(), character);
    ASSERT_TRUE(brief) << character;
    // The "; " needs at least two ends in the list, and the ban on "(" keeps out anything added in
    // brackets after a name.
    EXPECT_THAT(text::after(*brief, "seeded ends: "), AllOf(HasSubstr("; "), Not(HasSubstr("(")))) << *brief;
  }
}

TEST(DemoGraphs, TheMerryMenAreTheMembersAndPartiesOfTheRightsTest) {
  ASSERT_EQ(test::seed_demo_graphs(), 0);
  const test::Graph org("demo_org");
  const AgentFurthers furthers = _query_org_furthers(org.driver(), "robin");
  std::vector<std::string> agents;
  // Only the agents' ids are compared; robin, whose view is queried, must not be among them.
  for (const auto& [agent, paths] : furthers) agents.push_back(agent);
  EXPECT_THAT(agents, UnorderedElementsAre("littlejohn", "marian", "sheriff", "villagers"));
  EXPECT_EQ(org.property("AffectedParty", "villagers", "name"), "The Villages of Nottinghamshire");
  EXPECT_EQ(org.count("(:AffectedParty {id: 'villagers'})-[:FURTHERS]->(:BasalEnd)"), 2);
  EXPECT_EQ(org.count("(:Project {contributor: 'robin'})"), 1);
  EXPECT_FALSE(std::filesystem::exists(test::demo_file("demo_org_admin.json")));
}

TEST(DemoGraphs, ASeedingThatCantWriteEndsWithAFailure) {
  // The data folder's path now holds a plain file, so no graph file can be created beneath it.
  files::replace(paths::data_folder(), "not a folder");
  std::string output;
  EXPECT_NE(test::seed_demo_graphs(&output), 0);
  EXPECT_THAT(output, HasSubstr("The demo graphs could not be made: "));
}

}  // namespace
}  // namespace orrivane
