/*
 * Runs the /project and /collective commands through an in-process terminal and checks both what
 * they print and what they leave in the project databases. A test first seeds its state: project
 * rows through a ProjectDriver, participants' graphs through test::Graph, and the model's replies
 * through provider.when, which is keyed by a piece of the prompt. It then hands converse the typed
 * lines, which are consumed in the order in which the command asks its questions, so adding or
 * reordering a question shifts the later answers. Where storage matters, the test reopens the
 * database or looks for its file.
 */
#include <gmock/gmock.h>

#include "engine/collective/project_files.h"
#include "project_store/driver.h"
#include "project_store/ends.h"
#include "project_store/reads.h"
#include "project_store/records.h"
#include "support/text.h"
#include "tests/engine/socratic/answer_cases.h"
#include "tests/terminal/in_process.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

using CollectiveCommands = test::InProcessTerminal;

// Seeds three options that end differently: Stay is both ratified and contested, Move is only
// contested, and Wait is assessed but decided by nobody. The command then runs twice on the same
// database, because the first run stores the verdict it computes and the second has to read it
// back.
TEST_F(CollectiveCommands, ProjectShowsTheStateComputesAVerdictOnceAndSaysWhatIsNext) {
  {
    // The block ends pd's life before converse opens the same file, so the command works on what
    // was written and not on a connection that the test still holds.
    const ProjectDriver pd(paths::data_folder() / "projects/My Plan.db");
    Connection& conn = pd.conn();
    const std::string pid = upsert_project(conn, "My Plan");
    upsert_participant(conn, pid, "ann", "", "lead");
    upsert_participant(conn, pid, "bo", "");
    save_participant_furthers(conn, pid, "ann", R"({"clinic": {"BOUGH_CARE": 0.8}})");
    save_participant_furthers(conn, pid, "bo", R"({"shop": {"BOUGH_CARE": 0.5, "BOUGH_MASTERY": 0.5}})");
    upsert_option(conn, pid, "Move", "to the city");
    upsert_option(conn, pid, "Stay");
    upsert_option(conn, pid, "Wait");
    for (const char* person : {"ann", "bo"}) {
      // Both people get the same impact and score, so the asymmetry can come only from their ends:
      // BOUGH_CARE weighs 0.8 for ann and 0.5 for bo, and 0.8 - 0.5 is the δ=0.300 expected below.
      save_assessment(conn, pid, person, "Move", R"([{"id": "BOUGH_CARE", "severity": "DEGRADE"}])", 0.45, "SOFT_FAIL");
      save_assessment(conn, pid, person, "Wait", "[]", 0.0, "APPROVED");
    }
    save_ratified_decision(conn, pid, "Stay", "cheaper");
    save_contested_decision(conn, pid, "Move", "bo", "too far");
    save_contested_decision(conn, pid, "Stay", "ann", "");
  }
  // The extra spaces around the name are deliberate: the heading must show the name without them,
  // and the file must still be found.
  const std::string first = converse({"/project   My Plan  "});
  EXPECT_THAT(first, HasSubstr("  PROJECT: My Plan\n"));
  EXPECT_THAT(first, HasSubstr("\n  Participants (2):\n    – ann  [lead]\n    – bo\n"));
  EXPECT_THAT(first, HasSubstr("    · Move — to the city\n    · Stay\n"));
  // The match stops after the first two digits of the year, so the test does not depend on the day
  // it runs.
  EXPECT_THAT(first, HasSubstr("    ✓ Stay — cheaper\n      (ratified 20"));
  EXPECT_THAT(
      first,
      HasSubstr("    ⚑ Move  [contested by bo]\n      Reason: too far\n      Rights verdict: ASYMMETRIC (δ=0.300)\n"));
  EXPECT_THAT(first, HasSubstr("    Move:\n      – ann (SOFT_FAIL)\n      – bo (SOFT_FAIL)\n    Wait:\n"));
  EXPECT_THAT(first, HasSubstr("  ⚑ 2 option(s) contested — rights verdict\n"));
  // Move and Wait have assessments, but a contested option no longer counts as waiting, so only
  // Wait is left and the count is 1.
  EXPECT_THAT(first, HasSubstr("  Next step: 1 option(s) assessed but not yet resolved.\n"));
  // Stay was contested without anyone having assessed it, so there is nothing to compare and the
  // command gives the reason instead of a verdict.
  EXPECT_THAT(first, HasSubstr("    ⚑ Stay  [contested by ann]\n      Rights verdict: none yet — no participant who "
                               "assessed it under this name has ends recorded\n"));
  const std::string again = converse({"/project My Plan"});
  // The line break straight after the word matters: a freshly computed verdict is followed by its
  // δ, a stored one is printed alone. That is how the output shows that the verdict was not
  // computed again.
  EXPECT_THAT(again, HasSubstr("      Rights verdict: ASYMMETRIC\n")) << "now stored";
  EXPECT_THAT(again, HasSubstr("      Rights verdict: none yet")) << "none stored";
}

