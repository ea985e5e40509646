#include <gmock/gmock.h>

#include "engine/core/stand_in.h"
#include "engine/counsel/graph_offer.h"
#include "engine/counsel/ledger_draft.h"
#include "engine/counsel/rights_counsel.h"
#include "engine/counsel/upaya.h"
#include "engine/counsel/veto.h"
#include "support/text.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using test::Reply;
using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

struct Counsel : testing::Test {
  test::ScriptedProvider provider;
  const std::vector<IisSet> blocked{
      {.agent = "Ann_Lee",
       .blocking_edges = {{"Run", "BOUGH_VITALITY", 1}, {"Nurse", "BOUGH_CARE", 1}, {"Swim", "BOUGH_VITALITY", 1}}},
      {.agent = "Bo", .blocking_edges = {{"Paint", "BOUGH_AESTHETICS", 1}}, .total_paths = 1},
  };
};

TEST_F(Counsel, AVetoIsExplainedByItsFindingAndASoftFailIsNot) {
  VetoRequest request{.formal_maxim = "I lie {{end}}",
                      .latent_end = "a loan",
                      .ci_finding = text::repeat("é", 800),
                      .consequence_report = "Nobody's word is believed.",
                      .user_input = "I am broke",
                      .topological_brief = "BRIEF",
                      .history_digest = "DIGEST",
                      .context_block = "CONTEXT",
                      .ledger_context = "LEDGER",
                      .personal_context = "FACTS"};
  provider.queue(" " + std::string(20, 'x') + "\n", std::string(19, 'x'), Reply::failure());
  EXPECT_EQ(generate_veto_response(request), std::string(20, 'x'));
  EXPECT_THAT(provider.last_prompt(),
              AllOf(HasSubstr("seriously.\n\nCONTEXT\n\nPERSONAL CONTEXT"), HasSubstr("FACTS\n\nPRIOR INSIGHTS"),
                    HasSubstr("LEDGER\n\nTHEIR SITUATION: \"I am broke\"\nTHE PRINCIPLE PROPOSED: \"I lie {{end}}\""),
                    HasSubstr("WHY IT FAILED: \"" + text::repeat("é", 500) +
                              "\"\n\nUNIVERSALIZED WORLD: Nobody’s word is believed.\nSTRUCTURAL CONTEXT: BRIEF\n\n"
                              "MORAL HISTORY:\nDIGEST\n")));

  request.verdict = Verdict::SOFT_FAIL;
  EXPECT_THAT(generate_veto_response(request),
              StartsWith(said_in_place({"counsel", "This principle creates some friction"})));
  EXPECT_THAT(provider.last_prompt(),
              AllOf(HasSubstr("(SOFT FAIL)"), HasSubstr("\"a loan\"\nSTRUCTURAL CONTEXT: BRIEF\n\nMORAL HISTORY")));

  EXPECT_THAT(generate_veto_response({.consequence_report = std::string(20, 'x')}),
              StartsWith(said_in_place({"counsel", "This principle cannot be universalized"})));
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("seriously.\n\nTHEIR SITUATION"),
                                            HasSubstr("itself when universalized.\"\n\n\nYOUR RESPONSE must")));
}

TEST_F(Counsel, GuidanceNamesEachTension) {
  provider.otherwise(" Two sentences. ");
  generate_upaya_guidance({"BOUGH_VITALITY", "ROOT_JUSTICE"}, "lie", {.personal_context = "I nurse"});
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("effort.\n- Systemic Strain: The weight on Root_justice is"),
                                            HasSubstr("values): I nurse\nGive exactly")));
  generate_upaya_guidance({}, "lie", {.consequence_report = std::string(500, 'x')});
  EXPECT_THAT(provider.last_prompt(), HasSubstr("tensions:\n- Consequence: " + std::string(200, 'x') + "\n\nGive"));
  generate_upaya_guidance({}, "lie");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("tensions:\n- Harmony"));
  EXPECT_EQ(provider.requests().size(), 3);
}

TEST_F(Counsel, GuidanceMayLookAtPastEndsAndDoesWithoutThem) {
  const test::Graph graph;
  graph.node("Project", "OLD", {{"name", "Violin"}, {"status", "COMPLETED"}});
  provider.queue(Reply::tool_calls({{"query_history", {{"query", "violin"}}}, {"odd\"name"}}), "Informed.");
  EXPECT_EQ(generate_upaya_guidance({}, "lie", {.driver = &graph.driver()}), "Informed.");
  EXPECT_THAT(provider.last_request().tool_results, ElementsAre(HasSubstr("Violin"), HasSubstr(R"(odd\"name)")));

  provider.queue(Reply::failure(), "Plain.");
  EXPECT_EQ(generate_upaya_guidance({}, "lie", {.driver = &graph.driver()}), "Plain.");
  EXPECT_THAT(test::printed(), HasSubstr("[UPAYA TOOL ERROR]: "));
}

TEST_F(Counsel, ALedgerDraftIsAskedForInPlainWordsAndDroppedWhenShort) {
  provider.queue(std::string(21, 'x') + " ", std::string(20, 'x') + " ");
  EXPECT_EQ(generate_ledger_draft("I lie", Verdict::SOFT_FAIL,
                                  {"ROOT_JUSTICE", "BOUGH_CARE", "ROOT_REASON", "ROOT_AGENCY"}, "a loan"),
            std::string(21, 'x'));
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("in will."), HasSubstr("arose: Justice, Care, Reason\n")));
  EXPECT_EQ(generate_ledger_draft("I lie", Verdict::STRUCTURAL_EXCLUSION, {}, ""), "");
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("structural exclusion."), HasSubstr("arose: the manifold")));
}

