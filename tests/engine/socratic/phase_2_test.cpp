/*
 * Plays whole dialogue turns of the second phase against a scripted model. A turn normally costs
 * two model calls, first an analyst that returns JSON and then a voice that words the answer. The
 * tests count requests to show when a turn takes a shorter way: assent ratifies a waiting
 * candidate without the model, an unusable analysis skips the voice, and a complete set of slots
 * yields a rule by itself. State passes between turns in stored, and on the organization track
 * also in slots.
 */
#include "engine/socratic/phase_2.h"

#include <gmock/gmock.h>

#include "engine/socratic/org_slots.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

constexpr auto MAXIM = "One ought to keep promises when it costs";
constexpr auto VOICE = "And what would follow from that?";
constexpr auto FIXED_QUESTION = "What is the strongest reason in favour of the principle you are working toward?";

// Holds one dialogue per test. Calls with nothing queued are answered with VOICE, so a test need
// queue just the analyst's reply and the voice call after it still gets a usable sentence.
class Phase2 : public testing::Test {
 protected:
  Phase2() { provider.otherwise(VOICE); }

  /// One turn, whose record is merged as a dialogue merges it.
  Json say(std::string_view utterance) {
    Json record = extract_phase_2_moral_analysis(dialogue, utterance, stored, options);
    stored.update(record);
    return record;
  }
  Json say(std::string_view utterance, const test::Reply& analyst) {
    // The index is taken before the call, so it points at the analyst's request even when a voice
    // request follows. If the turn made no request, at() in analyst_prompt would throw.
    analyst_call = provider.requests().size();
    provider.queue(analyst);
    return say(utterance);
  }
  std::string analyst_prompt() const { return provider.prompts().at(analyst_call); }

  test::ScriptedProvider provider;
  std::string dialogue = "Person: I promised to help.";
  Json stored = Json::object();
  Phase2Options options;
  std::size_t analyst_call = 0;
};

TEST_F(Phase2, ArguesProposesAndIsRatified) {
  stored = {{"entities", {"Ann", "none"}}, {"settled_premises", {"Promises bind"}}};
  options.search_context = "FOUND";
  // The move is lower case in the reply and upper case in the record. The prompt shows the depth
  // before the turn, 0, and the record the depth after it, 1; the entity "none" is dropped.
  const Json first =
      say("It would harm her", Json{{"move", "summary"}, {"philosophical_analysis", "A tension. More."}});
  EXPECT_EQ(first, Json::parse(R"({"latent_end": "resolve this question", "formal_maxim": "NEEDS_CLARIFICATION",
      "candidate_maxim": "", "epistemic_premise": "", "pending_ratify_premise": "", "move": "SUMMARY",
      "voice_response": "And what would follow from that?", "missing_information": [], "phase_complete": true,
      "maxim_complete": false, "is_affirmed": false, "awaiting_rule_confirm": "", "provisional_note": "",
      "entities": ["Ann"], "constraints": ["potential ethical tension/harm detected"], "timeline": "unspecified",
      "depth": 1})"));
  EXPECT_THAT(analyst_prompt(),
              AllOf(HasSubstr("them):\n  - Promises bind\n\n[FACTUAL"), HasSubstr("FOUND\n---\n\n"),
                    HasSubstr("DEPTH: 0\nPREVIOUS CANDIDATE: None yet"), Not(HasSubstr("MANDATORY"))));
  EXPECT_TRUE(provider.requests().front().wants_json);
  EXPECT_THAT(provider.last_prompt(), HasSubstr("Argument trail:\nNo trail yet."));

  const Json second = say("Can we name it, to save time?", Json{{"move", "PROPOSE"},
                                                                {"candidate_maxim", MAXIM},
                                                                {"epistemic_premise", " She relies on it "},
                                                                {"trail_entry", "Named."}});
  EXPECT_THAT(analyst_prompt(), HasSubstr("MANDATORY OVERRIDE"));
  EXPECT_THAT(provider.last_prompt(),
              AllOf(HasSubstr("Argument path:\n  1. A tension\n  2. Named.\n"), HasSubstr("is called a maxim")));
  EXPECT_EQ(second["epistemic_premise"], "She relies on it");
  EXPECT_EQ(second["constraints"].size(), 1);
  EXPECT_FALSE(second.contains("maxim_implied"));

  const Json third = say("Yes — that captures it");
  // Two calls for each of the first two turns make 4, so the third made none. Its record has 10
  // fields instead of a full analysis, and the depth stays at 2.
  EXPECT_EQ(provider.requests().size(), 4);
  EXPECT_EQ(third["voice_response"], fmt::format("The principle under examination: \"{}\". Testing it now.", MAXIM));
  EXPECT_EQ(third["maxim_implied"], true);
  EXPECT_EQ(third.size(), 10);
  EXPECT_EQ(stored["depth"], 2);
}