// Covers the two ways a verdict can be impossible: the latest assessment carries no rating, or a
// participant with ends was not assessed on the option. Pave has both and no earlier verdict;
// Plant has the second and a verdict stored before.
TEST_F(CollectiveCommands, ProjectGivesNoVerdictOnAnUnratedAssessmentAndStoresNone) {
  {
    const ProjectDriver pd(paths::data_folder() / "projects/Garden.db");
    Connection& conn = pd.conn();
    const std::string pid = upsert_project(conn, "Garden");
    upsert_participant(conn, pid, "ana", "");
    save_participant_furthers(conn, pid, "ana", R"({"clinic": {"BOUGH_CARE": 0.8}})");
    upsert_option(conn, pid, "Pave");
    save_assessment(conn, pid, "ana", "Pave", R"([{"id": "BOUGH_CARE", "severity": "DESTROY"}])", -1.0, "HARD_VETO");
    // The second assessment replaces the first as the one that counts. The earlier HARD_VETO could
    // be rated, but falling back on it would give a verdict on outdated grounds, so the message
    // speaks of the latest one.
    save_assessment(conn, pid, "ana", "Pave", "[]", 0.0, "UNKNOWN");
    save_contested_decision(conn, pid, "Pave", "ben", "");
    // ben has ends and no assessment of Plant: his absence must not weigh as no burden.
    upsert_participant(conn, pid, "ben", "");
    save_participant_furthers(conn, pid, "ben", R"({"shed": {"BOUGH_MASTERY": 0.5}})");
    upsert_option(conn, pid, "Plant");
    save_assessment(conn, pid, "ana", "Plant", R"([{"id": "BOUGH_CARE", "severity": "DESTROY"}])", -1.0, "HARD_VETO");
    save_contested_decision(conn, pid, "Plant", "ana", "");
    update_rights_verdict(conn, pid, "Plant", "STRUCTURAL_EXCLUSION");  // reached before ben joined
  }
  const std::string said = converse({"/project Garden"});
  EXPECT_THAT(said, HasSubstr("⚑ Pave  [contested by ben]\n      Rights verdict: none yet — the latest assessment of "
                              "it by ana could not be rated, and ben has not been assessed on it. Assess it again\n"));
  EXPECT_THAT(said, HasSubstr("⚑ Plant  [contested by ana]\n      Rights verdict: STRUCTURAL_EXCLUSION — from an "
                              "earlier assessment; none can be given now: ben has not been assessed on it. Assess it "
                              "again\n"))
      << "the stored verdict stays, with why it may no longer hold";
  const ProjectDriver pd(paths::data_folder() / "projects/Garden.db");
  const std::string pid = *find_project_id(pd.conn(), "Garden", "Garden");
  // Showing the project must not have written anything: Pave still has no verdict and Plant keeps
  // the seeded one. The use of front and back relies on contestations coming back in the order
  // they were saved, Pave before Plant.
  EXPECT_EQ(get_project_state(pd.conn(), pid).contestations.front().rights_verdict, "");
  EXPECT_EQ(get_project_state(pd.conn(), pid).contestations.back().rights_verdict, "STRUCTURAL_EXCLUSION");
}

