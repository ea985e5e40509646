/*
 * Follows a ratified law through its cascade. The model's reply is filtered down to active Leaves
 * that the law may affect, and a decision on one of them then keeps, retires or transforms it. The
 * tests run against a real graph with queued model replies, and check both the returned result and
 * what the graph holds afterwards, including when a write fails partway.
 */
#include "engine/organisation/laws.h"

#include "tests/engine/organisation/team.h"

namespace orrivane {
namespace {

using namespace testing;

class Laws : public test::Team {
 protected:
  // Members are initialised after the base class, so the driver is ready here, and each test gets
  // a law of its own.
  const std::string law = create_ratified_law(driver, "No work off site", "ann");
};

TEST_F(Laws, RatifyingMarksTheTestedPoint) {
  graph.node("ManifoldPoint", "tested");
  EXPECT_THAT(create_ratified_law(driver, "Share nights", "bo", "", "tested"), MatchesRegex("LAW_[0-9A-F]{16}"));
  EXPECT_EQ(graph.property("ManifoldPoint", "tested", "is_ratified"), true);
}

TEST_F(Laws, TheCascadeFlagsOnlyActiveLeavesAndNeverTakesAFailureForNone) {
  graph.node("Project", "rota", {{"status", "BLOCKED"}});
  graph.node("Project", "bare");
  // Replies are used up in order, one for each run that reaches the model. The first flags visits
  // and bare; the stray string and the blocked rota are dropped, and a null reason becomes empty
  // text.
  provider.queue(R"([{"node_id": "visits", "reason": "Off site."}, "stray", {"node_id": "rota"},
                     {"node_id": "bare", "reason": null}])",
                 "[]", R"([1, "stray", {"node_id": 5}])", R"([{"node_id": "rota"}, {"node_id": "nobody"}])",
                 R"({"node_id": "visits"})", test::Reply::failure());
  EXPECT_THAT(run_law_cascade(driver, law),
              ElementsAre(FieldsAre("visits", "Project", "Home visits", "bo", "Off site."),
                          FieldsAre("bare", "Project", "bare", "", "")));
  EXPECT_THAT(provider.last_prompt(), HasSubstr("PROJECTS:\n[visits] Home visits (contributor: bo)\n[training] Train "
                                                "nurses — Evenings (contributor: cy)\n[bare] bare\n"));
  // An unknown law returns before asking the model, so "[]" is still queued for the next run and
  // the last four replies line up with the labels in the loop.
  EXPECT_THAT(run_law_cascade(driver, "LAW_0"), IsEmpty());
  EXPECT_THAT(run_law_cascade(driver, law), IsEmpty());
  for (const char* reply : {"a list of no records", "a list of no active Leaf", "a record", "a failure"}) {
    EXPECT_THROW(run_law_cascade(driver, law), std::runtime_error) << reply;
  }
}

TEST_F(Laws, KeepingOrARefusalWritesNothing) {
  // The decision is trimmed and put in lower case before it is compared, which is why "Drop" comes
  // back as 'drop' below.
  EXPECT_EQ(Json(apply_cascade_decision(driver, "visits", " KEEP ", law)),
            (Json{{"ok", true}, {"new_node_id", nullptr}}));
  EXPECT_EQ(Json(apply_cascade_decision(driver, "visits", "Drop", law)),
            (Json{{"ok", false}, {"error", "Unknown decision 'drop'"}}));
  EXPECT_EQ(apply_cascade_decision(driver, "nothing", "retire", law).error, "Node 'nothing' not found as Project");
  // A transform needs a name for the successor; without one it is refused.
  EXPECT_FALSE(apply_cascade_decision(driver, "visits", "transform", law).ok);
  EXPECT_EQ(graph.count("(:Project {status: 'ACTIVE'})"), 3);
}

TEST_F(Laws, ARetiredLeafIsBlockedAndItsSuccessorKeepsItsOwner) {
  graph.node("Project", "visits", {{"attributed_by", "bo"}});
  EXPECT_TRUE(apply_cascade_decision(driver, "rota", "retire", law).ok);
  EXPECT_TRUE(apply_cascade_decision(driver, "training", "transform", law, {.name = "Train on site"}).ok);
  const CascadeTransform calls{.name = "Video calls", .boughs = {"BOUGH_CARE", "BOUGH_NONE"}};
  const std::string id = apply_cascade_decision(driver, "visits", "transform", law, calls).new_node_id.value_or("");

  // One blocked Leaf for each decision above: rota, training and visits.
  EXPECT_EQ(graph.count("(:RatifiedLaw)-[:CONSTRAINS]->(:Project {status: 'BLOCKED'})"), 3);
  EXPECT_EQ(graph.property("Project", id, "desc_text"), "Video calls");
  // The successor takes over both contributor and attributed_by. Two boughs were asked for but one
  // path is found, so BOUGH_NONE adds no edge and does not make the decision fail.
  EXPECT_EQ(graph.count("(:Project {id: 'visits'})<-[:DERIVED_FROM]-(:Project {contributor: 'bo', attributed_by: 'bo'})"
                        "-[:FURTHERS]->(:BasalEnd)"),
            1);
}

/// A decision that the store refuses partway keeps nothing: no Leaf is blocked without its tie to the law, or without
/// the successor that was to take its place.
TEST_F(Laws, ADecisionThatTheStoreRefusesLeavesTheLeafActive) {
  // Each row breaks a column that its decision writes: the tie to the law for a retirement, the
  // new Project for a transform.
  const std::tuple<const char*, const char*, const char*> refusals[]{
      {"retire", "CONSTRAINS", "created_at"},
      {"transform", "Project", "patch"},
  };
  for (const auto& [decision, table, column] : refusals) {
    graph.break_column(table, column);
    EXPECT_THROW(apply_cascade_decision(driver, "visits", decision, law, {.name = "Video calls"}), GraphError)
        << decision;
    // The column gets its name back before the checks, so that they and the next row run on a
    // whole schema.
    graph.conn().execute(fmt::format("ALTER TABLE {0} RENAME broken_{1} TO {1}", table, column));
    EXPECT_EQ(graph.property("Project", "visits", "status"), "ACTIVE") << decision;
    EXPECT_EQ(graph.count("(:Project)"), 3) << decision;
  }
}

}  // namespace
}  // namespace orrivane
