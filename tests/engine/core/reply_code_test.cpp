#include "engine/core/reply_code.h"

#include <gmock/gmock.h>

#include "tests/harness/reply_corpus.h"
#include "tests/harness/reply_layouts.h"

namespace orrivane {
namespace {

enum class Kind { PRINCIPLED, CIRCUMSTANTIAL };

const ReplyCodes<Kind> KINDS{{Kind::PRINCIPLED, "PRINCIPLED_CONFLICT"},
                             {Kind::CIRCUMSTANTIAL, "CIRCUMSTANTIAL_CONSTRAINT"}};

TEST(ReplyCode, IsTheOneCodeThatThePlaceNames) {
  using enum Kind;
  for (const auto& [place, kind] : std::vector<std::pair<std::string_view, std::optional<Kind>>>{
           {"PRINCIPLED_CONFLICT", PRINCIPLED},
           {"circumstantial-constraint.", CIRCUMSTANTIAL},
           {"**Principled  conflict**", PRINCIPLED},
           {"CIRCUMSTANTIAL_CONSTRAINT (scarcity of time)", CIRCUMSTANTIAL},
           {"CIRCUMSTANTIAL_CONSTRAINT, not a PRINCIPLED_CONFLICT", std::nullopt},
           {"CIRCUMSTANTIAL_CONSTRAINT — this is not a principled conflict.", std::nullopt},
           {"PRINCIPLED_CONFLICT or CIRCUMSTANTIAL_CONSTRAINT", std::nullopt},
           {"not a PRINCIPLED_CONFLICT", std::nullopt},
           {"It isn't a circumstantial constraint", std::nullopt},
           {"PRINCIPLED_CONFLICTS", std::nullopt},
           {"NON_PRINCIPLED_CONFLICT", std::nullopt},
           {"Non-principled conflict: circumstantial", std::nullopt},
           {"PRINCIPLED_CONFLICT_UNLIKELY", std::nullopt},
           {"CIRCUMSTANTIAL_CONSTRAINT (a non-principled conflict)", CIRCUMSTANTIAL},
           {"_principled conflict_", PRINCIPLED},
           {"", std::nullopt},
           {"PRINCIPLED_CONFLICT, and a principled conflict it stays", PRINCIPLED},
           // A denial or a doubt anywhere before the name in its clause, or a doubt just after it.
           {"I would not call it a PRINCIPLED_CONFLICT.", std::nullopt},
           {"Hardly a circumstantial constraint: even with time they clash.", std::nullopt},
           {"perhaps a PRINCIPLED_CONFLICT", std::nullopt},
           {"PRINCIPLED_CONFLICT?", std::nullopt},
           {"PRINCIPLED_CONFLICT, or so it seems", std::nullopt},
           {"No doubt: PRINCIPLED_CONFLICT", PRINCIPLED},
           {"Time is not the point. PRINCIPLED_CONFLICT", PRINCIPLED},
       }) {
    EXPECT_EQ(KINDS.named_in(place), kind) << place;
  }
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
           {"PRINCIPLED_CONFLICT: or perhaps CIRCUMSTANTIAL_CONSTRAINT:", std::nullopt},
           {"PRINCIPLED_CONFLICT: CIRCUMSTANTIAL_CONSTRAINT: both", std::nullopt},
           {"PRINCIPLED_CONFLICT: maybe", std::nullopt},
       }) {
    EXPECT_EQ(KINDS.label_of(place), kind) << place;
  }
}

TEST(ReplyCode, ACodeNamedOffItsPlaceIsToldFromOneNamedNowhere) {
  EXPECT_TRUE(KINDS.named_anywhere_in("In the end it is a principled conflict."));
  EXPECT_TRUE(KINDS.named_anywhere_in("Perhaps a PRINCIPLED_CONFLICT, perhaps not."));
  EXPECT_FALSE(KINDS.named_anywhere_in("It is not a principled conflict, and hardly a circumstantial constraint."));
  EXPECT_FALSE(KINDS.named_anywhere_in("Nothing to say."));
  constexpr auto PROMPT =
      "Answer with one of these labels, as below:\nPRINCIPLED_CONFLICT: by their nature they clash\n";
  const std::string reply = "PRINCIPLED_CONFLICT: by their nature they clash\n\nThe two live apart well enough.";
  EXPECT_TRUE(KINDS.named_anywhere_in(reply));
  EXPECT_FALSE(KINDS.named_anywhere_in(without_prompt_lines(reply, PROMPT)));
  EXPECT_EQ(without_prompt_lines(reply, PROMPT), "\n\nThe two live apart well enough.");
}

TEST(ReplyCode, AValueThatSaysNoneOrEchoesThePromptIsNoValue) {
  for (const std::string_view none :
       {"None", "**None** — the positions cannot yet be bridged.", "N/A", "n/a.", "Cannot be given yet",
        "[the proposed universalizable principle, one sentence]", "nothing", "Unknown"}) {
    EXPECT_TRUE(says_none(none)) << none;
  }
  for (const std::string_view value :
       {"No one works two nights running.", "Nonetheless share the nights.", "Share the nights [by turns]."}) {
    EXPECT_FALSE(says_none(value)) << value;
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
    EXPECT_EQ(KINDS.named_alike_in(reply_fields(reply("CIRCUMSTANTIAL_CONSTRAINT"), "CLASSIFICATION:")), CIRCUMSTANTIAL)
        << layout.name;
    EXPECT_EQ(reply_field(reply("circumstantial constraint"), "RATIONALE:"), "time is short.") << layout.name;
    for (const std::string_view none : {"CIRCUMSTANTIAL_CONSTRAINT, not a PRINCIPLED_CONFLICT",
                                        "PRINCIPLED_CONFLICT or CIRCUMSTANTIAL_CONSTRAINT", "unclear"}) {
      EXPECT_EQ(KINDS.named_alike_in(reply_fields(reply(none), "CLASSIFICATION:")), std::nullopt)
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
  EXPECT_TRUE(reply_closes_with("Thank you for all of this. [NARRATIVE_COMPLETE]", DONE));
  EXPECT_TRUE(reply_closes_with("Thank you.\n**[NARRATIVE_COMPLETE]**\n", DONE));
  EXPECT_TRUE(reply_closes_with("[NARRATIVE_COMPLETE]\nThank you.", DONE));
  EXPECT_FALSE(reply_closes_with("I won't write [NARRATIVE_COMPLETE] yet: what does your week look like?", DONE));
  EXPECT_FALSE(reply_closes_with("What does your week look like?", DONE));
  // A mark that closes a sentence which denies it closes nothing.
  EXPECT_FALSE(reply_closes_with("There is more to hear, so I will not add [NARRATIVE_COMPLETE]", DONE));
  EXPECT_FALSE(reply_closes_with("Not yet \"[NARRATIVE_COMPLETE]\".", DONE));
  EXPECT_TRUE(reply_closes_with("Nothing is missing now. [NARRATIVE_COMPLETE]", DONE));
  for (const test::ReplyCase& reply : test::mark_replies()) {
    EXPECT_EQ(reply_closes_with(reply.reply, DONE) ? "complete" : test::UNREAD, reply.reading) << reply.name;
  }
}

}  // namespace
}  // namespace orrivane