// Goes through the ways a lookup can fail, and two in which the typed name differs from the file's
// name. The order of the steps counts, since later blocks create files whose absence is checked
// earlier.
TEST_F(CollectiveCommands, ProjectAsksForANameAndOpensNothingThatIsMissing) {
  EXPECT_THAT(converse({"/project", ""}), HasSubstr("[*] No project name provided."));
  // A command is never a name: it is asked again, and opens nothing.
  EXPECT_THAT(converse({"/project", "/myends", ""}),
              AllOf(HasSubstr("“/myends” is a command, and none runs until this one ends"),
                    HasSubstr("[*] No project name provided."), Not(HasSubstr("No project DB found for '/myends'"))));
  EXPECT_THAT(converse({"/project", "Nope"}), HasSubstr("[*] No project DB found for 'Nope' at "));
  // This has to come before the blocks below, which put databases in that folder. It shows that
  // looking up a missing project does not even create the folder.
  EXPECT_FALSE(std::filesystem::exists(paths::data_folder() / "projects"));
  {
    // The file is found by its name, but the project inside is called differently, so the second
    // lookup, by name within the database, is the one that fails.
    const ProjectDriver pd(paths::data_folder() / "projects/Other.db");
    upsert_participant(pd.conn(), upsert_project(pd.conn(), "Renamed"), "ann", "");
  }
  EXPECT_THAT(converse({"/project Other"}), HasSubstr("[*] Project 'Other' not found in DB."));
  {
    const ProjectDriver pd(paths::data_folder() / "projects/Move_House.db");  // as the service names it
    upsert_project(pd.conn(), "Move House");
  }
  EXPECT_THAT(converse({"/project Move House"}), HasSubstr("  PROJECT: Move House\n"));
  {
    // The stored project is named exactly as it will be typed, so if the path were followed the
    // command would find and show it. Instead the leading "../" becomes one underscore, and the
    // lookup stays in the projects folder as _individual.db.
    const ProjectDriver pd(paths::data_folder() / "individual.db");  // a file beside the projects folder
    upsert_project(pd.conn(), "../individual");
  }
  EXPECT_THAT(converse({"/project ../individual"}),
              HasSubstr("[*] No project DB found for '../individual' at " +
                        (paths::data_folder() / "projects/_individual.db").string()))
      << "a name opens nothing outside the projects folder";
}

// Builds a scripted assessment reply with one impact for Move and one for Stay, both on the same
// bough. For example, rated("BOUGH_CARE", "STRAIN", "STRENGTHEN") strains that bough under Move
// and strengthens it under Stay.
Json rated(std::string_view bough, std::string_view move, std::string_view stay) {
  const auto one = [&](std::string_view severity) {
    return Json::array({Json{{"id", bough}, {"severity", severity}}});
  };
  return {{"options", {{{"name", "Move"}, {"impacts", one(move)}}, {{"name", "Stay"}, {"impacts", one(stay)}}}}};
}

