/*
 * Drives the mediation web routes end to end through a test HTTP service, with a scripted provider
 * standing in for the model and real graph files on disk. A case runs from an invitation through
 * intake, mediated turns and phase confirmations to a maxim that both parties sign off, or it ends
 * when one of them leaves. The two fixtures share that path: the base one opens a case between ann
 * and bo, and the derived one adds declared ends so that intake and the rights verdict have
 * something to read. Most tests then read the stored case back and compare it with the reply, and
 * many also count the prompts sent, since a refused request must cost no model call. Several tests
 * hold a model reply back or run both parties on threads to check what survives when requests
 * overlap.
 */
#include "api/organisation_mediation/mediation.h"

#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include <gmock/gmock.h>
#include <sys/resource.h>

#include "engine/core/settings.h"
#include "engine/organisation/person_name.h"
#include "graph_store/connection.h"
#include "project_store/driver.h"
#include "support/http_client.h"
#include "support/paths.h"
#include "tests/harness/graph.h"
#include "tests/harness/reply_corpus.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using namespace testing;

// The first six are fragments of prompts, used to choose which scripted reply answers which model
// call and to recognise a prompt afterwards. If the engine's wording changes, they have to change
// with it. The last two are whole sentences that a reply must equal exactly.
constexpr auto MEDIATOR = "You are a neutral professional mediator";
constexpr auto OBJECTION = "A participant has raised a public objection";
constexpr auto BRIEF = "neutral background brief";
constexpr auto REPORT = "opening Intake Report";
constexpr auto AUDIT = "You are performing an argument audit";
constexpr auto RATING = "Rate the collective Bough-level impact";
constexpr auto NO_DATA = "No graph data found for this party.";
constexpr auto NO_INTAKE = "No intake was written, so nothing of it is kept: the model call failed or was refused.";

TEST(PartyDirectory, ADeviceWithoutAnOrganisationsGraphListsItsPeopleByTheNamesTheyTyped) {
  test::WebService service;
  for (const char* name : {"ana", "Ben Lee"}) ASSERT_EQ(service.post("/session/create", {{"name", name}}).status, 200);
  // The expected order puts capitals before small letters, so “Ben Lee” comes ahead of “ana”
  // although the sessions were opened the other way round.
  EXPECT_EQ(service.get("/mediate/contributors").json()["contributors"], Json::array({"Ben Lee", "ana"}));
  // Listing people is a read, so it must not leave an organisation database behind on a device
  // that had none.
  EXPECT_FALSE(std::filesystem::exists(paths::expand_home(engine_settings().kuzu_db_org)));
}

class WebMediation : public testing::Test {
 protected:
  // The members are built before this body runs, so the case in id is created first and operator
  // mode is switched on afterwards, in time for the first model call of a test.
  WebMediation() { test::sandbox().configure("OPERATOR_MODE", true); }

  // The id is read at the time of the call, so a test that assigns a new id redirects this helper
  // and state() together.
  test::WebReply post(std::string_view action, const Json& body) const {
    return service.post(fmt::format("/mediate/session/{}/{}", id, action), body);
  }
  // Reads as ann because a case is shown to its parties alone. The case must therefore have ann as
  // a party, whichever id is set.
  Json state() const { return service.get(fmt::format("/mediate/session/{}?contributor_tag=ann", id)).json(); }
  // An ASSERT in a helper returns from the helper and not from the test, so a failed join is
  // reported but the test goes on.
  void join() const { ASSERT_EQ(post("join", {{"contributor_tag", "bo"}}).status, 200); }

  test::ScriptedProvider provider;
  test::WebService service;
  test::Graph graph{"org"};
  // This initialiser sends a request, so id has to stay declared after the service and the graph
  // that the request needs: members are built in the order of declaration.
  std::string id =
      json::text(service.post("/mediate/session/create", {{"stakeholder_a", "ann"}, {"stakeholder_b", "bo"}}).json(),
                 "session_id");
};

TEST_F(WebMediation, AnInvitationIsJoinedOrDeclinedOnlyByTheInvitedParty) {
  EXPECT_THAT(id, StartsWith("MED_"));
  EXPECT_EQ(state()["phase_objective"], "Awaiting both parties to join the session.");
  // Null means that no verdict exists yet, which is different from a verdict of false.
  EXPECT_EQ(state()["rights_iis_found"], nullptr);
  const Json invitations = service.get("/mediate/pending/bo").json()["invitations"];
  ASSERT_THAT(invitations, SizeIs(1));
  EXPECT_EQ(invitations[0]["initiator"], "ann");
  // The tag is matched without regard to capitals, so “Bo” finds the invitation addressed to “bo”.
  EXPECT_THAT(service.get("/mediate/pending/Bo").json()["invitations"], SizeIs(1)) << "the invited party's own key";
  EXPECT_THAT(service.get("/mediate/pending/cy").json()["invitations"], IsEmpty());
  const std::string read = "/mediate/session/" + id;
  // Leaving the tag out is a malformed request and gives 422, while a well-formed tag of somebody
  // outside the case gives 400.
  EXPECT_EQ(service.get(read).status, 422) << "a case is read by one of its parties";
  EXPECT_EQ(service.get(read + "?contributor_tag=cy").status, 400);
  EXPECT_EQ(service.get(read + "?contributor_tag=cy").detail(), "You were not invited to this session.");
  EXPECT_EQ(service.get(read + "?contributor_tag=bo").json()["phase"], "PENDING") << "the invited party reads it too";

  // The initiator is already in the case, so ann's attempt to join gets the same sentence as a
  // stranger's.
  EXPECT_EQ(post("join", {{"contributor_tag", "ann"}}).detail(), "You were not invited to this session.");
  join();
  EXPECT_EQ(post("join", {{"contributor_tag", "bo"}}).detail(), "Session is no longer pending.");
  EXPECT_EQ(state()["participants"], Json::array({"ann", "bo"}));
  EXPECT_EQ(post("abandon", {{"contributor_tag", "cy"}}).detail(), "You were not invited to this session.");
  EXPECT_EQ(post("abandon", {{"contributor_tag", "ann"}}).json(), (Json{{"ok", true}, {"error", ""}}));
  EXPECT_EQ(state()["phase_objective"], "Session abandoned by one or more parties.");
  // A closed case takes nothing more on any road, and nobody pays for a mediator who would answer.
  const Json closed = state();
  // One body carries the fields of all nine actions, so the loop can send it everywhere and the
  // answer depends on the state of the case, not on a missing field.
  const Json said{{"contributor_tag", "bo"}, {"message", "Still here."}, {"objection", "Unfair."}, {"maxim", "Share."}};
  for (const char* action :
       {"join", "decline", "abandon", "intake", "objection", "ratify", "turn", "phase-confirm", "set-maxim"}) {
    EXPECT_EQ(post(action, said).status, 409) << action;
    EXPECT_EQ(post(action, said).detail(), "The case is closed: nothing more is added to it.") << action;
  }
  // Membership is checked before closure: cy gets 400 here, where bo got 409 for the same action.
  EXPECT_EQ(post("abandon", {{"contributor_tag", "cy"}}).status, 400) << "a stranger is told as a stranger";
  // Compares the whole case with the snapshot taken after the abandon, so a stray history line or
  // changed flag from any of the refused requests would show.
  EXPECT_EQ(state(), closed);
  EXPECT_THAT(provider.prompts(), IsEmpty());

  EXPECT_EQ(service.get("/mediate/session/MED_0?contributor_tag=bo").status, 404);
  EXPECT_EQ(service.get("/mediate/session/MED_0?contributor_tag=bo").detail(), "Session not found.");
  EXPECT_EQ(service.post("/mediate/session/MED_0/join", {{"contributor_tag", "bo"}}).detail(), "Session not found.");
}

