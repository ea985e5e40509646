/*
 * Runs the terminal program `qrv_main` on graphs seeded beforehand and checks what it prints
 * between its first menu and its goodbye. Tests type answers through `start` or `start_as`, go on
 * at the dialogue prompt, and leave by `quit`, which also checks the exit code. Handles on a graph
 * are closed before a program needs it, because a graph held elsewhere makes the program refuse to
 * start. Where the model has to speak, a scripted provider answers for it. Two tests start no
 * program: one compares the menu's names with the web service's listings, the other feeds
 * sentences to the buffer of candidate aims.
 */
#include <map>

#include <gmock/gmock.h>

#include "graph_store/upsert.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/text.h"
#include "terminal/candidate_accumulator.h"
#include "terminal/graph_names.h"
#include "tests/harness/graph.h"
#include "tests/harness/program.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"
#include "vantage_engine/terminal_mediation.h"
#include "vantage_engine/web_mediation.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

// The newline is part of the match, so `read_until(PROMPT)` stops at a prompt that begins a line
// and not at the same words in the middle of one.
constexpr auto PROMPT = "\nPerson > ";
constexpr auto GOODBYE = "Connection closed. Coherence maintained. Goodbye.";

/// Answers each question as it comes, and returns all that was shown up to the dialogue's first prompt.
std::string start(test::Program& program, const std::vector<std::pair<std::string, std::string>>& answers) {
  // Text is gathered across all the questions, so a caller can check a menu, a refusal and the
  // final banner in one string.
  std::string shown;
  for (const auto& [question, answer] : answers) {
    // The question is awaited before its answer is typed. Listing one question twice, as in `Name:
    // ` with "/myends" and then `Name: ` with "bo", therefore checks that the program asked again
    // after the first answer.
    shown += program.read_until(question);
    program.type(answer + '\n');
  }
  return shown + program.read_until(PROMPT);
}

// One graph serves three runs, each left in another way: the command, Ctrl-C (0x03) and Ctrl-D
// (0x04). What the first run uses up must stay used up in the later ones.
TEST(TerminalStart, ShowsTheGraphAndEachVictoryOnceAndClosesOnEveryWayOut) {
  {
    // The inner block closes the graph before the first program opens it.
    const test::Graph graph("individual");
    // 1'735'689'600'000 milliseconds is midnight UTC on 1 January 2025, which the victory line
    // shows as "Jan 2025". The weight 0.99 comes back as "0.99" in one table and "+0.9900" in the
    // other.
    graph.leaf("run", "Run a marathon", "BOUGH_VITALITY", 0.8,
               {{"status", "COMPLETED"}, {"seen", false}, {"completed_at", 1'735'689'600'000}, {"weight", 0.99}});
    // With the three the graph is seeded with, five are pursued: all of them are active, and the completed one is not.
    graph.leaf("walk", "Walk daily", "BOUGH_VITALITY", 0.5, {{"weight", 0.5}});
    graph.leaf("cook", "Cook at home", "BOUGH_VITALITY", 0.4, {{"weight", 0.4}});
  }
  const std::string victory = "║  ✓  Run a marathon                         Jan 2025║";

  for (const std::string_view way_out : {"quit\n", "\x03", "\x04"}) {
    test::Program program("qrv_main");
    // Completing an aim does not take it out of the tables: `run` is expected in both of them, and
    // missing from the active projects further down.
    const std::string shown = start(program, {{">>> Mode: ", "i"}});
    EXPECT_THAT(shown, AllOf(HasSubstr("    99 | 0.99       | Project      | run\n"),
                             HasSubstr("[STATUS]: MANIFOLD STABLE. 16 Basal Ends active."),
                             HasSubstr("Project      | run                  | 0     | 0      | 1.0000     | +0.9900"),
                             HasSubstr(" <-> Bough: "), Not(HasSubstr("ERROR"))));
    // The victory belongs to the first run alone, and "quit" is the first way out in the list.
    // Changing the order of the list breaks this equality.
    EXPECT_EQ(shown.find(victory) != shown.npos, way_out == "quit\n") << shown;
    // Only the line of active projects is kept, since the completed aim does appear elsewhere in
    // the output. If the heading were missing, `find` would give `npos` and `substr` would throw,
    // which fails the test.
    const std::string active = text::before(shown.substr(shown.find("Active projects: ")), "\n");
    EXPECT_THAT(active, AllOf(HasSubstr("Walk daily"), HasSubstr("Cook at home"), HasSubstr("Organize Local"),
                              Not(HasSubstr("Run a marathon"))));

    program.type(way_out);
    // Ctrl-C is the one way out that is announced as an interrupt; all three still reach the
    // goodbye and exit with 0.
    EXPECT_EQ(program.read_until(GOODBYE).find("[USER INTERRUPT]") != std::string::npos, way_out == "\x03");
    EXPECT_EQ(program.wait(), 0);
  }
}