// Follows one complete run from the names to the recorded decisions, then reads the project back
// through the store and through /project.
TEST_F(CollectiveCommands, CollectiveRatesEveryGraphShowsTheTradeOffsAndKeepsTheDecisions) {
  const test::Graph ann("ann");
  ann.leaf("clinic", "Clinic", "BOUGH_CARE");
  const test::Graph bo("bo");
  bo.leaf("till", "Till", "BOUGH_MASTERY");
  provider.when("The 8 life domains are:", Json{{"boughs", {"BOUGH_CARE", "BOUGH_MASTERY"}}});
  // The two replies are served in turn, the first to ann's assessment and the second to bo's.
  // Swapping them would swap the scores expected below.
  provider.when("OPTIONS TO ASSESS:", rated("BOUGH_CARE", "DESTROY", "STRENGTHEN"),
                rated("BOUGH_CARE", "STRAIN", "STRENGTHEN"));
  provider.when("NARRATIVE SYNTHESIS", "They split.");
  // After the names come two options with their descriptions, a blank that ends the options, a
  // blank context, the project's name and consent to the gaps. Then "stay" is ratified without a
  // rationale, and "MOVE" is contested with the person left blank and a reason given. The blank
  // entry between the commas in the names is dropped without a message.
  const std::string said = converse({"/collective", " ann, , bo ,cy, ../.qrv-kg/bo", "Move", "to the city", "Stay", "",
                                     "", "", "Our Plan", "y", "stay", "", "MOVE", "", "too far"});
  EXPECT_THAT(said, HasSubstr("  [!] No graph found for 'cy' at "));
  EXPECT_THAT(said, HasSubstr("  [!] No graph found for '../.qrv-kg/bo' at ")) << "a name leads out of no folder";
  EXPECT_THAT(said, HasSubstr("  Participants loaded: ann, bo\n"));
  EXPECT_THAT(said, HasSubstr("  [Project 'Our Plan' ready — results will be saved]\n"));
  EXPECT_THAT(
      said,
      HasSubstr(
          "\n  [~] Graph gaps detected for: ann, bo\n    – ann: no wiring in MASTERY\n    – bo: no wiring in CARE\n"));
  EXPECT_THAT(said, HasSubstr("\n  Stay\n  Mean: +0.400   Spread: ±0.000\n    ann                    +0.400\n"));
  // The mean is (-1.000 - 0.250) / 2 = -0.625, and both scores lie 0.375 from it, which is the
  // spread. Move is dominated because Stay's +0.400 is better for ann and for bo alike.
  EXPECT_THAT(said, HasSubstr("\n  Move  [DOMINATED]\n  Mean: -0.625   Spread: ±0.375\n"
                              "    ann                    -1.000  [HARD_VETO]\n    bo                     -0.250\n"));
  EXPECT_THAT(said, HasSubstr("  'Stay' has the highest mean score and most proportional burden.\n"));
  EXPECT_THAT(said, HasSubstr("  [Ratified: 'Stay' recorded in project DB]\n"));
  EXPECT_THAT(said, HasSubstr("  [Contested: 'Move' flagged — rights analysis\n"));

  const ProjectDriver pd(paths::data_folder() / "projects/Our_Plan.db");  // where the service finds it too
  // The project exists by now, so the upsert serves to get its id; a new id would have no
  // decisions under it and the checks below would fail.
  const std::string pid = upsert_project(pd.conn(), "Our Plan");
  const ProjectState state = get_project_state(pd.conn(), pid);
  EXPECT_EQ(state.ratified[0].option_name, "Stay") << "the entered spelling";
  // The question of who contests was answered with a blank line, which is stored as "unknown".
  EXPECT_EQ(state.contestations[0].contested_by, "unknown");
  // Two participants times two options.
  EXPECT_EQ(state.assessments_done.size(), 4);
  EXPECT_THAT(converse({"/project Our Plan"}), HasSubstr("      Rights verdict: "));
}

// The run must stop after the project's name has been typed but before anything is stored or sent.
// The script therefore ends at the name and has no answer for the gaps question.
TEST_F(CollectiveCommands, ARunThatNobodyCanPayForKeepsNoProject) {
  test::Graph("ann").leaf("clinic", "Clinic", "BOUGH_CARE");
  test::Graph("bo").leaf("till", "Till", "BOUGH_MASTERY");
  test::sandbox().configure("VERTEX_ACCESS_TOKEN", "");  // the engine's provider, with no key for it
  const std::string said = converse({"/collective", "ann, bo", "Move", "", "Stay", "", "", "", "Our Plan"});
  EXPECT_THAT(said, AllOf(HasSubstr("\n[!] /collective stopped: nobody pays for the model's calls that it needs, as "
                                    "the line above says. Nothing of it was kept.\n"),
                          Not(HasSubstr("results will be saved"))));
  // Splitting on a text that occurs n times gives n + 1 pieces, so 2 pieces mean one occurrence.
  // Other tests here count messages in the same way.
  EXPECT_EQ(text::split(said, "No API key is set up on this machine").size(), 2u) << "the reason is told once";
  EXPECT_FALSE(std::filesystem::exists(paths::data_folder() / "projects/Our_Plan.db"));
  EXPECT_THAT(provider.requests(), testing::IsEmpty());
}

