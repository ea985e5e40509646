/*
 * Drives the Think and Org Reflect conversations through their web endpoints, with a scripted
 * provider in the model's place. A conversation goes through start, turn, close, refine and
 * review: the turns build a transcript, close has it reviewed for proposed branches, refine
 * rewords the proposals, and review writes them to the graph. The tests check more than the
 * replies: they also read the prompts sent, the transcript and archive files, the session's
 * dialogue state and the graph. Much of what they pin down is what survives a failed, refused or
 * unreadable model answer, so the counts of transcript entries matter as much as the wording.
 */
#include "api/think/think.h"

#include <gmock/gmock.h>

#include "api/core/lifespan.h"
#include "api/core/side_files.h"
#include "api/core/transcripts.h"
#include "api/core/unanswered.h"
#include "api/think/org_reflect.h"
#include "session/manager.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using test::Reply;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

// These fragments pick out model requests by their prompts: a scripted answer given with one goes
// to the request whose prompt contains it. If the prompt's wording changes, the answer no longer
// reaches its request, so the two must change together.
constexpr auto INTENT = "classify the Person's intent";
constexpr auto OFFER = "Formulate it as a first-person maxim";
constexpr auto SYSTEM_QUESTION = "Is the Person explicitly asking about THE APP ITSELF";
constexpr auto REFINE = "Their refinement request:";
// Compared with the whole reply, unlike the prompt fragments above.
constexpr auto UNCHANGED =
    "The proposals are as they were: the model call failed or gave no usable list of them. Ask again to change them.";

class WebThink : public testing::Test {
 protected:
  // The members below are initialised before this body runs, so the first session is already open
  // when the setting is made. The two tests that run wholly with the setting off open another
  // session after changing it.
  WebThink() { test::sandbox().configure("OPERATOR_MODE", true); }

  // The session is whatever id holds at the moment of the call, so a test changes tab or member by
  // assigning to id. The HTTP status is dropped here; tests that need it post through the service
  // directly.
  Json call(std::string_view step, Json body = Json::object()) {
    body["session_id"] = id;
    return service.post(fmt::format("/explore/think/{}", step), body).json();
  }
  Json start(bool reset = false) { return call("start", {{"reset", reset}}); }
  std::string say(std::string_view input) { return json::text(call("turn", {{"input", input}}), "response"); }

  // Looked up afresh through id, so the file helpers below follow a change of session too.
  std::string active_db() const { return session_manager.require(id)->active_db; }
  /// Null when there is no live transcript.
  Json live_transcript() const {
    // A missing file gives null and not an empty array, so a test can tell a conversation that was
    // closed or never begun from one with no entries.
    const Path live = _reflect_sidecar_path(active_db());
    return std::filesystem::exists(live) ? read_side_file(live, Json::array()) : Json();
  }
  std::size_t archives() const {
    // The folder need not exist before something is archived, and iterating over a missing
    // directory would throw, so that case counts as 0.
    const Path folder = _reflect_archive_dir(active_db());
    return std::filesystem::exists(folder) ? std::ranges::distance(std::filesystem::directory_iterator(folder)) : 0;
  }

  /// Two Boughs with Leaves, so that the conversation may be routed on.
  void fill_graph() const {
    const test::Graph graph("individual");
    graph.branch("B_FAMILY", "Family", "BOUGH_CARE");
    graph.branch("B_RUN", "Running", "BOUGH_VITALITY");
    graph.leaf("L_VISITS", "Visiting my parents", "B_FAMILY");
    graph.leaf("L_RACE", "Training for a race", "B_RUN");
  }

  // The order of these members matters: id is initialised by a call on service, so service must be
  // declared before it.
  test::ScriptedProvider provider;
  test::WebService service;
  std::string id = service.open();
};

TEST_F(WebThink, AFixedOpeningThatStandsInForTheModelSaysSo) {
  // With an empty graph the opening is fixed and no model is asked, so the graph has to be filled
  // for the failure to be met at all.
  fill_graph();
  provider.otherwise(Reply::failure(500));
  const Json opened = start();
  EXPECT_EQ(opened["response"],
            "No opening came back from the model just now, so Think begins with a question of its own: What has "
            "been on your mind lately?");
  // The notice about the model is only in the reply. The transcript keeps the bare question, so
  // later prompts don't carry the apology as part of the talk.
  EXPECT_EQ(live_transcript(),
            Json::array({{{"role", "philosopher"}, {"content", "What has been on your mind lately?"}}}));
  EXPECT_THAT(_load_think_openings(active_db()), IsEmpty()) << "no opening of the model's to vary from";
}

