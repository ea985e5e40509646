/*
 * Runs the model-backed steps of a decision dialogue on scripted replies: the comparison turn, the
 * restructuring of arguments, the tension analysis, the synthesis opening and the narrative. The
 * functions under test take no provider, so a ScriptedProvider is created before the call, replies
 * are queued in the order the code will ask for them, and the recorded prompts are checked
 * afterwards. CACHE and STRUCTURE are the shared input, shaped so that caps, defaults and skipped
 * entries show in the text. The comparison and the synthesis ask first for a JSON plan and then
 * for prose, so one misplaced reply shifts those queued after it.
 */
#include <gmock/gmock.h>

#include "engine/decide/arguments.h"
#include "engine/decide/comparison.h"
#include "engine/decide/narrative.h"
#include "engine/decide/synthesis.h"
#include "engine/decide/tension.h"
#include "physics/verdict.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using test::Reply;
using namespace testing;

// The numbers show where a list is cut. CACHE asks for five ends, and the expected prompts stop at
// "End 4".
Json ends(int count) {
  Json list = Json::array();
  for (int index = 1; index <= count; ++index) list.push_back({{"name", fmt::format("End {}", index)}, {"score", 0.9}});
  return list;
}

/// Two assessed options as the cache holds them.
const Json CACHE = {
    {{"name", "Move"},
     {"description", std::string(300, 'd')},
     {"ie", IE_VETO_LIMIT},
     {"verdict", "HARD_VETO"},
     {"impact_list",
      {{{"id", "BOUGH_CARE"}, {"severity", "DEGRADE"}, {"reason", "Far from Mum."}},
       {{"id", "BOUGH_MASTERY"}, {"severity", "neutral"}},
       {{"id", "ROOT_X"}, {"severity", "Strain"}}}},
     {"pc_personal", {{"score", 0.61}, {"furthered_ends", ends(5)}, {"hindered_ends", Json::array()}}},
     {"coverage_gaps", {"BOUGH_CARE", "BOUGH_MASTERY", "BOUGH_VITALITY", "BOUGH_CHARACTER"}}},
    {{"name", "Stay"}, {"ie", 0.5}, {"impact_list", {{{"id", "BOUGH_CARE"}}}}},
};

// Move carries premises and flags while Stay has a name alone, so one structure covers both the
// full layout and the missing keys. The comparison prompt still prints "stated — " for Stay,
// whereas the synthesis prompt prints just its heading.
const Json STRUCTURE = {
    {"options",
     {{{"name", "Move"}, {"stated_premises", {"More pay", "Sun"}}, {"flags", {"A", "B"}}}, {{"name", "Stay"}}}},
    {"cross_tensions", {"Pay against Mum"}}};

// Lines count from 1, so a prompt tells which part of the history was kept.
std::vector<std::string> history(int lines) {
  std::vector<std::string> all;
  for (int index = 1; index <= lines; ++index) all.push_back(fmt::format("Person: line {}", index));
  return all;
}