TEST_F(Phase2, NotesAHarmOnlyForAHarmWordOfItsOwn) {
  // The harm words have to stand alone: believe, client and earlier all contain "lie", and unsaved
  // contains "save", yet none of them may add a constraint.
  for (const auto& [said, noted] :
       std::vector<std::pair<const char*, bool>>{{"I believe she told the client earlier.", false},
                                                 {"The unsaved draft is still there.", false},
                                                 {"Would it harm her?", true},
                                                 {"I would lie to save him.", true}}) {
    stored = Json::object();
    EXPECT_EQ(say(said, Json{{"move", "QUESTION"}})["constraints"].size(), noted ? 1u : 0u) << said;
  }
}

TEST_F(Phase2, TheShortcutNeedsAssentAndALiveCandidate) {
  struct Case {
    std::string said;
    std::string candidate;
    std::string dialogue;
    std::string ratified;
  };
  // The filler is 170 characters long. A plain yes still counts at 173 characters and no longer at
  // 178, whereas the request to test still counts at 177.
  const std::string filler = text::repeat("yes, ", 34);
  // The first two cases fix the shortest candidate: 16 characters pass, and the next has 15,
  // although its é makes it 16 bytes in UTF-8, so characters are counted. A "right" inside another
  // sentence or a question about the test is no assent. With nothing stored, a request to test may
  // take the person's own line from the dialogue.
  for (const Case& each : std::vector<Case>{
           {"yes", "sixteen letters.", "", "sixteen letters."},
           {"yes", "fifteen lettérs", "", ""},
           {"that's not right", MAXIM, "", ""},
           {"don't test it", MAXIM, "", ""},
           {"they have a right to sleep", MAXIM, "", ""},
           {"Is that fair?", MAXIM, "", ""},
           {"How would we test it?", MAXIM, "", ""},
           {"Yes, that's it.", MAXIM, "", MAXIM},
           {filler + "yes", MAXIM, "", MAXIM},
           {filler + "yes, yes", MAXIM, "", ""},
           {filler + "test it", MAXIM, "", MAXIM},
           {"OK, run the test now please.", MAXIM, "", MAXIM},
           {"Before you test it, add the night shift.", MAXIM, "", ""},
           {"Test it, but only after we add the night shift.", MAXIM, "", ""},
           {"test it", "", fmt::format("Orrivane: One ought to ask first\n Person: {}\nOrrivane: Why?", MAXIM), MAXIM},
           // The engine's own lines are no candidate of the person's.
           {"test it", "", fmt::format("Socratic Partner > {}", MAXIM), ""},
           {"Let's test it.", "",
            "Person: My sister asked me.\nOrrivane: Do you think one ought to tell her the truth even if it hurts her?",
            ""},
           {"test it", "", "Person: I ought to stop", ""},
           {"yes", "", MAXIM, ""},
       }) {
    stored = {{"candidate_maxim", each.candidate}};
    dialogue = each.dialogue;
    EXPECT_EQ(say(each.said)["formal_maxim"], text::or_else(each.ratified, "NEEDS_CLARIFICATION")) << each.said;
  }

  // Asked for a test with nothing of the person's own on the table, the turn tests nothing: the analyst reads it.
  stored = Json::object();
  dialogue = "Orrivane: Do you think one ought to tell her the truth even if it hurts her?";
  const std::size_t asked = provider.requests().size();
  const Json untested = say("Let's test it.");
  EXPECT_FALSE(json::truthy(untested, "maxim_implied"));
  EXPECT_GT(provider.requests().size(), asked);

  // Every other line, a yes beside words of its own or a doubt, is the dialogue's: the model reads it.
  for (const char* said :
       {"yes but only on weekdays", "Maybe because I'm afraid of conflict.",
        "I guess it depends on whether anyone gets hurt.", "Yes, because otherwise nobody could trust anyone.",
        "OK, I will tell my friend the truth only if he asks me.", "Yes what do you mean"}) {
    const std::size_t calls = provider.requests().size();
    // The candidate is long enough to be ratified, so only the words beside the yes can hold the
    // shortcut back.
    stored = {{"candidate_maxim", MAXIM}, {"depth", 3}};
    const Json heard = extract_phase_2_moral_analysis(dialogue, said, stored, options);
    EXPECT_FALSE(analyst_failed(heard)) << said;
    EXPECT_NE(heard["formal_maxim"], MAXIM) << said;
    EXPECT_GT(provider.requests().size(), calls) << said;
    EXPECT_THAT(provider.last_prompt(), HasSubstr(said));
  }

  // A yes that has answered another question of this turn ratifies nothing.
  Phase2Options answered = options;
  answered.line_answered = true;
  stored = {{"candidate_maxim", MAXIM}};
  EXPECT_EQ(extract_phase_2_moral_analysis(dialogue, "yes", stored, answered)["formal_maxim"], "NEEDS_CLARIFICATION");
}