TEST(TerminalStart, TheMenusOfferTheGraphsAndPeopleThatExist) {
  // Each `Graph` is a temporary that is gone at the end of its statement, so neither file is held
  // when the programs start.
  for (const char* name : {"club", "test"})
    test::Graph(name).leaf("a", "A", "BOUGH_CARE", 0.8, {{"contributor", "ann"}});
  test::sandbox().configure("DEPLOYER_PROVIDER", "claude");

  // "org" is none of I, O or T; "3" is beyond the two entries; "club" is a name where a number is
  // wanted. Each brings its question back, and "2" then opens club. At the next menu "2" comes
  // after the one member, ann, and leads to `Name: `.
  test::Program member("qrv_main");
  // A slip at a menu is asked again rather than taken for another track or another graph.
  EXPECT_THAT(
      start(member, {{">>> Mode: ", "org"},
                     {">>> Mode: ", "o"},
                     {">>> Organisation: ", "3"},
                     {">>> Organisation: ", "club"},
                     {">>> Organisation: ", "2"},
                     {"Who are you? ", "2"},
                     {"Name: ", "/myends"},
                     {"Name: ", "bo"}}),
      AllOf(HasSubstr("  Say I, O or T.\n"), HasSubstr("  Say a number from 1 to 2, or nothing for the default."),
            HasSubstr("  (1) ann\n"), HasSubstr("Org: club  |  Contributor: bo"), HasSubstr("MODEL: claude-opus-5"),
            HasSubstr("“/myends” is a command, and commands run once you are named"),
            Not(HasSubstr("Contributor: /myends")), Not(HasSubstr("INDIVIDUAL MODE"))));
  // A file here would mean that a slip at the mode menu had opened the individual graph on the
  // way.
  EXPECT_FALSE(std::filesystem::exists(paths::data_folder() / "individual.db"));
  // The first program is still at its prompt, so this one starts beside it.
  test::Program persona("qrv_main");
  EXPECT_THAT(start(persona, {{">>> Mode: ", "t"}, {">>> Persona: ", "1"}}), HasSubstr("Persona → 'ann'"));
}

// " Ann Lee " and "ANN_LEE" differ from 'ann-lee' in case, outer spaces and the separator, and
// both must be refused. The first is typed straight at `Who are you? `, the second at `Name: `, so
// both questions are held to the rule.
TEST(TerminalStart, ANameThatFoldsOntoAnotherMembersIsAskedForAgain) {
  test::Graph("club").leaf("a", "A", "BOUGH_CARE", 0.8, {{"contributor", "ann-lee"}});
  test::Program program("qrv_main");
  const std::string shown = start(program, {{">>> Mode: ", "o"},
                                            {">>> Organisation: ", "2"},
                                            {"Who are you? ", " Ann Lee "},
                                            {"Name: ", "ANN_LEE"},
                                            {"Name: ", "bo"}});
  EXPECT_THAT(shown, AllOf(HasSubstr("[!] That name is too close to the member name 'ann-lee': give another, or use "
                                     "'ann-lee' itself if it is yours."),
                           HasSubstr("Org: club  |  Contributor: bo")));
  program.type("quit\n");
  program.read_until(GOODBYE);
  EXPECT_EQ(program.wait(), 0);
}