// A turn that succeeds costs two requests. The first asks for JSON and carries the assessments,
// the structure and the dialogue; the second is built from the plan that came back and asks for
// the words to say.
TEST(ComparisonTurn, NamesTheMoveFromTheCacheAndThenSpeaks) {
  test::ScriptedProvider provider;
  // The plan answers the first request and the padded sentence the second. The bare string "stray"
  // among the standings is no record, so it must drop out without taking Stay with it.
  provider.queue(Json{{"socratic_move", "NARROW"},
                      {"primary_tension", "Pay or Mum."},
                      {"implicated_ends", {"Family"}},
                      {"option_standing", {{{"name", "Stay"}, {"relative_coherence", "stronger"}}, "stray"}},
                      {"search_query", nullptr},
                      {"response_seed", "Stay serves Family."}},
                 "  Staying keeps you near.  ");
  const ComparisonTurnResult turn =
      run_wisdom_comparison_turn(CACHE, "PERSONAL BRIEF", history(20), "Which?", "", STRUCTURE);
  // The fields are the reply, trimmed of its outer blanks, then a search query if the turn wants
  // one, then whether the turn failed.
  EXPECT_THAT(turn, FieldsAre(Optional(StrEq("Staying keeps you near.")), std::nullopt, false));

  const std::vector<test::ProviderRequest> sent = provider.requests();
  ASSERT_THAT(sent, SizeIs(2));
  EXPECT_TRUE(sent[0].wants_json);
  // A score exactly at IE_VETO_LIMIT already carries the impermissible mark. Among the impacts,
  // "neutral" is dropped, severities are put in lower case, and ROOT_X keeps its id because it has
  // no display name. Stay's single impact has no severity, so Stay gets no impact line at all. The
  // personal score 0.61 must not leak into the prompt.
  EXPECT_THAT(sent[0].prompt,
              AllOf(HasSubstr("OPTION ASSESSMENTS:\n\n  OPTION: Move\n    Description: " + std::string(300, 'd') +
                              "\n    Comportment score: 0.700 [IMPERMISSIBLE — exceeds veto threshold] (lower = "
                              "stronger fit with declared ends)\n    Domain impacts: Care (degrade), ROOT_X (strain)\n"
                              "    Personal ends at risk: End 1, End 2, End 3, End 4\n\n  OPTION: Stay\n"
                              "    Comportment score: 0.500 (lower = stronger fit with declared ends)\n\n\n"
                              "PERSONAL BRIEF\n\nCONFIRMED ARGUMENT STRUCTURE (person verified these premises):\n"
                              "  Move: stated — More pay; Sun | flags — A; B\n  Stay: stated — \n"
                              "Cross-tension: Pay against Mum\nDIALOGUE SO FAR:\nPerson: line 9\n"),
                    HasSubstr("line 20\nPerson: Which?\n\nSOCRATIC MOVES:\n- PROBE: "), Not(HasSubstr("line 8\n")),
                    Not(HasSubstr("End 5")), Not(HasSubstr("0.61"))));
  // The move, tension, ends, standing and seed of the plan are each placed in the second prompt.
  // Stay's standing has no reason, so its line stops after the dash. The closing "Counselor:"
  // leaves the model to go on in that voice.
  EXPECT_THAT(
      sent[1].prompt,
      AllOf(HasSubstr("\n\nYou are making a NARROW move in a comparison dialogue.\n\nPRIMARY TENSION THIS TURN: "
                      "Pay or Mum.\nPERSONAL ENDS MOST AT STAKE: Family\nOPTION STANDING:\n"
                      "  Stay: stronger coherence — \n\nCORE POINT TO MAKE: Stay serves Family.\n\n"
                      "INSTRUCTION: The comparison is resolving."),
            EndsWith("Person: line 20\nPerson: Which?\nCounselor:")));
}

// Lower scores mean a stronger fit, so an unrated option with its score of 0.0 would look like the
// best one. The UNKNOWN verdict has to replace the score line with a plain statement.
TEST(ComparisonTurn, ReadsAnOptionThatCouldNotBeRatedAsNotRatedRatherThanAsTheBestFit) {
  const Json unrated = {
      {{"name", "Wait"}, {"ie", 0.0}, {"verdict", "UNKNOWN"}, {"impact_list", Json::array()}, {"pc_personal", {}}}};
  const std::string said =
      "    Not rated: the assessment could not rate this option, so nothing is known of its effects.";
  test::ScriptedProvider provider;
  provider.queue(Json{{"response_seed", "Wait is unknown."}}, "Nothing is known of waiting.");
  run_wisdom_comparison_turn(unrated, "", {}, "Which?");
  EXPECT_THAT(provider.requests().at(0).prompt,
              AllOf(HasSubstr("  OPTION: Wait\n" + said + "\n"), Not(HasSubstr("Comportment score"))));
  // The narrative builds its own prompt but must use the same sentence, so a change of wording has
  // to reach both.
  provider.queue("Waiting is an open question.");
  generate_decide_narrative(unrated);
  EXPECT_THAT(provider.last_prompt(), HasSubstr("  Wait:\n" + said));
}