// Three runs share the same typed options and differ in how the readiness check ends: blocked,
// gaps declined, or no answer from the model. The first two keep the project, the last does not.
TEST_F(CollectiveCommands, ARunThatTheReadinessCheckStopsKeepsWhatWasTyped) {
  test::Graph("ann").leaf("clinic", "Clinic", "BOUGH_CARE");
  test::Graph("bo").leaf("till", "Till", "BOUGH_MASTERY");
  const auto project = [](std::string_view name) { return paths::data_folder() / "projects" / name; };
  const std::vector<std::string> typed{"/collective", "ann, bo", "Move", "to the city", "Stay", "", "", ""};
  // The project's name answers the last question before the check, so whatever is in more answers
  // the questions that come after it.
  const auto run = [&](std::string_view name, std::vector<std::string> more) {
    std::vector<std::string> lines = typed;
    lines.emplace_back(name);
    lines.insert(lines.end(), more.begin(), more.end());
    return converse(lines);
  };

  // With BOUGH_CARE as the only domain of the decision, bo, whose one leaf is under BOUGH_MASTERY,
  // covers nothing of it, and that blocks the run. With both domains, as in the next run, each
  // person has a mere gap and is asked whether to go on.
  provider.when("The 8 life domains are:", Json{{"boughs", {"BOUGH_CARE"}}});  // bo has nothing there
  EXPECT_THAT(run("Garden", {}), AllOf(HasSubstr("  [!] Assessment blocked"), HasSubstr("results will be saved")));
  const std::string shown = converse({"/project Garden"});
  EXPECT_THAT(shown, AllOf(HasSubstr("\n  Participants (2):\n    – ann\n    – bo\n"),
                           HasSubstr("    · Move — to the city\n    · Stay\n")));

  provider.when("The 8 life domains are:", Json{{"boughs", {"BOUGH_CARE", "BOUGH_MASTERY"}}});
  EXPECT_THAT(run("Shed", {"n"}), HasSubstr("  Cancelled.\n"));
  EXPECT_THAT(converse({"/project Shed"}), HasSubstr("    · Move — to the city\n")) << "gaps declined";

  provider.when("The 8 life domains are:", test::Reply::failure(500, "overloaded"));
  EXPECT_THAT(run("Pond", {}), Not(HasSubstr("results will be saved")));
  EXPECT_FALSE(std::filesystem::exists(project("Pond.db"))) << "a check that got no answer keeps nothing";
  EXPECT_THAT(provider.requests(), testing::Not(testing::IsEmpty()));
}

TEST_F(CollectiveCommands, AParticipantsGraphIsTheIdentitysOfThatName) {
  // The graph is stored as ann_b while the participant is typed as "ann b"; both must lead to the
  // same graph. cy has none, which shows that the lookup still reports missing names.
  test::Graph("ann_b").leaf("clinic", "Clinic", "BOUGH_CARE");
  const std::string said = converse({"/collective", "ann b, cy", "", "", ""});
  EXPECT_THAT(said, Not(HasSubstr("No graph found for 'ann b'")));
  EXPECT_THAT(said, HasSubstr("  [!] No graph found for 'cy' at "));
}