TEST(TerminalStart, AMemberNameIsReadAsTheServiceReadsItAndAskedForAgainWithItsSentence) {
  // José's graph as the build before named it, with its marker: listed by his name, and reached by no other.
  const std::string jose = paths::safe_name("Jos\u00e9");
  // The stem that `safe_name` makes is used three times: for the graph and marker here, as a name
  // that bo may not take, and for the file that must not exist at the end.
  test::Graph(jose).leaf("j", "J", "BOUGH_CARE", 0.8);
  files::replace(paths::data_folder() / (jose + "_onboarded"), "Jos\u00e9");
  test::Graph("club").leaf("a", "A", "BOUGH_CARE", 0.8, {{"contributor", "ann"}});
  // A group made now, listed by its name as typed rather than by its files' stem.
  { const test::Graph group("zither_club.group"); }
  files::replace(paths::data_folder() / "zither_club.group_admin.json",
                 R"({"group_name": "zither_club.group", "display_name": "Zither club"})");
  // 520 bytes, well over the 200 that the refusal names.
  const std::string long_name(520, 'a');
  test::Program program("qrv_main");
  // José is entry 2 and Zither club entry 4, so "3" is club. The three names after that are
  // refused for different reasons: no letter or digit, too long, and José's own file stem typed as
  // a name.
  const std::string shown = start(program, {{">>> Mode: ", "o"},
                                            {">>> Organisation: ", "3"},
                                            {"Who are you? ", "2"},
                                            {"Name: ", "!!!"},
                                            {"Name: ", long_name},
                                            {"Name: ", jose},
                                            {"Name: ", "bo"}});
  EXPECT_THAT(shown,
              AllOf(HasSubstr("(2) Jos\u00e9  ["), HasSubstr("(4) Zither club  ["),
                    HasSubstr("[!] '!!!' can't be a name: a name needs at least one letter or digit."),
                    HasSubstr("[!] That name is too long to name a file: give one of at most 200 bytes (a letter "
                              "beyond plain ASCII takes two to four)."),
                    HasSubstr("[!] That name would reach the files that 'Jos\u00e9' made before: give another name."),
                    HasSubstr("Org: club  |  Contributor: bo")));
  program.type("quit\n");
  program.read_until(GOODBYE);
  EXPECT_EQ(program.wait(), 0);
  // A refused name must leave nothing behind: this file would show that something had been written
  // under José's stem before the name was turned down.
  EXPECT_FALSE(std::filesystem::exists(paths::data_folder() / (jose + "_precedents.md")));
}

