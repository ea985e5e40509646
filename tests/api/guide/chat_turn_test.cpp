/*
 * Drives /chat/turn with a scripted model and a test graph, and checks the answer, the prompt, the
 * graph and the live thread. A typical test queues the model's replies, posts a line together with
 * its history, and compares what the response says with what the written and action_taken fields
 * report. The quoted history comes from the request, while an offered action is kept by the
 * service for the session between turns. Replies are queued in the order of the model calls, so a
 * test must know how many calls a turn makes: a failed call with tools is followed by a plain one,
 * and a yes to an offer makes none.
 */
#include <gmock/gmock.h>

#include "api/core/side_files.h"
#include "api/core/transcripts.h"
#include "api/core/usage.h"
#include "session/manager.h"
#include "support/text.h"
#include "tests/api/dialogue/fixture.h"
#include "tests/harness/graph.h"
#include "tests/harness/reply_corpus.h"
#include "tests/harness/reply_layouts.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using test::Reply;
using namespace testing;

// Also the answer to an action block that is ignored as malformed, not just to a silent model.
constexpr auto NO_REPLY = "[CHAT]: No response from model.";
constexpr auto NOTHING_WRITTEN = "Nothing was written to your graph in this turn.";

/// A conversation of `count` messages, the person's first.
Json history_of(int count) {
  Json history = Json::array();
  for (int turn = 0; turn < count; ++turn) {
    // A count of 3 gives user "m0", assistant "m1", user "m2", so a test can tell from the number
    // which messages a prompt quotes.
    history.push_back({{"role", turn % 2 ? "assistant" : "user"}, {"content", fmt::format("m{}", turn)}});
  }
  return history;
}

class WebChat : public testing::Test {
 protected:
  WebChat() {
    test::sandbox().configure("OPERATOR_MODE", true);
    // The tests lean on this small tree: B_FAMILY is a branch that can take leaves, and L_VISITS
    // is a leaf under it that can be retired or deleted.
    graph.branch("B_FAMILY", "Family", "BOUGH_CARE");
    graph.leaf("L_VISITS", "Visiting my parents", "B_FAMILY");
  }

  // With the default empty history, a blank input counts as the opening of a conversation; with a
  // history, the same input is an ordinary line and is recorded.
  test::WebReply turn(std::string_view input, Json history = Json::array()) const {
    return service.post("/chat/turn", {{"session_id", id}, {"input", input}, {"history", std::move(history)}});
  }
  /// The reply to an action block that the model sends on its own.
  Json act(const Json& action) {
    provider.queue("[ACTION]" + json::compact(action) + "[/ACTION]");
    // Two earlier messages keep this from being an opening turn. As the block stands alone in the
    // reply, any message about the action comes after an empty prose part, hence the two leading
    // line breaks in many expected responses.
    const test::WebReply reply = turn("please do it", history_of(2));
    // A failed expectation does not end the helper, so the caller still gets a reply to compare.
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json();
  }
  std::string active_db() const { return session_manager.require(id)->active_db; }
  /// Null when there is no live thread.
  Json live() const {
    const Path path = _chat_sidecar_path(active_db());
    return std::filesystem::exists(path) ? read_side_file(path, Json::array()) : Json();
  }

  test::ScriptedProvider provider;
  test::WebService service;
  test::Graph graph{"individual"};
  // Comes last because its initialiser needs `service`, which is built before it.
  std::string id = service.open();
};

TEST_F(WebChat, AnOpeningTurnOffersOrientationToANewUserAndRecordsOnlyTheGuide) {
  provider.queue("Would you like to discuss how to use this system?");
  const Json opened = turn("  ").json();
  EXPECT_EQ(opened["response"], "Would you like to discuss how to use this system?");
  EXPECT_TRUE(opened["action_taken"].is_null());
  // The blank line that opened the conversation is not recorded; the thread starts with the
  // guide's words.
  EXPECT_EQ(live(), Json({{{"role", "assistant"}, {"content", "Would you like to discuss how to use this system?"}}}));

  const std::string prompt = provider.last_prompt();
  // These fragments span the joins between the sections of the prompt, so a section that is lost,
  // moved or run into its neighbour breaks a match. Both gates read NOT YET because there is no
  // history.
  EXPECT_THAT(prompt, AllOf(HasSubstr("---\n\nYou are the system guide"), HasSubstr("PERSONAL GRAPH:\n"),
                            HasSubstr("B_FAMILY"), HasSubstr("actions):\nBOUGH_VITALITY, BOUGH_POLITEIA"),
                            HasSubstr("BOUGH_UNDERSTANDING\n\nDIRECT INVOCATIONS"),
                            HasSubstr("INFORMAL DECIDE — NOT YET"), HasSubstr("ROUTING — NOT YET"),
                            HasSubstr("Keep responses concise.\nOPENING LINE: this is the start of a new conversation; "
                                      "the person has used the system 1 time(s) so far."),
                            EndsWith("there isn't one.\nGuide:")));
  EXPECT_THAT(provider.last_request().tools, ElementsAre("query_graph", "web_search"));

  // The orientation is offered up to and including the 25th login; from the 26th the prompt asks
  // for a plain greeting instead.
  for (const auto& [logins, offered] : {std::pair{25, true}, std::pair{26, false}}) {
    // The count is written straight into the usage file, which the next turn reads, so the test
    // need not open 26 sessions.
    write_side_file(_usage_sidecar_path(active_db()), {{"login_count", logins}});
    provider.queue("Hello.");
    turn("");
    EXPECT_EQ(text::contains(provider.last_prompt(), fmt::format("used the system {} time(s)", logins)), offered);
    EXPECT_EQ(text::contains(provider.last_prompt(), "plain, casual greeting"), !offered);
  }
}