TEST_F(WebMediation, ANameThatCanNameNoPartyIsRefusedAsTheNameRoadsRefuseItOnEveryRoad) {
  // Sets up a group called “crew”, with its record and its graph, so that the name is taken by a
  // group when a person tries to use it below.
  test::keep_group_record("crew", {{"group_name", "crew"}, {"admin_tag", "cy"}, {"removed_members", Json::object()}});
  { const test::Graph earlier("crew"); }
  join();
  const Json before = state();
  // A name that belongs to a group is a conflict, 409. A name of 201 characters and one made of
  // dots alone are bad input, 400.
  const std::pair<std::string, int> refused[]{{"crew", 409}, {std::string(201, 'x'), 400}, {"...", 400}};
  for (const auto& [tag, status] : refused) {
    // The expected sentence comes from the same function that checks names elsewhere, so the test
    // holds the mediation routes to that wording without repeating it.
    const std::string sentence = person_name_refusal(tag).value();
    const Json said{{"contributor_tag", tag}, {"message", "Hi"}, {"objection", "No."}, {"maxim", "x"}};
    for (const char* action :
         {"join", "decline", "abandon", "intake", "objection", "ratify", "turn", "phase-confirm", "set-maxim"}) {
      const test::WebReply reply = post(action, said);
      // Cutting the tag to eight characters keeps the long name from flooding the failure message.
      EXPECT_EQ(reply.status, status) << tag.substr(0, 8) << " " << action;
      EXPECT_EQ(reply.detail(), sentence) << tag.substr(0, 8) << " " << action;
    }
    // The tag goes into a query string here and not into a JSON body, so it has to be
    // percent-encoded.
    const test::WebReply read =
        service.get(fmt::format("/mediate/session/{}?contributor_tag={}", id, http_client::percent_encode(tag)));
    EXPECT_EQ(read.detail(), sentence) << tag.substr(0, 8);
  }
  // Three names with nine actions and one read apiece make thirty refused requests, and together
  // they must leave the case exactly as it was.
  EXPECT_EQ(state(), before);
  EXPECT_THAT(provider.prompts(), IsEmpty());

  // One person can't be both parties of a case, on either road, under any spelling of the name.
  for (const char* road : {"", "async/"}) {
    const test::WebReply alone =
        service.post(fmt::format("/mediate/{}session/create", road),
                     {{"stakeholder_a", "ann"}, {"stakeholder_b", "ANN"}, {"contributor_tag", "ann"}});
    EXPECT_EQ(alone.status, 409) << road;
    EXPECT_EQ(alone.detail(), "A case needs two people, and both names given are one person's: name the other party.");
  }
}