// Compares two sources without starting the terminal: the web service's listings give a name for
// each file stem, and `listed_name` has to give the same name for that stem's database.
TEST(TerminalStart, TheOrganisationMenuNamesEachGraphAsTheServicesListingsDo) {
  // Makes a graph with one aim for each tag, "p0", "p1" and so on, and closes it on return. The
  // two groups get aims by two contributors; the two people's graphs get none.
  const auto graph_of = [](std::string_view stem, const std::vector<std::string>& tags) {
    const test::Graph graph(stem);
    for (std::size_t n = 0; n < tags.size(); ++n) {
      graph.leaf(fmt::format("p{}", n), "p", "BOUGH_CARE", 0.8, {{"contributor", tags[n]}});
    }
  };
  const auto write = [](std::string_view entry, std::string_view content) {
    files::replace(paths::data_folder() / entry, content);
  };
  graph_of("zither_club.group", {"a", "b"});
  write("zither_club.group_admin.json", R"({"group_name": "zither_club.group", "display_name": "Zither club"})");
  // A group made before its files were named apart from a person's: its record lies under its cleaned name alone.
  graph_of("Crew_", {"a", "b"});
  write("Crew__admin.json", R"({"group_name": "Crew_", "display_name": "Crew!"})");
  const std::string jose = paths::safe_name("Jos\u00e9");
  graph_of(jose, {});
  write(jose + "_onboarded", "Jos\u00e9");
  graph_of("ann", {});
  write("ann_onboarded", "Ann");

  const test::WebService service;
  std::map<std::string, std::string> listed;
  // `graphs` and `names` are parallel arrays: the name at index n belongs to the stem at index n.
  // The groups below carry both in one object instead.
  const Json people = service.get("/personal-graphs").json();
  for (std::size_t n = 0; n < people["graphs"].size(); ++n) listed[people["graphs"][n]] = people["names"][n];
  const Json groups = service.get("/session/groups").json();
  for (const Json& group : groups["groups"]) listed[group["group"]] = group["name"];
  // Two people and two groups. Without this count an empty listing would pass, as the loop below
  // would have nothing to compare.
  ASSERT_EQ(listed.size(), 4);
  for (const auto& [stem, name] : listed) {
    EXPECT_EQ(listed_name(paths::data_folder() / (stem + ".db")), name) << stem;
  }
}

TEST(TerminalStart, WithNoKeySetUpNoTurnIsTakenAndNoStandInAnswers) {
  test::ScriptedProvider provider;
  test::sandbox().configure("VERTEX_ACCESS_TOKEN", "");  // the engine's provider, with no key for it
  // The same sentence is expected at start-up and after each message, followed there by a note
  // that nothing was done with it.
  const std::string reason =
      "No API key is set up on this machine for the engine's provider. Add one to the configuration file or the "
      "environment (the README says how), then start again.";
  test::Program program("qrv_main");
  EXPECT_THAT(start(program, {{">>> Mode: ", "i"}}), HasSubstr("  [!] " + reason));
  program.type("I am thinking of telling my manager a lie about the deadline.\n");
  EXPECT_THAT(program.read_until(PROMPT), AllOf(HasSubstr("[!] " + reason + " Nothing was done with that message."),
                                                Not(HasSubstr("what is the specific action you are considering"))));
  // Small talk too: the reason is no answer of the engine's.
  program.type("What is the capital of France?\n");
  EXPECT_THAT(program.read_until(PROMPT), AllOf(HasSubstr("[!] " + reason + " Nothing was done with that message."),
                                                Not(HasSubstr("Orrivane (Casual)"))));
  program.type("quit\n");
  program.read_until(GOODBYE);
  EXPECT_EQ(program.wait(), 0);
  // The printed text alone could not show that the model was left out of it; the empty list of
  // requests does, for the start and both messages.
  EXPECT_THAT(provider.requests(), testing::IsEmpty());
}