TEST_F(WebChat, ATurnQuotesTheLastSixMessagesAndTheGatesOpenAtSix) {
  provider.otherwise("Go on.");
  // Five messages are below the threshold, so both gates stay shut; nine are above it and open
  // both.
  turn("next", history_of(5));
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("INFORMAL DECIDE — NOT YET"), HasSubstr("ROUTING — NOT YET")));
  turn("next", history_of(9));
  const std::string prompt = provider.last_prompt();
  // Of m0 to m8 the last six are quoted, m3 to m8. m3 has an odd number, so the quotation begins
  // with the guide.
  EXPECT_THAT(prompt,
              AllOf(HasSubstr("INFORMAL DECIDE — READINESS GATE"), HasSubstr("\n\nROUTING: name"), Not(HasSubstr("m2")),
                    EndsWith("\n[CONVERSATION SO FAR]\nGuide: m3\nPerson: m4\nGuide: m5\nPerson: m6\nGuide: "
                             "m7\nPerson: m8\n[/CONVERSATION]\n\nPerson: next\nGuide:")));

  // A role is matched exactly: "USER" in capitals and a missing role are both quoted as the
  // guide's. A missing content becomes an empty line instead of an error.
  const Json odd_roles = {{{"role", "USER"}, {"content", "a"}}, {{"content", "b"}}, {{"role", "user"}}};
  turn(" ", odd_roles);
  EXPECT_THAT(provider.last_prompt(), EndsWith("Guide: a\nGuide: b\nPerson: \n[/CONVERSATION]\n\nPerson:  \nGuide:"));
  EXPECT_EQ(live().back(), Json({{"role", "assistant"}, {"content", "Go on."}}));
  // Since there is a history, the blank input is kept as the person's message, with its space,
  // just before the reply.
  EXPECT_EQ(live()[live().size() - 2], Json({{"role", "user"}, {"content", " "}}));

  // A history that is not made of message objects is rejected as a bad request.
  EXPECT_EQ(turn("x", Json{"not a message"}).status, 422);
}

TEST_F(WebChat, SearchPrefixBringsResultsOrSaysTheSearchFailed) {
  provider.otherwise("Here is what I found.");
  // No answer to searches has been scripted yet, so the prompt carries neither results nor a
  // notice about them.
  turn("SEARCH: best kettles");
  EXPECT_THAT(provider.last_prompt(), Not(HasSubstr("[SEARCH")));

  provider.answer_searches(Json{{"answer", "Kettles boil."}, {"results", Json::array()}});
  turn("SEARCH: best kettles");
  // The prefix is cut off for the search, while the person's line in the prompt keeps it.
  EXPECT_EQ(provider.searches().back().prompt, "best kettles");
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("\n[SEARCH RESULTS]\n"), HasSubstr("Kettles boil."),
                                            HasSubstr("Person: SEARCH: best kettles\nGuide:")));
  // The prefix must be the very start of the line: one space before it makes this an ordinary
  // message, and the number of searches stays at 1.
  turn(" search: not a search");
  EXPECT_EQ(provider.searches().size(), 1);

  provider.answer_searches(Reply::failure(500, "down"));
  // Lower case works as a prefix too, as the notice in the prompt shows.
  turn("search:");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("\n[SEARCH UNAVAILABLE: "));
  // Searches asked for by prefix do not use up the daily count, which is for the model's own tool
  // calls.
  EXPECT_EQ(json::integer(_load_usage_state(active_db()), "search_count"), 0);
}

TEST_F(WebChat, TheModelsToolsSearchTheGraphAndTheWebWithinTheDailyCap) {
  // Two replies for one turn: the first asks for a tool, the second answers once the tool's result
  // has been sent back.
  provider.queue(Reply::tool_call("web_search", {{"query", "kettle"}}), "From general knowledge.");
  turn("which kettle?");
  // The model is told of the failure as a tool result, and the turn goes on to an answer.
  EXPECT_THAT(provider.last_request().tool_results, ElementsAre(R"({"error": "search unavailable"})"));
  EXPECT_EQ(json::integer(_load_usage_state(active_db()), "search_count"), 1) << "asked for, so counted, though unsent";

  provider.answer_searches(Json{{"answer", "Kettles boil."}, {"results", Json::array()}});
  // Results come back in the order of the calls. An unknown tool yields an error for the model to
  // read and does not spoil the other two.
  provider.queue(Reply::tool_calls({{"query_graph", {{"query", "my parents"}}},
                                    {"web_search", {{"query", "kettle 2026"}}},
                                    {"guess", Json::object()}}),
                 "Your graph points to your parents.");
  EXPECT_EQ(turn("which kettle?").json()["response"], "Your graph points to your parents.");
  EXPECT_THAT(
      provider.last_request().tool_results,
      ElementsAre(HasSubstr("Visiting my parents"), HasSubstr("Kettles boil."), R"({"error": "unknown tool: guess"})"));
  // One search before and one now make 2; the graph query and the unknown tool add nothing.
  EXPECT_EQ(json::integer(_load_usage_state(active_db()), "search_count"), 2);

  // The count is stored with its local date, so it is seeded for today: 20 searches already reach
  // the limit.
  write_side_file(_usage_sidecar_path(active_db()),
                  {{"search_date", clock::format_local("%Y-%m-%d", clock::now())}, {"search_count", 20}});
  provider.queue(Reply::tool_call("web_search", {{"query", "kettle"}}), "From general knowledge.");
  turn("which kettle?");
  EXPECT_THAT(provider.last_request().tool_results, ElementsAre(HasSubstr("daily search limit reached")));
  // The capped call never went out: the one search sent is still the one for "kettle 2026".
  EXPECT_EQ(provider.searches().size(), 1);
}

