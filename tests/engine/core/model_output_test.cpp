/*
 * Feeds untidy model replies to the three clean-up functions and compares the results as text. One
 * cuts off role markers, while the two parsers differ in what they return when they give up:
 * safe_atomic_parse gives null, safe_json_parse an empty object.
 */
#include "engine/core/model_output.h"

#include <gmock/gmock.h>

#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;

TEST(ModelOutput, RoleMarkersAreCutOff) {
  EXPECT_EQ(strip_llm_artifacts(" Why?\n### Notes <|assistant|> more"), "Why?\n### Notes");
  EXPECT_EQ(strip_llm_artifacts(" Why?\n### Response: more"), "Why?");
  // Three hashes within a line, or alone on one as below, end the answer. A heading at the start
  // of a line stays.
  EXPECT_EQ(strip_llm_artifacts("Why? ### more"), "Why?");
  EXPECT_EQ(strip_llm_artifacts("Why?\n###\nmore"), "Why?");
  // A markdown heading is the answer's own, not a marker of the next turn.
  EXPECT_EQ(strip_llm_artifacts("### Step 1 — Trust\n\nLending.\n#### Step 2\nIt ends."),
            "### Step 1 — Trust\n\nLending.\n#### Step 2\nIt ends.");
  // Without a marker the text comes back untouched, blanks included.
  EXPECT_EQ(strip_llm_artifacts(" Why? "), " Why? ");
}

TEST(ModelOutput, JsonIsFoundInLooseText) {
  // Two objects, or a list of objects that breaks off, are ambiguous and give null. Otherwise the
  // first complete value wins, even one inside an object that was cut short. Type names standing
  // in for values become empty ones: "string" turns into "" and "integer" into 0.
  const Cases cases{
      {R"(Here: {"a": 1} and {"b": 2})", "null"},
      {R"(Draft {"a": 1}, then {"a": {"b": 2}})", "null"},
      {R"([{"id": "A"}, {"id": "B"})", "null"},
      {R"(Here: {"a": 1} (see [1], or {name}))", R"({"a":1})"},
      {"```json\n{\"a\": {\"b\": [1]}}\n```", R"({"a":{"b":[1]}})"},
      {R"(see [1] then {"a": 1})", "[1]"},
      {R"({"cut": [1, 2], "off)", "[1,2]"},
      {R"({"name": "string", "age":"integer"})", R"({"name":"","age":0})"},
      {"{'a': 'b'}", R"({"a":"b"})"},
      {R"({"a": "it's Ann's"})", R"({"a":"it's Ann's"})"},
      {"} nothing {", "null"},
      {"  ", "null"},
  };
  for (const auto& [reply, expected] : cases) EXPECT_EQ(safe_atomic_parse(reply).dump(), expected) << reply;
}

TEST(ModelOutput, AFailedCallIsNoResult) {
  // The flag decides, so the message isn't parsed although it looks like JSON.
  EXPECT_EQ(safe_atomic_parse({{"_gemini_error", true}, {"_msg", "{}"}}), nullptr);
  EXPECT_EQ(safe_atomic_parse(7), nullptr);
  for (const Json& answer : {Json{{"_gemini_error", false}}, Json::array({1})})
    EXPECT_EQ(safe_atomic_parse(answer), answer);
}

TEST(ModelOutput, NearJsonIsHealedAndValidJsonLeftAlone) {
  // Missing outer braces, a doubled opening brace and one missing closing brace are mended. None
  // becomes null as a bare word but stays as it is inside a string.
  const Cases cases{
      {"```json\n{'a': 'b c', 'ok': True, 'no': None,}\n```", R"({"a":"b c","ok":true,"no":null})"},
      {R"("id": "X", "n": 1)", R"({"id":"X","n":1})"},
      {R"({{"a": 1})", R"({"a":1})"},
      {R"({"a": [1, 2])", R"({"a":[1,2]})"},
      {R"({"a":"Risk: None"})", R"({"a":"Risk: None"})"},
      {"[[1],[2]]", "[[1],[2]]"},
      {"no brackets", "{}"},
      {"", "{}"},
  };
  for (const auto& [reply, expected] : cases) EXPECT_EQ(safe_json_parse(reply).dump(), expected) << reply;
  // Neither the repairs nor the replies without any JSON print a warning.
  EXPECT_EQ(test::printed(), "");

  // Two closing braces are missing here, one more than gets mended.
  EXPECT_EQ(safe_json_parse(R"({"a": {"b": [1])"), Json::object());
  EXPECT_EQ(test::printed(), "[SAFE_JSON]: Syntax is unrecoverable. Returning empty set.\n");
}

}  // namespace
}  // namespace orrivane