// Covers the ways a turn can end without counsel: a wish to search, a failed plan and a failed
// reply. The third field separates the first of these, which is no failure, from the other two.
TEST(ComparisonTurn, AsksForOneSearchAndNeverPassesAFailureOffAsCounsel) {
  test::ScriptedProvider provider;
  // The structure holds just an error, as a failed restructuring leaves it, so no confirmed
  // section may appear in the prompt.
  const auto turn = [&](std::string_view search = "") {
    return run_wisdom_comparison_turn(CACHE, "", {}, "Is it legal?", search, Json{{"_error", "x"}});
  };
  // Each plan names a query, so each turn ends after one request and nothing is spoken. The second
  // turn is given search results and still hands back "again": the function keeps no count of
  // searches, so a limit is up to its caller.
  provider.queue(Json{{"search_query", "Lyon visas"}}, Json{{"search_query", "again"}});
  EXPECT_THAT(turn(), FieldsAre(std::nullopt, Optional(StrEq("Lyon visas")), false));
  EXPECT_THAT(turn("Visas take weeks."), FieldsAre(std::nullopt, Optional(StrEq("again")), false));
  // The results stand between the assessments and the dialogue, closed off by a rule of dashes.
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("ends)\n\n\n[FACTUAL BACKGROUND — live search results.]\nVisas "
                                                      "take weeks.\n---\nDIALOGUE SO FAR:\n\nPerson: Is it legal?"),
                                            Not(HasSubstr("CONFIRMED"))));

  // A failure in the planning step ends the turn at once, with a notice as its text and the
  // failure flag set.
  provider.queue(Reply::failure());
  EXPECT_THAT(turn(), FieldsAre(Optional(StrEq("[Comparison unavailable — Gemini error]")), std::nullopt, true));
  // Two searches and one failed plan make three requests, which shows that none of them went on to
  // the second step.
  EXPECT_THAT(provider.requests(), SizeIs(3));

  // An array is valid JSON but no plan. The turn goes on with defaults instead of stopping, unlike
  // after a provider failure.
  provider.queue(Json::array(), "");
  EXPECT_THAT(turn(), FieldsAre(Optional(StrEq("")), std::nullopt, true)) << "no reply is no counsel";
  // Each part that the plan lacks has its own default: the PROBE move, a general tension, the
  // active commitments, an unresolved standing and the person's question as the point to make.
  EXPECT_THAT(provider.last_prompt(),
              AllOf(HasSubstr("a PROBE move"), HasSubstr("TURN: surface the most relevant tension\n"),
                    HasSubstr("STAKE: the person’s active commitments\nOPTION STANDING:\n  (not yet resolved)\n"),
                    HasSubstr("MAKE: address the person’s question directly\n")));
  // The move is matched by exact case. "narrow" is copied into the prompt as given but finds no
  // instruction of its own, so the general one is used.
  provider.queue(Json{{"socratic_move", "narrow"}, {"search_query", ""}, {"response_seed", "Mind the visa."}},
                 Reply::failure());
  EXPECT_THAT(turn(), FieldsAre(Optional(StrEq("")), std::nullopt, true))
      << "the seed is what to say, not a reply to pass off for one that failed";
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("a narrow move"),
                                            HasSubstr("INSTRUCTION: Respond thoughtfully to what the person said.")));
}