TEST_F(WebChat, AFailedToolLoopFallsBackToAPlainCallAndNoReplyIsNotRecorded) {
  // The first reply is for the call with tools, the second for the plain call that replaces it
  // when that fails.
  provider.queue(Reply::failure(), "Plainly said.");
  EXPECT_EQ(turn("hello").json()["response"], "Plainly said.");
  // The retry offers no tools, so it cannot fail in the tool loop again.
  EXPECT_TRUE(provider.last_request().tools.empty());

  const Json before = live();
  // Both calls come back empty, the one with tools and the plain one.
  provider.queue("", "");
  const Json nothing = turn("hello again").json();
  // The whole object is compared, so each field must be present, as null where it has no value.
  EXPECT_EQ(nothing, Json({{"response", "[CHAT]: No response from model."},
                           {"action_taken", nullptr},
                           {"verdict", nullptr},
                           {"verdict_label", nullptr},
                           {"ie_score", nullptr},
                           {"impact_list", nullptr},
                           {"reconciliation_note", nullptr},
                           {"ledger_draft", nullptr},
                           {"written", NOTHING_WRITTEN},
                           {"outcome", "failed"}}));
  // The person's own line is left out as well, so the thread holds no question without an answer.
  EXPECT_EQ(live(), before);
}

TEST_F(WebChat, AReplyThatIsARecordOrBareMarkupIsUnreadAndNeitherShownNorKept) {
  provider.queue("Let us look at your graph.");
  const Json answered = turn("hello").json();
  EXPECT_EQ(answered["outcome"], "done");
  const Json before = live();
  // Four replies with nothing to read as prose: a bare record, a fenced one, markup around
  // nothing, and a JSON list. Their outcome is "unread", unlike the "failed" of a silent model.
  for (const Reply& reply :
       {Reply(Json{{"unexpected", "form"}, {"VERDICT", "PERMISSIBLE"}}),
        Reply("```json\n{\"VERDICT\": \"PERMISSIBLE\"}\n```"), Reply("**\n```\n```"), Reply("[1, 2]")}) {
    provider.queue(reply);
    const Json unread = turn("and now?", history_of(2)).json();
    EXPECT_EQ(unread["outcome"], "unread");
    EXPECT_EQ(unread["response"],
              "The model replied, but its reply could not be read, so your message was not kept. Send it again.");
    EXPECT_EQ(unread["written"], NOTHING_WRITTEN);
    // The response says that the message was not kept, so the thread must be exactly what it was
    // before.
    EXPECT_EQ(live(), before);
  }
  // Prose that quotes a record is still the guide's answer.
  provider.queue(R"(Your verdict reads {"VERDICT": "PERMISSIBLE"} in the record.)");
  // Here the record sits within a sentence, so the turn counts as answered.
  EXPECT_EQ(turn("and now?", history_of(2)).json()["outcome"], "done");
}

TEST_F(WebChat, ARefusedRequestAnswersWithTheRefusalAndMakesNoCall) {
  test::sandbox().configure("OPERATOR_MODE", false);
  // The session has to be opened anew once the mode is off; the fixture's own was opened earlier.
  id = service.open();
  const Json refused = turn("hello").json();
  const std::string refusal = json::text(refused, "response");
  EXPECT_EQ(refused["outcome"], "refused");
  // The exact wording is left open. What matters is that there is some, and that a refusal is not
  // passed off as a silent model.
  EXPECT_THAT(refusal, Not(AnyOf(IsEmpty(), Eq("[CHAT]: No response from model."))));
  EXPECT_TRUE(provider.requests().empty());
  EXPECT_TRUE(live().is_null()) << "a refusal is no reply to keep";
}

TEST_F(WebChat, EveryTurnTellsWhatItWroteWhateverTheReplyClaims) {
  // Claimed saves, honest replies and questions alike keep their words; the turn's own field tells what was written.
  for (const test::ReplyCase& reply : test::guide_replies_without_action()) {
    provider.queue(reply.reply);
    const Json answer = turn("Please add 'Walk the dog' under Family.").json();
    // The prose is returned word for word, even where it claims a save; the written field is what
    // contradicts it.
    EXPECT_EQ(answer["response"], reply.reply) << reply.name;
    EXPECT_EQ(answer["written"], NOTHING_WRITTEN) << reply.name;
    EXPECT_TRUE(answer["action_taken"].is_null()) << reply.name;
  }
  EXPECT_EQ(live().back()["content"], test::guide_replies_without_action().back().reply);

  provider.queue(
      "I've added it. [ACTION]{\"type\":\"add_leaf\",\"name\":\"Call Mum\",\"branch_id\":\"NOPE\"}[/ACTION]");
  Json answer = turn("thanks").json();
  // The block is taken out of the response and the result of running it is put after the prose, so
  // the claim is followed by the failure.
  EXPECT_THAT(json::text(answer, "response"),
              StartsWith("I've added it.\n\n[ADD LEAF]: Could not add leaf — check branch ID."));
  EXPECT_EQ(answer["written"], NOTHING_WRITTEN);

  provider.queue(
      R"(Adding it to your graph. [ACTION]{"type":"add_leaf","name":"Call Mum","branch_id":"B_FAMILY"}[/ACTION])");
  answer = turn("thanks").json();
  EXPECT_EQ(answer["action_taken"], "add_leaf");
  // Only now, with a branch that exists, does the field name what was added and where.
  EXPECT_EQ(answer["written"], "The Leaf \"Call Mum\" was added under B_FAMILY.");
}