// Follows one session through two runs: ann is told of it, resumes it and accepts a proposal, then
// bo finds that same proposal in a later run and accepts it too. Both programs and the checks
// between them use the graph in turn.
TEST(TerminalStart, AnnouncesTheMediationsThatAwaitTheMemberWhoCanTakeOneUp) {
  test::ScriptedProvider provider;
  // The text after "BRIDGE MAXIM:" is what the session has to keep as its `current_candidate`.
  provider.when("MEDIATION SYNTHESIS", "ANTAGONISM TYPE: PRODUCTIVE\nBRIDGE MAXIM: Share the nights by turns.");
  {
    const test::Graph graph("org");
    graph.leaf("a", "Night deliveries", "BOUGH_MASTERY", 0.8, {{"contributor", "ann"}});
    // The times are one second apart, which gives the sessions separate ids: 1'700'000'001'000 ms
    // becomes MED_1700000001. That one is the newer and so is listed first.
    for (const std::int64_t created : {1'700'000'000'000, 1'700'000'001'000}) {
      test::sandbox().clock.freeze_at(created);
      TerminalMediationData waiting{.stakeholder_a = "ann", .stakeholder_b = "bo", .pending_response_from = "ann"};
      _save_mediation_session(graph.driver(), waiting);
    }
    // This third session waits for ann as well, but the notice must still say 2.
    const std::string web = create_web_mediation_session(graph.driver(), upsert_node, "bo", "ann");
    join_web_mediation_session(graph.driver(), web, "ann");
  }
  const std::string notice = "[MEDIATION]: 2 session(s) pending your response — run /mediate to continue.\n";

  test::Program program("qrv_main");
  const std::string shown = start(program, {{">>> Mode: ", "o"}, {">>> Organisation: ", "1"}, {"Who are you? ", "1"}});
  EXPECT_THAT(shown, HasSubstr(notice)) << "a joined web session awaits ann too, but not here";
  EXPECT_LT(shown.find("[4/5]"), shown.find(notice));
  EXPECT_LT(shown.find(notice), shown.find("[5/5]"));
  program.type("/mediate\n");
  // Naming entry 2 shows that both terminal sessions are on the list; "1" then resumes the newer,
  // MED_1700000001.
  EXPECT_THAT(program.read_until("Resume (number) or new (N)? "), HasSubstr("  [2] ann ↔ bo  —  Round 1  —  opened "));
  program.type("1\n");
  program.read_until("[ann] >>> ");
  program.type("a\n");
  EXPECT_THAT(program.read_until(PROMPT), HasSubstr("Session now awaits bo’s response."));
  program.type("quit\n");
  program.read_until(GOODBYE);
  EXPECT_EQ(program.wait(), 0);

  {
    // The first program has exited, so the graph can be opened here, and the block closes it again
    // before bo's run. MED_1700000000 was left alone and must still await ann.
    const test::Graph graph("org");
    EXPECT_EQ(graph.property("MediationSession", "MED_1700000001", "current_candidate"), "Share the nights by turns.");
    EXPECT_EQ(graph.property("MediationSession", "MED_1700000001", "pending_response_from"), "bo");
    EXPECT_EQ(graph.property("MediationSession", "MED_1700000000", "pending_response_from"), "ann");
  }

  // In a later run bo answers the rule that ann accepted, not a new one, and accepting it agrees the session.
  provider.when("MEDIATION SYNTHESIS", "BRIDGE MAXIM: A rule that nobody accepted.");
  test::Program other("qrv_main");
  // bo has no aims in this graph and so is no entry in the menu; "2" leads to the question for a
  // name. One session awaits him, the one ann answered.
  EXPECT_THAT(
      start(other, {{">>> Mode: ", "o"}, {">>> Organisation: ", "1"}, {"Who are you? ", "2"}, {"Name: ", "bo"}}),
      HasSubstr("[MEDIATION]: 1 session(s) pending your response"));
  other.type("/mediate\n");
  other.read_until("Resume (number) or new (N)? ");
  other.type("1\n");
  EXPECT_THAT(other.read_until("[bo] >>> "),
              AllOf(HasSubstr("ann accepted this proposal:"), HasSubstr("\"Share the nights by turns.\""),
                    Not(HasSubstr("nobody accepted"))));
  other.type("a\n");
  // Ann's acceptance was given in round 1 and bo's comes in round 2. The status turns to ACCEPTED
  // once both have agreed.
  EXPECT_THAT(other.read_until(PROMPT),
              AllOf(HasSubstr("CONSENSUS REACHED — Round 2"), HasSubstr("Both groups (ann and bo) have accepted.")));
  other.type("quit\n");
  other.read_until(GOODBYE);
  EXPECT_EQ(other.wait(), 0);
  EXPECT_EQ(test::Graph("org").property("MediationSession", "MED_1700000001", "status"), "ACCEPTED");
}