TEST_F(Phase2, TheShortcutRatifiesWhatTheDialoguesRecordSaysWaitsAndNothingElse) {
  constexpr auto OTHER = "One ought to tell the truth when asked for it";
  const std::string persons_own = fmt::format("Person: {}", MAXIM);
  // Where the dialogue's record is given, it outranks the stored candidate: an empty one leaves
  // MAXIM unratified, and OTHER wins over it. A request to test can still fall back on the
  // person's own wording when the record is empty, but not once let_go is set.
  const struct {
    const char* said;
    OnTheTable table;
    const char* stored_candidate;
    std::string dialogue;
    std::string ratified;
  } cases[]{
      {"yes", {.candidate = ""}, MAXIM, "", ""},
      {"yes", {.candidate = OTHER}, MAXIM, "", OTHER},
      {"test it", {.candidate = OTHER}, "", persons_own, OTHER},
      {"test it", {.candidate = ""}, "", persons_own, MAXIM},
      // A wording of the dialogue stands in for nothing that was let go.
      {"test it", {.candidate = "", .let_go = true}, "", persons_own, ""},
      {"yes", {.candidate = "", .let_go = true}, MAXIM, persons_own, ""},
  };
  for (const auto& [said, table, stored_candidate, context, ratified] : cases) {
    options.on_the_table = table;
    stored = {{"candidate_maxim", stored_candidate}};
    dialogue = context;
    EXPECT_EQ(say(said)["formal_maxim"], text::or_else(ratified, "NEEDS_CLARIFICATION"))
        << said << " / " << table.candidate << " / " << table.let_go;
  }
}

TEST_F(Phase2, EachMoveHasItsOwnVoiceAndItsOwnFallback) {
  struct Case {
    const char* move;
    const char* candidate;
    const char* said;
    const char* instruction;
    const char* fallback;
  };
  for (const Case& each : std::vector<Case>{
           {"PROPOSE", "fifteen letters", "hm", "as a hypothesis",
            "Why. The principle at stake: fifteen letters. Does"},
           {"PROPOSE", "Act As Necessary", "hm", "one precise question", "Why."},
           {"ARGUMENT", "", "hm", "Make a concise case", "Why."},
           {"ANALOGY", "", "hm", "Offer the analogy", "Why."},
           {"CONCESSION", "", "hm", "what the position gets right", "Why."},
           {"SCAFFOLD", "", "hm", "Supply the missing", "Why."},
           {"RATIFY", "", "Agreed", "premise now settled: P", "seems established: P. Shall"},
           {"RATIFY", "", "I disagree", "for ratification: P", "seems established: P. Shall"},
           {"RATIFY", "", "I think the cost is good reason to break it", "for ratification: P",
            "seems established: P. Shall"},
           {"RECALL", "", "hm", "being contradicted: R", "Earlier we established: R. Are"},
           {"SUMMARY", "", "hm", "so far:\nNone confirmed yet.", "Settled so far: None confirmed yet.. Where"},
           {"DANCE", "", "hm", "one precise question", "Why."},
       }) {
    SCOPED_TRACE(each.move);
    stored = Json::object();
    // The two replies are used in order: the object goes to the analyst, the 19 characters to the
    // voice. They are too few to be given to the person, which brings out the fallback.
    provider.queue(Json{{"move", each.move},
                        {"candidate_maxim", each.candidate},
                        {"philosophical_analysis", "Why."},
                        {"premise_text", "P"},
                        {"recalled_premise", "R"}},
                   "nineteen characters");
    const Json record = say(each.said);
    EXPECT_THAT(provider.last_prompt(), HasSubstr(each.instruction));
    EXPECT_THAT(json::text(record, "voice_response"), HasSubstr(each.fallback));
    EXPECT_EQ(record["move"], each.move);
    EXPECT_EQ(record["pending_ratify_premise"], record["move"] == "RATIFY" ? "P" : "");
  }
}

