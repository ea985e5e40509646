#include "engine/core/reply_code.h"

#include <gmock/gmock.h>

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
       }) {
    EXPECT_EQ(KINDS.label_of(place), kind) << place;
  }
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
}

}  // namespace
}  // namespace orrivane