/// A reply that only offers to add the Branch "Dog walks".
constexpr auto OFFER =
    R"(Would you like me to add it? If so, I'll send: [ACTION]{"type":"add_branch","name":"Dog walks","bough_id":"BOUGH_CARE"}[/ACTION])";
// A graph pattern for the node that a Branch becomes. Counting its matches shows whether the offer
// ran, and whether it ran more than once.
constexpr auto DOG_WALKS = "(:PersonalEnd {name: 'Dog walks'})";

TEST_F(WebChat, AnOfferedActionRunsOnTheNextLinesYesOnceAndWithoutTheModel) {
  provider.queue(OFFER);
  Json answer = turn("I walk the dog every morning.").json();
  // The words before the block make it conditional, so it is held back as an offer and the person
  // gets a notice in place of the block.
  EXPECT_TRUE(answer["action_taken"].is_null());
  EXPECT_EQ(
      answer["response"],
      "Would you like me to add it? If so, I'll send:\n\n[ACTION]: The reply only offered this, so none was run — "
      "to add the Branch \"Dog walks\", answer \"yes\" as your next message; anything else lets it go.");
  EXPECT_EQ(answer["written"], NOTHING_WRITTEN);
  EXPECT_EQ(graph.count(DOG_WALKS), 0);

  // The yes runs the action that was offered: what the model would say next, block or not, is not asked for.
  provider.queue(R"(Adding it now. [ACTION]{"type":"add_branch","name":"Dog walks","bough_id":"BOUGH_CARE"}[/ACTION])");
  // Counting requests around the yes shows that the model was not called. The reply queued just
  // above therefore stays in the queue, and it is the one that the second yes receives.
  const std::size_t asked = provider.requests().size();
  answer = turn("Yes, please.").json();
  EXPECT_EQ(provider.requests().size(), asked);
  // There is no prose from the model this time, so the response is the result alone, without
  // leading line breaks.
  EXPECT_EQ(answer["response"], "Branch added: \"Dog walks\" → BOUGH_CARE.");
  EXPECT_EQ(answer["action_taken"], "add_branch");
  EXPECT_EQ(answer["written"], "The Branch \"Dog walks\" was added under BOUGH_CARE.");
  EXPECT_EQ(graph.count(DOG_WALKS), 1);
  // The result is recorded as the guide's message, although no model wrote it.
  EXPECT_EQ(live().back(), Json({{"role", "assistant"}, {"content", "Branch added: \"Dog walks\" → BOUGH_CARE."}}));

  // The offer was kept for that one line: a second yes is the model's turn, and its block writes nothing again.
  answer = turn("yes").json();
  EXPECT_EQ(provider.requests().size(), asked + 1);
  EXPECT_THAT(provider.last_prompt(), EndsWith("Person: yes\nGuide:"));
  // The left-over block does ask for the action, but the Branch already exists by now, so the
  // check for similar names turns it down.
  EXPECT_THAT(json::text(answer, "response"), HasSubstr("looks like it may already be on your graph"));
  EXPECT_EQ(answer["written"], NOTHING_WRITTEN);
  EXPECT_EQ(graph.count(DOG_WALKS), 1);
}

TEST_F(WebChat, AnOfferWaitsOutATurnThatWasNotAnsweredAndAFailedActionSaysSo) {
  provider.queue(R"(Shall I go ahead? [ACTION]{"type":"add_leaf","name":"Call Mum","branch_id":"NOPE"}[/ACTION])");
  turn("I should call Mum.");
  // Both the call with tools and the plain retry fail, so this turn goes unanswered and does not
  // use up the offer.
  provider.queue(Reply::failure(), Reply::failure());
  EXPECT_EQ(turn("What would that change?").json()["response"], NO_REPLY);

  // "ok" accepts the offer like a yes. The action then fails on the unknown branch, and is
  // reported as a failure and not as an action taken.
  const Json answer = turn("ok").json();
  EXPECT_EQ(answer["response"], "[ADD LEAF]: Could not add leaf — check branch ID.");
  EXPECT_TRUE(answer["action_taken"].is_null());
  EXPECT_EQ(answer["written"], NOTHING_WRITTEN);
  EXPECT_EQ(graph.count("(:Project {name: 'Call Mum'})"), 0);
}

TEST_F(WebChat, ANoOrACancelLetsTheOfferGoAndSaysSo) {
  for (const std::string_view declined : {"no", "No, thanks.", "cancel"}) {
    provider.queue(OFFER);
    turn("I walk the dog every morning.");
    // A refusal of the offer is handled without the model, so the number of requests must not
    // change.
    const std::size_t asked = provider.requests().size();
    const Json answer = turn(declined).json();
    EXPECT_EQ(provider.requests().size(), asked) << declined;
    // The words "as you asked" appear when the person declined; an offer dropped because of some
    // other line lacks them.
    EXPECT_EQ(answer["response"],
              "[ACTION]: The offer to add the Branch \"Dog walks\" was let go, as you asked, so none was run.")
        << declined;
    EXPECT_EQ(answer["written"], NOTHING_WRITTEN) << declined;

    provider.queue("Yes to what?");
    // With the offer gone, a later yes is an ordinary line and gets the model's own reply.
    EXPECT_EQ(turn("yes").json()["response"], "Yes to what?") << declined;
  }
  EXPECT_EQ(graph.count(DOG_WALKS), 0);
}