TEST_F(WebThink, OpensResumesAndStartsAfresh) {
  const Json not_open = call("turn", {{"input", "hello"}});
  EXPECT_EQ(not_open["response"], "Not in Think mode — call POST /explore/think/start first.");
  EXPECT_EQ(not_open["closed"], true);
  EXPECT_EQ(not_open["outcome"], "refused");
  EXPECT_TRUE(live_transcript().is_null());

  const Json first = start();  // An empty graph opens with a fixed question, without a model.
  EXPECT_TRUE(provider.requests().empty());
  EXPECT_TRUE(first["graph_nodes"].is_null());
  EXPECT_FALSE(first["resumed"]);
  EXPECT_EQ(live_transcript(), Json::array({{{"role", "philosopher"}, {"content", first["response"]}}}));
  // The fixed question of an empty graph is remembered as an opening, whereas the one that stands
  // in for a failed model call is not.
  EXPECT_EQ(_load_think_openings(active_db()), std::vector<std::string>{first["response"].get<std::string>()});

  provider.otherwise("What does that ask of you?");
  // The padding is trimmed before the words are kept, as the resumed history shows further down.
  EXPECT_EQ(say("  My mother is ill.  "), "What does that ask of you?");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("My mother is ill."));
  provider.otherwise(Reply::refusal());  // No reply: neither message is kept, nor a fixed question said for it.
  const Json unanswered = call("turn", {{"input", "She is worse."}});
  EXPECT_EQ(unanswered["response"], TURN_UNANSWERED);
  EXPECT_EQ(unanswered["outcome"], "failed");
  EXPECT_EQ(unanswered["closed"], false);
  // A reply that came but holds no prose is unread: neither message is kept, and its words are never shown.
  for (const char* record : {R"({"question": "What does she need?"})", "```json\n[1]\n```", "**\n> `"}) {
    provider.otherwise(record);
    const Json unread = call("turn", {{"input", "She is worse."}});
    EXPECT_EQ(unread["response"], TURN_UNREAD) << record;
    EXPECT_EQ(unread["outcome"], "unread") << record;
  }
  // One opening, one message from the person and one reply make three; the refused turn and the
  // three unread ones added nothing.
  EXPECT_EQ(live_transcript().size(), 3);

  id = service.open();  // The next session on the same graph resumes, without a model.
  const Json resumed = start();
  EXPECT_TRUE(resumed["resumed"]);
  EXPECT_EQ(resumed["response"], "");
  EXPECT_EQ(resumed["history"].size(), 3);
  EXPECT_EQ(resumed["history"][1]["content"], "My mother is ill.");
  // Starting again within the same session also resumes, and the unchanged request count shows
  // that it costs no model call.
  const std::size_t asked = provider.requests().size();
  EXPECT_EQ(start()["resumed"], true);
  EXPECT_EQ(provider.requests().size(), asked);

  // Once the graph has branches, the opening has to come from the model, which is what the fresh
  // start below relies on.
  fill_graph();
  provider.when("conversation transcript", "A mother's illness");
  provider.otherwise("Tell me about your week.");
  // A reset moves the old conversation to the archive before the new one begins, so there is one
  // archive and a live transcript holding just the new opening.
  const Json fresh = start(true);
  EXPECT_EQ(archives(), 1);
  EXPECT_FALSE(fresh["resumed"]);
  EXPECT_EQ(fresh["response"], "Tell me about your week.");
  EXPECT_EQ(fresh["graph_nodes"]["branches"][0], Json({{"name", "Family"}, {"bough_label", "Care"}}));
  // The leaves come back in the reverse of the order in which fill_graph adds them, so the
  // expected list doesn't follow the calls there.
  EXPECT_EQ(fresh["graph_nodes"]["leaves"], Json({"Training for a race", "Visiting my parents"}));
  EXPECT_THAT(provider.last_prompt(), HasSubstr("Family → Care"));
  EXPECT_EQ(live_transcript().size(), 1);
}

