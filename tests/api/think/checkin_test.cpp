/*
 * Exercises the check-in endpoints over HTTP and compares the replies with what the session's
 * database and the graph hold. The fixture's helper adds the session id to a body and posts it,
 * while the saved state is read straight from the session's active database. Time comes from the
 * sandbox clock, which is frozen and then advanced, so a wait of months costs nothing.
 */
#include "api/core/checkin.h"

#include <thread>

#include <gmock/gmock.h>

#include "session/manager.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using namespace std::chrono_literals;

class WebCheckin : public testing::Test {
 protected:
  Json call(std::string_view step, Json body = Json::object()) const {
    body["session_id"] = id;
    return service.post(fmt::format("/individual/checkin/{}", step), body).json();
  }
  Json state() const { return _load_checkin_state(session_manager.require(id)->active_db); }

  test::WebService service;
  // Declared after the service because its initialiser opens a session on it.
  std::string id = service.open();
};

TEST_F(WebCheckin, TheFirstVisitStartsTheClockAndAMonthLaterOneIsOffered) {
  test::sandbox().clock.freeze_at(1'735'689'600'000);
  EXPECT_EQ(call("preferences"), Json({{"checkin_opt_out", false}, {"abandonment_consent", nullptr}}));
  EXPECT_TRUE(call("status")["offer"].is_null());
  EXPECT_TRUE(json::has(state(), "last_checkin_at"));
  test::sandbox().clock.advance(24h * 30);
  EXPECT_EQ(call("status")["offer"], Json({{"type", "completed"}, {"cycle", 1}}));
  // The offer was handed out by the previous call, so asking again at the same moment yields null.
  EXPECT_TRUE(call("status")["offer"].is_null());

  EXPECT_EQ(call("opt-out"), Json({{"ok", true}}));  // Sent bare, it stops them.
  test::sandbox().clock.advance(24h * 90);
  // Ninety days is well past the thirty that brought an offer above, so the null here comes from
  // the opt-out.
  EXPECT_TRUE(call("status")["offer"].is_null());
  call("opt-out", {{"opt_out", false}});
  call("consent", {{"consent", true}});
  EXPECT_EQ(call("preferences"), Json({{"checkin_opt_out", false}, {"abandonment_consent", true}}));
  // Unlike opt-out, consent has no default: a body without the field is rejected.
  EXPECT_EQ(service.post("/individual/checkin/consent", {{"session_id", id}}).status, 422);
}

TEST_F(WebCheckin, AnswersGivenAtOnceAreAllKept) {
  std::vector<std::thread> answers;
  // Sixteen threads write two different fields of one saved state. If an update could overwrite
  // the other field with an old value, one answer could be back at its default at the end.
  for (int round = 0; round < 8; ++round) {
    answers.emplace_back([&] { call("consent", {{"consent", false}}); });
    answers.emplace_back([&] { call("opt-out"); });
  }
  for (std::thread& answer : answers) answer.join();
  EXPECT_EQ(call("preferences"), Json({{"checkin_opt_out", true}, {"abandonment_consent", false}}));
}

TEST_F(WebCheckin, ListsTheActiveLeavesAndRecordsOneThatRests) {
  const test::Graph graph("individual");
  graph.leaf("L_CHOIR", "Choir", "BOUGH_AESTHETICS", 0.8, {{"desc_text", std::string(500, 'x')}});
  graph.leaf("L_NAMELESS", "", "BOUGH_CARE");
  graph.leaf("L_RACE", "Race", "BOUGH_VITALITY", 0.8, {{"status", "COMPLETED"}});
  graph.conn().execute("CREATE (:Project {id: 'L_BARE', name: 'Allotment'})");

  const Json projects = call("active-projects")["projects"];
  // Four were created and the completed one is left out; L_BARE, which has no status, counts as
  // active. The order is by name: empty, Allotment, Choir.
  ASSERT_EQ(projects.size(), 3);
  EXPECT_EQ(projects[0], Json({{"id", "L_NAMELESS"}, {"name", ""}, {"desc", ""}}));
  EXPECT_EQ(projects[1]["name"], "Allotment");
  EXPECT_EQ(projects[2]["desc"], std::string(160, 'x'));

  test::sandbox().clock.freeze_at(1'735'689'600'123);
  EXPECT_EQ(call("confirm-dormant", {{"node_id", "L_CHOIR"}}), Json({{"ok", true}}));
  const test::WebReply gone =  // deleted in another tab since the picker showed it
      service.post("/individual/checkin/confirm-dormant", {{"session_id", id}, {"node_id", "NOBODY"}});
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.detail(), "This Leaf is no longer in your graph, so nothing was noted.");
  // The stored time is cut to the whole second, so 123 milliseconds become 000.
  EXPECT_EQ(graph.property("Project", "L_CHOIR", "last_confirmed_at"), Json(1'735'689'600'000));
}

}  // namespace
}  // namespace orrivane