TEST_F(WebChat, AnyOtherLineLetsTheOfferGoAndIsTheModelsTurn) {
  // The second line starts with a yes but goes on to change the terms, so it must not run the
  // offer as it stood.
  for (const std::string_view other : {"Actually, call it Morning walks.", "Yes, but under Vitality.", "maybe"}) {
    provider.queue(OFFER);
    turn("I walk the dog every morning.");
    provider.queue("Happy to rename it first.");
    const Json answer = turn(other).json();
    EXPECT_THAT(provider.last_prompt(), EndsWith(fmt::format("Person: {}\nGuide:", other)));
    // The notice comes ahead of the model's reply, so the person learns first that nothing ran.
    EXPECT_EQ(answer["response"],
              "[ACTION]: The offer to add the Branch \"Dog walks\" was let go, so none was run.\n\nHappy to rename it "
              "first.")
        << other;
    EXPECT_EQ(answer["written"], NOTHING_WRITTEN) << other;
    // The line is recorded like any other message, just before the reply to it.
    EXPECT_EQ(live()[live().size() - 2], Json({{"role", "user"}, {"content", other}})) << other;

    provider.queue("Yes to what?");
    EXPECT_EQ(turn("yes").json()["response"], "Yes to what?") << other;
  }
  // A new conversation leaves the offer of the one that it closed.
  provider.queue(OFFER);
  turn("I walk the dog every morning.");
  // Closing drops the pending offer silently: the next response is the model's text alone, with no
  // notice about letting go.
  EXPECT_EQ(service.post("/chat/history/close", {{"session_id", id}}).status, 200);
  provider.queue("Yes to what?");
  EXPECT_EQ(turn("yes").json()["response"], "Yes to what?");
  EXPECT_EQ(graph.count(DOG_WALKS), 0);
}

TEST_F(WebChat, AnActionBlockRunsOnlyWhereTheReplyAsksForItAndOtherwiseSaysThatNoneRan) {
  for (const test::ReplyCase& reply : test::action_replies()) {
    id = service.open();  // so that no offer of the case before waits on this one
    provider.queue(reply.reply);
    const Json answer = turn("please add walking the dog").json();
    const std::string response = json::text(answer, "response");
    // UNREAD marks the cases in which no action may run; otherwise `reading` holds the expected
    // action_taken.
    if (reply.reading == test::UNREAD) {
      EXPECT_TRUE(answer["action_taken"].is_null()) << reply.name;
      // Two endings will do: a notice that no action was run, or the plain statement that nothing
      // was written.
      EXPECT_TRUE(text::contains(response, "so none was run") || response.ends_with(NOTHING_WRITTEN))
          << reply.name << ":\n"
          << response;
    } else {
      EXPECT_EQ(answer["action_taken"], reply.reading) << reply.name;
      // Notices begin with the same marker as a block, so this rules out both a left-over block
      // and a notice beside an action that ran.
      EXPECT_EQ(response.find("[ACTION]"), std::string::npos) << reply.name << ":\n" << response;
    }
  }
  // NAME is the placeholder in the guide's own example, so a node with that name would mean that
  // the example had been run.
  EXPECT_EQ(graph.count("(:Project {name: 'NAME'})"), 0);
}

TEST_F(WebChat, ABlockThatRepeatsThePromptsExampleRunsNothing) {
  // Each block still holds the prompt's placeholders, such as THE MAXIM TEXT, in place of real
  // values. They come bare, fenced and in bold, so the markup must not hide the likeness.
  for (
      const std::string_view block :
      {R"([ACTION]{"type":"ci_test_virtue","maxim":"THE MAXIM TEXT"}[/ACTION])",
       R"(```\n[ACTION]{"type":"add_leaf","name":"NAME","branch_id":"ID_FROM_GRAPH","description":"OPTIONAL"}[/ACTION]\n```)",
       R"(**[ACTION]{"type":"delete_node","node_id":"ID_FROM_QUERY_GRAPH"}[/ACTION]**)"}) {
    provider.queue(fmt::format("I can run it like this:\n{}", block));
    const Json answered = turn("how would you test it?").json();
    EXPECT_TRUE(answered["action_taken"].is_null()) << block;
    // For the first block this also shows that no test of the placeholder maxim was made.
    EXPECT_TRUE(answered["verdict"].is_null()) << block;
    EXPECT_THAT(json::text(answered, "response"),
                EndsWith("[ACTION]: The reply repeated the guide's own example of an action, so none was run — say "
                         "what you want done."))
        << block;
  }
  EXPECT_EQ(graph.count("(:Project {name: 'NAME'})"), 0);
}

TEST_F(WebChat, RecordingSwitchedOffLeavesTheThreadUntouched) {
  // Switched off before the first turn, so there is no thread yet and the turn must not create
  // one.
  ASSERT_EQ(service.post("/chat/history/opt-out", {{"session_id", id}}).status, 200);
  provider.queue("Hi.");
  turn("hello");
  EXPECT_FALSE(std::filesystem::exists(_chat_sidecar_path(active_db())));
}

