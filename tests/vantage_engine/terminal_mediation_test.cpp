/*
 * Drives the terminal mediation from end to end with a scripted model, typed answers, a frozen
 * clock and a test graph. A run queues the answers, lets the session read them and ask the model,
 * then checks the printed text, the prompts that were sent and the row that was stored. The tests
 * cover saving and listing, the graph brief, the synthesis prompt and how its reply is read, then
 * sessions played through in one sitting and sessions handed from one party to the other. Answers
 * and replies are used up in order, so each list has to match the sequence of questions exactly.
 */
#include "vantage_engine/terminal_mediation.h"

#include <gmock/gmock.h>

#include "graph_store/upsert.h"
#include "support/ansi.h"
#include "support/text.h"
#include "tests/harness/graph.h"
#include "tests/harness/reply_corpus.h"
#include "tests/harness/reply_layouts.h"
#include "tests/harness/sandbox.h"
#include "tests/vantage_engine/scripted_model.h"
#include "vantage_engine/bridge_synthesis.h"
#include "vantage_engine/web_mediation.h"

namespace orrivane {
namespace {

using namespace testing;

// In milliseconds. Session ids carry the seconds, so the first session saved at this time is
// MED_1700000000.
constexpr std::int64_t START = 1'700'000'000'000;
constexpr auto NO_PROPOSAL =
    "[MEDIATION]: No bridge proposal came back from the model. The session was left as it stood.";

class TerminalMediation : public Test, protected test::ScriptedModel {
 protected:
  // Session ids and timestamps come from the clock, so it has to stand still for the tests to name
  // them. Sessions saved without moving it get consecutive ids.
  TerminalMediation() { test::sandbox().clock.freeze_at(START); }

  /// "/mediate" for the tag with these answers; what it printed, colours and all.
  std::string mediate(const std::vector<std::string>& answers, std::string_view tag = "") {
    // The answers have to be queued before the session starts, because it reads them while it
    // runs. Taking the output also clears it, so the next call returns its own text alone.
    test::sandbox().console.type(answers);
    mediation_session(driver, model(), tag);
    return test::sandbox().console.take_output();
  }

  // `age_ms` counts back from START, so a smaller age means a newer maxim and a higher place in
  // the menu.
  void tested(std::string_view id, std::string_view contributor, std::string_view maxim, std::string_view status,
              std::int64_t age_ms) const {
    graph.node("ManifoldPoint", id,
               {{"maxim", maxim}, {"status", status}, {"contributor", contributor}, {"timestamp_ms", START - age_ms}});
  }

  /// Two tested maxims of ann and bo, newest first, and some that are not offered.
  void fill_registry() const {
    tested("p1", "ann", "Nights are shared by rota", "APPROVED", 1000);
    tested("p2", "bo", "The clinic closes at six", "COEXISTS", 2000);
    // The newest of the four: if a vetoed maxim were offered, it would take number 1 and shift
    // every choice that the tests type. The maxim without a contributor would shift them in the
    // same way.
    tested("p3", "ann", "Nobody rests", "HARD_VETO", 500);
    tested("p4", "", "Whoever is free works", "APPROVED", 600);
  }

  // Reads the row back from the graph, so the checks see what was saved and not the struct in
  // memory. The session must exist.
  Json stored(std::string_view id) const { return _med_load(driver, id).value(); }

  /// A session of ann's and bo's maxims, not yet saved, that waits for bo's answer.
  static TerminalMediationData awaiting_bo() {
    // The round keeps its default, from which bo's answer makes round 1 and ann's round 2.
    return {.stakeholder_a = "ann",
            .stakeholder_b = "bo",
            .maxim_a_text = "Nights are shared",
            .maxim_b_text = "The clinic closes",
            .pending_response_from = "bo"};
  }
  std::int64_t sessions() const { return graph.count("(:MediationSession)"); }