// A structure that can be used comes back unchanged. Anything else becomes a record with "_error"
// alone, so callers can tell a failure by that key.
TEST(Restructuring, SeparatesStatedFromImplicitPremisesAndSaysWhenItFailed) {
  test::ScriptedProvider provider;
  const std::vector<DecideOption> options = {{"Move", "To Lyon"}, {"Stay", ""}};
  provider.queue(STRUCTURE);
  EXPECT_EQ(restructure_arguments(options, "I want \"sun\".", "Pay matters less."), STRUCTURE);
  // The person's words go in as they are, with inner quotes left unescaped. A correction adds a
  // paragraph of its own before the request for JSON.
  EXPECT_THAT(provider.last_prompt(),
              AllOf(StartsWith("You are applying Logical Self-Defense analysis to a person's arguments"),
                    HasSubstr("OPTIONS:\n  Move: To Lyon\n  Stay: (no description)\n\nPERSON'S ARGUMENTS:\n\"I want "
                              "\"sun\".\"\n\nThe person has provided a correction to a previous analysis:\n\"Pay "
                              "matters less.\"\nRevise accordingly.\nReturn ONLY valid JSON:\n{\n  \"options\": [")));
  EXPECT_TRUE(provider.last_request().wants_json);

  // A structure of no option, or of options that are no records, structured nothing.
  provider.queue(Reply::failure(), Json{{"_gemini_error", true}, {"options", Json::array()}}, Json::array(),
                 Json{{"cross_tensions", Json::array()}},
                 Json{{"options", Json::array()}, {"cross_tensions", Json::array()}}, Json{{"options", "Move"}},
                 Json{{"options", {"Move", nullptr}}});
  // The errors pair with the seven queued replies in order. The first two count as provider
  // errors: an outright failure, and a record marked "_gemini_error" although it also has an
  // options list. The other five arrived but cannot be read as a structure.
  for (const char* error :
       {"Gemini error during restructuring", "Gemini error during restructuring", "Unexpected LLM output format",
        "Unexpected LLM output format", "Unexpected LLM output format", "Unexpected LLM output format",
        "Unexpected LLM output format"})
    EXPECT_EQ(restructure_arguments(options, "Sun.", ""), (Json{{"_error", error}}));
  // Without a correction the arguments run straight into the request for JSON, with no correction
  // paragraph between them.
  EXPECT_THAT(provider.last_prompt(), HasSubstr("\"Sun.\"\nReturn ONLY"));
}

// The structure mixes good and odd entries, since the display has to draw whatever the model
// returned.
TEST(Restructuring, DrawsTheStructureInABoxThatWrapsAtBlanks) {
  const std::string long_premise = "a premise that runs on well past the width of a single row of the box";
  const Json structure = {{"options",
                           {{{"name", "Move"}, {"stated_premises", {long_premise, "sun"}}, {"flags", {"Ought"}}},
                            {{"implicit_premises", {std::string(60, 'w')}}},
                            {{"name", ""}, {"flags", "not a list"}},
                            "not a record"}},
                          {"cross_tensions", {"Pay", 3}}};
  // The border is 58 wide inside. A row is padded to 56 and has one blank on either side, which
  // makes the same 58, so these numbers must change together.
  const std::string side = "│";
  const auto row = [&](std::string_view text) { return fmt::format("│ {} │", text::pad_right(text, 56)); };
  // "Stated: " and the words up to "of a" fill 55 places; "single" would pass 56, so it starts the
  // next row. The word of 60 letters does not fit beside "Implicit:" and moves to a row of its
  // own. A missing name, or an entry that is no record, is shown by its place, as in "Option 2"
  // and "Option 4". Flags that are not a list are skipped, while the number 3 among the tensions
  // is drawn as text.
  EXPECT_EQ(text::split(_format_restructure_display(structure), "\n"),
            (std::vector<std::string>{"┌" + text::repeat("─", 58) + "┐",
                                      row("ARGUMENT STRUCTURE"),
                                      "├" + text::repeat("─", 58) + "┤",
                                      row("Move"),
                                      row("Stated: a premise that runs on well past the width of a"),
                                      row("single row of the box"),
                                      row("          sun"),
                                      row("⚠  Ought"),
                                      "├" + text::repeat("─", 58) + "┤",
                                      row("Option 2"),
                                      row("Implicit:"),
                                      row(std::string(60, 'w')),
                                      "├" + text::repeat("─", 58) + "┤",
                                      row(""),
                                      "├" + text::repeat("─", 58) + "┤",
                                      row("Option 4"),
                                      "├" + text::repeat("─", 58) + "┤",
                                      row("TENSION   Pay"),
                                      row("          3"),
                                      "└" + text::repeat("─", 58) + "┘"}));
  // An error is drawn as a box of three rows, so the caller has something to show without checking
  // for it first.
  EXPECT_EQ(text::split(_format_restructure_display(Json{{"_error", "x"}}), "\n").size(), 3u);
}