TEST_F(WebThink, TwoTabsOnOneGraphKeepEachOthersTurns) {
  start();
  const std::string first_tab = id;
  // Moves id to the new session and keeps a copy of it, so that the loop below can go back and
  // forth between the two tabs.
  const std::string second_tab = id = service.open();
  EXPECT_TRUE(start()["resumed"]);
  provider.otherwise("Go on.");
  // The turns alternate between sessions, so a session that wrote back a transcript of its own
  // would lose the other's turn. The file has to be the shared record.
  for (const auto& [tab, input] : {std::pair{first_tab, "My mother is ill."}, std::pair{second_tab, "I work nights."},
                                   std::pair{first_tab, "She lives alone."}}) {
    id = tab;
    EXPECT_EQ(say(input), "Go on.");
  }
  const Json kept = live_transcript();
  // One opening and three turns of two entries each make seven, which puts the person's words at
  // indices 1, 3 and 5.
  ASSERT_EQ(kept.size(), 7);
  EXPECT_EQ(kept[1]["content"], "My mother is ill.");
  EXPECT_EQ(kept[3]["content"], "I work nights.");
  EXPECT_EQ(kept[5]["content"], "She lives alone.");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("I work nights.")) << "the other tab's turn is part of the talk";

  id = second_tab;  // Said after the first tab's last turn, and reviewed all the same when that tab closes.
  say("I run by the river.");
  id = first_tab;
  // A queued answer is used once and goes before the default "Go on.", so this one ends the review
  // without proposals.
  provider.queue("Done.");
  call("close");
  const std::vector<std::string> prompts = provider.prompts();
  // The review is found by its heading and not by position, since closing may send other prompts
  // as well.
  const auto review = std::ranges::find_if(prompts, [](const std::string& prompt) {
    return prompt.starts_with("GRAPH AUGMENTATION — POST-CONVERSATION REVIEW");
  });
  ASSERT_NE(review, prompts.end());
  EXPECT_THAT(*review, HasSubstr("I run by the river."));
}

TEST_F(WebThink, ATurnThatNobodyPaysForKeepsNothing) {
  test::sandbox().configure("OPERATOR_MODE", false);
  id = service.open();
  // The graph is empty, so the conversation can open without a model even though nobody pays. The
  // one entry counted below is this opening.
  start();
  // The tool loop answers a refusal in words, which are no philosopher's: the turn gives the refusal's own.
  const Json refused = call("turn", {{"input", "My mother is ill."}});
  EXPECT_EQ(refused["response"],
            "No API key on file for this session. Add your own key in Settings to run the engine.");
  EXPECT_EQ(refused["outcome"], "refused");
  EXPECT_EQ(live_transcript().size(), 1);
  EXPECT_TRUE(provider.requests().empty());
}

TEST_F(WebThink, AConversationSetAsideWhenNobodyPaysIsArchivedUnderTheFirstWords) {
  test::sandbox().configure("OPERATOR_MODE", false);
  id = service.open();
  const Path live = _reflect_sidecar_path(active_db());
  const Json talk = {{{"role", "philosopher"}, {"content", "What weighs on you?"}},
                     {{"role", "person"}, {"content", "My mother is ill."}}};
  // Written straight to disk, because no turn could be held through the model with the setting
  // off.
  write_side_file(live, talk);
  // A fresh start sets the conversation aside whoever pays; an empty graph's opening is a fixed question.
  const test::WebReply fresh = service.post("/explore/think/start", {{"session_id", id}, {"reset", true}});
  EXPECT_EQ(fresh.status, 200) << fresh.body;
  EXPECT_EQ(archives(), 1);
  EXPECT_EQ(live_transcript().size(), 1);
  const Json listed = service.get("/reflect/history?session_id=" + id).json()["sessions"];
  ASSERT_EQ(listed.size(), 1);
  // The title is taken from the person's first message and not from the philosopher's question,
  // which comes first in the transcript.
  EXPECT_EQ(listed[0]["title"], "My mother is ill.");

  // A conversation whose turns were all reviewed before is closed without a review, and archived all the same.
  const std::string filename = listed[0]["filename"];
  service.post("/reflect/history/continue", {{"session_id", id}, {"filename", filename}});
  // The archive is rewritten with a proposals_found count beside the same history and then
  // reopened, which marks these turns as already reviewed. Closing then has nothing new to send,
  // and the request count stays at zero to the end.
  write_side_file(_reflect_archive_dir(active_db()) / filename, {{"proposals_found", 1}, {"history", talk}});
  service.post("/reflect/history/continue", {{"session_id", id}, {"filename", filename}});
  EXPECT_EQ(call("close")["response"], "No new conversation to review.");
  EXPECT_TRUE(live_transcript().is_null());
  EXPECT_EQ(archives(), 1) << "the reopened archive is written back in place";
  EXPECT_TRUE(provider.requests().empty());
}

