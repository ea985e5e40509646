/*
 * Checks how a party's commitments, tested positions and tensions become a plain text brief, and
 * how briefs are then wrapped into prompts for a language model. Tests fill the fixture's graph
 * through its helpers and compare the brief whole, or the prompt by its start and end. The model
 * is a lambda that gives a fixed reply and records what it was asked in the fixture's list of
 * calls, so a prompt is read there after the function under test returns. Graph and calls keep
 * growing within a test, and later expectations count on what earlier lines put there.
 */
#include "vantage_engine/intake.h"

#include <gmock/gmock.h>

#include "graph_store/manifold.h"
#include "support/text.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

using namespace testing;

class Intake : public Test {
 protected:
  // The prompt is copied into a string, because the view that the model receives need not outlive
  // the call. The lambda holds the fixture's address, so it may be used only while the test runs.
  TextModel model(std::string reply) {
    return [this, reply](std::string_view prompt, const LlmOptions& options) {
      calls.emplace_back(prompt, options);
      return reply;
    };
  }
  // Maxim and verdict are graph values rather than strings so that a test can store a null, which
  // the brief treats differently from an empty text. The time decides the place in the brief,
  // latest first.
  void point(std::string_view id, int time, const GraphValue& maxim, const GraphValue& verdict,
             std::string_view contributor = "ann") {
    graph.node("ManifoldPoint", id,
               {{"timestamp_ms", time}, {"maxim", maxim}, {"verdict", verdict}, {"contributor", contributor}});
  }
  /// `source` hinders `target`: a tension when their contributors differ.
  void hinders(std::string_view source, std::string_view target, double weight = 1.0) {
    graph.edge(source, "HINDERS", target, {{"weight", weight}});
  }

  test::Graph graph{"org"};
  KuzuDriver& driver = graph.driver();
  std::vector<std::pair<std::string, LlmOptions>> calls;
};

TEST_F(Intake, TheRawBriefOfAPartyOnASharedGraph) {
  // Care gets weights from 0.1 to 0.6 and the brief names four of a domain, heaviest first: Care 6
  // down to Care 3. With Wide and Night shifts these six make the 8 commitments declared.
  for (int n = 1; n <= 6; ++n) {
    graph.leaf(fmt::format("care{}", n), fmt::format("Care {}", n), "BOUGH_CARE", n / 10.0, {{"contributor", "ann"}});
  }
  graph.node("BasalEnd", "CUSTOM_END", {{"name", "Custom"}});
  graph.leaf("wide", "Wide", "CUSTOM_END", 0.05, {{"contributor", "ann"}});
  // One leaf that furthers the whole manifold as well as CUSTOM_END brings the count to 17
  // domains, while the brief lists only ten of them; Freedom, where Night shifts sits, is among
  // those left out. In Care its 0.05 is too light for the four places.
  for (std::string_view end : MANIFOLD_ORDER) graph.edge("wide", "FURTHERS", end, {{"weight", 0.05}});
  graph.leaf("nights", "Night shifts", "ROOT_FREEDOM", 0.1, {{"contributor", "ann"}});
  graph.leaf("daycare", "Day care", "BOUGH_CARE", 0.9, {{"contributor", "bo"}});
  graph.leaf("audit", "Audit", "ROOT_REASON", 0.2, {{"contributor", "bo"}});
  graph.leaf("custom", "Custom", "CUSTOM_END", 0.5, {{"contributor", "bo"}});
  graph.leaf("other", "Other", "BOUGH_CARE", 0.9, {{"contributor", "cy"}});
  // The first two edges weigh the same, and the expected list puts the target of 0.9 before the
  // one of 0.6. A tension counts whichever side is ann's, so bo's Audit against Care 6 is listed,
  // but cy's Other against bo's Day care is not.
  hinders("nights", "daycare");
  hinders("audit", "care6");
  hinders("other", "daycare", 0.5);
  hinders("nights", "custom", 0.8);

  // Five positions are shown, counted back from the latest. The null maxim of m7 is passed over
  // and takes no place, the empty one of m3 does take one, and m1 is then the sixth and drops out.
  // A null verdict reads as unknown, and COEXISTS is printed as it stands.
  point("m1", 1, "Never share", "SOFT_FAIL");
  point("m2", 2, "Close early", "HARD_VETO");
  point("m3", 3, "", "APPROVED");
  point("m4", 4, "Keep logs", nullptr);
  point("m5", 5, "Share nights", "COEXISTS");
  // The maxim has 120 characters and is cut to 80, the clef and 79 letters. The clef takes four
  // bytes in UTF-8, so a cut that counted bytes would keep fewer letters.
  point("m6", 6, "𝄞" + text::repeat("a", 119), "PERMITTED");
  point("m7", 7, nullptr, "APPROVED");
  point("theirs", 8, "Theirs", "APPROVED", "bo");

  EXPECT_EQ(_build_raw_brief(driver, "ann"),
            "CONTRIBUTOR: ann\n"
            "\nTotal declared commitments: 8 across 17 domains.\n"
            "\nActive commitments by domain:\n"
            "  Aesthetics: Wide\n"
            "  Care: Care 6, Care 5, Care 4, Care 3\n"
            "  Character: Wide\n  Dialectic: Wide\n  Mastery: Wide\n  Politeia: Wide\n  Understanding: Wide\n"
            "  Vitality: Wide\n  CUSTOM_END: Wide\n  Agency: Wide\n"
            "\nRecent positions tested:\n"
            "  — “𝄞" +
                text::repeat("a", 79) +
                "” (accepted)\n"
                "  — “Share nights” (COEXISTS)\n"
                "  — “Keep logs” (unknown)\n"
                "  — “” (accepted)\n"
                "  — “Close early” (rejected)\n"
                "\nActive structural tensions:\n"
                "  — Night shifts conflicts with bo’s Day care (Care)\n"
                "  — bo’s Audit conflicts with Care 6 (Care)\n"
                "  — Night shifts conflicts with bo’s Custom (CUSTOM_END)");
}

