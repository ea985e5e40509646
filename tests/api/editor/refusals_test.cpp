/*
 * Checks which writes the editor's routes refuse, with what status, and that a refused write
 * leaves the graph as it was. Two tests take a snapshot through a second session, send requests
 * that must fail and compare the snapshot afterwards. A third races the deletion of a Branch
 * against the making of a Leaf, by installing a clock that acts on a chosen read. The last calls
 * the commitment validator directly, without the service.
 */
#include <atomic>
#include <functional>
#include <future>

#include "api/editor/commitment.h"
#include "tests/api/editor/fixture.h"

namespace orrivane {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

struct Write {
  std::string_view method;
  std::string_view path;
  // False for the creation routes, which touch no node that somebody already owns, so another
  // member's request passes on to the next check.
  bool has_owner = true;
};

/// Every route that writes, with the deletions of nodes last.
constexpr Write WRITES[]{
    {"POST", "/nodes/create", false},
    {"POST", "/branches/create", false},
    {"POST", "/explore/project/update"},
    {"POST", "/explore/subtask/commit"},
    {"PATCH", "/nodes/visits"},
    {"POST", "/nodes/visits/retire"},
    {"POST", "/nodes/visits/restore"},
    {"POST", "/nodes/visits/wire-commit"},
    {"POST", "/nodes/visits/hinders-commit"},
    {"POST", "/nodes/visits/branch-wire"},
    {"POST", "/nodes/visits/project-hinders-commit"},
    {"POST", "/branches/family/wire-commit"},
    {"PATCH", "/branches/family"},
    {"DELETE", "/nodes/runs/wire/BOUGH_VITALITY"},
    {"DELETE", "/nodes/visits/hinders/BOUGH_MASTERY"},
    {"DELETE", "/nodes/visits/branch/family"},
    {"DELETE", "/nodes/visits/branch-hinders/family"},
    {"DELETE", "/nodes/visits/project-hinders/runs"},
    {"DELETE", "/branches/family/wire/BOUGH_CARE"},
    {"DELETE", "/branches/family"},
    {"DELETE", "/nodes/visits"},
};

class Refusals : public Editor {
 protected:
  // Read through `onlooker`, because `session` is reassigned during the tests, once even to an id
  // that does not exist.
  Json snapshot() const { return service.get("/nodes/list?session_id=" + onlooker).json(); }

