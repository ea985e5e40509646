/*
 * Tests the coherence audit, which shows the graph to a language model and reads back findings,
 * and the chat that settles those findings. A scripted provider hands out queued replies in order
 * and records the prompts, so a test can check both what was asked and what became of the answer.
 * A chat turn makes up to two calls: the first yields a plan, the second words the reply from the
 * plan's scaffold. What a test leaves in the queue therefore decides which call fails.
 */
#include <set>

#include <gmock/gmock.h>

#include "engine/audit/audit_chat.h"
#include "engine/audit/coherence_audit.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// The graph mixes complete and sparse records: descriptions that are padded, blank or empty, an
// edge without a weight, and a completed leaf that still hinders an active one.
class Audit : public testing::Test {
 protected:
  Audit() {
    graph.branch("B1", "Family", "BOUGH_CARE", 1.0);
    graph.branch("B2", "Fairness", "ROOT_JUSTICE", 0.85);
    graph.node("Project", "L1", {{"name", "bedtime"}, {"desc_text", " Stories "}});
    graph.edge("L1", "FURTHERS", "BOUGH_CARE");
    graph.edge("L1", "FURTHERS", "B1", {{"weight", 0.5}});
    // Writes to the existing branch B2 and empties its description, which the prompt then shows as
    // "(no description)".
    graph.node("PersonalEnd", "B2", {{"desc_text", ""}});
    graph.leaf("L2", "Work", "BOUGH_MASTERY", 0.8, {{"desc_text", " "}});
    graph.leaf("L3", "Old job", "B1", 0.8, {{"status", "COMPLETED"}});
    graph.edge("L3", "HINDERS", "L1", {{"weight", 0.3}});
  }

  AuditChatReply chat(const std::vector<AuditFinding>& findings = {}, const Json& history = Json::array()) const {
    return run_audit_chat_turn("go ahead", findings, history, graph.driver());
  }

  test::Graph graph;
  test::ScriptedProvider provider;
};

TEST_F(Audit, ShowsTheWholeGraphAndNumbersTheFindings) {
  // Entries are numbered by their place in the reply, dropped ones included: the gap is second and
  // becomes audit_002, the last is fifth and becomes audit_005. The stray text goes, and so does
  // "x", which has neither title nor type. The model's "resolved" is reset to pending.
  provider.queue(R"({"findings": ["stray", {"type": "gap"}, {"id": 7, "status": "resolved", "title": "Thin"},
      {"id": "x", "severity": "high", "title": " ", "type": ""}, {"title": "Two names", "id": null}]})");

  const AuditResult result = run_graph_coherence_audit(graph.driver());
  EXPECT_FALSE(result.error);
  EXPECT_EQ(json::compact(result.findings),
            R"([{"type":"gap","id":"audit_002","status":"pending"},{"id":7,"status":"pending","title":"Thin"},)"
            R"({"title":"Two names","id":"audit_005","status":"pending"}])");
  EXPECT_THAT(test::printed(), HasSubstr("[AUDIT]: 3 finding(s) identified."));
  EXPECT_THAT(provider.last_prompt(), HasSubstr("  BOUGH_CARE: 1 branch(es)\n  BOUGH_MASTERY: 0 branch(es)\n"));
  // The completed L3 is missing from the leaves but keeps its line among the hinders edges. The
  // edge without a weight prints as None.
  EXPECT_THAT(provider.last_prompt(), HasSubstr(R"(THE GRAPH:
BRANCHES (PersonalEnd nodes — personal commitments and values):
  [B1] "Family"
    Description: Family
    Wired to Bough: BOUGH_CARE (w=1.0)
  [B2] "Fairness"
    Description: (no description)
    Wired to Bough: ROOT_JUSTICE (w=0.85)

LEAVES (Project nodes, active):
  [L2] "Work"
    Description: (no description)
    Wired to → Bough: BOUGH_MASTERY w=0.8
  [L1] "bedtime"
    Description: Stories
    Wired to → Branch: "Family" (B1) w=0.5
    Wired to → Bough: BOUGH_CARE w=None

HINDERS EDGES (project crowds out project):
  "Old job" ⊗ "bedtime" (weight: 0.3)

AUDIT TASK:)"));
}