/// Starts as a member of the organisation that is listed at `organisation` and returns what was shown.
std::string start_as(test::Program& program, std::string_view organisation, std::string_view member) {
  // Nothing here answers `Name: `, so `member` has to settle the question at once, as the number
  // of a listed member does.
  return start(
      program,
      {{">>> Mode: ", "o"}, {">>> Organisation: ", std::string(organisation)}, {"Who are you? ", std::string(member)}});
}

// Ends a program that is waiting at its prompt. Once `wait` has returned, the program is gone and
// its graph can be opened by the next one.
void quit(test::Program& program) {
  program.type("quit\n");
  program.read_until(GOODBYE);
  EXPECT_EQ(program.wait(), 0);
}

TEST(TerminalStart, AMemberSeesAndUsesUpOnlyTheirOwnVictories) {
  {
    const test::Graph graph("club");
    // Spelling out `std::tuple` in the first entry gives the list its type; the second entry is
    // converted to it.
    for (const auto& [id, name, member] : {std::tuple{"rota", "Kitchen rota", "ann"}, {"till", "New till", "bo"}}) {
      graph.leaf(
          id, name, "BOUGH_CARE", 0.8,
          {{"contributor", member}, {"status", "COMPLETED"}, {"seen", false}, {"completed_at", 1'735'689'600'000}});
    }
  }
  // Each row holds the menu number, the text to find and the text that must be absent. The rows
  // run in this order on one graph: if bo's run used up ann's victory, her first run would no
  // longer show it.
  const std::tuple<const char*, const char*, const char*> STARTS[] = {
      {"2", "✓  New till", "✓  Kitchen rota"},  // bo sees his own, and leaves ann's for her
      {"1", "✓  Kitchen rota", "✓  New till"},
      {"1", "", "✓  Kitchen rota"},  // each is shown once
  };
  for (const auto& [member, shown, not_shown] : STARTS) {
    test::Program program("qrv_main");
    const std::string said = start_as(program, "2", member);
    // A row with no text to find is checked for the absence alone.
    if (*shown != '\0') {
      EXPECT_THAT(said, HasSubstr(shown));
    }
    EXPECT_THAT(said, Not(HasSubstr(not_shown)));
    quit(program);
  }
}

// No record gives acme-ops a display name, so the menu shows its file stem, and `/collective` must
// accept that same text.
TEST(TerminalStart, AnOrganisationListedByItsFileIsFoundByThatName) {
  test::Graph("acme-ops").leaf("a", "Night deliveries", "BOUGH_MASTERY", 0.8, {{"contributor", "ann"}});
  test::Graph("ann").leaf("b", "Clinic", "BOUGH_CARE");
  {
    test::Program member("qrv_main");
    EXPECT_THAT(start_as(member, "2", "1"), AllOf(HasSubstr("  (2) acme-ops  ["), HasSubstr("Org: acme-ops  |")));
    // The first program has to let go of acme-ops before the second one reads it.
    quit(member);
  }
  test::Program program("qrv_main");
  start(program, {{">>> Mode: ", "i"}});
  program.type("/collective\n");
  program.read_until("names");
  program.type("acme-ops, ann\n");
  // The first read stops right after the colon, so the second returns just the rest of that line,
  // with the names that were loaded.
  EXPECT_THAT(program.read_until("Participants loaded: "), Not(HasSubstr("No graph found")));
  EXPECT_THAT(program.read_until("\n"), HasSubstr("acme-ops, ann"));
  // Ctrl-D inside a command ends the command and not the program: the prompt comes back and `quit`
  // still works.
  program.type("\x04");
  program.read_until(PROMPT);
  quit(program);
}