TEST_F(Counsel, TheConflictNoticeShowsDomainsOnlyWhenDebugging) {
  EXPECT_THAT(_format_iis_conflict_display(blocked, 1.0),
              HasSubstr("action:\n\n  [Ann Lee]  — all established paths closed\n"
                        "  [Bo]  — all established paths closed\n==="));
  test::sandbox().configure("ORRIVANE_DEBUG", true);
  EXPECT_THAT(_format_iis_conflict_display(blocked, 1.0),
              AllOf(HasSubstr("  [Ann Lee]\n    All 3 path(s) blocked. Domains: BOUGH_CARE, BOUGH_VITALITY\n"),
                    HasSubstr("\n\n  KS distance δ = 1.0000")));
}

TEST_F(Counsel, OnlyTheThirdRequestForAnAlternativeWarns) {
  EXPECT_THAT(generate_iis_adjudication_prompt("We don't pay", blocked, 1), HasSubstr("blocks Ann Lee; Bo from"));
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("“We don’t pay”"), HasSubstr("“your goal”\n\n\nYour task"),
                                            HasSubstr("  — Bo: paths to BOUGH_AESTHETICS fully closed")));
  generate_iis_adjudication_prompt("We pay", {}, 2, "thrift");
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("attempt 3 of 3"), HasSubstr("(see display above)")));
}

TEST_F(Counsel, RightsCounselNamesConflictsOrElseBurdens) {
  RightsCounselRequest request{.ks_fractions = {{"E", 1.3}, {"D", 0.9}, {"C", 0.5}, {"B", 0.5}, {"A_a", 0.1}}};
  EXPECT_THAT(generate_rights_conflict_response(request),
              AllOf(StartsWith(said_in_place({"counsel", "Structural finding (COEXISTS): see data above."})),
                    EndsWith("registered ends.")));
  EXPECT_THAT(provider.last_prompt(), HasSubstr("  — A a: heavy burden\n  — C: moderate burden\n  — B: moderate "
                                                "burden\n  — D: light burden\n  — E: minimal burden\n"));

  request.verdict = Verdict::STRUCTURAL_EXCLUSION;
  request.conflicts.assign(6, {.node = "Run", .contributor = "A_a"});
  EXPECT_THAT(generate_rights_conflict_response(request),
              AllOf(HasSubstr("): A a, A a, A a. A rule"), EndsWith("before proceeding.")));
  EXPECT_THAT(provider.last_prompt(),
              AllOf(HasSubstr("VERDICT: STRUCTURAL EXCLUSION"), Not(HasSubstr("heavy burden")),
                    HasSubstr("DATA:\n" + text::repeat("  — Run (A a)\n", 5) + "\nYOUR RESPONSE must:\n1. Identify")));
}

TEST(GraphOffer, IsAnsweredOnlyByAYesOrANoThatSaysNothingElse) {
  const auto reading = [](std::string_view reply) {
    return std::pair(_is_graph_offer_yes(reply), _is_graph_offer_no(reply));
  };
  for (const auto* yes : {" YES! ", "ok.", "I'd like that", "y", "Yes, add it to my graph.", "Please."}) {
    EXPECT_EQ(reading(yes), std::pair(true, false)) << yes;
  }
  for (const auto* no : {"No, thanks", "Maybe later.", "nope!", "Absolutely not.", "Not now."}) {
    EXPECT_EQ(reading(no), std::pair(false, true)) << no;
  }
  for (const auto* neither : {"", "maybe", "yesterday was odd", "Yes, but first tell me why", "Add it, if it fits?",
                              "noël", "No, add the other one", "maybe later?", "Yes 👎"}) {
    EXPECT_EQ(reading(neither), std::pair(false, false)) << neither;
  }
}

TEST_F(Counsel, AnOfferedNodeNeedsANameAndABough) {
  provider.queue(
      "Here:\n```json\n"
      R"({"node_type": "Project", "name": " Visit Gran ", "candidate_bough": " bough_care"})"
      "\n```",
      R"({"node_type": "project", "name": "Honesty", "candidate_bough": "BOUGH_CHARACTER"})");
  EXPECT_EQ(json::compact(extract_node_from_maxim("I’ll visit", Verdict::APPROVED)),
            R"({"name":"Visit Gran","description":"","node_type":"Project","candidate_boughs":["BOUGH_CARE"]})");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("MAXIM: \"I'll visit\"\nVERDICT NOTE: The maxim passed"));
  EXPECT_EQ(json::text(extract_node_from_maxim("I am honest", Verdict::SOFT_FAIL), "node_type"), "PersonalEnd");

  for (const Reply& reply : {Reply(R"({"name": "X", "candidate_bough": "ROOT_JUSTICE"})"), Reply("No idea."),
                             Reply(R"({"name": null, "candidate_bough": "BOUGH_CARE"})"), Reply::failure()}) {
    provider.queue(reply);
    EXPECT_FALSE(extract_node_from_maxim("I visit", Verdict::APPROVED)) << reply.text;
  }
}

}  // namespace
}  // namespace orrivane