// Follows one case from joining to ratification and keeps a running total of the dialogue history,
// so an entry that is lost or added twice at any step breaks a later count.
TEST_F(WebMediation, TheMediatorTalksWithBothPartiesAndNoConfirmationOrObjectionIsLost) {
  join();
  EXPECT_EQ(post("turn", {{"contributor_tag", "cy"}, {"message", "Hi"}}).detail(),
            "You were not invited to this session.");
  EXPECT_TRUE(provider.prompts().empty());
  provider.queue("Both need their sleep.");  // the intake report, whose facts both confirm
  ASSERT_EQ(post("intake", {{"contributor_tag", "ann"}}).status, 200);
  provider.reset();

  // Both parties confirm at the same moment, four times over. The threads are joined at the end of
  // each pass, so one phase is settled before the next begins. The rounds lead from INTAKE to
  // BRIDGE_DIALOGUE, and a single confirmation overwritten by the other would leave the case a
  // phase short.
  for (int phase = 0; phase < 4; ++phase) {
    const std::jthread ann([&] { post("phase-confirm", {{"contributor_tag", "ann"}}); });
    const std::jthread bo([&] { post("phase-confirm", {{"contributor_tag", "bo"}}); });
  }
  EXPECT_EQ(state()["phase"], "BRIDGE_DIALOGUE");

  // The SIGNAL line is an instruction to the engine, not speech. It is cut from the response that
  // the parties read, and its value comes back as candidate_maxim and becomes the agreed maxim of
  // the case.
  provider.when(MEDIATOR, "Could you both live with this?\nSIGNAL: CANDIDATE_MAXIM: Share the nights.");
  EXPECT_EQ(post("turn", {{"contributor_tag", "ann"}, {"message", "We both need sleep."}}).json(),
            (Json{{"response", "Could you both live with this?"},
                  {"phase", "BRIDGE_DIALOGUE"},
                  {"phase_objective",
                   "Parties co-author a bridge maxim. The mediator facilitates. The maxim must come from the parties."},
                  {"suggest_advance", false},
                  {"reframe_ready", false},
                  {"candidate_maxim", "Share the nights."},
                  {"refusal", nullptr}}));
  EXPECT_EQ(state()["agreed_maxim"], "Share the nights.");
  // A mediator who gave nothing: bo's message is kept for ann to read, and no empty reply beside it.
  for (const test::Reply& nothing : {test::Reply(""), test::Reply::failure()}) {
    // An empty text and a failed call are handled alike: the turn still succeeds with 200 and an
    // empty response, since the party's own message was accepted.
    provider.when(MEDIATOR, nothing);
    const test::WebReply silent = post("turn", {{"contributor_tag", "bo"}, {"message", "Fine by me."}});
    ASSERT_EQ(silent.status, 200) << silent.body;
    EXPECT_EQ(silent.json()["response"], "");
    EXPECT_EQ(silent.json()["suggest_advance"], false);
    EXPECT_EQ(silent.json()["reframe_ready"], false);
    EXPECT_TRUE(silent.json()["refusal"].is_null());  // somebody paid: the model gave nothing
    const Json history = state()["dialogue_history"];
    EXPECT_EQ(history.back()["content"], "Fine by me.");
    EXPECT_EQ(history.back()["role"], "party");
  }
  // Nine entries. Five were there before the first turn, ann's message and its reply add two, and
  // bo's two unanswered messages add one apiece.
  EXPECT_THAT(state()["dialogue_history"], SizeIs(1 + 4 + 2 + 2));
  {  // Nobody pays for bo's call: the reply says why, which the page tells.
    test::sandbox().configure("OPERATOR_MODE", false);
    const Json unpaid = post("turn", {{"contributor_tag", "bo"}, {"message", "Anyone?"}}).json();
    EXPECT_EQ(unpaid["response"], "");
    EXPECT_THAT(json::text(unpaid, "refusal"), StartsWith("No API key on file for this session."));
    // Nothing of it is kept, so that neither party, nor bo after a reload, reads a turn without its reason.
    EXPECT_THAT(state()["dialogue_history"], SizeIs(1 + 4 + 2 + 2));
    // Operator mode goes back on because the objections further down need a paid model call.
    test::sandbox().configure("OPERATOR_MODE", true);
    provider.when(MEDIATOR, "Welcome back.");
    ASSERT_EQ(post("turn", {{"contributor_tag", "bo"}, {"message", "Again."}}).json()["response"], "Welcome back.");
  }

  provider.when(OBJECTION, "Logged.");
  {
    // The tag is taken by value, so each thread owns its copy. Three objections from each of two
    // parties overlap, and all six must be stored.
    const auto object = [&](std::string tag) {
      for (int time = 0; time < 3; ++time) post("objection", {{"contributor_tag", tag}, {"objection", "No."}});
    };
    const std::jthread ann(object, "ann");
    const std::jthread bo(object, "bo");
  }
  EXPECT_THAT(state()["intake_objections"], SizeIs(6));
  // The two new terms are bo's “Again.” with its answer, and two entries for each of the six
  // objections: 9 + 2 + 12 = 23.
  EXPECT_THAT(state()["dialogue_history"], SizeIs(1 + 4 + 2 + 2 + 2 + 12));

  // A maxim needs a named author: no tag is a malformed request, and a stranger's tag is refused,
  // before bo's wording is accepted.
  EXPECT_EQ(post("set-maxim", {{"maxim", "Share the nights fairly."}}).status, 422);
  EXPECT_EQ(post("set-maxim", {{"contributor_tag", "cy"}, {"maxim", "Share the nights fairly."}}).detail(),
            "You were not invited to this session.");
  EXPECT_EQ(post("set-maxim", {{"contributor_tag", "bo"}, {"maxim", "Share the nights fairly."}}).json(),
            (Json{{"ok", true}, {"agreed_maxim", "Share the nights fairly."}}));
  // One confirmation does not advance the phase; the reply names who is still missing. When bo
  // follows, the case moves to RATIFICATION.
  EXPECT_EQ(post("phase-confirm", {{"contributor_tag", "ann"}}).json()["waiting_for"], Json::array({"bo"}));
  EXPECT_EQ(post("phase-confirm", {{"contributor_tag", "bo"}}).json()["new_phase"], "RATIFICATION");
  // Confirming does not lead out of RATIFICATION, which ends by sign-offs. The request is answered
  // with ok false and the phase stays.
  EXPECT_EQ(post("phase-confirm", {{"contributor_tag", "bo"}}).json(),
            (Json{{"ok", false}, {"advanced", false}, {"new_phase", "RATIFICATION"}}));
}

TEST_F(WebMediation, TurnsOfBothPartiesAtOnceKeepEachMessageBesideItsReply) {
  join();
  // Each reply names the message that it answers, and none comes before every turn has asked for its own.
  provider.answer_with([](const test::ProviderRequest& request) {
    // Takes the text between the last “ says: ” in the prompt and the end of that line. A prompt
    // in which the last such line reads “ann says: ann 0” is answered with “About ann 0.”, which
    // ties every reply to one message.
    const std::size_t from = request.prompt.rfind(" says: ") + std::string_view(" says: ").size();
    return test::Reply(fmt::format("About {}.", request.prompt.substr(from, request.prompt.find('\n', from) - from)))
        .held();
  });
  constexpr int TURNS_EACH = 3;
  {
    std::vector<std::jthread> turns;
    for (const std::string tag : {"ann", "bo"}) {
      for (int turn = 0; turn < TURNS_EACH; ++turn) {
        // The tag and the turn number are copied into the lambda because the loop variables are
        // gone before the thread has finished with them.
        turns.emplace_back([&, tag, turn] {
          const test::WebReply reply =
              post("turn", {{"contributor_tag", tag}, {"message", fmt::format("{} {}", tag, turn)}});
          EXPECT_EQ(reply.status, 200) << reply.body;
        });
      }
    }
    // Once six requests are waiting, all six turns are in flight together. The release must come
    // before the ASSERT: a failed ASSERT leaves the block, the threads are joined there, and they
    // could not finish while their replies are still held.
    const bool all_asked = provider.wait_for_requests(2 * TURNS_EACH);
    provider.release();
    ASSERT_TRUE(all_asked);
  }
  const Json history = state()["dialogue_history"];
  // System lines such as the one for joining are left out, so that what remains should be strict
  // pairs of a message and its reply.
  std::vector<Json> kept;
  for (const Json& entry : history) {
    if (entry["role"] != "system") kept.push_back(entry);
  }
  ASSERT_THAT(kept, SizeIs(2 * 2 * TURNS_EACH));
  // Two parties with three turns each give twelve entries. Even places hold a party's message and
  // odd places the reply to it. The order of the pairs is left open, because the threads may
  // finish in any order.
  for (std::size_t at = 0; at < kept.size(); at += 2) {
    const std::string message = kept[at]["content"];
    EXPECT_EQ(kept[at]["role"], "party") << at;
    // Messages were written as “ann 0” or “bo 2”, so the first word shows whether a message is
    // filed under the party who sent it.
    EXPECT_THAT(message, StartsWith(kept[at]["contributor"].get<std::string>() + " ")) << at;
    EXPECT_EQ(kept[at + 1]["role"], "gemini") << at;
    EXPECT_EQ(kept[at + 1]["content"], fmt::format("About {}.", message)) << "the reply beside its message";
  }
}