TEST_F(Phase2, DepthWarmsTheToneAndForcesAProposal) {
  // Depths 5 and 6 share a tone but not the override, which starts at 6: the two thresholds are
  // separate.
  for (const auto& [depth, tone] :
       {std::pair{5, "warmly curious"}, {6, "warmly curious"}, {8, "Be engaged"}, {16, "full Socratic mode"}}) {
    stored = {{"depth", depth}};
    say("hm", Json{{"move", "QUESTION"}});
    EXPECT_THAT(provider.last_prompt(), HasSubstr(tone));
    EXPECT_EQ(text::contains(analyst_prompt(), "MANDATORY OVERRIDE"), depth >= 6);
  }
}

TEST_F(Phase2, NoReplyAtAllTripsTheCircuitBreaker) {
  for (const Track track : {Track::INDIVIDUAL, Track::ORGANIZATION}) {
    for (const auto& reply : std::vector<test::Reply>{test::Reply::failure(), "[1, 2]", "", " \n "}) {
      options.orrivane_mode = track;
      stored = {{"depth", 3}};
      const Json record = say("hm", reply);
      EXPECT_EQ(json::text(record, "transception_status"), "TRANSCEPTION_FAILED");
      EXPECT_EQ(record["depth"], 4);
      EXPECT_EQ(record.size(), 16);
    }
  }
  // Two tracks with four replies each make 8 requests, one per turn: after a failed analysis the
  // voice is not asked, though the turn still adds 1 to the depth.
  EXPECT_EQ(provider.requests().size(), 8);
  EXPECT_THAT(test::printed(), HasSubstr("TRANSCEPTION_FAILED — LLM returned non-string output type: list"));
  EXPECT_THAT(test::printed(), HasSubstr("TRANSCEPTION_FAILED — LLM returned empty output"));
}

TEST_F(Phase2, AnUnreadableReplyIsSalvagedWithoutAVoiceCall) {
  for (const Track track : {Track::INDIVIDUAL, Track::ORGANIZATION}) {
    options.orrivane_mode = track;
    // The JSON breaks off inside candidate_maxim, yet move and premise_text are complete before
    // that point and are recovered, so the premise can still be put to the person.
    const Json broken = say("hm", R"({"move": "RATIFY", "premise_text": "Promises bind", "candidate_maxim": "One ou)");
    EXPECT_EQ(broken["pending_ratify_premise"], "Promises bind");
    EXPECT_THAT(json::text(broken, "voice_response"), HasSubstr("seems established: Promises bind."));

    // This reply parses, but its null trail_entry makes it invalid. The proposal is withdrawn: the
    // move falls back to QUESTION and the fixed question is asked, while the provisional note
    // survives.
    const Json nulls = say(
        "hm",
        Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"provisional_note", "kept"}, {"trail_entry", nullptr}});
    EXPECT_EQ(nulls["move"], "QUESTION");
    EXPECT_EQ(nulls["formal_maxim"], "NEEDS_CLARIFICATION");
    EXPECT_EQ(nulls["provisional_note"], "kept");
    EXPECT_EQ(nulls["voice_response"], FIXED_QUESTION);
  }
  EXPECT_EQ(provider.requests().size(), 4);
  EXPECT_THAT(test::printed(), HasSubstr("[PHASE 2 ERROR]: Invalid dialectical output"));
}

// Runs the same turns on the organization track. The options hold the address of slots, a member
// of the same object, so what a turn fills in is seen by the next turn and by the test.
class Phase2Org : public Phase2 {
 protected:
  Phase2Org() { options = {.orrivane_mode = Track::ORGANIZATION, .org_slots = &slots, .org_type = "cooperative"}; }

  void fill_slots() {
    slots = {{"role", "finance"},
             {"action", "approve purchases"},
             {"conditions", "over budget"},
             {"affected", {"staff", "suppliers"}}};
  }

  Json slots = Json::object();
};

