#include "engine/core/stand_in.h"

#include <functional>

#include <gmock/gmock.h>

#include "engine/collective/collective_assessment.h"
#include "engine/counsel/rights_counsel.h"
#include "engine/counsel/veto.h"
#include "engine/graph_building/distillation.h"
#include "engine/graph_building/explorer.h"
#include "engine/graph_building/leaf_interview.h"
#include "engine/graph_building/project_elicitation.h"
#include "engine/graph_building/think.h"
#include "engine/socratic/casual.h"
#include "engine/socratic/phase_1.h"
#include "engine/socratic/reconciliation.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using testing::StartsWith;

/// Each step that says a fixed text of its own when the model gives nothing, with that text.
struct Step {
  std::string_view name;
  std::function<std::string()> run;
  std::string fixed;
};

TEST(StandIn, EveryFixedTextSaysThatTheModelGaveNoneFirst) {
  const E2Candidate kids{.name = "Kids", .description = "Raising them"};
  const std::vector<Step> steps{
      {"the opening of a moral dialogue",
       [] { return json::text(extract_phase_1_moral_opening("", "May I lie?"), "voice_response"); },
       "Before we examine the principle — what is the specific action you are considering taking?"},
      {"the opening on the organisation track",
       [] {
         return json::text(extract_phase_1_moral_opening("Person: May we?", "", {.orrivane_mode = Track::ORGANIZATION}),
                           "voice_response");
       },
       "Before we examine the principle — what is the specific action you are considering taking?"},
      {"the confirmation of the facts", [] { return extract_phase_1_facts("", "Should I tell Ann?").voice_response; },
       "Acknowledged."},
      {"small talk", [] { return generate_casual_response("Hello there, how are you?"); },
       "Could you tell me more about that?"},
      {"the Explorer's question", [] { return run_explorer_turn("", {}, 0); },
       "Tell me about the situation you’re bringing to this system."},
      {"a participant's Explorer", [] { return run_org_explorer_turn("", {}, 0); }, std::string(ORG_FALLBACK_QUESTION)},
      {"Org Reflect", [] { return run_org_think_turn("", {}); }, std::string(ORG_FALLBACK_QUESTION)},
      {"the projects' confirmation", [] { return run_e3_turn("the door", {}).confirmation; },
       "Got it. Anything else to add, or type ‘done’ to finish."},
      {"the leaf interview",
       [] {
         return run_leaf_interview_question({"B1", "Kids", "", "BOUGH_CARE"});
       },
       "What are you working on toward Kids?"},
      {"a candidate's refinement", [&] { return run_e2_refinement_turn(kids, "Hm", "").voice; },
       "Can you tell me more about that?"},
      {"the counsel after a soft fail", [] { return generate_veto_response({.verdict = Verdict::SOFT_FAIL}); },
       "This principle creates some friction when universalized, but does not collapse — it’s in the domain of "
       "imperfect duty. That’s your call to make."},
      {"the counsel after a veto", [] { return generate_veto_response({}); },
       "This principle cannot be universalized without undermining the conditions it depends on. The concern behind "
       "it may still be worth pursuing — shall we look at what it’s really trying to protect?"},
      {"the reconciliation of two verdicts",
       [] {
         return _reconcile_verdicts({"m", "HARD_VETO", "APPROVED", ""});
       },
       "The universalization narrative concluded hard veto while the structural physics concluded approved."},
      {"the group's narrative", [] { return generate_collective_decide_narrative({}, {}); },
       "The collective assessment is complete. Review the per-participant domain impacts to identify where the group "
       "genuinely diverges."},
  };
  for (const std::string_view failure : {"failed", "empty"}) {
    test::ScriptedProvider provider;
    provider.otherwise(failure == "failed" ? test::Reply::failure(503, "overloaded") : test::Reply(""));
    for (const Step& step : steps) {
      const std::string told = step.run();
      EXPECT_THAT(told, StartsWith("No ")) << step.name << " (" << failure << ")";
      EXPECT_TRUE(told.ends_with(" came back from the model just now, so a fixed one stands in for it: " + step.fixed))
          << step.name << " (" << failure << "): " << told;
    }
  }
}

TEST(StandIn, TheRightsCounselSaysSoToo) {
  test::ScriptedProvider provider;
  provider.otherwise(test::Reply::failure());
  const std::string adjudication = generate_iis_adjudication_prompt("We don't pay", {{.agent = "Ann"}}, 0);
  EXPECT_THAT(adjudication, StartsWith("No counsel came back from the model just now, so a fixed one stands in for "
                                       "it: Your proposed action completely blocks Ann"));
  EXPECT_THAT(generate_rights_conflict_response({.formal_maxim = "We pay late"}),
              StartsWith("No counsel came back from the model just now, so a fixed one stands in for it: "));
}

}  // namespace
}  // namespace orrivane