// Makes two sessions between ann and bo: one whose proposal fails and one that is left before ann
// answers. Both must stay in round 1, and the listing must let a reader tell them apart.
TEST(TerminalStart, AMediationRoundThatWasNeverAnsweredIsNotCountedAndSessionsAreToldApart) {
  test::ScriptedProvider provider;
  // The replies are used in turn: the first request fails with 500, the next gets a proposal.
  provider.when("MEDIATION SYNTHESIS", test::Reply::failure(500, "overloaded"),
                "BRIDGE MAXIM: Share the nights by turns.");
  {
    const test::Graph graph("org");
    graph.leaf("a", "Night deliveries", "BOUGH_MASTERY", 0.8, {{"contributor", "ann"}});
    graph.leaf("b", "Quiet clinic", "BOUGH_CARE", 0.8, {{"contributor", "bo"}});
    graph.node("ManifoldPoint", "p1",
               {{"maxim", "Nights are shared by rota"},
                {"status", "APPROVED"},
                {"contributor", "ann"},
                {"timestamp_ms", 1'700'000'001'000}});  // listed first, as the newest
    graph.node("ManifoldPoint", "p2",
               {{"maxim", "The clinic closes at six"},
                {"status", "COEXISTS"},
                {"contributor", "bo"},
                {"timestamp_ms", 1'700'000'000'000}});
  }
  test::Program program("qrv_main");
  start_as(program, "1", "1");
  // The first session's proposal fails; the input ends at ann's answer to the second's.
  for (const bool resumable : {false, true}) {
    program.type("/mediate\n");
    if (resumable) {
      program.read_until("Resume (number) or new (N)? ");
      program.type("N\n");
    }
    // "1" is the answer to both questions, yet the sessions pair ann with bo. The first takes p1,
    // the newest; p2 must then be the first choice at the second question.
    for (const char* question : {">>> Maxim A: ", ">>> Maxim B: "}) {
      program.read_until(question);
      program.type("1\n");
    }
    // In the second pass a session already exists, hence the resume question above and "N" for a
    // new one. Ending the input at ann's answer keeps the session and its proposal.
    if (resumable) {
      program.read_until("[ann] >>> ");
      program.type("\x04");
      EXPECT_THAT(program.read_until(PROMPT), HasSubstr("[*] /mediate stopped"));
    } else {
      EXPECT_THAT(program.read_until(PROMPT), HasSubstr("No bridge proposal came back from the model."));
    }
  }
  program.type("/mediate\n");
  const std::string listed = program.read_until("Resume (number) or new (N)? ");
  const std::size_t first = listed.find("  [1] ann ↔ bo  —  Round 1  —  opened ");
  const std::size_t second = listed.find("  [2] ann ↔ bo  —  Round 1  —  opened ");
  ASSERT_NE(first, std::string::npos) << listed;
  ASSERT_NE(second, std::string::npos) << listed;
  // Cutting the text at the second entry ties the proposal to the first, the newest; a search of
  // the whole listing could not say whose it was.
  EXPECT_THAT(listed.substr(first, second - first), HasSubstr("\"Share the nights by turns.\"")) << "the newest first";
  // Entry 2 is the session whose proposal failed. It resumes in round 1, so the failed attempt was
  // not counted.
  program.type("2\n");
  EXPECT_THAT(program.read_until("[ann] >>> "), HasSubstr("Resuming: ann ↔ bo  (Round 1)"));
  program.type("a\n");
  program.read_until(PROMPT);
  quit(program);
  // Ann has accepted in one of the two sessions, so exactly one awaits bo, still in round 1; the
  // other awaits ann.
  EXPECT_EQ(test::Graph("org").count("(:MediationSession {round: 1, pending_response_from: 'bo'})"), 1);
}

TEST(TerminalStart, SaysWhenAnotherProgramHasTheGraph) {
  // This handle stays open for the whole test, unlike those elsewhere, so the program finds the
  // graph taken.
  const test::Graph held("individual");
  test::Program program("qrv_main");
  program.read_until(">>> Mode: ");
  // An empty line takes the default mode, which opens the individual graph.
  program.type("\n");
  EXPECT_THAT(program.read_until("Close that first."), HasSubstr("is open in another program"));
  EXPECT_EQ(program.wait(), 1);
}