// The model call takes time, and the case can close while it runs. Whatever was checked before the
// call has to be checked again before the result is saved, for intake as well as for a turn.
TEST_F(WebMediation, ACaseLeftWhileTheMediatorWritesKeepsNothingOfIt) {
  // Each row holds the action, the prompt fragment whose reply is held back, and the request body.
  const std::tuple<const char*, const char*, Json> steps[]{
      {"intake", REPORT, {{"contributor_tag", "ann"}}},
      {"turn", MEDIATOR, {{"contributor_tag", "ann"}, {"message", "It's late."}}},
  };
  for (const auto& [action, prompt, body] : steps) {
    SCOPED_TRACE(action);
    // The first step leaves its case closed, so the second needs a new one. Assigning id points
    // post(), join() and state() at it.
    id = json::text(service.post("/mediate/session/create", {{"stakeholder_a", "ann"}, {"stakeholder_b", "bo"}}).json(),
                    "session_id");
    join();
    provider.reset();
    provider.when(prompt, test::Reply("Heard.").held());
    test::WebReply late;
    {
      const std::jthread step([&] { late = post(action, body); });
      const bool asked = provider.wait_for_requests(1);
      // Bo leaves while ann's request is still waiting for the model. This also shows that a
      // pending model call does not block other requests on the same case.
      const int left = post("abandon", {{"contributor_tag", "bo"}}).status;
      // Released before the assertions, since the end of the block joins the thread and a held
      // reply would keep it waiting.
      provider.release();
      ASSERT_TRUE(asked);
      ASSERT_EQ(left, 200);
    }
    EXPECT_EQ(late.status, 409) << late.body;
    EXPECT_EQ(late.detail(), "The case is closed: nothing more is added to it.");
    // The closing line is still the last entry, so neither the message nor the reply of the late
    // turn was added after it.
    EXPECT_EQ(state()["dialogue_history"].back()["content"], "bo left the session. Session closed.");
    EXPECT_EQ(state()["intake_report"], "");
  }
}

TEST_F(WebMediation, AnIntakeThatFinishesAfterThePartiesConfirmedAnotherKeepsNothing) {
  join();
  // The first request for a report gets the held reply and the second is answered at once, so the
  // intake that started first finishes last.
  provider.when(REPORT, test::Reply("Ann works days.").held(), test::Reply("Both need their sleep."));
  test::WebReply late;
  int written = 0;
  Json confirmed;
  {
    const std::jthread slow([&] { late = post("intake", {{"contributor_tag", "ann"}}); });
    // Bo's intake must not start until ann's has taken the held reply, or the two would swap
    // answers.
    const bool asked = provider.wait_for_requests(1);
    written = post("intake", {{"contributor_tag", "bo"}}).status;
    // Both parties confirm bo's report while ann's is still being written, which moves the case on
    // to OPENING.
    post("phase-confirm", {{"contributor_tag", "ann"}});
    confirmed = post("phase-confirm", {{"contributor_tag", "bo"}}).json();
    provider.release();
    ASSERT_TRUE(asked);
  }
  ASSERT_EQ(written, 200);
  ASSERT_EQ(confirmed["new_phase"], "OPENING");
  // The phase is looked at again after the model has answered. Without that, “Ann works days.”
  // would replace facts that both parties had already confirmed.
  EXPECT_EQ(late.status, 400) << late.body;
  EXPECT_EQ(late.detail(), "Intake only available in INTAKE phase (current: OPENING).");
  EXPECT_EQ(state()["intake_report"], "Both need their sleep.") << "the facts both parties confirmed";
}

TEST_F(WebMediation, ASignOffOfTheMediatorsProposalIsTakenBackWhenItProposesAnother) {
  join();
  provider.queue("Both need their sleep.");
  ASSERT_EQ(post("intake", {{"contributor_tag", "ann"}}).status, 200);
  provider.when(MEDIATOR, "Could you both live with this?\nSIGNAL: CANDIDATE_MAXIM: Share the nights.");
  post("turn", {{"contributor_tag", "ann"}, {"message", "We both need sleep."}});
  // Sign-off is accepted as soon as an agreed maxim exists, even though no phase has been
  // confirmed in this case.
  ASSERT_EQ(post("ratify", {{"contributor_tag", "ann"}}).json()["agreed_maxim"], "Share the nights.");

  provider.when(MEDIATOR, "Or this?\nSIGNAL: CANDIDATE_MAXIM: Bo keeps the days.");
  post("turn", {{"contributor_tag", "bo"}, {"message", "I'd rather keep the days."}});
  EXPECT_EQ(state()["agreed_maxim"], "Bo keeps the days.");
  EXPECT_EQ(state()["ratifications"], (Json{{"ann", false}, {"bo", false}})) << "ann signed off another maxim";
  EXPECT_EQ(state()["dialogue_history"].back()["content"],
            "The bridge maxim is now “Bo keeps the days.”: every party signs it off again.");
  // Bo's is now the only valid sign-off. Had ann's been kept, this request would have closed the
  // case on a wording that ann did not agree to.
  EXPECT_EQ(post("ratify", {{"contributor_tag", "bo"}}).json()["all_ratified"], false);
  EXPECT_NE(state()["phase"], "COMPLETE");
}

/// A new wording that the disk refuses keeps nothing: no sign-off is taken back for it, and the history never says that
/// the maxim is now a wording that it isn't.
TEST_F(WebMediation, ANewWordingThatTheDiskRefusesLeavesTheCaseAsItWas) {
  join();
  ASSERT_EQ(post("set-maxim", {{"contributor_tag", "ann"}, {"maxim", "Share the nights."}}).status, 200);
  ASSERT_EQ(post("ratify", {{"contributor_tag", "ann"}}).status, 200);
  // The wording is long, so the write that stores it needs noticeable room and fails at several
  // limits before it fits.
  const std::string wording = "Bo keeps the days, " + std::string(1000, 'w');

  // Writing past the file size limit raises SIGXFSZ, which by default ends the process. With the
  // signal ignored, the write fails with an error that the database has to handle.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit unlimited{};
  getrlimit(RLIMIT_FSIZE, &unlimited);
  // The limit is measured against the database's log file, and the room beyond its present size is
  // what grows from pass to pass.
  const Path log = log_path_of(graph.driver().db_path());
  // Tries 0, 64, 128 and so on bytes of extra room, so the write is cut off at many different
  // points. The loop ends at the first limit under which the change is stored.
  for (std::uintmax_t room = 0;; room += 64) {
    const Json before = state();
    // The size is read again on every pass because a failed attempt may have changed the file. A
    // missing log counts as zero. The hard limit is left alone, as an unprivileged process could
    // not raise it again.
    const rlimit full{(std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0) + room, unlimited.rlim_max};
    setrlimit(RLIMIT_FSIZE, &full);
    const int status = post("set-maxim", {{"contributor_tag", "bo"}, {"maxim", wording}}).status;
    // The limit holds for the whole process, so it is lifted before anything else runs, including
    // the read that checks the case.
    setrlimit(RLIMIT_FSIZE, &unlimited);
    if (status == 200) break;
    ASSERT_EQ(state(), before) << "refused with room for " << room << " bytes";
  }
  EXPECT_EQ(state()["agreed_maxim"], wording);
  // Ann's sign-off disappears together with the change of wording: the two are stored as one step
  // or not at all.
  EXPECT_EQ(state()["ratifications"], (Json{{"ann", false}, {"bo", false}}));
}