// In the first reply B stands second and would be numbered audit_002, which A already carries. In
// the second, A and C would get audit_001 and audit_003, which B and D carry. Both replies are
// bare arrays, which are accepted like an object with a findings field.
TEST_F(Audit, NumbersNoFindingWithAnIdThatTheModelGaveAnother) {
  // A finding is resolved by its id, so a number of ours that another finding carries would resolve that one instead.
  for (const std::string_view reply : {
           R"([{"id": "audit_002", "title": "A"}, {"title": "B"}])",
           R"([{"title": "A"}, {"id": "audit_001", "title": "B"}, {"title": "C"}, {"id": "audit_003", "title": "D"}])",
       }) {
    provider.queue(std::string(reply));
    const std::vector<AuditFinding> findings = run_graph_coherence_audit(graph.driver()).findings;
    const Json given = json::parse(reply).value();
    ASSERT_EQ(findings.size(), given.size());
    std::set<std::string> ids;
    for (std::size_t index = 0; index < findings.size(); ++index) {
      ids.insert(json::text(findings[index], "id"));
      if (given[index].contains("id")) {
        EXPECT_EQ(findings[index]["id"], given[index]["id"]) << "the model's own stays";
      }
    }
    // The set drops duplicates, so equal sizes mean that no two findings share an id.
    EXPECT_EQ(ids.size(), findings.size()) << json::compact(findings);
  }
}

// The replies range from a failed call and plain prose to lists whose entries have neither title
// nor type. None may look like an audit that found nothing.
TEST_F(Audit, NeverPassesAFailureOffAsACleanGraph) {
  for (const test::Reply& reply : {test::Reply::failure(), test::Reply("Fine."), test::Reply(R"({"findings": 0})"),
                                   test::Reply(R"(["redundancy", 2])"), test::Reply(R"([{}, {"id": "a1"}])")}) {
    provider.queue(reply);
    EXPECT_TRUE(run_graph_coherence_audit(graph.driver()).error);
    // Taking the output also empties it, so each round judges only its own lines.
    EXPECT_THAT(test::sandbox().console.take_output(),
                AllOf(HasSubstr("[AUDIT ERROR]: LLM call failed: "), Not(HasSubstr("[AUDIT]: "))));
  }
  // An empty list is a real answer and no error. A graph that cannot be read is neither: it throws
  // before any result exists.
  provider.queue("[]");
  EXPECT_FALSE(run_graph_coherence_audit(graph.driver()).error);

  graph.break_column("Project", "status");
  EXPECT_THROW(run_graph_coherence_audit(graph.driver()), GraphError);
}

TEST_F(Audit, ChatShowsThePendingFindingsTheGraphAndTheRecentHistory) {
  const Json findings = Json::parse(R"([{"id": "done", "status": "resolved"},
      {"id": "a1", "status": "pending", "type": "gap", "severity": 3, "title": "Thin", "fix_actions": [
        {"op": "update_branch", "branch_id": "B1"}, "stray", {"op": "merge"},
        {"op": "update_hinders", "from_id": "L3", "to_id": "L1", "new_weight": 0.1}, {"op": "add_hinders"}]}])");
  // These two oldest entries must not reach the prompt, where the first of the twelve added next
  // follows the heading directly.
  Json history = Json::array({{{"role", "user"}, {"content", "forgotten"}}, "stray"});
  for (int entry = 0; entry < 12; ++entry) history.push_back({{"role", entry == 0 ? "user" : "bot"}, {"content", "x"}});
  // The first reply is the plan and the second the wording, whose blanks are trimmed. So
  // prompts().at(0) is the planning prompt and last_prompt() the one that carries the scaffold.
  provider.queue(R"({"voice_scaffold": "Ask first"})", " Shall I? ");

  EXPECT_EQ(chat(findings, history).response, "Shall I?");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("scaffold:\nAsk first\n"));
  // The resolved finding is left out, and the severity 3, not being text, becomes "?". Of five
  // listed operations the stray text is dropped, which leaves four; their missing fields print as
  // "", "?" or 0.
  EXPECT_THAT(provider.prompts().at(0), HasSubstr(R"(PENDING FINDINGS (1 remaining):
[a1] GAP (?) — "Thin"
  Explanation: )"
                                                  "\n  Proposal: "
                                                  R"(
  Proposed operations (4):
    - rename branch B1 → ""
    - merge
    - update hinders L3 ⊗ L1 → w=0.1
    - add hinders ? ⊗ ? w=0


GRAPH SUMMARY:
Branches (personal commitments → domain):
  "Family" → Care
  "Fairness" → Root_Justice

Leaves (projects → branch):
  "bedtime" → "Family"

CONVERSATION SO FAR:
Person: x
Nerova: x
)"));
}

