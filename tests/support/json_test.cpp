#include "support/json.h"

#include <gmock/gmock.h>

namespace orrivane {
namespace {

TEST(Json, WritesTheSpacedFormInInsertionOrder) {
  const Json value = json::parse(R"({"z":[1.0,1e-5,-0.6,2,{}],"é":"😀\n","a":null})").value();
  EXPECT_EQ(json::spaced(value), R"({"z": [1.0, 1e-05, -0.6, 2, {}], "\u00e9": "\ud83d\ude00\n", "a": null})");
  EXPECT_EQ(json::plain_text(value), R"({'z': [1.0, 1e-05, -0.6, 2, {}], 'é': '😀\n', 'a': None})");
  EXPECT_EQ(json::compact("a\xFF"), "\"a\uFFFD\"");
}

TEST(Json, ReadsOfTheWrongKindGiveTheFallback) {
  for (const Json& record : {Json(), Json("k"), Json::array({"k"}), Json{{"k", nullptr}}, Json{{"k", true}}}) {
    EXPECT_EQ(json::text(record, "k", "none"), "none");
    EXPECT_EQ(json::number(record, "k", 7.0), 7.0);
    EXPECT_EQ(json::list(record, "k"), Json::array());
  }
  EXPECT_EQ(json::integer({{"k", 1e300}}, "k", 7), 7);
  EXPECT_THAT(json::texts({{"k", {"a", 1, "b"}}}, "k"), testing::ElementsAre("a", "b"));
}

TEST(Json, ParsesOnlyWholeValuesOfBoundedDepth) {
  EXPECT_EQ(json::parse_outermost("so: {\"a\": {\"b\": 1}}.", '{').value()["a"]["b"], 1);
  EXPECT_TRUE(json::parse("\"\\\"" + std::string(1000, '[') + '"'));
  for (const std::string& bad :
       {std::string("{} x"), std::string("1\0 2", 4), std::string(999, '[') + std::string(999, ']')}) {
    EXPECT_FALSE(json::parse(bad));
  }
}

}  // namespace
}  // namespace orrivane