TEST_F(CollectiveCommands, AFailedAssessmentIsTriedAgainWithWhatWasTypedOrLeftThere) {
  test::Graph("ann").leaf("clinic", "Clinic", "BOUGH_CARE");
  test::Graph("bo").leaf("till", "Till", "BOUGH_MASTERY");
  provider.when("The 8 life domains are:", Json{{"boughs", {"BOUGH_CARE", "BOUGH_MASTERY"}}});
  const std::vector<std::string> typed{"/collective", "ann, bo", "Move", "", "Stay", "", "", "", "", "y"};
  // Arms one failure followed by a usable reply. It is called again before the second conversation
  // because the first has used up the failure. On the retry the one rated reply has to serve both
  // participants.
  const auto failing = [&] {
    provider.when("OPTIONS TO ASSESS:", test::Reply::failure(500, "overloaded"),
                  rated("BOUGH_CARE", "STRAIN", "STRENGTHEN"));
  };
  failing();
  std::vector<std::string> retried = typed;
  retried.emplace_back("y");
  const std::string said = converse(retried);
  EXPECT_THAT(said, HasSubstr("\n[!] Collective assessment failed: "));
  EXPECT_THAT(said, HasSubstr("  Try the assessment again? (y/n): "));
  EXPECT_THAT(said, HasSubstr("\n  Stay\n  Mean: +0.400")) << "the same participants and options, rated at last";
  // Three pieces, so the heading was printed twice: once for the failed attempt and once for the
  // retry. The participants and options were typed only once.
  EXPECT_EQ(text::split(said, "  Running assessments for 2 participants × 2 options...").size(), 3u);

  failing();
  std::vector<std::string> declined = typed;
  declined.emplace_back("n");
  EXPECT_THAT(converse(declined), AllOf(HasSubstr("  Try the assessment again? (y/n): "), Not(HasSubstr("Mean:"))));
}

TEST_F(CollectiveCommands, AFailedAssessmentIsTriedAgainOnlyOnConsentAndAskedAboutAgainOnAnythingButANo) {
  constexpr auto QUESTION = "  Try the assessment again? (y/n): ";
  test::Graph("ann").leaf("clinic", "Clinic", "BOUGH_CARE");
  test::Graph("bo").leaf("till", "Till", "BOUGH_MASTERY");
  provider.when("The 8 life domains are:", Json{{"boughs", {"BOUGH_CARE", "BOUGH_MASTERY"}}});
  // Goes through the shared list of yes-or-no answers, so a wording added there is tested here
  // too. The replies are armed anew for each one, as the previous pass consumed the failure.
  for (const auto& [said, kind] : test::answers_at(Awaiting::YES_OR_NO)) {
    provider.when("OPTIONS TO ASSESS:", test::Reply::failure(500, "overloaded"),
                  rated("BOUGH_CARE", "STRAIN", "STRENGTHEN"));
    std::vector<std::string> typed{"/collective", "ann, bo", "Move", "", "Stay", "", "", "", "", "y", said};
    const bool decided = kind != Answer::NOT_AN_ANSWER;
    // An unclear answer brings the question back, so the script needs one more line to end the
    // conversation; "n" ends it without scores.
    if (!decided) typed.emplace_back("n");
    const std::string shown = converse(typed);
    // One occurrence of the question gives 2 pieces, a repeated one 3.
    EXPECT_EQ(text::split(shown, QUESTION).size(), decided ? 2u : 3u) << said << ": asked once, or again";
    EXPECT_EQ(text::contains(shown, "\n  Stay\n  Mean: +0.400"), kind == Answer::CONSENT) << said;
  }
}