// The analysis works from names and severities. "0.7" would match a printed score of 0.700, so its
// absence proves that no score was passed on, and the reasons of the impacts are kept out as well.
TEST(TensionAnalysis, ShowsTheGraphAndThePersonsWordsButNoNumbers) {
  test::ScriptedProvider provider;
  provider.queue("  Both are real.\n");
  EXPECT_EQ(run_tension_analysis(CACHE, "Pay against Mum.", "BRIEF", "", "  Offer ends Friday. "), "Both are real.");
  // All four coverage gaps are listed here, as ids without their prefix. The narrative shows
  // display names and stops at three, so the two lists are not formatted alike.
  EXPECT_THAT(provider.last_prompt(),
              AllOf(HasSubstr("OPTIONS ASSESSED:\n\n  Option: Move\n    Description: " + std::string(300, 'd') +
                              "\n    Domain impacts: Care (degrade), ROOT_X (strain)\n    Personal ends under strain: "
                              "End 1, End 2, End 3, End 4\n    Domains with no personal commitments on record: CARE, "
                              "MASTERY, VITALITY, CHARACTER\n\n  Option: Stay\n\n\nSITUATION (as described by the "
                              "person):\nOffer ends Friday.\n\nPERSONAL CONTEXT (from the person’s graph):\nBRIEF\n\n"
                              "TENSION AS STATED BY THE PERSON:\nPay against Mum.\n\nYour task"),
                    Not(HasSubstr("0.7")), Not(HasSubstr("Far from Mum"))));
  // A failed request gives no text and raises nothing. The prompt also shows that the headings for
  // situation and personal context vanish when there is nothing to put under them.
  provider.queue(Reply::failure());
  EXPECT_EQ(run_tension_analysis(Json::array(), "Pay."), "");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("OPTIONS ASSESSED:\n\n\nTENSION AS STATED"));
}