TEST_F(WebChat, ActionsAddLeavesAndBranchesOnlyWhereTheyBelong) {
  // The spaces around the name are trimmed, both in the message and in the graph.
  Json added = act({{"type", "add_leaf"}, {"name", " Call Mum "}, {"branch_id", "B_FAMILY"}});
  EXPECT_EQ(added["response"], "\n\nLeaf added: \"Call Mum\" under branch B_FAMILY.");
  EXPECT_EQ(added["action_taken"], "add_leaf");
  // Without a description, the name is used for desc_text too.
  EXPECT_EQ(graph.count("(:Project {name: 'Call Mum', desc_text: 'Call Mum'})-[:FURTHERS]->(:PersonalEnd)"), 1);

  // L_VISITS exists but is a leaf, and a leaf cannot hold another, so this fails in the same way
  // as an unknown id.
  added = act({{"type", "add_leaf"}, {"name", "Stray"}, {"branch_id", "L_VISITS"}});
  EXPECT_EQ(added["response"], "\n\n[ADD LEAF]: Could not add leaf — check branch ID.");
  EXPECT_TRUE(added["action_taken"].is_null());
  EXPECT_EQ(graph.count("(:Project {name: 'Stray'})"), 0);

  added = act({{"type", "add_branch"}, {"name", "Learn Piano — daily!"}, {"bough_id", "BOUGH_MASTERY"}});
  EXPECT_THAT(json::text(added, "response"), Eq("\n\nBranch added: \"Learn Piano — daily!\" → BOUGH_MASTERY."));
  EXPECT_EQ(added["action_taken"], "add_branch");
  // The id is made from the name: the dash with its spaces becomes one underscore, and the final
  // exclamation mark leaves none. The text before the number is thus learn_piano_daily_ with a
  // single underscore at its end, so the doubled form must match nothing.
  EXPECT_EQ(graph.count("(b:PersonalEnd {attestation_status: 'confirmed'})-[:FURTHERS {weight: 0.5}]->(:BasalEnd "
                        "{id: 'BOUGH_MASTERY'}) WHERE b.id STARTS WITH 'BRANCH_learn_piano_daily__'"),
            0);
  EXPECT_EQ(graph.count("(b:PersonalEnd {attestation_status: 'confirmed'})-[:FURTHERS {weight: 0.5}]->(:BasalEnd "
                        "{id: 'BOUGH_MASTERY'}) WHERE b.id STARTS WITH 'BRANCH_learn_piano_daily_'"),
            1);

  // Differs from the Branch above in capitals and punctuation alone, which is enough alike to be
  // held back as a likely duplicate.
  added = act({{"type", "add_branch"}, {"name", "Learn piano daily"}, {"bough_id", "BOUGH_MASTERY"}});
  EXPECT_THAT(json::text(added, "response"), HasSubstr("looks like it may already be on your graph"));
  EXPECT_TRUE(added["action_taken"].is_null());

  // Both the bough id and the type are matched with their case. A mismatch is treated as no reply
  // at all, so neither side of the turn is recorded.
  for (const Json& ignored : {Json{{"type", "add_branch"}, {"name", "Chess"}, {"bough_id", "bough_mastery"}},
                              Json{{"type", "Add_Branch"}, {"name", "Chess"}, {"bough_id", "BOUGH_MASTERY"}}}) {
    const Json before = live();
    EXPECT_EQ(act(ignored)["response"], NO_REPLY) << ignored;
    EXPECT_EQ(live(), before) << "what was left unanswered stays to be sent again";
  }
  EXPECT_EQ(graph.count("(:PersonalEnd {name: 'Chess'})"), 0);

  // An id already taken in the graph, whoever's clock made it, is left to its Branch.
  test::sandbox().clock.freeze_at(1'700'000'000'000);
  // The clock is frozen so that the id can be foretold: chess at 1700000000000 gives
  // BRANCH_chess_1700000000000. With that one taken, the new Branch gets the ending _2 and the
  // planted node keeps its name.
  graph.node("PersonalEnd", "BRANCH_chess_1700000000000", {{"name", "Weekly rota"}});
  added = act({{"type", "add_branch"}, {"name", "Chess"}, {"bough_id", "BOUGH_MASTERY"}});
  EXPECT_EQ(added["action_taken"], "add_branch") << added;
  EXPECT_EQ(graph.property("PersonalEnd", "BRANCH_chess_1700000000000", "name"), "Weekly rota");
  EXPECT_EQ(graph.property("PersonalEnd", "BRANCH_chess_1700000000000_2", "name"), "Chess");
}

TEST_F(WebChat, ABranchIsAttributedToTheMemberAndWaitsOutTheLock) {
  // A member's session writes to the org graph and not to the individual one of the fixture, so
  // the counts below are made on `org`.
  const test::Graph org("org");
  id = service.open_as_member("ana");
  const Json added = act({{"type", "add_branch"}, {"name", "Open books"}, {"bough_id", "BOUGH_POLITEIA"}});
  EXPECT_EQ(org.count("(:PersonalEnd {name: 'Open books', attributed_by: 'ana'})"), 1) << added;

  // An open context like this one locks the graph. It is added after the first Branch, which shows
  // that the same request went through before.
  org.node("DeliberationContext", "plan", {{"state", "open"}, {"cutoff_at", 1}, {"created_at", 1}});
  const Json refused = act({{"type", "add_branch"}, {"name", "Shared rota"}, {"bough_id", "BOUGH_CARE"}});
  EXPECT_EQ(refused["response"], "\n\n[ADD BRANCH ERROR]: Graph is locked pending assessment reveal.");
  EXPECT_TRUE(refused["action_taken"].is_null());
  // This test never puts B_FAMILY into the org graph, yet the answer names the lock, so the lock
  // is reported ahead of a wrong branch id.
  const Json leaf = act({{"type", "add_leaf"}, {"name", "Shifts"}, {"branch_id", "B_FAMILY"}});
  EXPECT_EQ(leaf["response"], "\n\n[ADD LEAF ERROR]: Graph is locked pending assessment reveal.");
  // Counts cannot be negative, so a sum of 0 means that neither node was written.
  EXPECT_EQ(org.count("(:PersonalEnd {name: 'Shared rota'})") + org.count("(:Project {name: 'Shifts'})"), 0);
}

