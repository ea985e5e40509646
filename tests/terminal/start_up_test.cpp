#include <gmock/gmock.h>

#include "terminal/candidate_accumulator.h"
#include "tests/harness/graph.h"
#include "tests/harness/program.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

constexpr auto PROMPT = "\nPerson > ";
constexpr auto GOODBYE = "Connection closed. Coherence maintained. Goodbye.";

/// Answers each question as it comes, and returns all that was shown up to the dialogue's first prompt.
std::string start(test::Program& program, const std::vector<std::pair<std::string, std::string>>& answers) {
  std::string shown;
  for (const auto& [question, answer] : answers) {
    shown += program.read_until(question);
    program.type(answer + '\n');
  }
  return shown + program.read_until(PROMPT);
}

TEST(TerminalStart, ShowsTheGraphAndEachVictoryOnceAndClosesOnEveryWayOut) {
  test::Graph("individual")
      .leaf("run", "Run a marathon", "BOUGH_VITALITY", 0.8,
            {{"status", "COMPLETED"}, {"seen", false}, {"completed_at", 1'735'689'600'000}, {"weight", 0.99}});
  const std::string victory = "║  ✓  Run a marathon                         Jan 2025║";

  for (const std::string_view way_out : {"quit\n", "\x03", "\x04"}) {
    test::Program program("qrv_main");
    const std::string shown = start(program, {{">>> Mode: ", "i"}});
    EXPECT_THAT(shown, AllOf(HasSubstr("    99 | 0.99       | Project      | run\n"),
                             HasSubstr("[STATUS]: MANIFOLD STABLE. 16 Basal Ends active."),
                             HasSubstr("Project      | run                  | 0     | 0      | 1.0000     | +0.9900"),
                             HasSubstr("Run a marathon"), HasSubstr(" <-> Bough: "), Not(HasSubstr("ERROR"))));
    EXPECT_EQ(shown.find(victory) != shown.npos, way_out == "quit\n") << shown;

    program.type(way_out);
    EXPECT_EQ(program.read_until(GOODBYE).find("[USER INTERRUPT]") != std::string::npos, way_out == "\x03");
    EXPECT_EQ(program.wait(), 0);
  }
}

TEST(TerminalStart, TheMenusOfferTheGraphsAndPeopleThatExist) {
  for (const char* name : {"club", "test"})
    test::Graph(name).leaf("a", "A", "BOUGH_CARE", 0.8, {{"contributor", "ann"}});
  test::sandbox().configure("DEPLOYER_PROVIDER", "claude");

  test::Program member("qrv_main");
  EXPECT_THAT(
      start(member, {{">>> Mode: ", "o"}, {">>> Organisation: ", "2"}, {"Who are you? ", "2"}, {"Name: ", "bo"}}),
      AllOf(HasSubstr("  (1) ann\n"), HasSubstr("Org: club  |  Contributor: bo"), HasSubstr("MODEL: claude-opus-5")));
  test::Program persona("qrv_main");
  EXPECT_THAT(start(persona, {{">>> Mode: ", "t"}, {">>> Persona: ", "1"}}), HasSubstr("Persona → 'ann'"));
}

TEST(TerminalStart, SaysWhenAnotherProgramHasTheGraph) {
  const test::Graph held("individual");
  test::Program program("qrv_main");
  program.read_until(">>> Mode: ");
  program.type("\n");
  EXPECT_THAT(program.read_until("Close that first."), HasSubstr("is open in another program"));
  EXPECT_EQ(program.wait(), 1);
}

TEST(TerminalInput, JoinsPastesAndContinuationsAndAsksAboutSlips) {
  test::Program program("qrv_main");
  start(program, {{">>> Mode: ", "i"}});
  program.type("one line\n\n and another\n");
  EXPECT_THAT(program.read_until("Send? (y/n): "), HasSubstr("\n    one line and another\n"));
  program.type("yes\n");
  EXPECT_THAT(program.read_until(PROMPT), HasSubstr("[Cancelled]"));
  program.type("\x1b[Afew \\\n");
  program.read_until("         ");
  program.type("words\n");
  program.read_until("[Input check] Send 'few words'? (y/n): ");
}

TEST(CandidateBuffer, CountsRepeatedAimsAndIgnoresTheRest) {
  const ManifoldMap no_ends;
  CandidateBuffer buffer(embedding_model(), no_ends);
  buffer.observe_turn("The weather is fine, and I don't want to move house. I want to.");
  EXPECT_FALSE(buffer.has_candidates());
  buffer.observe_turn("I’m working on a novel, and I hope to learn the cello.");
  buffer.observe_turn("My goal is to Learn the  cello!");
  EXPECT_EQ(
      format_candidates_for_display(buffer.get_ranked_candidates()),
      "\n  1. learn the cello  (mentioned 2×; nearest to no end)\n  2. a novel  (mentioned 1×; nearest to no end)");
}

}  // namespace
}  // namespace orrivane