TEST_F(Intake, OnAPartysOwnGraphEverythingIsTheParty) {
  graph.leaf("garden", "Garden", "BOUGH_AESTHETICS");
  graph.leaf("walks", "Walks", "ROOT_FREEDOM");
  hinders("garden", "walks");
  // With the last argument false the contributor is not looked at: a blank one and a stranger's
  // both count as the party's. Garden hinders Walks, yet no tension is listed, since both sides
  // are the same party's.
  point("m1", 1, "Walk daily", "SOFT_FAIL", "");
  point("m2", 2, "Rest", "APPROVED", "someone");
  EXPECT_EQ(_build_raw_brief(driver, "ann", false),
            "CONTRIBUTOR: ann\n\nTotal declared commitments: 2 across 2 domains.\n\nActive commitments by domain:\n"
            "  Aesthetics: Garden\n  Freedom: Walks\n\nRecent positions tested:\n  — “Rest” (accepted)\n"
            "  — “Walk daily” (contested)");
  EXPECT_EQ(_build_raw_brief(driver, "ann"), "CONTRIBUTOR: ann\n\nNo active commitments recorded.")
      << "on a shared graph nothing of this graph is the party's";
}

TEST_F(Intake, WhatCannotBeReadIsLeftOut) {
  graph.leaf("a", "Audit", "ROOT_JUSTICE", 0.8, {{"contributor", "bo"}});
  graph.leaf("n", "Nights", "BOUGH_CARE", 0.8, {{"contributor", "ann"}});
  hinders("n", "a");
  point("m1", 1, "Share", "APPROVED");
  // Positions are read apart from commitments and tensions, so losing their column costs the brief
  // that one section and no other.
  graph.break_column("ManifoldPoint", "verdict");
  EXPECT_EQ(_build_raw_brief(driver, "ann"),
            "CONTRIBUTOR: ann\n\nTotal declared commitments: 1 across 1 domains.\n\nActive commitments by domain:\n"
            "  Care: Nights\n\nActive structural tensions:\n  — Nights conflicts with bo’s Audit (Justice)");
  EXPECT_THAT(test::printed(), IsEmpty()) << "the positions are left out silently";

  // Commitments and tensions both depend on this column. With the positions already unreadable
  // nothing remains, and the brief falls back to the same sentence as for a party without
  // commitments.
  graph.break_column("Project", "contributor");
  EXPECT_EQ(_build_raw_brief(driver, "ann"), "CONTRIBUTOR: ann\n\nNo active commitments recorded.");
  EXPECT_THAT(test::printed(), AllOf(HasSubstr("[ENDS QUERY ERROR]: "), HasSubstr("[TENSION QUERY ERROR]: ")));
}