TEST_F(Audit, ChatHandsOverARepairOnlyWhenItIsAuthorised) {
  // True, 1 and "TRUE" authorise; "yes" does not, nor does the text "false", although it is not
  // empty.
  const std::vector<std::pair<Json, bool>> cases{{true, true},     {1, true},      {"TRUE", true},
                                                 {"false", false}, {"yes", false}, {nullptr, false}};
  for (const auto& [ready_to_act, authorised] : cases) {
    Json plan = Json::parse(R"({"voice_scaffold": " Done. ", "fix_actions": [{}], "findings_to_resolve": ["a1"]})");
    plan["ready_to_act"] = ready_to_act;
    // The wording call fails here, so the trimmed scaffold itself becomes the response.
    provider.queue(plan, test::Reply::failure());

    const AuditChatReply reply = chat();
    EXPECT_EQ(reply.response, "Done.");
    EXPECT_EQ(reply.ready_to_act, authorised) << ready_to_act;
    // The plan holds one action and one finding to resolve, so an authorised reply carries 2 in
    // all and any other carries none.
    EXPECT_EQ(reply.fix_actions.size() + reply.findings_to_resolve.size(), authorised ? 2 : 0);
  }
}

TEST_F(Audit, ChatInventsNothingWhenTheModelFails) {
  provider.queue(test::Reply::failure(), "Invented.");
  const AuditChatReply reply = chat();
  EXPECT_EQ(reply.response, "I'm having trouble processing that. Could you rephrase?");
  EXPECT_EQ(reply.outcome, PlanOutcome::FAILED);
  EXPECT_THAT(reply.fix_actions, IsEmpty());
  // One request means that the wording step was not tried after the plan failed; "Invented." is
  // still in the queue.
  EXPECT_EQ(provider.requests().size(), 1);
  EXPECT_THAT(test::printed(), HasSubstr("[AUDIT CHAT A ERROR]: "));
}

// An answer that arrives but offers nothing to say counts as UNREAD, not FAILED. The last two
// plans claim to be ready and carry actions, yet these are withheld, since the person would see no
// word about them.
TEST_F(Audit, ChatInventsNothingWhenThePlanHoldsNothingToSay) {
  const std::vector<Json> plans{
      Json::object(),
      Json::array(),
      Json::parse(R"({"ready_to_act": true, "fix_actions": [{"op": "delete_branch"}], "findings_to_resolve": ["a1"]})"),
      Json::parse(
          R"({"voice_scaffold": " ", "ready_to_act": true, "fix_actions": [{}], "findings_to_resolve": ["a1"]})"),
  };
  for (const Json& plan : plans) {
    // The unused "Invented." would otherwise be the next round's first reply, and the request
    // count would carry over.
    provider.reset();
    provider.queue(plan, "Invented.");
    const AuditChatReply reply = chat();
    EXPECT_EQ(reply.response, "I'm having trouble processing that. Could you rephrase?") << plan;
    EXPECT_EQ(reply.outcome, PlanOutcome::UNREAD) << plan;
    EXPECT_FALSE(reply.ready_to_act) << plan;
    EXPECT_THAT(reply.fix_actions, IsEmpty()) << plan;
    EXPECT_THAT(reply.findings_to_resolve, IsEmpty()) << plan;
    EXPECT_EQ(provider.requests().size(), 1) << plan;
  }
}

}  // namespace
}  // namespace orrivane