TEST_F(Phase2Org, FillsSlotsAndKeepsEveryGapAndClaim) {
  // The role is trimmed and the null action leaves its slot open; no entry is made for it, as the
  // last check of slots shows.
  say("I am in finance",
      Json{{"slot_fills", {{"role", " finance "}, {"action", nullptr}}}, {"generalized_principle", "First"}});
  EXPECT_THAT(analyst_prompt(),
              AllOf(HasSubstr("accurate for your cooperative?”"), HasSubstr("No graph data available"),
                    HasSubstr("CONDITIONS slot is still open"), Not(HasSubstr("PUBLIC AUTHORITY"))));
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("assembled: the specific action"), HasSubstr("role (finance)")));

  options.is_public_authority = true;
  // The first value stays: neither "sales" nor "Second" replaces what the turn before stored.
  // Empty and repeated gaps are dropped, so A is kept once.
  say("more", Json{{"slot_fills", {{"role", "sales"}}},
                   {"generalized_principle", "Second"},
                   {"iis_critical_gaps", {"A", "", "A"}},
                   {"world_knowledge_claims", {"X"}}});
  EXPECT_THAT(analyst_prompt(), AllOf(HasSubstr("confirmed earlier): First\n"), HasSubstr("PUBLIC AUTHORITY"),
                                      HasSubstr("  ROLE: [CONFIRMED] finance\n  ACTION: [NEEDED]\n")));

  const Json record = say("more", Json{{"iis_critical_gaps", {"B"}}, {"world_knowledge_claims", {"Y", "X"}}});
  EXPECT_THAT(analyst_prompt(), HasSubstr("not yet resolved):\n  - A\n"));
  // The voice is told just the new gap B, whereas the record gathers both, in the order they came.
  EXPECT_THAT(provider.last_prompt(), HasSubstr("GAPS:\n— B\n\n"));
  EXPECT_EQ(record["move"], "ASK");
  EXPECT_EQ(record["iis_critical_gaps"], Json::array({"A", "B"}));
  EXPECT_EQ(record["world_knowledge_claims"], Json::array({"X", "Y"}));
  EXPECT_EQ(stored["generalized_principle"], "First");
  EXPECT_EQ(slots, (Json{{"role", "finance"}}));
}

TEST_F(Phase2Org, PutsACompleteRuleForwardAndHearsAnObjection) {
  fill_slots();
  const Json offered = say("that is all");
  const std::string rule = "Members in finance may approve purchases when over budget — affecting staff, suppliers";
  EXPECT_TRUE(provider.requests().empty());
  EXPECT_EQ(offered["awaiting_rule_confirm"], rule);
  EXPECT_EQ(offered["graph_ready"], true);
  EXPECT_EQ(offered["latent_end"], "approve purchases");
  EXPECT_THAT(json::text(offered, "voice_response"), HasSubstr("The proposed rule is: “" + rule + "”\n\n"));

  // An objection goes to the analyst and may change a filled slot: the conditions turn from over
  // to under budget, unlike the role in the test above. The empty role is ignored rather than
  // erasing "finance".
  say("That's not right: only under budget",
      Json{{"move", "ASK"}, {"slot_fills", {{"role", ""}, {"conditions", "under budget"}}}});
  EXPECT_THAT(provider.last_prompt(), HasSubstr("move the graph readiness forward"));
  say("nothing else");
  // The plain yes ratifies the corrected rule, which "nothing else" put forward again; the 2
  // requests both belong to the objection.
  EXPECT_EQ(say("yes")["formal_maxim"], text::replace(rule, "over", "under"));
  EXPECT_EQ(provider.requests().size(), 2);
}

TEST_F(Phase2Org, TheReadinessSummaryShowsWhatWasStored) {
  fill_slots();
  stored = {{"candidate_maxim", MAXIM}, {"iis_critical_gaps", {"A"}}, {"world_knowledge_claims", {"X"}}};
  options.readiness_check = true;

  const Json record = say("And what follows from that?");

  // The one request is for the voice; a readiness check leaves out the analyst. The assembled rule
  // takes the place of the stored MAXIM as formal_maxim, but is not set waiting for a yes.
  EXPECT_EQ(provider.requests().size(), 1);
  EXPECT_THAT(provider.last_prompt(), HasSubstr("available information, X\n\n3. PROVISIONAL GAPS remaining:\n— A\n"));
  EXPECT_EQ(record["move"], "ASK");
  EXPECT_EQ(record["awaiting_rule_confirm"], "");
  EXPECT_THAT(json::text(record, "formal_maxim"), HasSubstr("Members in finance"));
  EXPECT_EQ(stored["argument_trail"], Json::array({"Readiness summary surfaced."}));

  // Without the model's words the summary is still given, plainly, says so, and still asks whether to proceed.
  provider.queue(test::Reply::failure());
  options.org_graph_brief = "Staff: wages (rated 2)";
  EXPECT_EQ(
      json::text(say("And what follows from that?"), "voice_response"),
      "No reply in the dialogue's voice came back from the model just now, so a fixed one stands in for it: "
      "1. GRAPH SUMMARY — Staff: wages (rated 2)\n\n2. WORLD-KNOWLEDGE CLAIMS made this dialogue:\n— According to "
      "currently available information, X\n\n3. PROVISIONAL GAPS remaining:\n— A\n\nThe graph contains "
      "sufficient information to run the rights analysis. Shall I proceed, or would you like to refine the rule "
      "further?");
}

