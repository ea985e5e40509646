#include "support/json.h"

#include <limits>
#include <optional>
#include <vector>

#include <gmock/gmock.h>

namespace orrivane {
namespace {

TEST(Json, WritesTheSpacedFormInInsertionOrder) {
  const Json value = json::parse(R"({"z":[1.0,1e-5,-0.6,2,{}],"é":"😀\n","a":null})").value();
  EXPECT_EQ(json::spaced(value), R"({"z": [1.0, 1e-05, -0.6, 2, {}], "\u00e9": "\ud83d\ude00\n", "a": null})");
  EXPECT_EQ(json::plain_text(value), R"({'z': [1.0, 1e-05, -0.6, 2, {}], 'é': '😀\n', 'a': None})");
  EXPECT_EQ(json::compact("a\xFF"), "\"a\uFFFD\"");
}

/// The wire form is written by a writer of its own, for speed, and must be byte for byte what the library writes.
TEST(Json, WritesTheWireFormAsTheLibraryDoes) {
  const std::string prompt = "PHASE 2 — the person's words: \"I'd rather not\"\n\t\\ end\x01\x1f\x7f é 😀 ";
  const std::vector<Json> values{
      Json{{"contents", {{{"role", "user"}, {"parts", {{{"text", prompt}}}}}}},
           {"generationConfig", {{"temperature", 0.1}, {"maxOutputTokens", 8192}, {"stop", nullptr}}}},
      Json{{"k\"ey\n", {1.0, 1e-5, -0.0, 1e300, std::numeric_limits<double>::quiet_NaN(), -7, 18446744073709551615ULL}},
           {"", Json::object()},
           {"list", Json::array()},
           {"flags", {true, false}}},
      Json(std::string(12000, 'x') + prompt),
      // Not UTF-8: a bad continuation, a cut character, a surrogate, an overlong form, a lone lead and tail.
      Json("a\xE2\x28\xA1 b"),
      Json("cut \xE2\x82"),
      Json("\xED\xA0\x80"),
      Json("\xC0\xAF"),
      Json("\xF5\x80 \x80"),
      Json{{"bad \xFF key", "\xF4\x90\x80\x80"}, {"ok", "\xF4\x8F\xBF\xBF\xF0\x90\x80\x80\xEF\xBF\xBF"}},
  };
  for (const Json& value : values) {
    EXPECT_EQ(json::compact(value), value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

/// Plain text is passed over eight bytes at a time: a byte to escape or to check is found wherever it falls in them.
TEST(Json, FindsEachByteToLookAtAtEveryPlaceInALongText) {
  for (const std::string_view odd :
       {"\"", "\\", "\n", "\x01", "\x1f", "\x7f", " ", "~", "\xC3\xA9", "\xFF", "\xE2\x82"}) {
    for (std::size_t at = 0; at <= 20; ++at) {
      const Json value = std::string(at, 'a') + std::string(odd) + std::string(20 - at, 'b');
      EXPECT_EQ(json::compact(value), value.dump(-1, ' ', false, Json::error_handler_t::replace)) << at;
    }
  }
}

struct Wire {
  std::string id;
  double weight = 0;
};
ORRIVANE_TO_JSON(Wire, id, weight)

struct Listed {
  std::string name;
  std::optional<std::string> note;
  std::optional<double> score;
  std::int64_t count = 0;
  bool shown = false;
  std::vector<bool> flags;
  std::vector<Wire> wires;
  std::vector<Listed> below;
  Json extra;
};
ORRIVANE_TO_JSON(Listed, name, note, score, count, shown, flags, wires, below, extra)

struct WrittenFirst {
  json::Written<std::vector<Listed>> listed;
  std::string after;
};
ORRIVANE_TO_JSON(WrittenFirst, listed, after)

/// A record is written member by member, without its JSON between, and must be byte for byte what the JSON gives.
TEST(Json, WritesARecordAsItsJson) {
  const Listed leaf{.name = "cut \xE2\x82 \"quoted\"\n",
                    .note = "é 😀",
                    .score = std::numeric_limits<double>::quiet_NaN(),
                    .count = -7,
                    .flags = {true, false},
                    .wires = {{"BOUGH_CARE", 0.1}, {"bad \xFF", 1e-5}},
                    .extra = Json{{"k", {1.0, nullptr}}}};
  const std::vector<Listed> values{
      {},
      leaf,
      {.name = "top", .score = 0.6, .below = {leaf, {}}},
      {.score = 1.0,
       .wires = {{"", -0.0},
                 {"", 0.1 + 0.2},
                 {"", 1e20},
                 {"", 123456789012345680.0},
                 {"", 5e-324},
                 {"", -std::numeric_limits<double>::infinity()},
                 {"", std::numeric_limits<double>::max()}}},
  };
  for (const Listed& value : values) EXPECT_EQ(json::compact_of(value), json::compact(Json(value)));
  EXPECT_EQ(json::compact_of(values), json::compact(Json(values)));

  // Written ahead, a member is the same bytes, and its JSON the same value.
  const WrittenFirst written{.listed = json::written_ahead(values), .after = "end"};
  EXPECT_EQ(json::compact_of(written), json::compact(Json{{"listed", Json(values)}, {"after", "end"}}));
  EXPECT_EQ(json::compact(Json(written)), json::compact_of(written));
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