TEST(TerminalStart, RefusesADamagedGraphWithItsSentenceAndKeepsIt) {
  Path path;
  {
    const test::Graph graph("individual");
    graph.leaf("run", "Run a marathon", "BOUGH_VITALITY");
    // The checkpoint comes before the file is read, so that the graph's content is in the file
    // that is about to be damaged.
    graph.driver().checkpoint();
    path = graph.driver().db_path();
  }
  std::string damaged = files::read(path).value();
  // Flips a single bit a third of the way in. XOR with a nonzero value is sure to change the byte,
  // and the file keeps its length.
  damaged[damaged.size() / 3] ^= 0x20;
  files::replace(path, damaged);
  test::Program program("qrv_main");
  program.read_until(">>> Mode: ");
  program.type("\n");
  EXPECT_THAT(
      program.read_until("open the graph again."),
      AllOf(HasSubstr("[CRITICAL BOOT FAILURE]: Cannot open the graph " + path.string() + ": its file is damaged"),
            HasSubstr("to put a backup back, close the service and the terminal")));
  EXPECT_EQ(program.wait(), 1);
  // Byte for byte the damaged file: refusing it must neither mend nor replace it.
  EXPECT_EQ(files::read(path), damaged);
}

TEST(TerminalInput, JoinsPastesAndContinuationsAndAsksAboutSlips) {
  test::Program program("qrv_main");
  start(program, {{">>> Mode: ", "i"}});
  // Several lines arriving at once are taken as one paste: the blank line is dropped, the rest is
  // joined with single spaces, and the result is shown for a yes or no.
  program.type("one line\n\n and another\n");
  EXPECT_THAT(program.read_until("Send? (y/n): "), HasSubstr("\n    one line and another\n"));
  program.type("no\n");
  EXPECT_THAT(program.read_until(PROMPT), HasSubstr("[Cancelled]"));
  // ESC [ A is what the up arrow sends, and it must not end up in the message. The backslash at
  // the end of the line asks for another, so "few " and "words" become 'few words', which is short
  // enough to be queried.
  program.type("\x1b[Afew \\\n");
  program.read_until("         ");
  program.type("words\n");
  program.read_until("[Input check] Send 'few words'? (y/n): ");
  program.type("n\n");
  EXPECT_THAT(program.read_until(PROMPT), HasSubstr("[Input check] Not sent: 'few words'."));
  // 5,013 characters are typed and 4,095 are kept, so the ending is lost. The program says so and
  // waits for more, and the ending is typed again.
  program.type(std::string(5000, 'a') + " and the end.\n");
  EXPECT_THAT(program.read_until("         "), HasSubstr("keeps only the first 4095 characters of a line"));
  program.type("and the end.\n\n");
  EXPECT_THAT(program.read_until(PROMPT), Not(HasSubstr("Send?")));
}

TEST(CandidateBuffer, CountsRepeatedAimsAndIgnoresTheRest) {
  // With no ends to compare with, each aim is bound to fall under Root Agency.
  const ManifoldMap no_ends;
  CandidateBuffer buffer(embedding_model(), no_ends);
  buffer.observe_turn("The weather is fine, and I don't want to move house. I want to.");
  EXPECT_FALSE(buffer.has_candidates());
  buffer.observe_turn("I’m working on a novel, and I hope to learn the cello.");
  // Differs from the earlier mention in its capital, the double space and the exclamation mark,
  // and still counts as the same aim. That makes 2 for the cello against 1 for the novel, so it is
  // ranked first although the novel was mentioned before it.
  buffer.observe_turn("My goal is to Learn the  cello!");
  EXPECT_EQ(format_candidates_for_display(buffer.get_ranked_candidates()),
            "\n  1. learn the cello  (mentioned 2×; no end near, so under Root Agency)\n"
            "  2. a novel  (mentioned 1×; no end near, so under Root Agency)");
}

}  // namespace
}  // namespace orrivane
