#include <gmock/gmock.h>

#include "engine/socratic/distiller.h"
#include "engine/socratic/self_defense.h"
#include "tests/harness/reply_corpus.h"
#include "tests/harness/reply_layouts.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using testing::HasSubstr;

TEST(Distiller, FallsBackOnTheStatement) {
  test::ScriptedProvider provider;
  provider.queue(R"(Here: {"formal_maxim": "One ought to plant", "latent_end": "shade"})");
  const DistilledMaxim distilled = call_distiller("I plant trees");
  EXPECT_EQ(distilled.formal_maxim, "One ought to plant");
  EXPECT_EQ(distilled.latent_end, "shade");

  for (const auto& reply : std::vector<test::Reply>{test::Reply::failure(), "[1]", "no", R"({"formal_maxim": null})"}) {
    provider.queue(reply);
    const DistilledMaxim fallback = call_distiller("I plant trees");
    EXPECT_EQ(fallback.formal_maxim, "");
    EXPECT_EQ(fallback.latent_end, "I plant trees");
  }
}

TEST(SelfDefense, RestatesAMaximOrLeavesItAlone) {
  test::ScriptedProvider provider;
  provider.queue(" \n", test::Reply::failure(), "\nI may lie.\n");
  for (int nothing = 0; nothing < 2; ++nothing) {
    const Restatement none = restate_maxim("I may fib");
    EXPECT_EQ(none.came, Restatement::Came::NOTHING);
    EXPECT_EQ(none.text, "I may fib");
    EXPECT_EQ(tested_as_given(none), TESTED_AS_GIVEN);
  }
  EXPECT_EQ(_reformulate_maxim_lsd("I may fib"), "I may lie.");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("PRINCIPLE AS STATED: \"I may fib\""));
  EXPECT_THAT(test::printed(),
              HasSubstr("\n[LSD CLARIFICATION]:\n  Original : I may fib\n  Restated : I may lie.\n\n"));
}

TEST(SelfDefense, OffersOnlyTheOneMaximThatTheReplyGivesAndElseTestsTheMaximAsGiven) {
  constexpr auto MAXIM = "I may fib to my boss when it spares me trouble.";
  test::ScriptedProvider provider;
  for (const test::ReplyCase& reply : test::restatement_replies()) {
    provider.queue(reply.reply);
    const Restatement restated = restate_maxim(MAXIM);
    if (reply.reading == test::UNREAD) {
      EXPECT_EQ(restated.came, Restatement::Came::UNREAD) << reply.name;
      EXPECT_EQ(restated.text, MAXIM) << reply.name;
      EXPECT_EQ(tested_as_given(restated), UNREAD_RESTATEMENT) << reply.name;
    } else {
      EXPECT_EQ(restated.came, Restatement::Came::RESTATED) << reply.name;
      EXPECT_EQ(restated.text, reply.reading) << reply.name;
    }
  }
}

TEST(SelfDefense, OnlyARealRewordingIsAChange) {
  EXPECT_FALSE(_lsd_meaningfully_changed("I may lie", " I  MAY\nLIE"));
  EXPECT_FALSE(_lsd_meaningfully_changed("abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvw12"));
  EXPECT_TRUE(_lsd_meaningfully_changed("abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuv123"));
  EXPECT_TRUE(_lsd_meaningfully_changed("", "I may lie"));
}

TEST(SelfDefense, AuditsARuleWithTheEndOfItsDialogue) {
  test::ScriptedProvider provider;
  provider.queue("AUDIT: one\ntwo\n", test::Reply::failure());
  const std::string recent(1500, 'x');
  EXPECT_EQ(_audit_rule_argument("All report", "cut" + recent), "AUDIT: one\ntwo");
  EXPECT_THAT(provider.last_prompt(),
              testing::EndsWith("\"All report\"\n\nDIALOGUE CONTEXT (for premise reconstruction):\n" + recent));
  EXPECT_EQ(_audit_rule_argument("All report"), "");
}

TEST(SelfDefense, OnlyTheCleanReplyThatWasAskedForIsAClearAudit) {
  for (const auto& [report, finding] : std::vector<std::pair<std::string_view, std::optional<std::string>>>{
           {"", std::nullopt},
           {"AUDIT: CLEAR", std::nullopt},
           {" audit: clear.\n", std::nullopt},
           {"AUDIT: CLEAR, but the rule leaves night staff unprotected.",
            "CLEAR, but the rule leaves night staff unprotected."},
           {"AUDIT: CLEAR\nNight staff cannot cover every shift.", "CLEAR\nNight staff cannot cover every shift."},
           {"AUDIT: suppressed premise: all can pay\nhasty generalization",
            "suppressed premise: all can pay\nhasty "
            "generalization"},
           {"The argument is clear.", "The argument is clear."},
       }) {
    EXPECT_EQ(audit_finding(report), finding) << report;
  }
  for (const test::Layout& layout : test::key_layouts()) {
    EXPECT_EQ(audit_finding(test::keyed(layout, "AUDIT", "CLEAR")), std::nullopt) << layout.name;
    EXPECT_TRUE(audit_finding(test::keyed(layout, "AUDIT", "CLEAR, but night staff are unprotected."))) << layout.name;
    EXPECT_TRUE(audit_finding(test::keyed(layout, "AUDIT", "CLEAR") + "\nNight staff are unprotected.")) << layout.name;
  }
}

TEST(SelfDefense, AnAuditIsClearOnlyWhereItsReportSaysSoAndShowsEveryOtherReportAsItsFinding) {
  for (const test::ReplyCase& report : test::audit_replies()) {
    EXPECT_EQ(audit_finding(report.reply).value_or("CLEAR"), report.reading) << report.name;
  }
}

}  // namespace
}  // namespace orrivane