TEST_F(CollectiveCommands, TheEndOfInputAtAnyQuestionStopsTheCommandAndRunsNothingMore) {
  test::Graph("ann").leaf("clinic", "Clinic", "BOUGH_CARE");
  test::Graph("bo").leaf("till", "Till", "BOUGH_MASTERY");
  provider.when("The 8 life domains are:", Json{{"boughs", {"BOUGH_CARE", "BOUGH_MASTERY"}}});
  provider.when("OPTIONS TO ASSESS:", test::Reply::failure(500, "overloaded"));
  // The names, two options and their descriptions, the end of the options, the context, the project's name and going
  // on with the gaps.
  const std::vector<std::string> typed{"/collective", "ann, bo", "Move", "", "Stay", "", "", "", "", "y"};
  // Closes the input after one more line on each pass. With answered at 1 only the command itself
  // is in and the names question meets the end; at 10 the gaps are accepted, the assessment fails
  // and the retry question meets it.
  for (std::size_t answered = 1; answered <= typed.size(); ++answered) {
    // Clears the prompts of the previous pass, without which the emptiness check below would see
    // them. It is followed by arming the replies again.
    provider.reset();
    provider.when("The 8 life domains are:", Json{{"boughs", {"BOUGH_CARE", "BOUGH_MASTERY"}}});
    provider.when("OPTIONS TO ASSESS:", test::Reply::failure(500, "overloaded"));
    std::vector<std::string> lines(typed.begin(), typed.begin() + static_cast<std::ptrdiff_t>(answered));
    lines.emplace_back(test::FakeConsole::END_OF_INPUT);
    const std::string said = converse(lines);
    EXPECT_THAT(said, HasSubstr("[*] /collective stopped: the input was closed.\n")) << answered;
    EXPECT_THAT(said, Not(testing::AnyOf(HasSubstr("Cancelled."), HasSubstr("Mean:")))) << answered;
    const bool at_the_retry = answered == typed.size();
    // Only the last pass gets as far as an assessment, so its heading occurs once there (2 pieces)
    // and nowhere before (1 piece). A second occurrence would mean that the end of input was taken
    // as consent.
    EXPECT_EQ(text::split(said, "  Running assessments for").size(), at_the_retry ? 2u : 1u) << answered;
    // The project's name is the ninth line. Passes 1 to 8 stop before it, so no prompt may have
    // been sent; from pass 9 on the readiness check has run.
    if (answered < typed.size() - 1) {
      EXPECT_TRUE(provider.prompts().empty()) << "no model is asked before the project's name is in";
    }
  }
  // The end of input is not the same as a blank answer, which would have given the message about
  // the missing name.
  EXPECT_THAT(converse({"/project", test::FakeConsole::END_OF_INPUT}),
              AllOf(HasSubstr("[*] /project stopped: the input was closed.\n"), Not(HasSubstr("No project name"))));
}

TEST_F(CollectiveCommands, TheTradeOffsNameWhoCouldNotRateWhatAndCompareOnlyWhatAllRated) {
  test::Graph("ann").leaf("clinic", "Clinic", "BOUGH_CARE");
  test::Graph("bo").leaf("till", "Till", "BOUGH_MASTERY");
  provider.when("The 8 life domains are:", Json{{"boughs", {"BOUGH_CARE", "BOUGH_MASTERY"}}});
  const auto option = [](std::string_view name, Json impacts) { return Json{{"name", name}, {"impacts", impacts}}; };
  // ann's reply leaves out Stay, and bo's leaves out Stay and Wait. Move is thus rated by both,
  // Wait by ann alone and Stay by nobody. An empty impacts list still counts as a rating, of
  // 0.000, unlike an option that is absent.
  provider.when(
      "OPTIONS TO ASSESS:",
      Json{{"options",
            {option("Move", {{{"id", "BOUGH_CARE"}, {"severity", "DESTROY"}}}), option("Wait", Json::array())}}},
      Json{{"options",
            {option("Move", {{{"id", "BOUGH_MASTERY"}, {"severity", "STRAIN"}},
                             {{"id", "BOUGH_CARE"}, {"severity", "RUIN"}}})}}});
  provider.when("NARRATIVE SYNTHESIS", "They split.");
  const std::string said = converse({"/collective", "ann, bo", "Move", "", "Stay", "", "Wait", "", "", "", "", "y"});
  EXPECT_THAT(said, HasSubstr("\n  Wait\n  Mean: +0.000   Spread: ±0.000   (of those who could rate it)\n"
                              "    ann                    +0.000\n    bo                     not rated — "));
  EXPECT_THAT(said, HasSubstr("\n  Stay\n  Mean: none   Spread: none — nobody's assessment could rate it\n"
                              "    ann                    not rated — the assessment could not rate it, so it is in no "
                              "score here\n    bo                     not rated"));
  EXPECT_LT(said.find("\n  Move"), said.find("\n  Stay\n")) << "a row with no mean comes last";
  // bo's score rests on the STRAIN impact alone. RUIN is not a severity that can be read, so it is
  // left out and counted in the note instead of spoiling the whole rating.
  EXPECT_THAT(said, HasSubstr("    bo                     -0.250  (1 of the ratings could not be read and are left "
                              "out)\n"));
  // Only ann rated both Wait and Move, 0.000 against -1.000, so the comparison holds for her and
  // the line says so.
  EXPECT_THAT(said, HasSubstr("    – Move  (for all who rated both)\n"));
  // Move's mean is (-1.000 - 0.250) / 2 = -0.625, below Wait's 0.000, yet it is named because it
  // is the only option that everyone rated.
  EXPECT_THAT(said, HasSubstr("  'Move' has the highest mean score and most proportional burden.\n"
                              "  'Stay', 'Wait' were not rated for everyone, so they are not compared for the highest "
                              "mean or the fairest burden.\n"))
      << "Wait's 0.0 is ann's alone";
}

