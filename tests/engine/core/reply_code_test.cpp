#include "engine/core/reply_code.h"

#include <gmock/gmock.h>

#include "tests/harness/reply_corpus.h"
#include "tests/harness/reply_layouts.h"

namespace orrivane {
namespace {

enum class Kind { PRINCIPLED, CIRCUMSTANTIAL };

const ReplyCodes<Kind> KINDS{{Kind::PRINCIPLED, "PRINCIPLED_CONFLICT"},
                             {Kind::CIRCUMSTANTIAL, "CIRCUMSTANTIAL_CONSTRAINT"}};

/// How a place reads, for the table below: the code's name, "none" or "unread".
std::string reading_of(const PlaceReading<Kind>& reading) {
  if (reading.given == Given::NONE) return "none";
  if (reading.given == Given::UNREAD) return "unread";
  return *reading.code == Kind::PRINCIPLED ? "PRINCIPLED_CONFLICT" : "CIRCUMSTANTIAL_CONSTRAINT";
}

TEST(ReplyCode, APlaceGivesACodeOnlyInItsOwnForm) {
  constexpr std::array<std::string_view, 1> NO_KIND{"No kind"};
  for (const auto& [place, reading] : std::vector<std::pair<std::string_view, std::string_view>>{
           {"PRINCIPLED_CONFLICT", "PRINCIPLED_CONFLICT"},
           {"circumstantial-constraint.", "CIRCUMSTANTIAL_CONSTRAINT"},
           {"**Principled  conflict**", "PRINCIPLED_CONFLICT"},
           {"_principled conflict_", "PRINCIPLED_CONFLICT"},
           {"`PRINCIPLED_CONFLICT`", "PRINCIPLED_CONFLICT"},
           {"\"Circumstantial constraint\"", "CIRCUMSTANTIAL_CONSTRAINT"},
           {"None", "none"},
           {"N/A", "none"},
           {"(none)", "none"},
           {"—", "none"},
           {"none yet", "none"},
           {"**None** — there is too little to go on.", "none"},
           {"No kind can be told yet: too little evidence.", "none"},
           {"", "none"},
           // A hedge, a clause, two codes, another language or a longer word are read as nothing.
           {"Arguably PRINCIPLED_CONFLICT", "unread"},
           {"I'd hesitate to say PRINCIPLED_CONFLICT — the time is short.", "unread"},
           // A code may carry its reason after a separator, unless the reason names another code or takes it back.
           {"CIRCUMSTANTIAL_CONSTRAINT (scarcity of time)", "CIRCUMSTANTIAL_CONSTRAINT"},
           {"**Principled conflict** — they clash by nature.", "PRINCIPLED_CONFLICT"},
           {"PRINCIPLED_CONFLICT: the two ends cannot both be served.", "PRINCIPLED_CONFLICT"},
           {"PRINCIPLED_CONFLICT. Both ends are his own.", "PRINCIPLED_CONFLICT"},
           {"CIRCUMSTANTIAL_CONSTRAINT, given the week he has", "CIRCUMSTANTIAL_CONSTRAINT"},
           {"CIRCUMSTANTIAL_CONSTRAINT [time alone]", "CIRCUMSTANTIAL_CONSTRAINT"},
           {"PRINCIPLED_CONFLICT — though it may be a circumstantial constraint", "unread"},
           {"PRINCIPLED_CONFLICT.\n\nWait, re-reading it, only the time is short.", "unread"},
           {"PRINCIPLED_CONFLICT; on second thought, it is only the week.", "unread"},
           {"PRINCIPLED_CONFLICT is my answer", "unread"},
           {"PRINCIPLED_CONFLICT.\nWait times at the clinic are not the point.", "PRINCIPLED_CONFLICT"},
           {"N/A (none found)", "none"},
           {"CIRCUMSTANTIAL_CONSTRAINT, not a PRINCIPLED_CONFLICT", "unread"},
           {"PRINCIPLED_CONFLICT or CIRCUMSTANTIAL_CONSTRAINT", "unread"},
           {"not a PRINCIPLED_CONFLICT", "unread"},
           {"PRINCIPLED_CONFLICT?", "unread"},
           {"PRINCIPLED_CONFLICTS", "unread"},
           {"NON_PRINCIPLED_CONFLICT", "unread"},
           {"CONFLICTO DE PRINCIPIOS", "unread"},
           {"Nothing to say.", "unread"},
           {"Unknown", "unread"},
       }) {
    EXPECT_EQ(reading_of(KINDS.read(place, NO_KIND)), reading) << place;
  }
}

TEST(ReplyCode, TwoPlacesOrAnotherCodeElsewhereGiveNoOneCode) {
  EXPECT_EQ(reading_of(KINDS.read_alike({"PRINCIPLED_CONFLICT", "**principled conflict.**"})), "PRINCIPLED_CONFLICT");
  EXPECT_EQ(reading_of(KINDS.read_alike({"PRINCIPLED_CONFLICT", "CIRCUMSTANTIAL_CONSTRAINT"})), "unread");
  EXPECT_EQ(reading_of(KINDS.read_alike({"PRINCIPLED_CONFLICT", "None"})), "unread");
  EXPECT_EQ(reading_of(KINDS.read_alike({})), "unread");
  const PlaceReading<Kind> principled = KINDS.read("PRINCIPLED_CONFLICT");
  EXPECT_EQ(reading_of(KINDS.alone_in(principled, "CLASSIFICATION: PRINCIPLED_CONFLICT\nThey pull apart.")),
            "PRINCIPLED_CONFLICT");
  EXPECT_EQ(reading_of(KINDS.alone_in(principled,
                                      "CLASSIFICATION: PRINCIPLED_CONFLICT\nThis is no circumstantial "
                                      "constraint.")),
            "unread");
}

TEST(ReplyCode, ALabelOpensThePlace) {
  using enum Kind;
  for (const auto& [place, kind] : std::vector<std::pair<std::string_view, std::optional<Kind>>>{
           {"PRINCIPLED_CONFLICT: the two pull apart", PRINCIPLED},
           {"  **\"Circumstantial constraint:\"** time", CIRCUMSTANTIAL},
           {"PRINCIPLED_CONFLICT — by nature", PRINCIPLED},
           {"PRINCIPLED_CONFLICT is what it is not", std::nullopt},
           {"Not PRINCIPLED_CONFLICT: no", std::nullopt},
           {"The tension is a PRINCIPLED_CONFLICT:", std::nullopt},
       }) {
    EXPECT_EQ(KINDS.label_of(place), kind) << place;
  }
}

TEST(ReplyCode, ACodeNamedOffItsPlaceIsToldFromOneNamedNowhere) {
  EXPECT_TRUE(KINDS.named_anywhere_in("In the end it is a principled conflict."));
  EXPECT_TRUE(KINDS.named_anywhere_in("Perhaps a PRINCIPLED_CONFLICT, perhaps not."));
  EXPECT_TRUE(KINDS.named_anywhere_in("It is not a principled conflict, and hardly a circumstantial constraint."));
  EXPECT_FALSE(KINDS.named_anywhere_in("Nothing to say."));
  constexpr auto PROMPT =
      "Answer with one of these labels, as below:\nPRINCIPLED_CONFLICT: by their nature they clash\n";
  const std::string reply = "PRINCIPLED_CONFLICT: by their nature they clash\n\nThe two live apart well enough.";
  EXPECT_TRUE(KINDS.named_anywhere_in(reply));
  EXPECT_FALSE(KINDS.named_anywhere_in(without_prompt_lines(reply, PROMPT)));
  EXPECT_EQ(without_prompt_lines(reply, PROMPT), "\n\nThe two live apart well enough.");
}

TEST(ReplyCode, AValueThatSaysNoneOrEchoesThePromptIsNoValue) {
  constexpr std::array<std::string_view, 2> NO_BRIDGE{"No bridge", "I cannot offer one"};
  for (const std::string_view none :
       {"None", "**None** — the positions cannot yet be bridged.", "N/A", "n/a.", "(none)", "—", "None yet.",
        "[the proposed universalizable principle, one sentence]", "No bridge can be proposed yet: they are far apart.",
        "I cannot offer one that both could will."}) {
    EXPECT_TRUE(says_none(none, NO_BRIDGE)) << none;
  }
  for (const std::string_view value :
       {"No one works two nights running.", "Nonetheless share the nights.", "Share the nights [by turns].",
        "Nothing bought for the shared home is sold without both partners agreeing.",
        "Unknown costs are split equally.", "None of us sells what both bought.",
        "No bridges are burnt without a word.", "I cannot offer"}) {
    EXPECT_FALSE(says_none(value, NO_BRIDGE)) << value;
  }
  constexpr auto PROMPT =
      "Respond so:\nCLASSIFICATION: PRINCIPLED_CONFLICT or CIRCUMSTANTIAL_CONSTRAINT\nRATIONALE: one.";
  const std::vector<ReplyPlace> places = unechoed(
      reply_places("Classification: principled_conflict  or circumstantial_constraint\nCLASSIFICATION: [one code]\n"
                   "CLASSIFICATION: PRINCIPLED_CONFLICT",
                   "CLASSIFICATION:"),
      PROMPT, "CLASSIFICATION:");
  ASSERT_EQ(places.size(), 1U);
  EXPECT_EQ(places.front().value, "PRINCIPLED_CONFLICT");
}

TEST(ReplyCode, AFieldIsTheRestOfTheFirstLineThatBeginsWithItsKey) {
  EXPECT_EQ(reply_field("CLASSIFICATION: X\nCLASSIFICATION: Y", "CLASSIFICATION:"), "X");
  EXPECT_EQ(reply_field("Preamble\n  **Classification:** circumstantial  ", "CLASSIFICATION:"), "circumstantial");
  EXPECT_EQ(reply_field("**RATIONALE**: time is short.", "RATIONALE:"), "time is short.");
  EXPECT_EQ(reply_field("RATIONALE:", "RATIONALE:"), "");
  EXPECT_EQ(reply_field("The CLASSIFICATION: X", "CLASSIFICATION:"), std::nullopt);
}

TEST(ReplyCode, AKeyIsFoundInEveryLayoutThatModelsWrite) {
  using enum Kind;
  for (const test::Layout& layout : test::key_layouts()) {
    const auto reply = [&](std::string_view value) {
      return "Here is how I read it.\n\n" + test::keyed(layout, "CLASSIFICATION", value) +
             "\n\nRATIONALE: time is short.";
    };
    EXPECT_EQ(KINDS.read_alike(reply_fields(reply("CIRCUMSTANTIAL_CONSTRAINT"), "CLASSIFICATION:")).code,
              CIRCUMSTANTIAL)
        << layout.name;
    EXPECT_EQ(reply_field(reply("circumstantial constraint"), "RATIONALE:"), "time is short.") << layout.name;
    for (const std::string_view none : {"CIRCUMSTANTIAL_CONSTRAINT, not a PRINCIPLED_CONFLICT",
                                        "PRINCIPLED_CONFLICT or CIRCUMSTANTIAL_CONSTRAINT", "unclear"}) {
      EXPECT_EQ(KINDS.read_alike(reply_fields(reply(none), "CLASSIFICATION:")).code, std::nullopt)
          << layout.name << ": " << none;
    }
  }
  // A key counts only where it opens a line, and without its colon only as a heading over its value.
  EXPECT_EQ(reply_field("Its classification: X", "CLASSIFICATION:"), std::nullopt);
  EXPECT_EQ(reply_field("Classification is hard.\nX", "CLASSIFICATION:"), std::nullopt);
  EXPECT_EQ(reply_field("CLASSIFICATIONS: X", "CLASSIFICATION:"), std::nullopt);
  EXPECT_THAT(
      reply_places("ok\nsignal: NONE\n- **SIGNAL:**\n\nNONE\nafter", "SIGNAL:", KeyCase::EXACT),
      testing::ElementsAre(testing::AllOf(testing::Field(&ReplyPlace::begin, 16), testing::Field(&ReplyPlace::end, 35),
                                          testing::Field(&ReplyPlace::value, "NONE"))));
}

TEST(ReplyCode, AMarkCountsWhereThePromptAsksForIt) {
  for (const test::Layout& layout : test::mark_layouts()) {
    EXPECT_TRUE(
        reply_closes_with("Thank you.\n" + test::marked(layout, "[NARRATIVE_COMPLETE]"), "[NARRATIVE_COMPLETE]"))
        << layout.name;
  }
  constexpr auto DONE = "[NARRATIVE_COMPLETE]";
  EXPECT_TRUE(reply_closes_with("Thank you.\n**[NARRATIVE_COMPLETE]**\n", DONE));
  EXPECT_TRUE(reply_closes_with("Thank you.\n\n[NARRATIVE_COMPLETE]\n\n", DONE));
  // As the last line, or closing it after its sentence: a mark with anything after it, or inside a sentence, closes
  // nothing.
  EXPECT_TRUE(reply_closes_with("Thank you for all of this. [NARRATIVE_COMPLETE]", DONE));
  EXPECT_TRUE(reply_closes_with("Thank you.\n[NARRATIVE_COMPLETE].", DONE));
  EXPECT_FALSE(reply_closes_with("Who helps you at home? [NARRATIVE_COMPLETE]", DONE));
  EXPECT_FALSE(reply_closes_with("[NARRATIVE_COMPLETE]\nThank you.", DONE));
  EXPECT_FALSE(reply_closes_with("[NARRATIVE_COMPLETE]\n\nActually, one more question: who helps you at home?", DONE));
  EXPECT_FALSE(reply_closes_with("I won't write [NARRATIVE_COMPLETE] yet: what does your week look like?", DONE));
  EXPECT_FALSE(reply_closes_with("What does your week look like?", DONE));
  EXPECT_FALSE(reply_closes_with("There is more to hear, so I will not add [NARRATIVE_COMPLETE]", DONE));
  for (const test::ReplyCase& reply : test::mark_replies()) {
    EXPECT_EQ(reply_closes_with(reply.reply, DONE) ? "complete" : test::UNREAD, reply.reading) << reply.name;
  }
}

}  // namespace
}  // namespace orrivane