TEST_F(WebChat, RetiringOrDeletingNeedsALeafAndAFailureNeverReadsAsDone) {
  // The id exists, but as a branch. Retiring looks among the Project nodes, so it is reported as
  // not found.
  Json done = act({{"type", "retire_node"}, {"node_id", "B_FAMILY"}, {"action", "complete"}});
  EXPECT_EQ(done["response"], "\n\n[RETIRE ERROR]: Project not found: B_FAMILY");
  EXPECT_TRUE(done["action_taken"].is_null());
  // The value of action is matched with its case, so "Complete" is ignored and the leaf stays
  // ACTIVE.
  EXPECT_EQ(act({{"type", "retire_node"}, {"node_id", "L_VISITS"}, {"action", "Complete"}})["response"], NO_REPLY);
  EXPECT_EQ(graph.property("Project", "L_VISITS", "status"), GraphValue("ACTIVE"));

  done = act({{"type", "retire_node"}, {"node_id", "L_VISITS"}, {"action", "release"}});
  // A retirement that works adds no message of its own. With no prose in the reply the response is
  // empty, and action_taken carries the news.
  EXPECT_EQ(done["response"], "");
  EXPECT_EQ(done["action_taken"], "retire_node");
  EXPECT_EQ(graph.property("Project", "L_VISITS", "status"), GraphValue("RELEASED"));

  done = act({{"type", "delete_node"}, {"node_id", "B_FAMILY"}});
  EXPECT_EQ(done["response"], "\n\n[DELETE ERROR]: Project not found: B_FAMILY");
  // The branch must survive, as an error alone would not show that nothing was deleted.
  EXPECT_EQ(graph.count("(:PersonalEnd {id: 'B_FAMILY'})"), 1);
  // A leaf that has already been released can still be deleted.
  done = act({{"type", "delete_node"}, {"node_id", "L_VISITS"}});
  EXPECT_EQ(done["action_taken"], "delete_node");
  EXPECT_EQ(graph.count("(:Project {id: 'L_VISITS'})"), 0);
}

TEST_F(WebChat, OneBlockThatEndsTheReplyIsTheActionAndOfTwoNeitherRuns) {
  // The expected text keeps the prose before the first block and drops the words between or after
  // the blocks, which is why one answer fits all three replies below.
  constexpr auto TWO_ACTIONS =
      "Sure.\n\n[ACTION]: The reply asked for more than one action at once, so none was run — ask for one at a time.";
  const std::string deletion = R"([ACTION]{"type":"delete_node","node_id":"L_VISITS"}[/ACTION])";
  const std::string retirement = R"([ACTION]{"type":"retire_node","node_id":"L_VISITS","action":"complete"}[/ACTION])";
  // The first reply pairs an unreadable block with a valid one. It still counts as two, so the
  // valid one does not run on its own.
  for (const std::string& reply :
       {"Sure. [ACTION]not json[/ACTION] after " + deletion, "Sure. " + retirement + "\n" + deletion,
        "Sure. " + deletion + " and " + retirement}) {
    provider.queue(reply);
    const Json answered = turn("ok").json();
    EXPECT_EQ(answered["response"], TWO_ACTIONS) << reply;
    EXPECT_TRUE(answered["action_taken"].is_null());
  }
  // Neither was run, in either order: the leaf would be gone after a deletion and COMPLETED after
  // a retirement.
  EXPECT_EQ(graph.property("Project", "L_VISITS", "status"), GraphValue("ACTIVE"));
  EXPECT_EQ(live().back()["content"], TWO_ACTIONS);
  // The marker is matched in capitals. In lower case it is ordinary text, shown as written and not
  // run.
  provider.queue("Sure. [action]{\"type\":\"delete_node\",\"node_id\":\"L_VISITS\"}[/action]");
  EXPECT_THAT(json::text(turn("ok").json(), "response"), HasSubstr("[action]"));
  EXPECT_EQ(graph.count("(:Project {id: 'L_VISITS'})"), 1);

  // The block is asked for at the end of the reply: one that the reply goes on after is quoted, not sent.
  for (const std::string& reply :
       {"Shall I? Once you say yes I'll send " + deletion + " and it's gone.", deletion + "\nDone, it's gone."}) {
    provider.queue(reply);
    const Json answered = turn("ok").json();
    // A block with more prose after it gets a notice of its own, even where that prose claims that
    // the deletion is done.
    EXPECT_THAT(json::text(answered, "response"),
                EndsWith("[ACTION]: The reply named an action before its end, so none was run — ask for it again "
                         "if you want it."))
        << reply;
    EXPECT_TRUE(answered["action_taken"].is_null());
  }
  EXPECT_EQ(graph.count("(:Project {id: 'L_VISITS'})"), 1);

  // However the block is fenced or marked up, it is the action, and its markup is no text after it.
  std::vector<test::Layout> layouts = test::mark_layouts();
  // This layout brings its own block with the fence inside the markers, so it holds an {id} to be
  // filled in for each leaf.
  layouts.push_back({"record fenced inside",
                     "[ACTION]\n```json\n{\"type\":\"retire_node\",\"node_id\":\"{id}\","
                     "\"action\":\"release\"}\n```\n[/ACTION]"});
  for (const test::Layout& layout : layouts) {
    // Each layout gets a leaf of its own, as a retired one could not prove the next case. "record
    // fenced inside" gives L_RECORD_FENCED_INSIDE. This `id` hides the fixture's inside the loop,
    // while `turn` goes on using the session's.
    const std::string id = fmt::format("L_{}", text::upper(text::replace(layout.name, " ", "_")));
    graph.leaf(id, "A leaf", "B_FAMILY");
    const std::string block = R"([ACTION]{"type":"retire_node","node_id":")" + id + R"(","action":"release"}[/ACTION])";
    provider.queue("Releasing it.\n" + text::replace(test::marked(layout, block), "{id}", id));
    const Json answered = turn("ok").json();
    EXPECT_EQ(answered["action_taken"], "retire_node") << layout.name;
    EXPECT_THAT(json::text(answered, "response"), StartsWith("Releasing it.")) << layout.name;
    // No backtick may be left over: a fence around the block has to go together with it.
    EXPECT_THAT(json::text(answered, "response"), Not(HasSubstr("`"))) << layout.name;
  }

  // The same block twice is merged into one, so the word between them does not count as text after
  // the action, nor does the white space at the end.
  provider.queue("Done. " + retirement + " after " + retirement + "\n ");
  EXPECT_EQ(turn("ok").json()["action_taken"], "retire_node") << "one action asked for twice is one action";
  EXPECT_EQ(graph.property("Project", "L_VISITS", "status"), GraphValue("COMPLETED"));
}