// Uses no fixture on purpose, because WebMediation creates the organisation's graph and this test
// needs a device without one.
TEST(WebMediationBeforeAnyCase, ActingOnACaseMakesNoGraphWhereNoneIsKept) {
  test::ScriptedProvider provider;
  test::WebService service;
  test::sandbox().configure("OPERATOR_MODE", true);
  const Json ann{{"contributor_tag", "ann"}};
  const Json said{{"contributor_tag", "ann"}, {"message", "Hello?"}, {"objection", "Unfair."}, {"maxim", "Share."}};
  for (const char* action :
       {"join", "decline", "abandon", "intake", "objection", "ratify", "turn", "phase-confirm", "set-maxim"}) {
    const test::WebReply reply = service.post(fmt::format("/mediate/session/MED_1/{}", action), said);
    EXPECT_EQ(reply.status, 404) << action << ": " << reply.body;
    EXPECT_EQ(reply.detail(), "Session not found.") << action;
  }
  EXPECT_EQ(service.get("/mediate/session/MED_1?contributor_tag=ann").status, 404);
  // Looking for a case must not open the database in a way that creates it, even for actions that
  // would write.
  EXPECT_FALSE(std::filesystem::exists(paths::data_folder() / "org.db")) << "no case is kept, and none was made";
  EXPECT_THAT(provider.prompts(), IsEmpty());
}

/// A case between a party with a graph of its own and a member of the organisation, joined and ready for intake.
class MediationOutcome : public WebMediation {
 protected:
  // Ann's ends are in a graph of her own, while bo's are in the shared organisation graph under
  // his contributor tag. Cy's leaf lies beside bo's to show that it is filtered out. The two
  // parties value different things, Care and Mastery, so an impact on one of them falls on one
  // party alone. The inherited case is still pending after this.
  MediationOutcome() {
    own.leaf("garden", "Community garden", "BOUGH_CARE", 0.9);
    graph.leaf("rota", "Night rota", "BOUGH_MASTERY", 0.8, {{"contributor", "bo"}});
    graph.leaf("other", "Someone else's", "BOUGH_CARE", 0.8, {{"contributor", "cy"}});
    graph.node("ManifoldPoint", "mp", {{"contributor", "bo"}, {"maxim", "Cover the nights"}, {"timestamp_ms", 1}});
  }
  /// A case between two tags, joined by the second.
  std::string joined(std::string_view a, std::string_view b, std::string_view summary = "") const {
    // The new case has an id of its own. The fixture's id is untouched, so post() and state() keep
    // addressing the first case.
    const std::string other = json::text(
        service.post("/mediate/session/create", {{"stakeholder_a", a}, {"stakeholder_b", b}, {"case_summary", summary}})
            .json(),
        "session_id");
    service.post(fmt::format("/mediate/session/{}/join", other), {{"contributor_tag", b}});
    return other;
  }
  test::WebReply intake(const std::string& on, const Json& body = {{"contributor_tag", "ann"}}) const {
    return service.post(fmt::format("/mediate/session/{}/intake", on), body);
  }
  test::WebReply ratify(const std::string& on, std::string_view tag) const {
    return service.post(fmt::format("/mediate/session/{}/ratify", on), {{"contributor_tag", tag}});
  }
  /// A participant of a collective project, with a graph where it says or a sealed summary.
  static void participant(std::string_view name, std::string_view db_path, std::string_view furthers_json = "") {
    // The driver lives just as long as this function, so the project database is closed again
    // before the service reads it.
    const ProjectDriver project(paths::data_folder() / "projects" / "nights.db");
    project.conn().execute("CREATE (:QrvParticipant {id: $name, name: $name, db_path: $path, furthers_json: $json})",
                           {{"name", name}, {"path", db_path}, {"json", furthers_json}});
  }

  test::Graph own{"ann"};
};