TEST_F(WebThink, AnswersQuestionsAboutTheAppFromTheGuide) {
  start();
  // The prose before the JSON is deliberate: the object must be found inside a chattier answer.
  // This answer goes to the classifier's request only, which leaves the queued one for the
  // question itself.
  provider.when(SYSTEM_QUESTION, R"(Sure: {"is_system_question": true})");
  provider.queue("The Test tab runs a maxim through the test. You can keep telling me about your work.");
  EXPECT_THAT(say("What does the Test tab do?"), StartsWith("The Test tab runs"));
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("CONVERSATION SO FAR:"), HasSubstr("Orrivane"),
                                            EndsWith("Their question: What does the Test tab do?\n\nAnswer:")));

  const std::size_t asked = provider.requests().size();
  // A blank or failed answer points to the Nerova tab, and neither the question nor that stand-in is kept; "/help"
  // asks no classifier.
  constexpr auto FALLBACK =
      "I'm not sure how to answer that here — you can also ask in the Nerova tab, which has the full system guide.";
  // The blank answer is for the first /help and the failure for the second; both must lead to the
  // same fallback. The command is also recognised in capitals.
  provider.queue("  ", test::Reply::failure());
  EXPECT_EQ(say("/HELP"), FALLBACK);
  EXPECT_EQ(provider.requests().size(), asked + 1);
  EXPECT_THAT(provider.last_prompt(), HasSubstr("They typed /help with no specific question"));
  EXPECT_EQ(say("/help where is Decide?"), FALLBACK);
  // The opening, the question about the Test tab and its answer are the three entries. A question
  // answered from the guide is kept in the talk, unlike one that got the fallback.
  ASSERT_EQ(live_transcript().size(), 3);
  EXPECT_EQ(live_transcript()[2]["content"],
            "The Test tab runs a maxim through the test. You can keep telling me about "
            "your work.");
  provider.queue("Ask me anything about the app, or carry on.");
  EXPECT_EQ(say("/help"), "Ask me anything about the app, or carry on.");

  provider.otherwise("Why do you ask?");
  // Any message wrongly sent to the guide would get this reply in place of the philosopher's, so a
  // misread classifier answer shows up at once.
  provider.when("Their question:", "The guide says this.");
  // Only a yes in the place that the classifier was asked for makes a question about the app.
  for (const char* no : {R"({"is_system_question": false})", R"({"is_system_question": "false"})",
                         R"({"is_system_question": "no"})", R"({"is_system_question": 0})", R"({"answer": true})"}) {
    provider.when(SYSTEM_QUESTION, no);
    EXPECT_EQ(say("Why do I keep doing this?"), "Why do you ask?") << no;
  }
  // The three entries from before, two for the answered /help and two for each of the five
  // ordinary turns: 3 + 2 + 10 = 15.
  EXPECT_EQ(live_transcript().size(), 15);
}

