/*
 * Prints the status box and compares it with the expected characters, then checks which wording
 * draws a track note and which footnote a track gets.
 */
#include <gmock/gmock.h>

#include "engine/core/hud.h"
#include "engine/core/track_notes.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::StartsWith;

std::string hud(double score, const HudOptions& options = {}) {
  print_orrivane_hud(score, options);
  return test::sandbox().console.take_output();
}

TEST(Hud, DrawsTheWholeBox) {
  // The strain text has 59 characters of two bytes each and is cut to 55 plus three dots, so the
  // cut counts characters, not bytes. A score of 0.5 fills 10 of the 20 cells.
  EXPECT_EQ(hud(0.5, {.delta = -0.0125, .status = "SOFT_FAIL", .strain_info = text::repeat("é", 59)}),
            "\n\033[93m┌" + text::repeat("─", 68) + "┐\n" +
                "│ STATUS: SOFT_FAIL  | IE: 0.500 [██████████░░░░░░░░░░] | PRED: -0.0125    │\n" +
                "│ SENSORY: " + text::repeat("é", 55) + "... │\n" + text::repeat("─", 69) + "┘\033[0m\n\n");
}

TEST(Hud, FollowsTheStatusAndTheTrack) {
  // 0.049 × 20 is 0.98, and the bar still starts empty, so cells are rounded down. Scores below 0
  // and above 1 leave the bar empty or full without overrunning it.
  EXPECT_THAT(hud(0.049), AllOf(HasSubstr("[92m"), HasSubstr("0.049 [░"), HasSubstr("+0.0000")));
  EXPECT_THAT(hud(-0.2, {.strain_info = "CRITICAL"}), AllOf(HasSubstr("[93m"), HasSubstr("-0.200 [░")));
  EXPECT_THAT(hud(1.3, {.status = "HARD_VETO", .ks_delta = 0.25}), AllOf(HasSubstr("[91m"), HasSubstr("█] | PRED")));
  // The KS delta replaces the score on the organization track; the line before passes one without
  // that track and still gets PRED. 0.25 fills 5 cells.
  EXPECT_THAT(hud(0.0, {.status = "ASYMMETRIC", .ks_delta = 0.25, .track = Track::ORGANIZATION}),
              HasSubstr("│ STATUS: ASYMMETRIC | KS delta: 0.2500 [█████░░░░░░░░░░░░░░░]             │\n"));
}

TEST(TrackNotes, OnlyTheOtherTracksWordingDrawsANote) {
  // The phrases match whatever their case.
  EXPECT_THAT(_track_mismatch_note("It is MY DECISION", Track::ORGANIZATION),
              AllOf(StartsWith("\n\n[Track note"), HasSubstr("on the Org track.]")));
  EXPECT_THAT(_track_mismatch_note("Our Policy says", Track::INDIVIDUAL), HasSubstr("on the Individual track.]"));
  EXPECT_EQ(_track_mismatch_note("my own conduct", Track::INDIVIDUAL), "");
  EXPECT_EQ(_track_mismatch_note("our policy", Track::TEST), "");
  EXPECT_THAT(_track_scope_footnote(Track::ORGANIZATION),
              StartsWith("—\nNote: this determination addresses whether the proposed rule"));
  EXPECT_THAT(_track_scope_footnote(Track::TEST), HasSubstr("Doctrine of Virtue"));
}

}  // namespace
}  // namespace orrivane