// The command gives up at three successive points: too few names typed, too few names with a
// graph, and two spellings of what counts as one name. It must also refuse outside the Individual
// track.
TEST_F(CollectiveCommands, CollectiveCancelsWithTooFewAndStaysOnItsTrack) {
  EXPECT_THAT(converse({"/collective", "ann"}), HasSubstr("[*] At least 2 participants required. Cancelled.\n"));
  EXPECT_THAT(converse({"/collective", "ann, bo"}),
              HasSubstr("[*] Fewer than 2 valid participants found. Cancelled.\n"));
  // One person twice would have one graph's ends weighed twice.
  EXPECT_THAT(converse({"/collective", "ann-lee, Ann Lee, bo"}),
              HasSubstr("[!] That name is too close to the member name 'ann-lee': give another, or use 'ann-lee' "
                        "itself if it is yours. Cancelled.\n"));
  EXPECT_FALSE(std::filesystem::exists(paths::data_folder() / "ann.db")) << "a graph is never created by looking";
  EXPECT_THAT(converse({"/collective"}, Track::ORGANIZATION),
              HasSubstr("[*] /collective is only available in Individual mode.\n\n"));
}

TEST_F(CollectiveCommands, AGraphCheckedAgainstEveryDomainForWantOfAnAnswerSaysSo) {
  test::Graph("ann").leaf("clinic", "Clinic", "BOUGH_CARE");
  test::Graph("bo").leaf("till", "Till", "BOUGH_MASTERY");
  // Here the run goes on with all eight domains in place of the model's choice. ann and bo have
  // one leaf each, so the check then blocks them. The pattern also fixes the order: the
  // explanation has to come before the block.
  provider.when("The 8 life domains are:", test::Reply::failure());
  EXPECT_THAT(converse({"/collective", "ann, bo", "Move", "", "Stay", "", "", "", ""}),
              testing::ContainsRegex("The model named no domain of this decision, so all eight are checked.*"
                                     "Assessment blocked"));
}

TEST_F(CollectiveCommands, TheHelpNamesTheGroupsFlowAndItsCommands) {
  EXPECT_THAT(converse({"/help"}),
              AllOf(HasSubstr("  For a group:\n    4. Collective — assess options across N graphs with /collective\n"),
                    HasSubstr("    6. Ratify     — record resolved decisions with /project\n\n  The graph"),
                    HasSubstr(" /project <name> - View project state: participants, assessments, decisions [IND]\n")));
  // The command carries the [IND] mark, so the help on the organization track has to leave it out.
  EXPECT_THAT(converse({"/help"}, Track::ORGANIZATION), Not(HasSubstr(" /project <name>")));
}

}  // namespace
}  // namespace orrivane