// The first request finds the gap between argument and graph, and the second turns it into speech.
TEST(SynthesisOpening, NamesTheGapBetweenArgumentAndGraph) {
  test::ScriptedProvider provider;
  provider.queue(Json{{"primary_gap", "Pay over Mum."}, {"opening_insight", "Your graph leans on Family."}},
                 "  Your graph holds Family close. What of it?  ");
  EXPECT_EQ(generate_wisdom_synthesis_opening(CACHE, STRUCTURE, "BRIEF"), "Your graph holds Family close. What of it?");
  const std::vector<test::ProviderRequest> sent = provider.requests();
  // Neither score nor verdict may appear, and the coverage gaps are left out here, though the
  // narrative prints them.
  EXPECT_THAT(sent[0].prompt,
              AllOf(HasSubstr("CONFIRMED ARGUMENT STRUCTURE:\n  Move:\n    Stated: More pay; Sun\n    Flags: A; B\n\n"
                              "  Stay:\n\n  Cross-tension: Pay against Mum\n\nGRAPH ASSESSMENT OF OPTIONS:\n  Move:\n"),
                    HasSubstr("\n\n  Stay:\n\n\nBRIEF\nReturn ONLY valid JSON:"), Not(HasSubstr("0.7")),
                    Not(HasSubstr("HARD_VETO")), Not(HasSubstr("Unaddressed"))));
  // The personal brief goes to the first request alone. The plan named no premise and no relevant
  // commitment: the former stays blank, the latter gets a default.
  EXPECT_THAT(sent[1].prompt, AllOf(HasSubstr("PRIMARY GAP: Pay over Mum.\nPREMISE AT ISSUE: \n"),
                                    HasSubstr("RELEVANT: your declared commitments\n"), Not(HasSubstr("BRIEF")),
                                    EndsWith("\n\nCounselor:")));

  // The four replies serve three calls. The failure and the plan without an insight each end a
  // call after one request, with the fixed sentence. The last two replies belong to the call after
  // the loop.
  provider.queue(Reply::failure(), Json{{"primary_gap", "Pay."}}, Json{{"opening_insight", "Family first."}}, "  ");
  for (int turn = 0; turn < 2; ++turn) {
    EXPECT_EQ(generate_wisdom_synthesis_opening(CACHE, nullptr),
              "Let me share what the graph shows, given the reasoning you've confirmed.");
  }
  // When the spoken reply is blank, the insight from the plan stands in for it. The comparison
  // turn does the opposite and reports a failure instead of using its seed.
  EXPECT_EQ(generate_wisdom_synthesis_opening(CACHE, Json::object()), "Family first.");
  // Index 2 is the first prompt after the two of the successful opening. A structure of null is
  // stated as unconfirmed instead of being left out.
  EXPECT_THAT(provider.prompts()[2], HasSubstr("\nARGUMENT: none was confirmed.\nGRAPH ASSESSMENT OF OPTIONS:"));
  // Two requests for the first opening, one for each turn of the loop and two for the last call
  // make six.
  EXPECT_THAT(provider.requests(), SizeIs(6));
}

// One request gives the whole narrative, so there is no plan to fall back on, just a fixed closing
// text.
TEST(DecideNarrative, StatesTheTradeOffWithoutAScore) {
  test::ScriptedProvider provider;
  // The reply is cut at "###" and trimmed, so notes that the model adds after its answer do not
  // reach the person.
  provider.queue("  Moving buys pay at Family's cost. It is a real trade.\n###\nNotes.");
  EXPECT_EQ(generate_decide_narrative(CACHE, "   ", "BRIEF"), "Moving buys pay at Family's cost. It is a real trade.");
  // The description is cut from 300 letters to 120, and the fourth gap, Character, is dropped
  // because three are shown. A situation of blanks counts as none and gets no heading.
  EXPECT_THAT(provider.last_prompt(),
              AllOf(HasSubstr("OPTIONS ASSESSED:\n  Move:\n    " + std::string(120, 'd') +
                              "\n    Domain impacts: Care (degrade), ROOT_X (strain)\n    Personal ends under strain: "
                              "End 1, End 2, End 3, End 4\n    Unaddressed domains: Care, Mastery, Vitality\n\n"
                              "  Stay:\n\n\nBRIEF"),
                    Not(HasSubstr("SITUATION")), Not(HasSubstr("0.7")), Not(HasSubstr("HARD_VETO")),
                    Not(HasSubstr("Far from Mum"))));
  provider.queue("", Reply::failure(), "[/INST]");
  // Each turn takes one reply, and both get the fixed text. The third reply stays queued for the
  // call after the loop.
  for (int turn = 0; turn < 2; ++turn) {
    EXPECT_THAT(generate_decide_narrative(Json::array(), "Offer ends Friday."),
                StartsWith("The assessment is complete."));
  }
  // Read before the next call, because last_prompt would then hold the prompt of that call.
  EXPECT_THAT(provider.last_prompt(), EndsWith("OPTIONS ASSESSED:\n\nSITUATION: Offer ends Friday."));
  EXPECT_EQ(generate_decide_narrative(CACHE), "");
}

}  // namespace
}  // namespace orrivane
