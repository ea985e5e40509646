#include "session/manager.h"

#include <gmock/gmock.h>

#include "support/lists.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

using testing::ElementsAre;

TEST(Session, AVerdictEndsTheDialogueAndNothingElse) {
  OrrivaneSession session;
  EXPECT_EQ(session.dialogue_state.size(), 56);
  for (int line = 0; line < 12; ++line) session.push_context("Person", fmt::format("{}\nmore", line));
  EXPECT_TRUE(session.build_full_context().starts_with("Person: 2\nmore\nPerson: 3"));
  EXPECT_TRUE(session.build_full_context(std::nullopt).starts_with("Person: 0"));
  session.search_context = "found";
  session.dialogue_state.update({{"current_phase", 3},
                                 {"org_slots", 1},
                                 {"waiting", {{"gate", "ratification"}, {"candidate", "Tell the truth"}}},
                                 {"in_think_mode", true},
                                 {"added", 1}});

  session.reset_after_verdict();

  Json expected = _default_dialogue_state();
  expected.update({{"in_think_mode", true}, {"added", 1}});
  EXPECT_EQ(session.dialogue_state, expected);
  EXPECT_EQ(session.build_full_context(), "");
  EXPECT_EQ(session.search_context, "found");
}

TEST(SessionManager, ListsAndExpiresInCreationOrderWithoutWaitingForATurn) {
  test::sandbox().clock.freeze_at(1'000'000);
  SessionManager manager;
  const HeldSession in_a_turn = manager.create("organization", "a", "~/a.db");
  for (const char* tag : {"b", "c", "d"}) manager.create("organization", tag)->dialogue_state["depth"] = 2;
  const std::vector<SessionSummary> listed = manager.all_sessions();
  EXPECT_THAT(lists::map(listed, &SessionSummary::contributor_tag), ElementsAre("a", "b", "c", "d"));
  EXPECT_THAT(lists::map(listed, &SessionSummary::depth), ElementsAre(0, 2, 2, 2));

  test::sandbox().clock.advance(clock::Seconds(7200));
  EXPECT_TRUE(manager.cleanup_stale().empty());
  manager.require(listed[1].session_id)->touch();
  EXPECT_EQ(manager.require(listed[2].session_id)->dialogue_state["contributor_id"], "c");
  test::sandbox().clock.advance(clock::Seconds(1));

  EXPECT_THAT(lists::map(manager.cleanup_stale(), &OrrivaneSession::contributor_tag), ElementsAre("a", "c", "d"));
  EXPECT_EQ(in_a_turn->active_db, "~/a.db");
  EXPECT_THROW((void)manager.require(in_a_turn->session_id), SessionNotFound);
  EXPECT_TRUE(manager.delete_session(listed[1].session_id));
  EXPECT_FALSE(manager.delete_session(listed[1].session_id));
}

}  // namespace
}  // namespace orrivane