TEST_F(Phase2Org, WritesBeforeAFailureStay) {
  // The two halves show the order in which a reply is read. The number in candidate_maxim fails it
  // before the slots are touched; the number in trail_entry fails it only after slots, gaps and
  // graph_ready have been taken, and those writes are not undone.
  say("hm", Json{{"candidate_maxim", 5}, {"slot_fills", {{"role", "finance"}}}});
  EXPECT_TRUE(slots.empty());

  const Json record = say(
      "hm",
      Json{
          {"graph_ready", 1}, {"slot_fills", {{"role", "finance"}}}, {"iis_critical_gaps", {"A"}}, {"trail_entry", 5}});
  EXPECT_EQ(slots["role"], "finance");
  EXPECT_EQ(record["iis_critical_gaps"], Json::array({"A"}));
  EXPECT_EQ(record["graph_ready"], true);
  EXPECT_EQ(record["voice_response"], FIXED_QUESTION);
}

TEST_F(Phase2Org, TheGraphIsReadyOnlyWhenTheAnalystSaysSo) {
  // Case and outer spaces do not matter in a string. Plain truthiness would not do: "no" and
  // [true] are non-empty, yet have to give false, while the number 1 gives true.
  const std::vector<std::pair<Json, bool>> cases{
      {true, true},     {" True ", true}, {1, true},     {false, false},
      {"false", false}, {"FALSE", false}, {"no", false}, {Json::array({true}), false}};
  for (const auto& [flag, ready] : cases) {
    const Json record =
        say("the rule is complete", Json{{"move", "CONFIRM"}, {"candidate_maxim", MAXIM}, {"graph_ready", flag}});
    EXPECT_EQ(record["graph_ready"], ready) << flag;
  }
}

TEST_F(Phase2Org, CleansTheCandidate) {
  // Without slots the role in the reply has nowhere to go, which is why the voice prompt later
  // speaks of a participant.
  options.org_slots = nullptr;
  // The leading "members/agents in finance may" is taken off when a full rule with its own subject
  // follows. In the second case the similar opening belongs to the sentence and is kept. "short
  // rule", at 10 characters, leaves an empty candidate.
  for (const auto& [given, kept] : {
           std::pair{"members/agents in finance may All staff shall report", "All staff shall report"},
           {"Members in the board may say staff must report", "Members in the board may say staff must report"},
           {"short rule", ""},
       }) {
    stored = Json::object();
    const Json record =
        say("hm", Json{{"move", "PROPOSE"}, {"candidate_maxim", given}, {"slot_fills", {{"role", "x"}}}});
    // On this track PROPOSE becomes CONFIRM, even when the candidate has been dropped.
    EXPECT_EQ(record["move"], "CONFIRM");
    EXPECT_EQ(record["awaiting_rule_confirm"], kept);
  }
  EXPECT_THAT(provider.last_prompt(), HasSubstr("role (participant)"));
}

TEST_F(Phase2Org, AnActionThatIsARuleAlreadyIsNotPutIntoTheTemplate) {
  fill_slots();
  // Each action rules out the "Members in finance may" sentence in its own way: the first holds
  // SHALL, the second repeats the condition in other capitals, the third is 81 characters long.
  // The bracketed form lists the slots as they are instead.
  for (const std::string& action :
       {std::string("All SHALL ask"), std::string("ask if Over Budget"), std::string(81, 'a')}) {
    // With slot_fills null the single pair is used, its slot name matched without regard to case.
    // It replaces the action already there, even under FIRST_VALUE_WINS, so each round sees its
    // own action.
    merge_slot_fills(slots, {{"slot_fills", nullptr}, {"slot_filled", "ACTION"}, {"slot_value", action}},
                     SlotMerge::FIRST_VALUE_WINS);
    EXPECT_EQ(assembled_rule(slots), "[finance] " + action + " — condition: over budget — affecting: staff, suppliers");
  }
}

}  // namespace
}  // namespace orrivane