  std::string onlooker = service.open();
  /// Suits every route.
  Json body{
      {"name", "New"},          {"description", "Cooking for the neighbours every single week"},
      {"project_id", "visits"}, {"parent_id", "visits"},
      {"action", "release"},    {"basal_connections", {"BOUGH_MASTERY"}},
  };
};

// The expected codes fix the order of the checks. Another member gets 403 on an owned node even
// while the lock stands, so ownership is judged before the lock. The creation routes have no owner
// to judge and answer 423 to the same member.
TEST_F(Refusals, EveryWriteNeedsASessionTheOwnerAndNoLock) {
  const std::string ann = member("ann");
  graph.node("Contributor", "Ann", {{"name", "Ann"}});  // a member from before names so close were refused
  const std::string other = member("Ann");
  const std::string untagged = member("");
  const Json before = snapshot();
  // Leaves `session` on the last identity used, so the bare `send` after the locked loop goes out
  // as `untagged`.
  const auto status = [&](const std::string& as, const Write& write) {
    session = as;
    return send(write.method, write.path, body).status;
  };

  for (const Write& write : WRITES) {
    EXPECT_EQ(status("unknown", write), 404) << write.path;
    // The creation routes are not sent as `other` here: with no lock yet, nothing would refuse
    // them and the snapshot would change.
    EXPECT_TRUE(!write.has_owner || status(other, write) == 403) << write.path;
  }
  // The context has no `revealed_at` yet. Setting one further down is what lifts the lock.
  graph.node("DeliberationContext", "plan", {{"state", "open"}, {"cutoff_at", 1}, {"created_at", 1}});
  for (const Write& write : WRITES) {
    EXPECT_EQ(status(other, write), write.has_owner ? 403 : 423) << write.path;
    EXPECT_EQ(status(ann, write), 423) << write.path;
    EXPECT_EQ(status(untagged, write), 423) << write.path;
  }
  EXPECT_EQ(send("POST", "/nodes/visits/retire", {{"action", ""}, {"dry_run", true}}).status, 423);
  EXPECT_EQ(snapshot(), before);
  // The lock binds the sessions opened in organization mode, not this plain one. It comes after
  // the comparison because this write succeeds.
  EXPECT_EQ(status(onlooker, {"PATCH", "/nodes/visits"}), 200);

  graph.node("DeliberationContext", "plan", {{"revealed_at", 2}});
  // Each write must succeed on the graph that the ones before it left, so the order of WRITES
  // matters: `family` and `visits` are deleted last, after the routes that still need them.
  for (const Write& write : WRITES) EXPECT_EQ(status(ann, write), 200) << write.path;
  // A node that does not exist gets the same answer as one that belongs to somebody else, and is
  // not reported as absent.
  EXPECT_EQ(status(ann, {"DELETE", "/nodes/unknown"}), 403);
}

TEST_F(Refusals, ARequestThatIsWrongInItselfWritesNothing) {
  constexpr auto NO_NAME = "Name cannot be empty.";
  constexpr auto ONE_BOUGH = "A Branch must connect to exactly one Bough.";
  constexpr auto WEIGHT = "Connection weight must be a number.";
  // The first connection is good and the second is not. A route that wrote connections while
  // reading them would leave the first behind, and the final snapshot would differ. Where exactly
  // one Bough is allowed, the count is judged before the weight, hence ONE_BOUGH there.
  constexpr auto SECOND_IS_BAD = R"({"basal_connections": ["BOUGH_CARE", {"id": "BOUGH_MASTERY", "weight": "much"}]})";
  const struct {
    const char* method;
    const char* path;
    const char* changes;
    int status;
    const char* detail;
  } cases[]{
      {"POST", "/nodes/create", R"({"name": " "})", 400, NO_NAME},
      {"PATCH", "/nodes/visits", R"({"name": " "})", 400, NO_NAME},
      {"PATCH", "/branches/family", R"({"name": ""})", 400, NO_NAME},
      {"POST", "/explore/project/update", R"({"name": ""})", 400, NO_NAME},
      {"POST", "/branches/create", R"({"name": "", "basal_connections": []})", 400, NO_NAME},
      {"POST", "/nodes/visits/retire", R"({"action": "Complete"})", 400, "action must be 'complete' or 'release'"},
      {"POST", "/branches/create", R"({"basal_connections": ["", {"id": null}]})", 422, ONE_BOUGH},
      {"POST", "/branches/create", R"({"basal_connections": ["BOUGH_X"]})", 422, ONE_BOUGH},
      {"POST", "/branches/family/wire-commit", R"({"basal_connections": ["BOUGH_X"]})", 422, ONE_BOUGH},
      {"POST", "/branches/family/wire-commit", SECOND_IS_BAD, 422, ONE_BOUGH},
      {"POST", "/branches/family/wire-commit", R"({"basal_connections": [{"id": "ROOT_REASON", "weight": null}]})", 422,
       WEIGHT},
      {"POST", "/nodes/create", R"({"branch_connections": [{"id": "family", "weight": "inf"}]})", 422, WEIGHT},
      {"POST", "/nodes/create", R"({"branch_connections": ["family", {"id": "gone"}]})", 409,
       "That Branch is no longer in your graph, so the Leaf was not added. Choose another Branch, or none."},
      {"POST", "/nodes/visits/wire-commit", SECOND_IS_BAD, 422, WEIGHT},
      {"POST", "/nodes/visits/hinders-commit", SECOND_IS_BAD, 422, WEIGHT},
      {"POST", "/explore/subtask/commit", R"({"parent_id": "gone"})", 404, "Project not found: gone"},
      {"POST", "/explore/subtask/commit", R"({"parent_id": ""})", 404, "Project not found: "},
      {"POST", "/explore/subtask/commit", R"({"name": " "})", 400, NO_NAME},
      {"POST", "/explore/project/update", R"({"project_id": "gone"})", 404, "Project not found: gone"},
      {"PATCH", "/nodes/gone", "{}", 404, "Project not found: gone"},
      {"PATCH", "/branches/gone", "{}", 404, "Branch not found: gone"},
      {"POST", "/nodes/gone/wire-suggest", "{}", 404, "Project not found: gone"},
      {"POST", "/nodes/gone/retire", R"({"action": "complete"})", 404, "Project not found: gone"},
      {"POST", "/nodes/gone/retire", R"({"action": "release"})", 404, "Project not found: gone"},
      {"POST", "/nodes/gone/restore", "{}", 404, "Project not found: gone"},
      {"POST", "/nodes/visits/branch-hinders-commit", "{}", 410,
       "Leaf→Branch HINDERS is not permitted. Leaves may only hinder other Leaves."},
  };
  const Json before = snapshot();
  for (const auto& [method, path, changes, status, detail] : cases) {
    // A fresh copy for each case: the fields not named in `changes` stay valid, and no change
    // carries over into the next case.
    Json request = body;
    request.update(Json::parse(changes));
    const test::WebReply reply = send(method, path, request);
    EXPECT_EQ(reply.status, status) << path << changes;
    EXPECT_EQ(reply.detail(), detail) << path << changes;
  }

  session = member("");
  body["description"] = " WE MUST act";
  // Of these three, only the object with "BOUGH_CARE" passes: ids are case-sensitive, so
  // "bough_care" is listed as wrong beside "ROOT_JUSTICE". The opener in the description is found
  // despite its leading space and capitals.
  body["basal_connections"] = Json::parse(R"(["ROOT_JUSTICE", {"id": "BOUGH_CARE"}, "bough_care"])");
  const Json refusal = send("POST", "/nodes/create", body).json()["detail"];
  EXPECT_EQ(refusal["message"], "Commitment entry does not meet the required form.");
  // All four errors must come back in one reply and in this order, rather than the first one
  // alone.
  EXPECT_THAT(json::texts(refusal, "errors"),
              ElementsAre(HasSubstr("too short"), HasSubstr("('we must…')"), HasSubstr("Contributor tag"),
                          HasSubstr(": ['ROOT_JUSTICE', 'bough_care'].")));
  EXPECT_EQ(snapshot(), before);
}

/// The sandbox's clock, which does `act` as it is read for the `at`-th time.
class ClockThatActs final : public clock::Clock {
 public:
  ClockThatActs(int at, std::function<void()> act) : at_(at), act_(std::move(act)) {}
  clock::Time now() override {
    // Counts from 1 and compares for equality, so `act_` runs once at most. With `at` 3, two reads
    // pass untouched and the third runs it before getting its time. The count is atomic because
    // the clock may be read from several threads.
    if (++reads_ == at_) act_();
    return base_.now();
  }
  clock::Seconds monotonic() override { return base_.monotonic(); }
  void sleep(clock::Seconds duration) override { base_.sleep(duration); }