TEST_F(WebChat, AComparisonShowsTheNarrativeAndATestTakesItsVerdict) {
  // A comparison puts three kinds of question to the model: the impacts of the options, whether
  // they can be carried out, and the narrative. Each is scripted by a phrase from its prompt, so
  // the order of the calls does not matter here.
  provider.when("PRACTICAL WISDOM — AGENTIC",
                Json{{"options",
                      {{{"name", "Move"}, {"impacts", {{{"id", "BOUGH_CARE"}, {"severity", "DEGRADE"}}}}},
                       {{"name", "Stay"}, {"impacts", {{{"id", "BOUGH_CARE"}, {"severity", "STRENGTHEN"}}}}}}}});
  provider.when("practically executable", Json{{"flag", "clean"}});
  provider.when("genuine trade-off", "Moving strains the care you give your parents.");
  const Json compared =
      act({{"type", "decide_compare"},
           {"options", {{{"name", "Move"}, {"desc", "To Lyon"}}, {{"name", nullptr}}, {{"name", "Stay"}}}},
           {"situation", "A job offer"}});
  EXPECT_EQ(compared["action_taken"], "decide_compare");
  EXPECT_THAT(json::text(compared, "response"), Not(IsEmpty()));
  // Without a name the second option does not count, and one option is no comparison, so the block
  // is ignored.
  EXPECT_EQ(act({{"type", "decide_compare"}, {"options", {{{"name", "Move"}}, {{"desc", "x"}}}}})["response"],
            NO_REPLY);

  // Only the narrative is shown, so without one the comparison tells the person nothing.
  provider.when("genuine trade-off", Reply::failure());
  const Json untold = act({{"type", "decide_compare"}, {"options", {{{"name", "Move"}}, {{"name", "Stay"}}}}});
  EXPECT_EQ(untold["response"],
            "\n\n[DECIDE ERROR]: The comparison could not be written: the model call failed or was refused.");
  EXPECT_TRUE(untold["action_taken"].is_null());
  // An error that the person was shown is recorded in the thread, unlike a block that was ignored.
  EXPECT_EQ(live().back()["content"], untold["response"]);

  // Clears the earlier script, so that the good ratings cannot answer the next comparison.
  provider.reset();
  // The model answers, but rates none of the options, which is told as an error and not as a
  // comparison without impacts.
  provider.when("PRACTICAL WISDOM — AGENTIC", Json{{"options", Json::array()}});
  const Json unrated = act({{"type", "decide_compare"}, {"options", {{{"name", "Move"}}, {{"name", "Stay"}}}}});
  EXPECT_THAT(json::text(unrated, "response"), StartsWith("\n\n[DECIDE ERROR]: "));
  EXPECT_TRUE(unrated["action_taken"].is_null());

  // A test that the model could not rate is told, and is no action taken.
  provider.reset();
  // Nothing is scripted after the reset, so the rating fails. The response must say so, with the
  // verdict left null.
  const Json unrated_test = act({{"type", "ci_test_virtue"}, {"maxim", " I will lie to get ahead "}});
  EXPECT_TRUE(unrated_test["action_taken"].is_null());
  EXPECT_TRUE(unrated_test["verdict"].is_null());
  EXPECT_THAT(json::text(unrated_test, "response"), HasSubstr("this is not a verdict"));

  // The same maxim is tested again, so the model's rating makes the difference: with three roots
  // rated DESTROY, the verdict is HARD_VETO and the test counts as an action taken.
  provider.when(test::MAXIM_RATING, test::rated({"ROOT_JUSTICE", "ROOT_FREEDOM", "ROOT_REASON"}, "DESTROY"));
  provider.when(test::UNIVERSALIZATION, test::FINDING);
  const Json tested = act({{"type", "ci_test_virtue"}, {"maxim", " I will lie to get ahead "}});
  EXPECT_EQ(tested["action_taken"], "ci_test_virtue");
  EXPECT_EQ(tested["verdict"], "HARD_VETO");
}

}  // namespace
}  // namespace orrivane