TEST_F(MediationOutcome, IntakeBriefsEachPartyFromWhereItsEndsAreAndWritesTheReport) {
  // Intake needs a joined case, and the fixture's case is still waiting for bo.
  EXPECT_EQ(intake(id).detail(), "Intake only available in INTAKE phase (current: PENDING).");
  EXPECT_EQ(intake("MED_0").detail(), "Session not found.");
  EXPECT_TRUE(provider.prompts().empty());

  // With a token_limit of 15, the 60 filler characters are kept and TAIL is dropped, which is four
  // characters to a token: 15 × 4 = 60.
  const std::string case_id = joined("ann", "bo", std::string(60, 'x') + "TAIL");
  EXPECT_EQ(intake(case_id, {{"contributor_tag", "cy"}}).detail(), "You were not invited to this session.");
  EXPECT_EQ(intake(case_id, {{"contributor_tag", ""}}).status, 400) << "no tag names no party";
  EXPECT_TRUE(provider.prompts().empty());
  // Two replies are queued for the brief, and they are taken in the order of the calls: party A
  // first, then party B. The report comes third because its prompt contains both briefs.
  provider.when(BRIEF, "Ann tends a garden.", "Bo runs the rota.");
  provider.when(REPORT, "Both need the nights covered.");
  const Json written = intake(case_id, {{"contributor_tag", "ann"}, {"token_limit", 15}}).json();
  EXPECT_EQ(written, (Json{{"party_brief_a", "Ann tends a garden."},
                           {"party_brief_b", "Bo runs the rota."},
                           {"intake_report", "Both need the nights covered."}}));
  const std::vector<std::string> prompts = provider.prompts();
  ASSERT_THAT(prompts, SizeIs(3));
  EXPECT_THAT(prompts[0], AllOf(HasSubstr("CONTRIBUTOR: ann\n"), HasSubstr("Care: Community garden")))
      << "a party's own graph is all its own";
  // Bo's ends come from a graph that several people share, so the query must select by
  // contributor. Cy's leaf in this prompt would mean that one person's ends were shown as
  // another's.
  EXPECT_THAT(prompts[1], AllOf(HasSubstr("Mastery: Night rota"), HasSubstr("“Cover the nights” (unknown)"),
                                Not(HasSubstr("Someone else's"))));
  EXPECT_THAT(prompts[2],
              AllOf(HasSubstr("PARTY A — ann:\nAnn tends a garden.\n"),
                    HasSubstr("\nCASE SUMMARY PROVIDED BY PARTIES:\n" + std::string(60, 'x')), Not(HasSubstr("TAIL"))));
  const Json shown = service.get(fmt::format("/mediate/session/{}?contributor_tag=ann", case_id)).json();
  EXPECT_EQ(shown["party_brief_b"], "Bo runs the rota.");
  EXPECT_EQ(shown["intake_report"], "Both need the nights covered.");
  EXPECT_EQ(shown["phase"], "INTAKE") << "intake moves nothing on";

  // The case already holds a good report at this point, so this also checks that a failed rerun
  // does not overwrite it.
  provider.when(REPORT, test::Reply::failure());
  EXPECT_EQ(intake(case_id).status, 502);
  EXPECT_EQ(intake(case_id).detail(), NO_INTAKE);
  provider.when(BRIEF, "");
  EXPECT_EQ(intake(case_id).detail(), NO_INTAKE);
  EXPECT_EQ(service.get(fmt::format("/mediate/session/{}?contributor_tag=ann", case_id)).json()["intake_report"],
            "Both need the nights covered.")
      << "a failed intake keeps the one before";

  provider.when(REPORT, "Written anyway.");
  // Now the model succeeds and the save fails, because a column that intake writes is broken. The
  // refusal has to name the save, not the model.
  graph.break_column("MediationSession", "party_brief_a");
  provider.when(BRIEF, "A brief.");
  EXPECT_EQ(intake(case_id).detail(), "The mediation session could not be saved.");
}

TEST_F(MediationOutcome, APartyWithoutAGraphOrWithOnlyASummaryIsBriefedByAFixedSentence) {
  // The folder itself does not exist, so the check at the end can tell whether reading the party's
  // graph created anything.
  const Path missing = paths::data_folder() / "elsewhere" / "zoe.db";
  participant("zoe", missing.string());
  // Yan has no database path, just a summary in JSON, which is a different case from a path that
  // leads nowhere and gets a different sentence.
  participant("yan", "", R"({"Rota": {"BOUGH_CARE": 0.5}})");
  provider.when(REPORT, "Little is known.");
  const Json written = intake(joined("zoe", "yan"), {{"contributor_tag", "zoe"}}).json();
  EXPECT_EQ(written["party_brief_a"], NO_DATA);
  EXPECT_EQ(written["party_brief_b"],
            "This party's declared-ends data was submitted through a shared decision (Collective Decide) rather than a "
            "personal graph — a structural summary is available for the rights check, but no narrative brief.");
  // Both briefs are fixed sentences that need no model, so the report is the single call.
  EXPECT_THAT(provider.prompts(), ElementsAre(HasSubstr(REPORT)));
  EXPECT_FALSE(std::filesystem::exists(missing.parent_path())) << "reading makes no graph";
}