 private:
  // Taken from the sandbox and not from the seam, which holds this very object while it is
  // installed.
  clock::Clock& base_ = test::sandbox().clock;
  const int at_;
  const std::function<void()> act_;
  std::atomic<int> reads_ = 0;
};

// Another tab deletes the Branch while the Leaf is being made, at each moment at which the request reads the clock.
// The deletion waits while the graph is held, a little.
TEST_F(Refusals, ALeafIsMadeWithItsBranchOrNotAtAll) {
  for (int at = 1; at <= 6; ++at) {
    // An earlier round may have deleted the Branch, so it is made again. The Leaf's name differs
    // by round, so that the count sees this round's Leaf alone.
    graph.branch("family", "Family", "BOUGH_CARE");
    const std::string name = fmt::format("Meals {}", at);
    const std::string leaves = fmt::format("(:Project {{name: '{}'}})", name);
    // Stays unset when the request reads the clock fewer than `at` times; such a round proves
    // nothing and is passed over.
    std::optional<bool> leaf_was_there;  // when the Branch went
    std::future<void> deletion;
    ClockThatActs clock(at, [&] {
      deletion = std::async(std::launch::async, [&] {
        // Held over both the count and the deletion, so that no Leaf can appear between them and
        // make the answer stale.
        const auto held = graph.conn().lock();
        leaf_was_there = graph.count(leaves) > 0;
        graph.conn().execute("MATCH (b:PersonalEnd {id: 'family'}) DETACH DELETE b");
      });
      // This runs on the thread that read the clock. If that thread holds the graph, the deletion
      // cannot finish until it goes on, so a wait without a limit would never end.
      deletion.wait_for(std::chrono::milliseconds(200));
    });
    const test::WebReply reply = [&] {
      const Seam<clock::Clock>::Replacement replaced(clock::seam(), clock);
      return send("POST", "/nodes/create",
                  {{"name", name},
                   {"description", "Cooking for the neighbours every single week"},
                   {"branch_connections", {"family"}}});
    }();
    // Besides letting the deletion finish, this makes `leaf_was_there` readable here, since the
    // other thread writes it.
    if (deletion.valid()) deletion.wait();
    if (!leaf_was_there) continue;
    if (*leaf_was_there) {
      EXPECT_EQ(reply.status, 200) << at << reply.body;
    } else {
      EXPECT_EQ(reply.status, 409) << at << reply.body;
      EXPECT_EQ(graph.count(leaves), 0) << at;
    }
  }
}

// "Requirements" begins with the letters of the opener "require", and "We shoulder" with those of
// "we should", yet neither may be refused.
TEST(Commitment, AnOpenerIsAWholeWord) {
  const auto errors = [](std::string_view description) {
    return _validate_commitment("Name", description, "", Track::INDIVIDUAL, {});
  };
  EXPECT_THAT(errors("Requirements gathering for the new clinic intake"), IsEmpty());
  EXPECT_THAT(errors("We shoulder the night shifts at the shelter"), IsEmpty());
  // A comma ends a word as a space does, so this one is an opener.
  EXPECT_THAT(errors("Require, of all, a signed weekly report"), ElementsAre(HasSubstr("verb ('require…')")));
}

}  // namespace
}  // namespace orrivane