TEST_F(Intake, ThePartyBriefIsTheModelsReplyToTheRawBrief) {
  graph.leaf("n", "Nights", "BOUGH_CARE", 0.8, {{"contributor", "ann"}});
  // The spaces and the line break around the reply are expected back, so the brief is handed on
  // untrimmed.
  EXPECT_EQ(generate_party_brief(driver, model("  Ann works nights.\n"), "ann"), "  Ann works nights.\n");
  ASSERT_THAT(calls, SizeIs(1));
  const auto& [prompt, options] = calls[0];
  EXPECT_EQ(options.max_tokens, 800);
  EXPECT_EQ(options.temperature, 0.4);
  EXPECT_FALSE(options.call_type_override);
  EXPECT_THAT(prompt, StartsWith("You are preparing a neutral background brief for a formal mediation session. Your "
                                 "audience is the mediator and all parties — this document will be read aloud or "
                                 "distributed before the session begins.\n\nBased on the following graph data about "
                                 "ann, write a concise,"));
  EXPECT_THAT(prompt, HasSubstr("summarizing a party’s situation"));
  EXPECT_THAT(prompt, EndsWith("write in the third person.\n\nGRAPH DATA:\n" + _build_raw_brief(driver, "ann")));
  EXPECT_EQ(generate_party_brief(driver, model(""), "ann", false), "") << "a failed call is no brief";
}

TEST_F(Intake, TheIntakeReportIsWrittenFromBothBriefsTheTensionsAndTheCase) {
  // The doubled braces would shrink to single ones if a brief were itself used as a format string;
  // the prompt must end with them unchanged.
  EXPECT_EQ(generate_intake_report(driver, model("Report "), "ann", "bo", "Brief {{a}}", "Brief B"), "Report ");
  const auto& [prompt, options] = calls.back();
  EXPECT_EQ(options.max_tokens, 1200);
  EXPECT_EQ(options.temperature, 0.35);
  EXPECT_THAT(prompt, StartsWith("You are preparing the opening Intake Report for a formal mediation session between "
                                 "two parties: ann and bo.\n\nYour report will be read by both parties"));
  EXPECT_THAT(prompt,
              HasSubstr("\n\nSECTION 4 — WHAT THIS MEDIATION IS BEING ASKED TO RESOLVE\nOne sentence naming the "
                        "precise question before the session.\n\n--- SOURCE DATA ---\n\n"));
  EXPECT_THAT(prompt, EndsWith("\n\nPARTY A — ann:\nBrief {{a}}\n\nPARTY B — bo:\nBrief B\n\n"
                               "No direct structural tensions detected in the graph."));

  // Seven tensions between two people who are not parties to the case, with targets from 1.0 down
  // to 0.4. The report takes six, so T6 at 0.4 is the one missing from the expected block.
  for (int n = 0; n < 7; ++n) {
    graph.leaf(fmt::format("s{}", n), fmt::format("S{}", n), "BOUGH_CARE", 0.5, {{"contributor", "cy"}});
    graph.leaf(fmt::format("t{}", n), fmt::format("T{}", n), "ROOT_JUSTICE", 1.0 - n / 10.0, {{"contributor", "dee"}});
    hinders(fmt::format("s{}", n), fmt::format("t{}", n));
  }
  generate_intake_report(driver, model(""), "ann", "bo", "A", "B");
  std::string block = "Structural tensions visible in the shared graph:";
  for (int n = 0; n < 6; ++n) {
    block += fmt::format(
        "\n  — cy’s commitment to “S{0}” appears to be in structural tension with dee’s commitment to “T{0}” "
        "(domain: Justice)",
        n);
  }
  EXPECT_THAT(calls.back().first, EndsWith("PARTY B — bo:\nB\n\n" + block)) << "the graph's six worst, whoever's";

  // The summary is 9000 characters long and the limit is worth four characters a token: 2000 keeps
  // the first 8000. A negative limit counts back from the end, so -1 drops the last 4 and leaves
  // 8996, and -2500 would drop 10000, more than there are, which leaves nothing.
  const std::string summary = text::repeat("é", 8999) + "𝄞";
  const struct {
    int token_limit;
    std::string kept;
  } cuts[] = {{2000, text::repeat("é", 8000)}, {0, ""}, {-1, text::repeat("é", 8996)}, {-2500, ""}};
  for (const auto& [token_limit, kept] : cuts) {
    generate_intake_report(driver, model(""), "ann", "bo", "A", "B", summary, token_limit);
    EXPECT_THAT(calls.back().first, EndsWith(block + "\nCASE SUMMARY PROVIDED BY PARTIES:\n" + kept + "\n"))
        << token_limit;
  }
}

}  // namespace
}  // namespace orrivane
