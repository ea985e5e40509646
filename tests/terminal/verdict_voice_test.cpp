/*
 * Presents approvals through present_verdict and checks both places where one leaves its words:
 * the sandbox console and the conversation's context buffer. The fixture keeps a single
 * conversation for the whole test, so the lines of the second verdict follow those of the first in
 * the same buffer.
 */
#include <gmock/gmock.h>

#include "embedding/embedding.h"
#include "engine/moral_test/reflexes.h"
#include "terminal/verdict_display.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

/// What a verdict leaves in the conversation when no finding or counsel came with it.
class VerdictVoice : public testing::Test {
 protected:
  /// Presents an approval with `finding` for the phase result `extraction`; returns what was printed.
  std::string present(std::string_view finding, Json extraction) {
    Turn turn{.extraction = std::move(extraction)};
    present_verdict(conversation, turn,
                    {.formal_maxim = json::text(turn.extraction, "formal_maxim"),
                     .ci_voice = std::string(finding),
                     .decision = Verdict::APPROVED});
    return test::sandbox().console.take_output();
  }

  test::ScriptedProvider provider;
  test::Graph graph;
  // Members are initialised in the order of their declaration, so graph must stand above manifold,
  // and both above the conversation that is built from them.
  const ManifoldMap manifold = get_manifold_map(graph.driver());
  Conversation conversation{.driver = graph.driver(),
                            .fen_embeddings = manifold,
                            .orrivane_mode = Track::INDIVIDUAL,
                            .candidate_buffer = CandidateBuffer(embedding_model(), manifold)};
};

TEST_F(VerdictVoice, AVerdictWithoutAFindingOrCounselIsKeptAsOurQuestion) {
  // The extraction holds a latent_end but no formal_maxim, which is why the question ends in the
  // word None.
  constexpr auto ASKED = "I see your intent involves being trusted. How does this align with None?";
  EXPECT_THAT(present("", {{"latent_end", "being trusted"}}),
              HasSubstr(fmt::format("\nSocratic Partner (Fallback) > {}\n", ASKED)));
  EXPECT_EQ(conversation.context_buffer.at(0), fmt::format("Orrivane: {}", ASKED));

  constexpr auto FOUND = "Universalised, everyone could still keep their word to their sister.";
  const std::string shown = present(FOUND, {{"latent_end", "being trusted"}, {"formal_maxim", "Keep my word"}});
  EXPECT_THAT(shown, AllOf(HasSubstr(FOUND), Not(HasSubstr("(Fallback)"))));
  // The first call's line stays at index 0 and this one lands at 2, with one more entry between
  // them.
  EXPECT_EQ(conversation.context_buffer.at(2), fmt::format("Orrivane: {}", FOUND));
}

}  // namespace
}  // namespace orrivane
