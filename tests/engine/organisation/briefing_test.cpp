/*
 * Tests the texts and checks that prepare a case: whether the graph is ready, how it is summarised
 * for the model, how a conversation becomes a case with its slots, and how members' accounts merge
 * into one group brief. Most tests add odd nodes to the Team fixture's three projects and compare
 * the exact text. They then break a column or use an empty graph to see how a failed read differs
 * from having no data.
 */
#include "engine/organisation/briefing.h"

#include "engine/organisation/graph_summaries.h"
#include "engine/organisation/group_brief.h"
#include "engine/organisation/readiness.h"
#include "support/text.h"
#include "tests/engine/organisation/team.h"

namespace orrivane {
namespace {

using namespace testing;
using Briefing = test::Team;

TEST_F(Briefing, AGraphIsReadyWithALeafOfTheProposerAndOneOfAnother) {
  // "Ann" and the fixture's "ann" count as one contributor, so three names are expected and not
  // four. The project with an empty contributor adds nobody.
  graph.node("Project", "unwired", {{"contributor", "Ann"}});
  graph.node("Project", "nobodys", {{"contributor", ""}});
  EXPECT_THAT(audit_org_graph_completeness(driver, "ann"),
              FieldsAre(true, IsEmpty(), true, ElementsAre("Ann", "bo", "cy"), std::nullopt));
  EXPECT_THAT(audit_org_graph_completeness(test::Graph("empty").driver(), "ann").missing,
              ElementsAre(StartsWith("Proposer 'ann' has no projects"), StartsWith("No other contributors")));
  // A failed query must not look like an empty graph: it gives one message of its own and sets the
  // error, where an empty graph gives two messages.
  graph.break_column("Project", "contributor");
  EXPECT_THAT(audit_org_graph_completeness(driver, "ann"),
              FieldsAre(false, ElementsAre(StartsWith("Graph query failed during")), false, IsEmpty(),
                        testing::Optional(HasSubstr("contributor"))));
}

TEST_F(Briefing, TheSummaryListsAllOfTheProposersLeavesAndTheWiredOnesOfOthers) {
  // Cy's own project is listed although it has no bough, with None for its absent name. Dee's
  // unwired project is left out, and dee with it.
  graph.node("Project", "nameless", {{"contributor", "cy"}});
  graph.node("Project", "unwired", {{"contributor", "dee"}, {"name", "Unwired"}});
  EXPECT_EQ(_format_org_graph_for_briefing(driver, "cy"),
            "Proposer (cy) — declared ends:\n  • Train nurses: Evenings\n  • None\n\n"
            "Other party (ann) — declared ends:\n  • Run the rota: Who works when [Politeia]\n"
            "Other party (bo) — declared ends:\n  • Home visits [Care]");
  EXPECT_EQ(_format_org_graph_for_briefing(test::Graph("empty").driver(), "cy"),
            "Proposer (cy): no projects seeded yet.\n\nNo other contributors have seeded ends yet.");
}

TEST_F(Briefing, TheGraphStateFlagsPartiesWithoutEnds) {
  graph.node("AffectedParty", "patients", {{"name", "Patients"}, {"party_type", "local_group"}});
  graph.node("AffectedParty", "town");
  // Linked with VITALITY first but expected with CARE first, so the boughs are sorted. The party
  // "town" has no name or type and falls back to its id and "Party".
  for (const char* bough : {"BOUGH_VITALITY", "BOUGH_CARE"}) graph.edge("patients", "FURTHERS", bough);
  const std::string parties =
      "GRAPH STATE (current — treat as baseline):\n- Patients [Local_Group]:\n  FURTHERS → BOUGH_CARE, BOUGH_VITALITY\n"
      "- town [Party]: NO ENDS SEEDED ← GRAPH GAP\n";
  EXPECT_THAT(generate_org_graph_briefing(&driver),
              StartsWith(parties + "- ann [Contributor]:\n  • Run the rota (Who works when) → BOUGH_POLITEIA\n"
                                   "- bo [Contributor]:\n  • Home visits → BOUGH_CARE\n"));
  graph.break_column("Project", "contributor");
  // The broken column costs the contributors' section alone; the parties above it are still
  // listed.
  EXPECT_THAT(generate_org_graph_briefing(&driver), StartsWith(parties + "Graph query error: "));
  // An empty graph and no driver at all have to give the same text.
  EXPECT_EQ(generate_org_graph_briefing(&test::Graph("empty").driver()), generate_org_graph_briefing(nullptr));
}

TEST_F(Briefing, AConversationBecomesACaseAndItsSlots) {
  // Four replies for the four calls below, in this order. The empty condition comes back as null.
  provider.queue(" Who decides? ", "1. AGREED FACTS\n", Json{{"action", "Share nights"}, {"conditions", ""}},
                 test::Reply::failure());
  // The audit text contains the name of a placeholder, which has to reach the prompt as it stands
  // instead of being filled in again.
  EXPECT_EQ(run_briefing_elicitation_turn("Person: Hello", "Nights are short", "a {graph_audit}"), "Who decides?");
  EXPECT_THAT(provider.last_prompt(),
              AllOf(HasSubstr("GRAPH DATA:\na {graph_audit}\n"), HasSubstr("FAR:\nPerson: Hello"),
                    EndsWith("above.\n\nPerson: Nights are short\nOrrivane:")));
  EXPECT_EQ(finalize_case_context("Person: Hello"), "1. AGREED FACTS");

  EXPECT_THAT(extract_org_slots_from_context(text::repeat("é", 3000) + "TAIL"),
              FieldsAre("Share nights", Json(), Json()));
  // The context is cut before the prompt's closing instruction: TAIL, after 3000 characters, is
  // gone, and the cut falls after a whole é.
  EXPECT_THAT(provider.last_prompt(), HasSubstr("é\n\nReturn this"));
  // The failed reply gives three empty slots and no exception.
  EXPECT_THAT(extract_org_slots_from_context("The case"), FieldsAre(Json(), Json(), Json()));
}

TEST_F(Briefing, MembersWhoCloseAtOnceAllKeepTheirAccounts) {
  // The model returns the brief it was sent, 20 ms late, so that the two updates overlap. If both
  // started from the same stored brief, the later save would wipe out the other member's story.
  provider.answer_with([](const test::ProviderRequest& request) {
    return test::Reply(text::before(text::after(request.prompt, "CONSOLIDATED BRIEF:\n"), "\n\nProduce"))
        .after(std::chrono::milliseconds(20));
  });
  EXPECT_FALSE(load_group_brief(driver));
  // The comma in "ann, RN" makes sure that the list of contributors is not stored as text split at
  // commas.
  EXPECT_EQ(add_account_to_group_brief(driver, "Ann's story", "ann, RN"), "Ann's story");
  at_once([&] { add_account_to_group_brief(driver, "Bo's story", "bo"); },
          [&] { add_account_to_group_brief(driver, "Cy's story", "cy"); });
  EXPECT_THAT(load_group_brief(driver),
              Optional(FieldsAre(AllOf(HasSubstr("Ann's story"), HasSubstr("Bo's story"), HasSubstr("Cy's story")),
                                 UnorderedElementsAre("ann, RN", "bo", "cy"))));
}

TEST_F(Briefing, NoFailureReplacesTheGroupsBrief) {
  save_group_brief(driver, "Ann's story", {"ann"});
  EXPECT_ANY_THROW(add_account_to_group_brief(driver, "", "bo"));
  // No reply is queued here, so the merge fails, and the stored brief has to survive it.
  EXPECT_ANY_THROW(add_account_to_group_brief(driver, "Bo's story", "bo"));
  graph.break_column("GroupBrief", "contributors");
  EXPECT_THROW(load_group_brief(driver), GraphError);
  // With the contributors column gone, the save must not get as far as replacing the content on
  // its own.
  EXPECT_THROW(save_group_brief(driver, "Bo's story", {"bo"}), GraphError);
  EXPECT_EQ(graph.property("GroupBrief", "group_brief", "content"), "Ann's story");
}

}  // namespace
}  // namespace orrivane