TEST_F(MediationOutcome, TheLastSignOffStoresTheRightsVerdictOverBothParties) {
  // The refusals are tested from the outside in: the case must exist, the signer must be a party,
  // the phase must allow it, and there must be a maxim. Cy is turned away as a stranger although
  // the case is also still pending.
  EXPECT_EQ(ratify(id, "ann").detail(), "Ratification is not open in phase PENDING.");
  EXPECT_EQ(ratify(id, "cy").detail(), "You were not invited to this session.");
  EXPECT_EQ(ratify("MED_0", "ann").detail(), "Session not found.");
  join();
  EXPECT_EQ(ratify(id, "ann").detail(), "There is no agreed maxim to sign off yet.");
  post("set-maxim", {{"contributor_tag", "ann"}, {"maxim", "Share the nights."}});

  const Json first = ratify(id, "ann").json();
  EXPECT_EQ(first, (Json{{"ok", true},
                         {"all_ratified", false},
                         {"agreed_maxim", "Share the nights."},
                         {"ratifications", {{"ann", true}, {"bo", false}}},
                         {"participants", {"ann", "bo"}}}));
  // The first sign-off is merely recorded. The audit and the rating wait for the last one, so
  // nothing has been asked of the model yet.
  EXPECT_TRUE(provider.prompts().empty());
  post("set-maxim", {{"contributor_tag", "ann"}, {"maxim", "Bo keeps the days."}});
  EXPECT_EQ(state()["ratifications"], (Json{{"ann", false}, {"bo", false}})) << "ann signed off another maxim";
  EXPECT_EQ(state()["dialogue_history"].back()["content"],
            "The bridge maxim is now “Bo keeps the days.”: every party signs it off again.");
  // Going back to the earlier wording does not bring ann's sign-off back, so she has to sign again
  // on the next line.
  post("set-maxim", {{"contributor_tag", "ann"}, {"maxim", "Share the nights."}});
  ratify(id, "ann");

  provider.when(AUDIT, "AUDIT: CLEAR");
  // The audit succeeds and the rating fails, so the verdict is incomplete. Everything from this
  // attempt is dropped, including the finished audit and bo's sign-off, and he can try again.
  provider.when(RATING, test::Reply::failure());
  EXPECT_EQ(ratify(id, "bo").detail(), "The agreed maxim could not be rated: the model call failed or was refused.");
  Json shown = state();
  EXPECT_NE(shown["phase"], "COMPLETE") << "a case closes only with its verdict";
  EXPECT_EQ(shown["ratifications"], (Json{{"ann", true}, {"bo", false}})) << "the sign-off that failed is not kept";
  EXPECT_EQ(shown["rights_iis_found"], nullptr) << "an unrated maxim has no verdict";
  EXPECT_EQ(shown["argument_audit"], nullptr);

  // Rates the maxim as harmful to Care, which is ann's end. Bo's is Mastery, so he loses nothing
  // and his fraction stays at 1.0.
  provider.when(RATING, R"({"impacts": [{"id": "BOUGH_CARE", "severity": "DEGRADE"}]})");
  const Json last = ratify(id, "bo").json();
  EXPECT_TRUE(last["all_ratified"]);
  EXPECT_EQ(last["argument_audit"], "AUDIT: CLEAR");
  EXPECT_EQ(last["argument_audit_clear"], true);
  EXPECT_EQ(last["argument_audit_finding"], nullptr);
  EXPECT_EQ(last["rights_unverified_parties"], Json::array());
  EXPECT_THAT(last["ci_verdict"], AnyOf("ASYMMETRIC", "DISPROPORTIONATE"))
      << "the loss falls on ann's garden, not on bo's rota";
  EXPECT_GT(last["ci_ie_score"].get<double>(), 0.1);
  EXPECT_EQ(last["ks_fractions"]["bo"], 1.0);
  EXPECT_THAT(provider.last_prompt(), HasSubstr("“Share the nights.”"));
  shown = state();
  // The reply to the last sign-off and the case read back later must agree on every part of the
  // verdict, which shows that it was stored and not just returned.
  for (const char* key :
       {"ci_verdict", "ci_ie_score", "rights_iis_found", "rights_affected_agents", "argument_audit",
        "argument_audit_clear", "argument_audit_finding", "ks_fractions", "rights_unverified_parties"}) {
    EXPECT_EQ(shown[key], last[key]) << key;
  }

  // A closed case answers as closed on every road, whatever the request would have changed.
  for (const char* wording : {"Bo keeps the days.", "Share the nights."}) {
    // The second wording is the one already agreed. It would change nothing, yet it is refused
    // like the first, because closure is checked before the wording is compared.
    const test::WebReply refused = post("set-maxim", {{"contributor_tag", "ann"}, {"maxim", wording}});
    EXPECT_EQ(refused.status, 409) << wording;
    EXPECT_EQ(refused.detail(), "The case is closed: nothing more is added to it.") << wording;
  }
  EXPECT_EQ(post("phase-confirm", {{"contributor_tag", "bo"}}).status, 409);
  // A sign-off sent again is told what came of it, with no model call and nothing written.
  const std::size_t calls = provider.prompts().size();
  // Unlike the other actions, a repeated sign-off on a completed case gets the stored result. A
  // client that lost the first answer can ask again without starting a second audit.
  const Json again = ratify(id, "bo").json();
  for (const char* key : {"all_ratified", "ci_verdict", "ci_ie_score", "argument_audit", "ks_fractions"}) {
    EXPECT_EQ(again[key], last[key]) << key;
  }
  EXPECT_EQ(provider.prompts().size(), calls);
  EXPECT_EQ(state(), shown);

  const std::string unsaved = joined("ann", "bo");
  const auto act = [&](const char* action, Json body) {
    return service.post(fmt::format("/mediate/session/{}/{}", unsaved, action), body);
  };
  act("set-maxim", {{"contributor_tag", "ann"}, {"maxim", "Share the nights."}});
  act("ratify", {{"contributor_tag", "ann"}});
  // The column is broken after ann has signed, so her sign-off is saved normally and just bo's
  // closing write, which stores the audit, fails.
  graph.break_column("MediationSession", "argument_audit");
  EXPECT_EQ(act("ratify", {{"contributor_tag", "bo"}}).detail(), "The mediation session could not be saved.");
}

TEST(MediationAudit, APageIsGivenTheEnginesOneReadingOfTheAudit) {
  // "AUDIT: None" and "No issues found." are clear to the engine, so they are clear to the page too.
  for (const test::ReplyCase& report : test::audit_replies()) {
    const AuditReading reading = read_audit(report.reply);
    EXPECT_EQ(reading.clear, report.reading == "CLEAR") << report.name;
    // A clear audit has no finding, so “CLEAR” stands in for it and both kinds of reading are
    // compared with the corpus in one line.
    EXPECT_EQ(reading.finding.value_or("CLEAR"), report.reading) << report.name;
  }
  // A missing audit and a blank one are both a third state. Reading either as clear would report
  // an audit that did not happen.
  for (const std::optional<std::string>& none : {std::optional<std::string>(), std::optional<std::string>(" ")}) {
    EXPECT_EQ(read_audit(none).clear, std::nullopt) << "no audit is neither clear nor a finding";
    EXPECT_EQ(read_audit(none).finding, std::nullopt);
  }
}

TEST_F(MediationOutcome, TwoLastSignOffsAtOnceAnswerAsOneAfterTheOther) {
  provider.when(AUDIT, "AUDIT: CLEAR");
  provider.when(RATING, R"({"impacts": [{"id": "BOUGH_CARE", "severity": "STRAIN"}]})");
  // Without payment the first sign-off still succeeds, as it needs no model, and the closing one
  // is refused. With payment both succeed. Each is repeated twelve times because either party may
  // come first.
  for (const bool paid : {false, true}) {
    test::sandbox().configure("OPERATOR_MODE", paid);
    for (int time = 0; time < 12; ++time) {
      const std::string case_id = joined("ann", "bo");
      service.post(fmt::format("/mediate/session/{}/set-maxim", case_id),
                   {{"contributor_tag", "ann"}, {"maxim", "Share the nights."}});
      std::map<std::string, test::WebReply> replies;
      {
        // Guards the map that both threads fill. It is taken after the request has been answered,
        // so the two sign-offs still overlap in the service.
        std::mutex taken;
        const auto sign = [&](std::string tag) {
          test::WebReply reply = ratify(case_id, tag);
          const std::scoped_lock held(taken);
          replies.emplace(tag, std::move(reply));
        };
        const std::jthread ann(sign, "ann");
        const std::jthread bo(sign, "bo");
      }
      const Json shown = service.get(fmt::format("/mediate/session/{}?contributor_tag=ann", case_id)).json();
      // One of the two came first and left the case open; the other closed it, or was refused and kept nothing.
      const auto first = std::ranges::find_if(replies, [](const auto& entry) {
        return entry.second.status == 200 && entry.second.json()["all_ratified"] == false;
      });
      // One reply must be a plain sign-off that leaves the case open. If both requests saw
      // themselves as last, the audit would run twice; if neither did, the case would stay open
      // with two signatures.
      ASSERT_NE(first, replies.end()) << time << replies.begin()->second.body;
      const std::string& last = first->first == "ann" ? "bo" : "ann";
      const test::WebReply& closing = replies.at(last);
      if (paid) {
        ASSERT_EQ(closing.status, 200) << closing.body;
        EXPECT_EQ(closing.json()["all_ratified"], true);
        EXPECT_EQ(shown["phase"], "COMPLETE");
        EXPECT_EQ(shown["ratifications"]["ann"], true);
        EXPECT_EQ(shown["ratifications"]["bo"], true);
        EXPECT_EQ(shown["ci_verdict"], closing.json()["ci_verdict"]);
        EXPECT_EQ(shown["argument_audit"], "AUDIT: CLEAR");
      } else {
        // Closing needs the audit and the rating, and nobody pays for them. The refusal undoes
        // just the sign-off that caused it, and the earlier one stays.
        EXPECT_EQ(closing.status, 502);
        EXPECT_THAT(closing.detail(), StartsWith("No API key on file"));
        EXPECT_EQ(shown["phase"], "INTAKE") << "the case stays open, as it was before the refused sign-off";
        EXPECT_EQ(shown["ratifications"][first->first], true);
        EXPECT_EQ(shown["ratifications"][last], false) << "the refused sign-off is not kept";
        EXPECT_EQ(shown["argument_audit"], nullptr) << "no verdict";
      }
    }
  }
}

