/*
 * Plays four /test turns against scripted ratings, then reads the outcome back through the health
 * view, the snapshot report, the chart and the brief, and expects them to agree. The health view
 * is the reference: its history is gathered into shown and burden, and the other reads are
 * compared with these or with the view itself.
 */
#include <cmath>

#include "support/lists.h"
#include "support/number.h"
#include "support/text.h"
#include "tests/api/dialogue/fixture.h"

namespace orrivane::test {
namespace {

using testing::ElementsAreArray;

/// A person's tests of every kind, and each place that shows them.
class VerdictReads : public WebDialogue {
 protected:
  VerdictReads() { id = service.open(); }

  Json get(std::string_view path) const { return service.get(fmt::format("{}?session_id={}", path, id)).json(); }

  Graph graph{"individual"};
};

TEST_F(VerdictReads, EveryReadShowsTheSameTestsAndWeighsEachOnce) {
  const std::vector<std::string> maxims{
      "I will tell my sister the truth in order to keep her trust.",
      "I will skip the choir practice whenever I feel tired tonight.",
      "I will lie to my sister whenever it suits me and my plans.",
      "I will keep my promises to my friends even when it costs me.",
  };
  // The replies line up with the maxims by order, so moving a maxim means moving its rating. A
  // STRAIN passes, a DEGRADE is a soft fail, a DESTROY on three roots is a hard veto, and a failed
  // call gives an error instead of a verdict.
  provider.when(MAXIM_RATING, rated({"ROOT_CONNECTION"}, "STRAIN"), rated({"ROOT_JUSTICE"}, "DEGRADE"),
                rated({"ROOT_JUSTICE", "ROOT_FREEDOM", "ROOT_REASON"}, "DESTROY"), Reply::failure());
  std::vector<std::string> verdicts;
  for (const std::string& maxim : maxims) verdicts.push_back(json::text(turn("/test " + maxim), "verdict"));
  ASSERT_THAT(verdicts, ElementsAreArray({"APPROVED", "SOFT_FAIL", "HARD_VETO", "TRANSDUCER_ERROR"}));

  // The tests that reached a verdict, newest first, as the health view lists them.
  const Json health = get("/graph/health");
  std::vector<std::string> shown;
  double burden = 0.0;
  for (const Json& pulse : health["history"]) {
    const std::string verdict = json::text(pulse, "verdict");
    shown.push_back(fmt::format("[{}] \"{}\"", verdict, json::text(pulse, "maxim_text")));
    // An approved test adds nothing. A veto and a soft fail that both score 0.8 give 0.8 + 0.4 =
    // 1.2, and 1.2 / 16 = 0.075 is then the expected current_ie.
    if (verdict == "HARD_VETO" || verdict == "SOFT_FAIL")
      burden += json::number(pulse, "ie_score") * (verdict == "HARD_VETO" ? 1.0 : 0.5);
  }
  ASSERT_EQ(shown.size(), 3u) << "the test that was not rated is none of them";

  const Json report = service.post("/report/generate", {{"session_id", id}, {"mode", "snapshot"}}).json();
  EXPECT_EQ(lists::map(report["data"]["history"], [](const Json& pulse) { return json::text(pulse, "verdict"); }),
            lists::map(health["history"], [](const Json& pulse) { return json::text(pulse, "verdict"); }));
  std::vector<std::string> charted;
  const Json chart = get("/graph/ie-history");
  // The chart runs oldest first, so inserting at the front turns it into the newest-first order of
  // shown.
  for (const Json& point : chart["points"])
    charted.insert(charted.begin(),
                   fmt::format("[{}] \"{}\"", json::text(point, "verdict"), json::text(point, "maxim")));
  EXPECT_EQ(charted, shown);
  EXPECT_THAT(
      json::text(get("/graph/brief"), "brief"),
      AllOf(HasSubstr("Prior verdicts: " + text::join(shown, " | ")),
            HasSubstr("PRIOR PATTERN (2 flagged decisions in this person’s history — 1 hard veto, 1 soft fail)")));

  // Each failed test weighs once in the standing incoherence, wherever it is read.
  EXPECT_EQ(health["current_ie"], number::round(burden / 16.0, 4));
  EXPECT_EQ(report["data"]["ie_score"], health["current_ie"]);
}

}  // namespace
}  // namespace orrivane::test