TEST_F(WebThink, SuggestsDecideOnceAndOffersATestOfAMaxim) {
  fill_graph();
  provider.otherwise("Go on.");
  start();
  say("one");
  provider.when(INTENT, R"({"intent": "decide", "summary": "Which job to take"})");
  EXPECT_TRUE(call("turn", {{"input", "two"}})["routing_suggestion"].is_null());  // Five entries are too few.
  // The opening and three turns make seven entries, which is enough for a suggestion. The next
  // turn gets none although the classifier still answers "decide", since it is made once in a
  // conversation.
  const Json suggested = call("turn", {{"input", "three"}});
  EXPECT_EQ(suggested["routing_suggestion"], Json({{"intent", "decide"}, {"summary", "Which job to take"}}));
  EXPECT_TRUE(call("turn", {{"input", "four"}})["routing_suggestion"].is_null());

  // The reset begins a new conversation, so the entries are counted from one again and three more
  // turns are needed before the talk can be routed.
  start(true);
  // The answer is wrapped in a code fence, which has to be seen through to reach the object.
  provider.when(INTENT, R"(```json
{"intent": "test"}
```)");
  provider.when(OFFER, R"({"maxim": "I will tell my sister the truth", "offer_text": "Shall we test it?"})");
  say("one");
  say("two");
  // The offer is added to the philosopher's reply after a blank line, and the transcript keeps the
  // two as one message, so the talk reads as the person saw it.
  EXPECT_EQ(say("three"), "Go on.\n\nShall we test it?");
  EXPECT_EQ(live_transcript().back()["content"], "Go on.\n\nShall we test it?");
  provider.when("PRINCIPLE BEING TESTED:", Reply::failure());  // No verdict: nothing is kept, and the offer stands.
  EXPECT_THAT(say("yes"), StartsWith("I wasn't able to run that test just now (the test came to no verdict)."));
  // Still the opening and three turns: the "yes" that led to no verdict was not recorded.
  EXPECT_EQ(live_transcript().size(), 7);
  EXPECT_EQ(say("No."), "Understood — let's keep working it through here.");
  EXPECT_EQ(say("yes"), "Go on.");  // The offer lasted one turn.
}

TEST_F(WebThink, AnOfferThatCouldNotBeMadeIsMadeOnALaterTurn) {
  fill_graph();
  provider.when(INTENT, R"({"intent": "test"})");
  constexpr auto OFFERED = R"({"maxim": "I will tell my sister the truth", "offer_text": "Shall we test it?"})";
  const Path live = _reflect_sidecar_path(active_db());
  std::string kept;
  // The request for an offer is the moment chosen to break the disk: the transcript is saved aside
  // and a directory put in its place, so a file can no longer be written at that path. Other
  // requests that reach this function get a plain reply.
  provider.answer_with([&](const auto& request) -> Reply {
    if (!text::contains(request.prompt, OFFER)) return "Go on.";
    kept = files::read(live).value();  // The offer then can't be kept with the turn.
    std::filesystem::remove(live);
    std::filesystem::create_directory(live);
    return OFFERED;
  });
  start();
  say("one");
  say("two");
  // The turn itself still succeeds. An offer that can't be recorded is left out of the reply, so
  // the person is never asked a question that the transcript doesn't hold.
  EXPECT_EQ(say("three"), "Go on.");
  std::filesystem::remove(live);
  files::replace(live, kept);
  // The text was copied while the offer was being asked for and already holds the opening and all
  // three turns, so a turn is on disk before its offer is sought.
  EXPECT_EQ(live_transcript().size(), 7);

  // A failed call, an empty maxim and prose without an object each leave the reply as it was. None
  // of them uses up the chance to offer a test, which a later turn then takes.
  for (const Reply& unusable :
       {Reply::failure(), Reply(R"({"maxim": "", "offer_text": "Shall we?"})"), Reply("Shall we test it?")}) {
    provider.when(OFFER, unusable);
    EXPECT_EQ(say("more"), "Go on.");
  }
  provider.when(OFFER, OFFERED);
  EXPECT_EQ(say("four"), "Go on.\n\nShall we test it?");
  // The maxim on offer is held in the session's state, apart from the transcript, which has only
  // the wording of the offer.
  EXPECT_EQ(session_manager.require(id)->dialogue_state["build_test_candidate_maxim"],
            "I will tell my sister the truth");
}

TEST_F(WebThink, ClosingProposesBranchesThatAreRewordedAndWritten) {
  const test::Graph graph("individual");
  // Closing and refining before any conversation are harmless: the first says there is nothing to
  // review and the second returns an empty list, not an error.
  EXPECT_EQ(call("close")["response"], "No new conversation to review.");
  EXPECT_EQ(call("refine", {{"request", "x"}})["proposals"], Json::array());

  start();
  provider.otherwise("Tell me more.");
  say("I sing in a choir every week.");
  // Both proposals come in one reply, and "Done." then ends the tool loop. The short domain names
  // given here are turned into full ids, as the refinement prompt below shows.
  provider.queue(Reply::tool_calls({{"propose_node", {{"name", "Choir"}, {"bough", "aesthetics"}}},
                                    {"propose_node", {{"name", "Friends"}, {"bough", "care"}}}}),
                 "Done.");
  provider.when("conversation transcript", "Singing");
  const Json closed = call("close");
  EXPECT_EQ(closed["phase"], "REVIEW");
  EXPECT_EQ(closed["proposals"].size(), 2);
  EXPECT_TRUE(live_transcript().is_null());
  EXPECT_EQ(archives(), 1);

  provider.when(REFINE, "[]");  // Dropping everything unasked keeps the list, and says so.
  const Json kept = call("refine", {{"request", "hmm"}});
  EXPECT_EQ(kept["proposals"].size(), 2);
  EXPECT_EQ(kept["response"], UNCHANGED);
  // The proposals are numbered for the model, and one proposed without a description shows its
  // name in that place, hence "Choir" twice.
  EXPECT_THAT(
      provider.last_prompt(),
      HasSubstr("1. \"Choir\": Choir [domains: BOUGH_AESTHETICS]\n2. \"Friends\": Friends [domains: BOUGH_CARE]"));
  // A list with anything in it that is no proposal is of the wrong shape: none of it is taken, so that nothing is
  // written under a name or in a domain that the model never gave.
  constexpr auto CHOIR =
      R"({"name": "Choir singing", "description": "Weekly", "basal_connections": ["BOUGH_AESTHETICS"]})";
  // Each odd entry follows a valid one, so a reader that skipped bad entries would rename the
  // first proposal, which is checked too. The short "care" that propose_node accepts is refused
  // here: a refined list must use the full ids.
  for (const std::string odd : {R"(7)", R"({"name": ["odd"], "basal_connections": ["BOUGH_CARE"]})",
                                R"({"name": "  ", "basal_connections": ["BOUGH_CARE"]})",
                                R"({"description": "Nameless", "basal_connections": ["BOUGH_CARE"]})",
                                R"({"name": "Friends", "basal_connections": ["BOUGH_FRIENDSHIP"]})",
                                R"({"name": "Friends", "basal_connections": ["BOUGH_CARE", "care"]})",
                                R"({"name": "Friends", "basal_connections": []})", R"({"name": "Friends"})"}) {
    provider.when(REFINE, fmt::format("Here: [{}, {}]", CHOIR, odd));
    const Json refused = call("refine", {{"request", "Drop the friends; call it choir singing."}});
    EXPECT_EQ(refused["response"], UNCHANGED) << odd;
    EXPECT_EQ(refused["proposals"][0]["name"], "Choir") << odd;
  }
  // The same valid entry alone, after the same leading words, is accepted. This shows that the
  // refusals above came from the odd entries and not from the prose around the list.
  provider.when(REFINE, fmt::format("Here: [{}]", CHOIR));
  const Json refined = call("refine", {{"request", "Drop the friends; call it choir singing."}});
  EXPECT_EQ(refined["proposals"].size(), 1);
  EXPECT_EQ(refined["proposals"][0]["name"], "Choir singing");
  EXPECT_EQ(refined["response"], "");

  const Json written = call("review", {{"response", "approve"}});
  EXPECT_EQ(written["phase"], "DONE");
  EXPECT_EQ(graph.count("(:PersonalEnd {name: 'Choir singing'})-[:FURTHERS]->(:BasalEnd {id: 'BOUGH_AESTHETICS'})"), 1);
  EXPECT_EQ(written["nodes_written"], 1);
  // The only PersonalEnd in the graph is the renamed one, so the dropped proposal was not written.
  EXPECT_EQ(graph.count("(:PersonalEnd)"), 1);
  EXPECT_THAT(written["response"].get<std::string>(), StartsWith("Added "));
  EXPECT_EQ(written["branch_details"][0]["bough"], "BOUGH_AESTHETICS");
  EXPECT_EQ(session_manager.require(id)->dialogue_state["pending_leaf_branches"][0]["name"], "Choir singing");
  // Approval uses up the proposals, so approving twice can't write the same branch again.
  EXPECT_EQ(call("review", {{"response", "approve"}})["response"], "No proposals to commit.");
}

TEST_F(WebThink, AReviewThatFailedSaysSoAndLeavesTheTurnsForTheNextClose) {
  provider.use(Provider::CLAUDE);  // whose refusal is a sentence of its own
  start();
  provider.otherwise("Tell me more.");
  say("I sing in a choir every week.");
  provider.queue(Reply::refusal());
  const Json closed = call("close");
  EXPECT_EQ(closed["phase"], "DONE");
  // A reason that ends in a full stop must lose it before it goes inside the brackets, or the
  // message would read ".)." in the middle.
  EXPECT_THAT(closed["response"].get<std::string>(),
              AllOf(StartsWith("I wasn't able to review this conversation just now ("), Not(HasSubstr(".).")),
                    EndsWith("). Close it again to try once more.")));
  EXPECT_EQ(live_transcript().size(), 3);  // Unreviewed, it is not archived yet.
  EXPECT_EQ(archives(), 0);

  // A review that broke off after a proposal offers it, and says that there may have been more.
  provider.queue(Reply::tool_calls({{"propose_node", {{"name", "Choir"}, {"bough", "aesthetics"}}}}), Reply::failure());
  const Json partial = call("close");
  EXPECT_EQ(partial["phase"], "REVIEW");
  EXPECT_THAT(
      partial["response"].get<std::string>(),
      AllOf(StartsWith("The review broke off ("), EndsWith("), so these are only what it proposed before that.")));
  // The failed close left the turns unreviewed, so this review is given them again.
  EXPECT_THAT(provider.prompts().at(provider.prompts().size() - 2), HasSubstr("I sing in a choir"));
  ASSERT_EQ(archives(), 1);
  const Path archive = *std::filesystem::directory_iterator(_reflect_archive_dir(active_db()));
  // The archive records how many proposals the review found, even one that broke off.
  EXPECT_EQ(read_side_file(archive, Json::object())["proposals_found"], 1);

  test::Graph("individual").break_column("PersonalEnd", "desc_text");  // Nothing written: the proposal waits.
  const Json unwritten = call("review", {{"response", "approve"}});
  EXPECT_EQ(unwritten["phase"], "REVIEW");
  EXPECT_EQ(unwritten["response"],
            "None of them could be written to the graph just now (1 failed). Nothing was added: add them again to try "
            "once more.");
  EXPECT_EQ(unwritten["proposals"].size(), 1);
  // The proposals leave the session only once something is written, so the same approval can be
  // tried again.
  EXPECT_EQ(session_manager.require(id)->dialogue_state["think_proposals"].size(), 1);
}

TEST_F(WebThink, AnOrganisationsLockedGraphTakesNoBranches) {
  id = service.open_as_member("ann");
  start();
  provider.otherwise("Go on.");
  say("We run a food bank.");
  provider.queue(Reply::tool_calls({{"propose_node", {{"name", "Food bank"}, {"bough", "care"}}}}), "Done.");
  // The conversation is closed before the graph is locked, so a proposal is waiting and it is the
  // write alone that gets refused.
  call("close");
  test::Graph("org").node("DeliberationContext", "plan", {{"state", "open"}, {"cutoff_at", 1}, {"created_at", 1}});
  const test::WebReply refused = service.post("/explore/think/review", {{"session_id", id}, {"response", "approve"}});
  EXPECT_EQ(refused.status, 423);
  EXPECT_EQ(test::Graph("org").count("(:PersonalEnd {name: 'Food bank'})"), 0);
  // The refusal with status 423 leaves the proposal in the session, so it isn't lost to the lock.
  EXPECT_EQ(session_manager.require(id)->dialogue_state["think_proposals"].size(), 1);
}

TEST_F(WebThink, OrgReflectProposesBranchesForTheMembersOwnSection) {
  const test::Graph graph("org");
  graph.leaf("L_ANN", "Ann's rota", "BOUGH_CARE", 0.8, {{"contributor", "ann"}});
  graph.leaf("L_BO", "Bo's budget", "BOUGH_POLITEIA", 0.8, {{"contributor", "bo"}});
  id = service.open_as_member("ann");
  // Does for the org-think endpoints what call does for Think. It reads id when it is called, so
  // it follows a later change of session.
  const auto org = [&](std::string_view step, Json body = Json::object()) {
    body["session_id"] = id;
    return service.post(fmt::format("/explore/org-think/{}", step), body).json();
  };
  EXPECT_EQ(org("close")["response"], "No conversation to review.");

  provider.queue("You keep the rota. What else?");
  EXPECT_EQ(org("start", {{"reset", true}})["response"], "You keep the rota. What else?");
  // Only the leaves contributed by this member go into the prompt, though both are in the same
  // graph.
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("Ann's rota"), Not(HasSubstr("Bo's budget"))));
  provider.queue("Tell me more.");
  EXPECT_EQ(org("turn", {{"input", " I train the volunteers. "}})["response"], "Tell me more.");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("I train the volunteers."));
  provider.queue(Reply::failure());
  const Json unanswered = org("turn", {{"input", "And the budget."}});
  EXPECT_EQ(unanswered["response"], TURN_UNANSWERED);
  EXPECT_EQ(unanswered["outcome"], "failed");
  provider.queue(R"({"reply": "Tell me about the budget."})");
  const Json unread = org("turn", {{"input", "And the budget."}});
  EXPECT_EQ(unread["response"], TURN_UNREAD);
  EXPECT_EQ(unread["outcome"], "unread");
  // The opening and the one answered turn make three entries; the failed and the unread turn left
  // neither of their messages.
  EXPECT_EQ(session_manager.require(id)->dialogue_state["org_think_history"].size(), 3);

  provider.queue(Reply::failure());
  const Json unreviewed = org("close");
  EXPECT_THAT(json::text(unreviewed, "response"), StartsWith("I wasn't able to review this conversation just now"));
  EXPECT_EQ(unreviewed["phase"], "THINK") << "the conversation stays open, to be closed again";
  test::sandbox().configure("OPERATOR_MODE", false);
  // Posted directly because the lambda drops the status. With nobody to pay, this close is an
  // error and not the worded reply that the failed model call got above.
  EXPECT_EQ(service.post("/explore/org-think/close", {{"session_id", id}}).status, 502) << "nobody pays for it";
  test::sandbox().configure("OPERATOR_MODE", true);
  provider.queue("Go on.");
  EXPECT_EQ(org("turn", {{"input", "And the rota."}})["response"], "Go on.");

  provider.queue(Reply::tool_calls({{"propose_node", {{"name", "Volunteer training"}, {"bough", "mastery"}}}}),
                 "Done.");
  const Json closed = org("close");
  EXPECT_EQ(closed["proposals"][0]["name"], "Volunteer training");
  provider.when(REFINE, Reply::failure());
  const Json unchanged = org("refine", {{"request", "Call it training."}});
  EXPECT_EQ(unchanged["response"], UNCHANGED);
  EXPECT_EQ(unchanged["proposals"], closed["proposals"]);
  // A close that was reviewed ends the conversation, so a turn is refused until the next start.
  // The failed close earlier did not end it, and the turn after that was answered.
  const Json not_open = org("turn", {{"input", "more"}});
  EXPECT_EQ(not_open["response"], "Not in Org Reflect — call POST /explore/org-think/start first.");
  EXPECT_EQ(not_open["closed"], true);

  // An empty response counts as approval here: the proposals are written without the word
  // "approve".
  const Json written = org("review", {{"response", ""}});
  EXPECT_EQ(written["response"],
            "Added 1 commitment to your section of the graph. You can fine-tune anything from My Commitments.");
  EXPECT_THAT(written["branch_details"][0]["branch_id"].get<std::string>(), StartsWith("EXPLORE_BRANCH_ann"));
  EXPECT_EQ(graph.count("(:PersonalEnd {attributed_by: 'ann', name: 'Volunteer training'})"), 1);
  // The history is cleared when the proposals are written, so a later close can't review the same
  // talk again.
  EXPECT_EQ(session_manager.require(id)->dialogue_state["org_think_history"], Json::array());
}

/// Org Reflect keeps the conversation of a close that could not review it, and what an earlier close proposed waits.
TEST_F(WebThink, AFailedOrgReflectCloseLeavesTheProposalsOfTheCloseBeforeIt) {
  provider.otherwise("Go on.");
  id = service.open_as_member("ann");
  const auto org = [&](std::string_view step, Json body = Json::object()) {
    body["session_id"] = id;
    return service.post(fmt::format("/explore/org-think/{}", step), body).json();
  };
  org("start");
  org("turn", {{"input", "I train the volunteers."}});
  provider.queue(Reply::tool_calls({{"propose_node", {{"name", "Volunteer training"}, {"bough", "mastery"}}}}),
                 "Done.");
  ASSERT_EQ(org("close")["proposals"].size(), 1);
  // Closing again still has something to review, because the first close leaves the conversation
  // in place until its proposals are written. The failure must not replace the waiting proposal
  // with an empty list.
  provider.queue(Reply::failure());
  EXPECT_THAT(json::text(org("close"), "response"), StartsWith("I wasn't able to review this conversation just now"));
  EXPECT_EQ(session_manager.require(id)->dialogue_state["org_think_proposals"].size(), 1);
  EXPECT_THAT(json::text(org("review", {{"response", ""}}), "response"), StartsWith("Added 1 commitment"));
}

TEST_F(WebThink, AnOrgReflectConversationOutlivesItsSession) {
  id = service.open_as_member("ann");
  // Returns the reply itself and not its JSON, since a turn in an expired session is checked by
  // its status.
  const auto org = [&](std::string_view step, Json body = Json::object()) {
    body["session_id"] = id;
    return service.post(fmt::format("/explore/org-think/{}", step), body);
  };
  provider.queue("What do you do there?");
  org("start");
  provider.queue("Tell me more.");
  org("turn", {{"input", "I keep the rota."}});
  // The file is found by graph and member, not by session, which is how a later session of the
  // same member can take the conversation up.
  const Path kept = _org_reflect_sidecar_path(active_db(), "ann");
  EXPECT_EQ(read_side_file(kept, Json::array()).size(), 3);

  // The sandbox clock is moved on and expiry run by hand, so the session ends without any waiting.
  // The 404 below confirms that it is gone before the conversation is looked for again.
  test::sandbox().clock.advance(std::chrono::seconds(7201));
  expire_idle_sessions();
  EXPECT_EQ(org("turn", {{"input", "And the volunteers."}}).status, 404);
  id = service.open_as_member("bo");  // Another member's session takes up nothing of it.
  EXPECT_EQ(org("turn", {{"input", "Hello"}}).json()["response"],
            "Not in Org Reflect — call POST /explore/org-think/start first.");

  id = service.open_as_member("ann");
  provider.queue("Go on.");
  // No start comes before this turn: the new session finds the kept conversation by itself, and
  // the earlier message is in the prompt.
  EXPECT_EQ(org("turn", {{"input", "And I train the volunteers."}}).json()["response"], "Go on.");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("I keep the rota."));
  provider.queue(Reply::tool_calls({{"propose_node", {{"name", "Volunteer training"}, {"bough", "mastery"}}}}),
                 "Done.");
  EXPECT_EQ(org("close").json()["proposals"].size(), 1);
  // This close uses up two answers, the tool call and "Done.", so the prompt before the last is
  // the one that opened the review. It must hold words from both sessions.
  EXPECT_THAT(provider.prompts().at(provider.prompts().size() - 2),
              AllOf(HasSubstr("I keep the rota."), HasSubstr("I train the volunteers.")));
  EXPECT_EQ(org("review", {{"response", ""}}).json()["nodes_written"], 1);
  EXPECT_FALSE(std::filesystem::exists(kept)) << "committed, the conversation is no longer kept";
  // A new session is used so that the answer depends on what was kept on disk and not on the old
  // session's state.
  id = service.open_as_member("ann");
  EXPECT_EQ(org("close").json()["response"], "No conversation to review.");
}

}  // namespace
}  // namespace orrivane