// Missing data must not pass for harmony. A party whose ends cannot be read would seem to lose
// nothing, so the verdict has to say that it was not checked.
TEST_F(MediationOutcome, APartyWhoseEndsAreFoundNowhereMakesTheVerdictUnverified) {
  const Path missing = paths::data_folder() / "elsewhere" / "zoe.db";
  participant("zoe", missing.string());
  participant("yan", "", "not json");
  provider.when(AUDIT, "AUDIT: CLEAR");
  const struct {
    const char* party;
    const char* unverified;
  } cases[] = {{"zoe", "['zoe', 'zed']"}, {"yan", "['yan', 'zed']"}, {"ann", "['zed']"}};
  // Zed has no data in any row. Zoe's path leads nowhere and yan's summary cannot be parsed, so
  // both parties are listed; ann has a graph, so zed alone is. One unreadable party is enough for
  // UNVERIFIED.
  for (const auto& [party, unverified] : cases) {
    const std::string case_id = joined(party, "zed");
    service.post(fmt::format("/mediate/session/{}/set-maxim", case_id),
                 {{"contributor_tag", "zed"}, {"maxim", "Share."}});
    ratify(case_id, party);
    const Json verdict = ratify(case_id, "zed").json();
    EXPECT_EQ(verdict["ci_verdict"], "UNVERIFIED") << party;
    // The score and the flag look the same as for a harmless maxim, so ci_verdict is what tells
    // the two apart.
    EXPECT_EQ(verdict["ci_ie_score"], 0.0);
    EXPECT_EQ(verdict["rights_iis_found"], false);
    // The argument audit judges the wording and needs no ends, so it still runs, while the rating
    // prompt is not sent in any of these cases.
    EXPECT_EQ(verdict["argument_audit"], "AUDIT: CLEAR");
    EXPECT_THAT(test::printed(),
                HasSubstr(fmt::format(
                    "[MEDIATE RATIFY]: No graph data for {} — rights result UNVERIFIED, not COEXISTS.", unverified)));
  }
  EXPECT_THAT(provider.prompts(), Each(Not(HasSubstr(RATING))));
  EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));

  const std::string both = joined("ann", "zed");
  service.post(fmt::format("/mediate/session/{}/set-maxim", both), {{"contributor_tag", "zed"}, {"maxim", "Share."}});
  {
    const std::jthread first([&] { ratify(both, "ann"); });
    const std::jthread second([&] { ratify(both, "zed"); });
  }
  const Json signed_off = service.get(fmt::format("/mediate/session/{}?contributor_tag=zed", both)).json();
  // The two sign-offs may arrive in either order, and the one that closes the case must keep the
  // other's signature as well as its own.
  EXPECT_EQ(signed_off["ratifications"], (Json{{"ann", true}, {"zed", true}})) << "no sign-off is lost to the other";
  EXPECT_EQ(signed_off["ci_verdict"], "UNVERIFIED");

  const std::string abandoned = joined("ann", "bo");
  service.post(fmt::format("/mediate/session/{}/abandon", abandoned), {{"contributor_tag", "bo"}});
  // The stored result is repeated for a completed case. An abandoned one has none, so a sign-off
  // there is refused as closed.
  EXPECT_EQ(ratify(abandoned, "ann").detail(), "The case is closed: nothing more is added to it.");
}

TEST_F(MediationOutcome, ASessionAsksForItsOwnContributorsBriefAndThePageListsWhoCanBeMediated) {
  const std::string member = service.open_as_member("bo");
  provider.when(BRIEF, "Bo runs the rota.");
  // The request names cy, but the session belongs to bo, and the session decides. Otherwise a
  // member could ask for a brief of somebody else's ends.
  EXPECT_EQ(service.post("/mediate/party-brief", {{"session_id", member}, {"contributor_tag", "cy"}}).json(),
            (Json{{"contributor_tag", "bo"}, {"brief", "Bo runs the rota."}, {"refusal", nullptr}}));
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("Night rota"), Not(HasSubstr("Someone else's"))));
  const std::string individual = service.open();
  EXPECT_EQ(service.post("/mediate/party-brief", {{"session_id", individual}}).detail(),
            "No contributor tag on this session.");
  EXPECT_EQ(service.post("/mediate/party-brief", {{"session_id", "nope"}}).detail(), "Session not found: nope");
  // Of the three requests so far, the two refused ones did not reach the model.
  EXPECT_THAT(provider.prompts(), Contains(HasSubstr(BRIEF)).Times(1));

  test::sandbox().configure("OPERATOR_MODE", false);
  const test::WebReply unpaid = service.post("/mediate/party-brief", {{"session_id", member}});
  EXPECT_EQ(unpaid.json(),
            (Json{{"contributor_tag", "bo"},
                  {"brief", ""},
                  {"refusal", "No API key on file for this session. Add your own key in Settings to run the engine."}}))
      << "nobody pays, so the model wrote nothing, and the reply says why";

  const test::WebReply page = service.get("/mediate");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers.value_or("cache-control", ""), "no-store");
  // The page is for people, so it is left out of the published description of the API.
  EXPECT_FALSE(service.get("/openapi.json").json()["paths"].contains("/mediate"));
  participant("Zoe", "");
  // Capitals sort first again, which puts Zoe at the top. Cy is not listed, although a leaf in the
  // organisation's graph carries that tag.
  EXPECT_EQ(service.get("/mediate/contributors").json()["contributors"], Json::array({"Zoe", "ann", "bo"}));
}

}  // namespace
}  // namespace orrivane