  // Must come before `driver`, which refers into it.
  test::Graph graph{"org"};
  KuzuDriver& driver = graph.driver();
};

TEST_F(TerminalMediation, ASessionIsStoredWholeOnceAndListedOnlyWhileItAwaitsTheTag) {
  TerminalMediationData first{.stakeholder_a = "ann",
                              .stakeholder_b = "bo",
                              .maxim_a_id = "1699999999000",
                              .maxim_a_text = "Nights are shared",
                              .maxim_b_text = "The clinic closes",
                              .pending_response_from = "bo"};
  // Saving a session without an id creates it and writes the new id back into the struct; later
  // saves with that id update the same row.
  ASSERT_TRUE(_save_mediation_session(driver, first));
  EXPECT_EQ(first.id, "MED_1700000000");
  TerminalMediationData same_second = first;
  // Clearing the id turns the copy into a new session. The clock has not moved, so its first
  // choice of id is taken and it moves on by one second.
  same_second.id.clear();
  same_second.pending_response_from = "ann";
  _save_mediation_session(driver, same_second);
  EXPECT_EQ(same_second.id, "MED_1700000001") << "a session of the same second takes the next free one";

  // Moving the clock by five seconds lets `created_at` and `updated_at` be told apart.
  test::sandbox().clock.freeze_at(START + 5000);
  // Two fields that are fixed at creation and two that move with the mediation are changed
  // together, so one save shows which of them reach the row.
  first.stakeholder_a = "zed";
  first.maxim_a_text = "Changed";
  first.current_candidate = "Share the nights.";
  first.round = 3;
  ASSERT_TRUE(_save_mediation_session(driver, first));
  const Json row = stored(first.id);
  EXPECT_EQ(row["stakeholder_a"], "ann") << "only what changes in a mediation is written again";
  EXPECT_EQ(row["maxim_a_text"], "Nights are shared");
  EXPECT_EQ(row["maxim_a_id"], "1699999999000");
  EXPECT_EQ(row["current_candidate"], "Share the nights.");
  EXPECT_EQ(row["round"], 3);
  EXPECT_EQ(row["status"], "OPEN");
  EXPECT_EQ(row["created_at"], START);
  EXPECT_EQ(row["updated_at"], START + 5000);
  EXPECT_EQ(row["phase"], nullptr);

  TerminalMediationData agreed = first;
  // This copy still names bo as the awaited party, so its status alone has to keep it off the
  // list.
  agreed.id.clear();
  agreed.status = TerminalStatus::ACCEPTED;
  _save_mediation_session(driver, agreed);
  const std::string web = create_web_mediation_session(driver, upsert_node, "cy", "bo");
  join_web_mediation_session(driver, web, "bo");
  // These two checks make sure that the web session looks just like a listed one by status and
  // awaited party. Without them, its absence from the list below could have a trivial cause.
  ASSERT_EQ(stored(web)["status"], "OPEN");
  ASSERT_EQ(stored(web)["pending_response_from"], "bo");

  // The last field is the time of creation, START, and not the later update. The name is still
  // "ann", as stored.
  EXPECT_THAT(get_pending_mediation_sessions(driver, "bo"),
              ElementsAre(FieldsAre(first.id, "ann", "bo", "Share the nights.", 3, START)))
      << "neither an agreed session nor a joined web session awaits bo here";
  EXPECT_THAT(get_pending_mediation_sessions(driver, "ann"), ElementsAre(Field(&PendingMediation::id, same_second.id)));
  // Tags are matched with their case, so "Bo" does not see bo's sessions.
  EXPECT_THAT(get_pending_mediation_sessions(driver, "Bo"), IsEmpty());

  // `first` has an id, so this is a failing update: the save prints its error and returns false
  // instead of throwing. The list does the same below and comes back empty.
  graph.break_column("MediationSession", "conflict_domain");
  EXPECT_FALSE(_save_mediation_session(driver, first));
  EXPECT_THAT(test::printed(), HasSubstr("[MEDIATION]: Failed to save session: "));
  graph.break_column("MediationSession", "pending_response_from");
  EXPECT_THAT(get_pending_mediation_sessions(driver, "bo"), IsEmpty());
  EXPECT_THAT(test::printed(), HasSubstr("[MEDIATION]: Session query failed: "));
}

TEST_F(TerminalMediation, TheBriefNamesEachGroupsEndsTheirCommonPillarsAndWhereTheyCollide) {
  // Ann has four ends under Care, and the brief names the three strongest, which leaves out
  // "Extra".
  for (const auto& [id, name, end, weight] : {std::tuple{"a1", "Night shifts", "BOUGH_CARE", 0.9},
                                              {"a2", "Rota", "BOUGH_CARE", 0.7},
                                              {"a3", "Cover", "BOUGH_CARE", 0.5},
                                              {"a4", "Extra", "BOUGH_CARE", 0.3},
                                              {"a5", "Fair pay", "ROOT_JUSTICE", 0.8}}) {
    graph.leaf(id, name, end, weight, {{"contributor", "ann"}});
  }
  graph.leaf("b1", "Clinic hours", "BOUGH_CARE", 0.6, {{"contributor", "bo"}});
  graph.leaf("b2", "Training", "BOUGH_MASTERY", 0.8, {{"contributor", "bo"}});
  graph.leaf("c1", "Loud music", "BOUGH_AESTHETICS", 0.8, {{"contributor", "cy"}});
  // The tension domain is made of the ends that the hindered leaves serve, in both directions
  // between the two groups: Mastery through b2 and Root Justice through a5.
  graph.edge("a1", "HINDERS", "b2", {{"weight", 0.9}});
  // Cy is not a party here, so this edge must add nothing to the brief of ann and bo, however
  // strong it is.
  graph.edge("c1", "HINDERS", "a2", {{"weight", 1.0}});
  graph.edge("b1", "HINDERS", "a5", {{"weight", 0.5}});

  EXPECT_EQ(get_mediation_graph_brief(driver, "ann", "bo"),
            "GRAPH CONTEXT (read-only — active ends and tension domain):\n"
            "\nann’s active ends by pillar:\n"
            "  Care: Night shifts, Rota, Cover\n"
            "  Root Justice: Fair pay\n"
            "\nbo’s active ends by pillar:\n"
            "  Care: Clinic hours\n"
            "  Mastery: Training\n"
            "\nShared pillars (potential common ground): Care\n"
            "\nActive tension domain: Mastery, Root Justice");
  // Zed has no leaves at all, and cy's only edge goes to ann, so the line on tension is left out
  // altogether.
  EXPECT_EQ(get_mediation_graph_brief(driver, "cy", "zed"),
            "GRAPH CONTEXT (read-only — active ends and tension domain):\n"
            "\ncy’s active ends by pillar:\n"
            "  Aesthetics: Loud music\n"
            "\nzed: No active ends recorded.\n"
            "\nNo shared pillars detected — groups operate in distinct domains.");

  const std::vector<std::string> nine{"BOUGH_AESTHETICS",    "BOUGH_CARE",     "BOUGH_CHARACTER",
                                      "BOUGH_DIALECTIC",     "BOUGH_MASTERY",  "BOUGH_POLITEIA",
                                      "BOUGH_UNDERSTANDING", "BOUGH_VITALITY", "ROOT_AGENCY"};
  // One leaf for each of nine ends, so that the ninth, End 8 under Root Agency, falls just outside
  // the limit.
  for (std::size_t at = 0; at < nine.size(); ++at) {
    graph.leaf(fmt::format("d{}", at), fmt::format("End {}", at), nine[at], 0.5, {{"contributor", "dee"}});
  }
  // Setting dee against herself makes all nine ends shared. The last line must therefore still
  // name Root Agency, although the limit of eight keeps it out of the group's own list.
  const std::vector<std::string> lines = text::split(get_mediation_graph_brief(driver, "dee", "dee"), "\n");
  EXPECT_THAT(lines, Not(Contains(HasSubstr("Agency: End 8")))) << "a group shows its first eight pillars";
  EXPECT_THAT(lines, Contains(HasSubstr("  Vitality: End 7")));
  EXPECT_THAT(lines.back(), AllOf(StartsWith("Shared pillars (potential common ground): Aesthetics, Care"),
                                  EndsWith("Vitality, Root Agency")));
}

TEST_F(TerminalMediation, TheSynthesisPromptCarriesBothMaximsAndEarlierObjections) {
  // The spaces around the reply show that it is not trimmed here; taking the maxim out of it is
  // left to `bridge_candidate`.
  replies = {"  BRIDGE MAXIM: x  "};
  EXPECT_EQ(run_synthesis_call(model(), "Nights are shared", "Clinic closes", "ann", "élodie", "BRIEF"),
            "  BRIDGE MAXIM: x  ")
      << "the reply comes back as it was";
  // No reply is left, so the model answers with nothing; this call is made for its prompt.
  run_synthesis_call(model(), "Nights are shared", "Clinic closes", "ann", "élodie", "BRIEF", "ann: Too vague");
  ASSERT_THAT(calls, SizeIs(2));
  EXPECT_EQ(calls[0].second.max_tokens, 1500);
  EXPECT_EQ(calls[0].second.temperature, 0.6);
  const std::string& plain = calls[0].first;
  EXPECT_THAT(plain, StartsWith("MEDIATION SYNTHESIS: You are analyzing a structural conflict"));
  EXPECT_THAT(plain, HasSubstr("diplomatic.\n\nBRIEF\n\nStakeholder group ‘ann’ proposed this maxim (it passed its "
                               "own universalization test):\n\"Nights are shared\"\n\nStakeholder group ‘élodie’"));
  EXPECT_THAT(plain, HasSubstr("\n\"Clinic closes\"\n\nSTEP 1 — DIAGNOSE THE STRUCTURAL ANTAGONISM:\n"));
  // The names are put in capitals, and "élodie" checks that this works beyond ASCII.
  EXPECT_THAT(plain, HasSubstr("\nWHAT ANN YIELDS: [1–2 sentences]\n\nWHAT ÉLODIE YIELDS: [1–2 sentences]\n"));
  EXPECT_THAT(plain, EndsWith("and why that is the right choice here]"));
  // Builds the expected prompt from the first one, which proves that the objections are inserted
  // after the second maxim and that nothing else changes.
  EXPECT_EQ(calls[1].first,
            text::replace(plain, "\"Clinic closes\"\n",
                          "\"Clinic closes\"\n\nPrior rejection context (incorporate these objections into your next "
                          "proposal):\nann: Too vague\n\n"));

  // The same maxim given twice still counts as one, while two different ones give none. A maxim
  // may also stand on a later line than its key. The replies of the other tests end in a full stop
  // because "Share." at the end of a reply is read as a maxim and "Share" is not.
  const std::pair<std::string, std::string> CANDIDATES[] = {
      {"ANTAGONISM TYPE: P\n\n   BRIDGE MAXIM:  Share the nights.  \nBRIDGE MAXIM: Share the nights.",
       "Share the nights."},
      {"ANTAGONISM TYPE: P\n\n   BRIDGE MAXIM:  Share the nights.  \nBRIDGE MAXIM: later", ""},
      // One word at the end of the reply is a maxim that it was cut off in.
      {"**BRIDGE MAXIM:** Share", ""},
      {"bridge maxim: Share", ""},
      {"I can’t help with that.", ""},
      {"BRIDGE MAXIM:\n\n  Share the nights.\nRATIONALE: Both.", "Share the nights."},
      {"ANTAGONISM TYPE: P\nBRIDGE MAXIM:  \n", ""},
      {"", ""},
  };
  for (const auto& [proposal, candidate] : CANDIDATES)
    EXPECT_EQ(bridge_candidate(proposal).maxim, candidate) << proposal;
  for (const test::ReplyCase& proposal : test::bridge_replies())
    EXPECT_EQ(bridge_candidate(proposal.reply).maxim, proposal.reading) << proposal.name;
  // The key is set in every layout of the harness, between a line before and a line after it, so a
  // reading that takes in a neighbouring line fails too.
  for (const test::Layout& layout : test::key_layouts()) {
    const std::string proposal = "ANTAGONISM TYPE: PRODUCTIVE\n\n" +
                                 test::keyed(layout, "BRIDGE MAXIM", "Share the nights by turns.") +
                                 "\n\nRATIONALE: Both rest.";
    EXPECT_EQ(bridge_candidate(proposal).maxim, "Share the nights by turns.") << layout.name;
  }
}

TEST_F(TerminalMediation, TwoGroupsReachConsensusOnTheRoundWhereBothAccept) {
  fill_registry();
  // The maxim is 20 characters longer than the 70 that the menu shows. The tag is wider than its
  // column of 20 and must be printed whole. A SOFT_FAIL is still offered.
  tested("p5", "a_very_long_contributor_tag", std::string(90, 'm'), "SOFT_FAIL", 3000);
  replies = {"ANTAGONISM TYPE: PRODUCTIVE\n\n  BRIDGE MAXIM:  Share the nights by turns. \n\nRATIONALE: Both.",
             "BRIDGE MAXIM: Take turns each week."};
  std::vector<Connection::Statement> sent;
  graph.conn().record_statements(&sent);
  // The second list leaves out ann's maxims and is numbered afresh, so " 1 " there means bo's.
  // Then ann rejects with a reason and bo accepts, which is no agreement, and both accept in round
  // 2. Spaces and capitals in the answers make no difference.
  const std::string shown = mediate({"1", " 1 ", "r", "Too vague", " a ", "a", "A"});
  // Recording has to be switched off here, since the connection would otherwise keep a pointer to
  // the local `sent` for the rest of the test.
  graph.conn().record_statements(nullptr);
  // The first save creates the node and the later ones set its fields, so both kinds of statement
  // are counted.
  EXPECT_EQ(std::ranges::count_if(sent,
                                  [](const Connection::Statement& statement) {
                                    return statement.cypher.starts_with("CREATE (n:MediationSession") ||
                                           statement.cypher.starts_with("MATCH (n:MediationSession {id: $pk}) SET");
                                  }),
            6)
      << "two rounds save six times: at the start, after each proposal and each round's answers, and at the end";
  const std::string plain = ansi::strip(shown);

  EXPECT_THAT(plain, HasSubstr("\n  [01] [ann                 ] Nights are shared by rota  (APPROVED)\n"
                               "  [02] [bo                  ] The clinic closes at six  (COEXISTS)\n"
                               "  [03] [a_very_long_contributor_tag] " +
                               std::string(70, 'm') + "  (SOFT_FAIL)\n"));
  EXPECT_THAT(plain, HasSubstr("Select Maxim B (different stakeholder group):\n\n"
                               "  [01] [bo                  ] The clinic closes at six  (COEXISTS)\n  [02] "));
  EXPECT_THAT(plain, HasSubstr("Round 2 of 5 — synthesis in progress…\n"));
  // The reset after the bold text ends the green as well, so the green has to be set again for the
  // rest of the frame.
  EXPECT_THAT(shown, HasSubstr("\n\033[92m" + text::repeat("═", 60) +
                               "\n  \033[1mCONSENSUS REACHED — Round 2\033[0m"
                               "\033[92m\n"));
  EXPECT_THAT(shown, HasSubstr("\n  \033[96m/test Take turns each week.\033[0m\n\n"));
  EXPECT_THAT(plain, HasSubstr("  \"Take turns each week.\"\n\n  Both groups (ann and bo) have accepted."));

  ASSERT_THAT(calls, SizeIs(2));
  EXPECT_THAT(calls[0].first, Not(HasSubstr("Prior rejection context")));
  EXPECT_THAT(calls[1].first, HasSubstr("proposal):\nann: Too vague\n"));
  const Json row = stored("MED_1700000000");
  EXPECT_EQ(row["status"], "ACCEPTED");
  EXPECT_EQ(row["round"], 2);
  EXPECT_EQ(row["current_candidate"], "Take turns each week.");
  // The objection from round 1 stays on the row although ann accepted in round 2.
  EXPECT_EQ(row["rejection_reason_a"], "Too vague");
  EXPECT_EQ(row["pending_response_from"], "bo");
  // The id kept for a maxim is its timestamp as text, here START - 1000, and not the node's id
  // "p1".
  EXPECT_EQ(row["maxim_a_id"], std::to_string(START - 1000));
  EXPECT_EQ(row["maxim_b_text"], "The clinic closes at six");
}

TEST_F(TerminalMediation, AnEditIsAgreedAndRejectionsRunOutTheRounds) {
  fill_registry();
  replies = {"BRIDGE MAXIM: Share."};
  // Ann's edit counts as her own acceptance, so a single "a" from bo is enough to agree.
  EXPECT_THAT(ansi::strip(mediate({"1", "1", "e", "Nights go by seniority.", "a"})),
              AllOf(HasSubstr("Edit recorded. Both groups must ratify before the CI test."),
                    HasSubstr("Current candidate:\n  \"Nights go by seniority.\"\n\n" + text::repeat("─", 60) +
                              "\n\n  bo — respond to this proposal:"),
                    HasSubstr("/test Nights go by seniority.")))
      << "bo is shown ann's edit before agreeing to it";
  EXPECT_EQ(stored("MED_1700000000")["status"], "ACCEPTED");
  EXPECT_EQ(stored("MED_1700000000")["current_candidate"], "Nights go by seniority.");

  replies = std::vector<std::string>(5, "BRIDGE MAXIM: Share.");
  std::vector<std::string> answers{"1", "1"};
  // Four answers a round: ann's rejection and reason, then bo's. After five rounds both the
  // answers and the replies are used up, so a sixth round would have nothing to read.
  for (int round = 1; round <= 5; ++round) answers.insert(answers.end(), {"r", "no", "R", "never"});
  EXPECT_THAT(ansi::strip(mediate(answers)),
              AllOf(HasSubstr("ROUND LIMIT REACHED (5 rounds)"), HasSubstr("No consensus reached. Session closed.")));
  const Json row = stored("MED_1700000001");
  EXPECT_EQ(row["status"], "CLOSED");
  EXPECT_EQ(row["round"], 5);
  EXPECT_EQ(row["pending_response_from"], "ann") << "bo rejected last";
  // The last prompt carries both objections from the round before, ann's first.
  EXPECT_THAT(calls.back().first, HasSubstr("proposal):\nann: no\nbo: never\n"));
}

TEST_F(TerminalMediation, AnEditMadeAfterTheOtherAcceptedIsAgreedOnlyOnceTheOtherAcceptsIt) {
  fill_registry();
  replies = {"BRIDGE MAXIM: Share."};
  // Ann accepts "Share." and then bo rewrites it, so her answer was to another text. She has to be
  // asked again, which the last "a" answers, and the round does not go up for that.
  const std::string agreed = ansi::strip(mediate({"1", "1", "a", "e", "Nights go by seniority.", "a"}));
  EXPECT_THAT(agreed, HasSubstr("Current candidate:\n  \"Nights go by seniority.\"\n\n" + text::repeat("─", 60) +
                                "\n\n  ann — respond to this proposal:"))
      << "ann is shown bo's edit before agreeing to it";
  EXPECT_THAT(agreed, HasSubstr("CONSENSUS REACHED — Round 1"));
  EXPECT_EQ(stored("MED_1700000000")["current_candidate"], "Nights go by seniority.");

  replies = {"BRIDGE MAXIM: Share.", "BRIDGE MAXIM: Take turns."};
  // Here ann turns the edit down. Her reason goes into the next prompt, and the two final
  // acceptances belong to the new proposal of round 2.
  const std::string rejected =
      ansi::strip(mediate({"1", "1", "a", "e", "Nights go by seniority.", "r", "Unfair to the young", "a", "a"}));
  EXPECT_THAT(rejected, AllOf(HasSubstr("CONSENSUS REACHED — Round 2"), HasSubstr("/test Take turns.")));
  EXPECT_THAT(calls.back().first, HasSubstr("proposal):\nann: Unfair to the young\n"));
}

TEST_F(TerminalMediation, OnlyALetterOfTheChoicesAnswersAProposal) {
  fill_registry();
  // Some of these begin with a letter of the choices, as in "accept" or "r, then a", so reading
  // the first letter alone would take them for an answer.
  for (const char* unlisted : {"accept", "", "yes", "a e", "r, then a"}) {
    replies = {"BRIDGE MAXIM: Share."};
    // The two acceptances after the unlisted answer are just enough for round 1; if it were taken
    // as ann's answer, the prompts would no longer line up with them.
    const std::string shown = ansi::strip(mediate({"1", "1", unlisted, "a", "a"}));
    EXPECT_THAT(shown,
                AllOf(HasSubstr("  Say A to accept, R to reject or E to edit the proposed maxim.\n"),
                      Not(HasSubstr("What specifically doesn’t work")), HasSubstr("CONSENSUS REACHED — Round 1")))
        << "'" << unlisted << "' is asked again";
  }

  // The same rule on the other path, where bo takes up a saved session. The empty
  // `rejection_reason_b` shows that "accept" was not stored as an objection.
  TerminalMediationData open = awaiting_bo();
  _save_mediation_session(driver, open);
  replies = {"BRIDGE MAXIM: Take turns."};
  EXPECT_THAT(ansi::strip(mediate({"1", "accept", "a"}, "bo")),
              AllOf(Not(HasSubstr("What specifically doesn’t work")), HasSubstr("Your acceptance recorded.")));
  EXPECT_EQ(Json({stored(open.id)["current_candidate"], stored(open.id)["rejection_reason_b"]}),
            Json({"Take turns.", ""}));
}

TEST_F(TerminalMediation, NothingIsSavedUntilTwoMaximsOfDifferentGroupsAreChosen) {
  tested("p1", "ann", "Nights are shared", "APPROVED", 1000);
  tested("p2", "bo", "Nobody rests", "HARD_VETO", 2000);
  // No answers are queued: the session must stop before it asks for anything, since the vetoed
  // maxim leaves ann's as the only one on offer.
  EXPECT_THAT(ansi::strip(mediate({})),
              HasSubstr("\n  At least two tested maxims from different contributors are required.\n"
                        "  Run a dialogue as each stakeholder group first, then return here.\n" +
                        text::repeat("═", 60) + "\n\n"));
  tested("p3", "ann", "Days are shared", "SOFT_FAIL", 3000);
  // Two maxims are now on offer, both ann's, so the menu is shown. The lack of a second group
  // comes to light once the first choice is made.
  EXPECT_THAT(mediate({"2"}), HasSubstr("\n  No maxims from a different contributor than ‘ann’.\n"));

  tested("p4", "bo", "The clinic closes", "COEXISTS", 4000);
  // Three maxims are on offer, so "0" and "4" lie just outside the list. In the last case "1"
  // picks ann's, which leaves one maxim of bo's, and "2" is past the end of that shorter list.
  const std::pair<std::vector<std::string>, const char*> REFUSALS[] = {
      {{"one"}, "[MEDIATION]: Invalid input."},
      {{"0"}, "[MEDIATION]: Invalid selection."},
      {{"4"}, "[MEDIATION]: Invalid selection."},
      {{"1", "2"}, "[MEDIATION]: Invalid selection."},
  };
  for (const auto& [answers, refusal] : REFUSALS) EXPECT_THAT(mediate(answers), HasSubstr(refusal)) << answers[0];
  // None of the refused runs may leave a session behind or cost a call to the model.
  EXPECT_EQ(sessions(), 0);
  EXPECT_THAT(calls, IsEmpty());
}

TEST_F(TerminalMediation, AnEmptyProposalOrTheEndOfInputLeavesTheSessionAsLastSaved) {
  fill_registry();
  // A reply of nothing but white space counts as empty.
  replies = {" \n "};
  const std::string plain = ansi::strip(mediate({"1", "1"}));
  EXPECT_THAT(plain, HasSubstr(NO_PROPOSAL));
  EXPECT_THAT(plain, Not(HasSubstr("respond to this proposal")));
  // The session was saved before the model was asked, so the row exists, open and without a
  // candidate.
  const Json row = stored("MED_1700000000");
  EXPECT_EQ(row["current_candidate"], "");
  EXPECT_EQ(row["status"], "OPEN");

  replies = {"BRIDGE MAXIM: Share."};
  // The input ends where ann is asked for her reason. The session is called directly because the
  // exception would leave `mediate` before it takes the output.
  test::sandbox().console.type({"1", "1", "r"});
  EXPECT_THROW(mediation_session(driver, model(), ""), EndOfInput);
  // The proposal is saved before the parties answer and so survives; the answers are saved once
  // the round is complete.
  EXPECT_EQ(stored("MED_1700000001")["current_candidate"], "Share.");
  EXPECT_EQ(stored("MED_1700000001")["rejection_reason_a"], "") << "the round's answers were never saved";

  // Drops what the interrupted run printed, so that the next check sees its own output.
  test::sandbox().console.take_output();
  // A reply with the key but no maxim gets a message of its own, different from the one for an
  // empty reply.
  replies = {"ANTAGONISM TYPE: P\nBRIDGE MAXIM:"};
  const std::string unnamed = ansi::strip(mediate({"1", "1"}));
  EXPECT_THAT(unnamed, HasSubstr("[MEDIATION]: The model's proposal named no bridge maxim."));
  EXPECT_THAT(unnamed, Not(AnyOf(HasSubstr("respond to this proposal"), HasSubstr("CONSENSUS"))));
  EXPECT_EQ(stored("MED_1700000002")["status"], "OPEN");

  replies = {"I can’t help with that."};
  const std::string refused = ansi::strip(mediate({"1", "1", "a", "a"}));
  EXPECT_THAT(refused, HasSubstr("[MEDIATION]: The model's proposal named no bridge maxim."));
  EXPECT_THAT(refused, Not(AnyOf(HasSubstr("respond to this proposal"), HasSubstr("CONSENSUS"))))
      << "a reply without the maxim's line puts no maxim to the parties";
  EXPECT_EQ(Json({stored("MED_1700000003")["status"], stored("MED_1700000003")["current_candidate"]}),
            Json({"OPEN", ""}));
}

TEST_F(TerminalMediation, AProposalThatSaysItHasNoMaximOrGivesTwoLeavesTheSessionAsItStood) {
  fill_registry();
  // Two outcomes are told apart. The model may say in its own words, or with a bare dash, that it
  // has no maxim; or it may give something that cannot be taken as one maxim, such as two
  // different ones or a sentence that breaks off.
  for (const auto& [proposal, said] : std::vector<std::pair<std::string, std::string>>{
           {"BRIDGE MAXIM: (none)", "named no bridge maxim"},
           {"BRIDGE MAXIM: No bridge can be proposed yet: the two are far apart.", "named no bridge maxim"},
           {"BRIDGE MAXIM: I cannot offer one that both could will.", "named no bridge maxim"},
           {"BRIDGE MAXIM: —", "named no bridge maxim"},
           {"BRIDGE MAXIM: Share the nights.\nBRIDGE MAXIM: Take turns.",
            "gave no one bridge maxim that could be read"},
           {"BRIDGE MAXIM: n/a (none found)", "named no bridge maxim"},
           {"BRIDGE MAXIM: Not possible yet — the two have not said what they need.", "named no bridge maxim"},
           {"ANTAGONISM TYPE: PRODUCTIVE\n\nBRIDGE MAXIM: Whoever hosted last", "could be read"},
       }) {
    replies = {proposal};
    // Answers are given for the two choices of maxim and no more, so a session that put such a
    // reply to the parties would run out of input.
    const std::string shown = ansi::strip(mediate({"1", "1"}));
    EXPECT_THAT(shown, HasSubstr(said)) << proposal;
    EXPECT_THAT(shown, Not(AnyOf(HasSubstr("respond to this proposal"), HasSubstr("CONSENSUS")))) << proposal;
  }
}

TEST_F(TerminalMediation, TheAwaitedPartyTakesASessionUpAndHandsItOn) {
  // Starts in the middle of a mediation, with a candidate and an objection from ann but no record
  // that anyone accepted the candidate.
  TerminalMediationData open{.stakeholder_a = "ann",
                             .stakeholder_b = "bo",
                             .maxim_a_text = "Nights are shared",
                             .maxim_b_text = "The clinic closes",
                             .current_candidate = "Share the nights.",
                             .pending_response_from = "bo",
                             .round = 2,
                             .rejection_reason_a = "Too vague"};
  _save_mediation_session(driver, open);
  replies = {"BRIDGE MAXIM: Take turns."};
  const std::string accepted = ansi::strip(mediate({"1", "a"}, "bo"));
  EXPECT_THAT(accepted, HasSubstr("Open session(s) pending your response:\n  [1] ann ↔ bo  —  Round 3  —  opened "))
      << "the round that the party answers, after the two answered";
  // The menu shows the stored candidate as a reminder, although bo will be answering a new
  // proposal.
  EXPECT_THAT(accepted, HasSubstr("\n      \"Share the nights.\"\n  [N] Start a new session instead\n"));
  EXPECT_THAT(accepted, HasSubstr("\n  Resuming: ann ↔ bo  (Round 3)\n"));
  EXPECT_THAT(accepted, HasSubstr("Your acceptance recorded.\n  Session now awaits ann’s response.\n"));
  // The objection and the maxims come from the saved row, so the prompt can be built without ann
  // at the terminal.
  EXPECT_THAT(calls.back().first, HasSubstr("proposal):\nann: Too vague\n"));
  EXPECT_THAT(calls.back().first, HasSubstr("\"Nights are shared\""));
  Json row = stored(open.id);
  EXPECT_EQ(Json({row["current_candidate"], row["round"], row["pending_response_from"], row["status"]}),
            Json({"Take turns.", 3, "ann", "OPEN"}))
      << "a session saved before any acceptance was kept is answered with a new proposal";

  // Remembers the number of calls, so that ann's turn can be shown to need none.
  std::size_t asked = calls.size();
  // She rejects and leaves the reason empty. That still counts as an answer: the round goes from 3
  // to 4 and the turn passes to bo.
  const std::string shown = ansi::strip(mediate({"1", "r", ""}, "ann"));
  EXPECT_THAT(shown,
              AllOf(HasSubstr("bo accepted this proposal:\n\n  Current candidate:\n  \"Take turns.\""),
                    Not(HasSubstr("Running updated synthesis")), HasSubstr("What specifically doesn’t work for ann?")));
  EXPECT_EQ(calls.size(), asked) << "what the other party accepted is answered, not a new proposal";
  row = stored(open.id);
  EXPECT_EQ(Json({row["current_candidate"], row["round"], row["pending_response_from"], row["rejection_reason_a"]}),
            Json({"Take turns.", 4, "bo", ""}))
      << "a rejection keeps the candidate, and an empty reason clears the earlier one";

  replies = {""};
  EXPECT_THAT(mediate({"1"}, "bo"), HasSubstr(NO_PROPOSAL)) << "after a rejection, a new proposal is made";
  EXPECT_EQ(stored(open.id)["round"], 4) << "nothing is written for an empty proposal";
  EXPECT_EQ(stored(open.id)["current_candidate"], "Take turns.");

  replies = {"BRIDGE MAXIM: Take turns."};
  // An edit with an empty text still hands the session to ann, under a status of its own and one
  // round on, from 4 to 5.
  mediate({"1", "E", ""}, "bo");
  row = stored(open.id);
  EXPECT_EQ(Json({row["status"], row["pending_response_from"], row["round"]}), Json({"DIRECT_EDIT_PENDING", "ann", 5}));
  // The list holds open sessions, so one that waits on an edit is not offered, even though ann is
  // the awaited party.
  EXPECT_THAT(get_pending_mediation_sessions(driver, "ann"), IsEmpty());

  asked = calls.size();
  test::sandbox().console.take_output();
  // Called directly, since the menu could not lead to an id that does not exist. It must stop
  // before any call to the model.
  _resume_mediation_session(driver, model(), "ann", {.id = "MED_0"});
  EXPECT_EQ(test::sandbox().console.take_output(), "[MEDIATION]: Session not found.\n");
  EXPECT_EQ(calls.size(), asked);
}

TEST_F(TerminalMediation, ATakenUpSessionEndsInAgreementOrAtTheRoundLimit) {
  TerminalMediationData open = awaiting_bo();
  _save_mediation_session(driver, open);
  replies = {"BRIDGE MAXIM: Take turns by the week."};
  mediate({"1", "A"}, "bo");
  std::size_t asked = calls.size();
  // Ann accepts what bo accepted, so no new proposal is needed: the number of calls stays the same
  // and the agreed text is the one bo saw.
  const std::string agreed = ansi::strip(mediate({"1", " a "}, "ann"));
  EXPECT_THAT(agreed,
              AllOf(HasSubstr("CONSENSUS REACHED — Round 2"), HasSubstr("\"Take turns by the week.\""),
                    HasSubstr("Both groups (ann and bo) have accepted."), HasSubstr("/test Take turns by the week.")));
  EXPECT_EQ(calls.size(), asked);
  EXPECT_EQ(stored(open.id)["status"], "ACCEPTED");
  EXPECT_THAT(get_pending_mediation_sessions(driver, "bo"), IsEmpty());
  EXPECT_THAT(get_pending_mediation_sessions(driver, "ann"), IsEmpty());

  // Each answer is a round; the last round that is not agreed closes the session.
  TerminalMediationData late = awaiting_bo();
  // With a limit of 5 this starts at 3. Bo's acceptance makes it 4, and ann's rejection makes it
  // 5, which reaches the limit and closes the session.
  late.round = MAX_MEDIATION_ROUNDS - 2;
  _save_mediation_session(driver, late);
  replies = {"BRIDGE MAXIM: Take turns by the day."};
  mediate({"1", "A"}, "bo");
  EXPECT_THAT(ansi::strip(mediate({"1", "R", "Days are too short."}, "ann")),
              AllOf(HasSubstr(fmt::format("ROUND LIMIT REACHED ({} rounds)", MAX_MEDIATION_ROUNDS)),
                    HasSubstr("No consensus reached. Session closed."), Not(HasSubstr("Session now awaits"))));
  EXPECT_EQ(Json({stored(late.id)["status"], stored(late.id)["round"]}), Json({"CLOSED", MAX_MEDIATION_ROUNDS}));
  EXPECT_THAT(get_pending_mediation_sessions(driver, "bo"), IsEmpty());

  // Already one round past the limit. Choosing it from the menu is the only input given, so it has
  // to close without asking ann or the model anything.
  TerminalMediationData grown{.stakeholder_a = "ann",
                              .stakeholder_b = "bo",
                              .current_candidate = "Share.",
                              .pending_response_from = "ann",
                              .round = MAX_MEDIATION_ROUNDS + 1};
  _save_mediation_session(driver, grown);
  asked = calls.size();
  EXPECT_THAT(ansi::strip(mediate({"1"}, "ann")), HasSubstr("No consensus reached. Session closed."))
      << "a session saved past the limit before is closed when it is taken up";
  EXPECT_EQ(calls.size(), asked);
  EXPECT_EQ(stored(grown.id)["status"], "CLOSED");
}

TEST_F(TerminalMediation, AnAnswerThatNamesNoWaitingSessionStartsANewOne) {
  TerminalMediationData open{.stakeholder_a = "ann", .stakeholder_b = "bo", .pending_response_from = "ann"};
  _save_mediation_session(driver, open);
  // One past the end of the list, not a number, and zero: each falls through to a new session,
  // which then stops because the graph holds no tested maxims.
  for (const char* answer : {"2", "zero", "0"}) {
    EXPECT_THAT(mediate({answer}, "ann"), AllOf(HasSubstr("[MEDIATION]: Invalid choice — starting new session."),
                                                HasSubstr("At least two tested maxims")));
  }
  // The menu offers a capital N, and a small one has to work as well without being called invalid.
  EXPECT_THAT(mediate({"n"}, "ann"), AllOf(Not(HasSubstr("Invalid choice")), HasSubstr("At least two tested maxims")));
  EXPECT_THAT(mediate({}), Not(HasSubstr("pending your response"))) << "without a tag nothing is offered";
  EXPECT_THAT(calls, IsEmpty());
}

}  // namespace
}  // namespace orrivane
