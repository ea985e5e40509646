/*
 * Drives the asynchronous mediation service over HTTP and checks how two parties carry one case
 * when each keeps a copy in a graph of its own. A Party pairs a tag with a Send function, so the
 * same steps can run against the service in this process or against a second program with its own
 * home folder. State passes between copies through hand_to, which exports a sealed checkpoint from
 * one party and imports it for the other; until that happens, the other copy stays as it was. A
 * scripted provider stands in for the language model and picks its reply by a phrase in the
 * prompt, so replies must be set before the request that needs them. A full case runs from create
 * through intake, phase confirmations and maxim to ratification by both parties.
 */
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <gmock/gmock.h>

#include "engine/collective/share_codes.h"
#include "engine/organisation/person_name.h"
#include "project_store/driver.h"
#include "support/base64.h"
#include "support/http_client.h"
#include "support/text.h"
#include "tests/harness/graph.h"
#include "tests/harness/program.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using namespace testing;

// The constants from here to REPORT are phrases that the scripted provider looks for in a prompt
// to choose its reply. They must stay in step with the wording of the service's own prompts, or
// the reply set for them is not the one given.
constexpr auto MEDIATOR = "You are a neutral professional mediator";
constexpr auto OBJECTION = "A participant has raised a public objection";
constexpr auto AUDIT = "You are performing an argument audit";
constexpr auto RATING = "Rate the collective Bough-level impact";
constexpr auto BRIEF = "preparing a neutral background brief";
constexpr auto REPORT = "preparing the opening Intake Report";
// From here on come the service's own texts, compared in full by the tests, so a change of wording
// in the service has to be made here too.
constexpr auto NO_DATA = "No graph data found for this party.";
constexpr auto NO_INTAKE = "No intake was written, so nothing of it is kept: the model call failed or was refused.";
constexpr auto IMPORT = "/mediate/async/session/checkpoint/import";
constexpr auto NO_LOCAL_COPY = "No local copy of this session — import a checkpoint first.";

using Send = std::function<test::WebReply(std::string_view method, std::string_view target, const Json& body)>;

/// One party at the installation that keeps its graph.
class Party {
 public:
  Party(std::string tag, Send send) : tag_(std::move(tag)), send_(std::move(send)) {}

  // The body is taken by value so that the tag can be written into it; a contributor_tag already
  // in the body is replaced. Requests that must lack a tag therefore go through the service
  // directly and not through a Party.
  test::WebReply act(std::string_view id, std::string_view action, Json body = Json::object()) const {
    body["contributor_tag"] = tag_;
    return send_("POST", fmt::format("/mediate/async/session/{}/{}", id, action), body);
  }
  // The tag travels in the query string, so it is percent-encoded: "Ann Lee" has a space that
  // could not stand there as it is.
  test::WebReply read(std::string_view id) const {
    return send_("GET",
                 fmt::format("/mediate/async/session/{}?contributor_tag={}", id, http_client::percent_encode(tag_)),
                 nullptr);
  }
  Json view(std::string_view id) const { return read(id).json(); }
  std::string checkpoint(std::string_view id) const {
    return json::text(act(id, "checkpoint/export").json(), "checkpoint");
  }
  // The import address holds no session id; which case is meant is read from inside the
  // checkpoint.
  test::WebReply adopt(std::string_view checkpoint) const {
    return send_("POST", IMPORT, {{"contributor_tag", tag_}, {"checkpoint", checkpoint}});
  }
  /// The other party adopts this one's copy.
  void hand_to(const Party& other, std::string_view id) const {
    // ASSERT_EQ can only stand in a function that returns void, and on failure it leaves this
    // function alone: the calling test is marked as failed but goes on with its next line.
    const test::WebReply adopted = other.adopt(checkpoint(id));
    ASSERT_EQ(adopted.status, 200) << adopted.body;
  }
  // The party stands as both stakeholder_a and contributor, because the service answers 400 when
  // someone other than stakeholder_a opens the case.
  std::string create(std::string_view other, std::string_view summary = "") const {
    const test::WebReply created = send_(
        "POST", "/mediate/async/session/create",
        {{"stakeholder_a", tag_}, {"stakeholder_b", other}, {"contributor_tag", tag_}, {"case_summary", summary}});
    return json::text(created.json(), "session_id");
  }

 private:
  std::string tag_;
  Send send_;
};

// The returned function keeps a reference to the service, so the service must outlive every Party
// built from it.
Send through(const test::WebService& service) {
  return [&service](std::string_view method, std::string_view target, const Json& body) {
    return service.request(method, target, body);
  };
}

/// A clinic's two members, each with a graph of their own on one machine.
class AsyncMediation : public testing::Test {
 protected:
  // This body runs after the members below are built, so the service already exists when the
  // setting is changed and the two graphs are filled. The two parties rest on different boughs,
  // which lets a later rating of BOUGH_CARE fall on bo alone.
  AsyncMediation() {
    test::sandbox().configure("OPERATOR_MODE", true);
    test::Graph("ann").leaf("rota", "Run the rota", "BOUGH_POLITEIA", 0.8);
    test::Graph("bo").leaf("visits", "Home visits", "BOUGH_CARE", 0.9);
  }

  test::ScriptedProvider provider;
  // The service is declared ahead of ann and bo because they hold a reference to it: members are
  // built in this order and destroyed in reverse.
  test::WebService service;
  Party ann{"ann", through(service)};
  Party bo{"bo", through(service)};
};

TEST_F(AsyncMediation, ACaseOpensInItsInitiatorsGraphAndNowhereElse) {
  // The tag "Cy" and the stakeholder "cy" differ in case alone, and that is enough for a refusal
  // here. The refusal must come before a graph is made under either spelling.
  const test::WebReply wrong = service.post(
      "/mediate/async/session/create", {{"stakeholder_a", "cy"}, {"stakeholder_b", "bo"}, {"contributor_tag", "Cy"}});
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(wrong.detail(), "Async sessions must be created by stakeholder_a.");
  EXPECT_FALSE(std::filesystem::exists(paths::data_folder() / "cy.db"));
  EXPECT_FALSE(std::filesystem::exists(paths::data_folder() / "Cy.db"));

  const std::string web =
      json::text(service.post("/mediate/session/create", {{"stakeholder_a", "ann"}, {"stakeholder_b", "bo"}}).json(),
                 "session_id");
  test::sandbox().clock.advance(clock::Seconds(2));
  const std::string id = ann.create("bo", "The night shifts.");
  EXPECT_THAT(id, StartsWith("MED_"));
  const Json view = ann.view(id);
  EXPECT_EQ(view["phase"], "INTAKE");
  EXPECT_EQ(view["participants"], Json::array({"ann", "bo"}));
  EXPECT_EQ(view["ratifications"], (Json{{"ann", false}, {"bo", false}}));
  EXPECT_EQ(view["case_summary"], "The night shifts.");
  EXPECT_EQ(view["intake_report"], "");
  EXPECT_EQ(view["rights_iis_found"], nullptr);
  // The view leaves transport_mode out although it is stored, so it is read from the graph itself,
  // together with the status.
  EXPECT_FALSE(view.contains("transport_mode"));
  EXPECT_EQ(test::Graph("ann").property("MediationSession", id, "transport_mode"), "ASYNC");
  EXPECT_EQ(test::Graph("ann").property("MediationSession", id, "status"), "OPEN");

  const test::WebReply elsewhere = bo.read(id);
  EXPECT_EQ(elsewhere.status, 404);
  EXPECT_EQ(elsewhere.detail(), NO_LOCAL_COPY);
  EXPECT_EQ(ann.read(web).status, 404) << "a web case lives in the organisation's graph only";
  // Without a contributor_tag the request fails as incomplete with 422, before there is a copy to
  // look for.
  EXPECT_EQ(service.get("/mediate/async/session/" + id).status, 422);

  // A party without a graph has no copy to read or act on, and none is made for it, or it would count as a party
  // with ends; one that is no plain name, or a shared graph, is never touched.
  const Party dee("dee", through(service));
  for (const test::WebReply& missing :
       {dee.read(id), dee.act(id, "phase-confirm"), dee.act(id, "ratify"), dee.act(id, "turn", {{"message", "Hi"}})}) {
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.detail(), NO_LOCAL_COPY);
  }
  // Export reports a missing copy in words of its own, not with NO_LOCAL_COPY as the other actions
  // do.
  EXPECT_EQ(dee.act(id, "checkpoint/export").detail(), "Session not found.");
  EXPECT_FALSE(std::filesystem::exists(paths::data_folder() / "dee.db"));
  EXPECT_EQ(service.get("/mediate/contributors").json()["contributors"], Json::array({"ann", "bo"}));
  const Path outside = test::sandbox().home() / "outside";
  // The tags are an absolute path, a step out of the folder with a backslash, a name with a NUL
  // inside, two reserved graph names and a name of 201 characters. The length 3 is needed for the
  // NUL case: built from the literal alone, the string would end at the NUL and be a plain "a".
  for (const std::string& tag : {(outside / "x").string(), std::string("..\\outside"), std::string("a\0b", 3),
                                 std::string("org"), std::string("test"), std::string(201, 'x')}) {
    const test::WebReply refused =
        service.post(fmt::format("/mediate/async/session/{}/phase-confirm", id), {{"contributor_tag", tag}});
    EXPECT_EQ(refused.status, 400) << tag;
    EXPECT_EQ(service
                  .post("/mediate/async/session/create",
                        {{"stakeholder_a", tag}, {"stakeholder_b", "bo"}, {"contributor_tag", tag}})
                  .status,
              400)
        << tag;
  }
  EXPECT_FALSE(std::filesystem::exists(outside));

  // A case that could not be opened in the intake is not left behind as a pending one.
  const std::int64_t cases = test::Graph("ann").count("(:MediationSession)");
  test::Graph("ann").break_column("MediationSession", "transport_mode");
  const test::WebReply unsaved = service.post(
      "/mediate/async/session/create", {{"stakeholder_a", "ann"}, {"stakeholder_b", "bo"}, {"contributor_tag", "ann"}});
  EXPECT_EQ(unsaved.status, 500);
  EXPECT_EQ(unsaved.detail(), "The mediation session could not be saved.");
  EXPECT_EQ(test::Graph("ann").count("(:MediationSession)"), cases);
  EXPECT_FALSE(std::filesystem::exists(paths::data_folder() / (std::string(201, 'x') + ".db")));
}

TEST_F(AsyncMediation, ATagThatSpellsAGroupsGraphKeepsItsCaseInAGraphOfItsOwn) {
  // The group "Crew" keeps its graph under the name "crew.group", which is exactly the tag that
  // the party uses next.
  ASSERT_EQ(
      service.post("/org/group/create", {{"group_name", "Crew"}, {"creator_tag", "ann"}, {"invite_code", "c"}}).status,
      200);
  const Party party("crew.group", through(service));
  const std::string id = party.create("bo");
  ASSERT_THAT(id, StartsWith("MED_"));
  EXPECT_EQ(party.view(id)["participants"], Json::array({"crew.group", "bo"}));
  // PersonName gives the file that belongs to the person, and its stem is the name that
  // test::Graph takes. One case there and none under the raw tag show that the two graphs are kept
  // apart.
  EXPECT_EQ(test::Graph(PersonName::read("crew.group").graph().stem().string()).count("(:MediationSession)"), 1);
  EXPECT_EQ(test::Graph("crew.group").count("(:MediationSession)"), 0) << "the group's graph";
}

TEST_F(AsyncMediation, APartyGraphThatTheFirstBuildsKeptUnderTheNameAsTypedStaysThePartys) {
  // The first builds named a party's graph by the tag exactly as it was sent.
  const test::Graph kept("Ann Lee");
  kept.conn().execute("MATCH (n) RETURN count(n) AS n");
  const Party party("Ann Lee", through(service));
  const std::string id = party.create("bo");
  ASSERT_THAT(id, StartsWith("MED_"));
  EXPECT_EQ(kept.count("(:MediationSession)"), 1);
  // The graph under the typed name already exists, so the case goes there and the path that
  // PersonName would choose must not come into being.
  EXPECT_FALSE(std::filesystem::exists(PersonName::read("Ann Lee").graph()));
  const test::WebReply read =
      through(service)("GET", fmt::format("/mediate/async/session/{}?contributor_tag=Ann%20Lee", id), nullptr);
  EXPECT_EQ(read.json()["participants"], Json::array({"Ann Lee", "bo"}));

  // Once the name has a graph of its own, the case is still found where it was kept, and goes on there.
  ASSERT_EQ(service.post("/session/create", {{"name", "Ann Lee"}}).status, 200);
  ASSERT_TRUE(std::filesystem::exists(PersonName::read("Ann Lee").graph()));
  EXPECT_EQ(party.read(id).status, 200) << party.read(id).body;
  EXPECT_EQ(party.act(id, "set-maxim", {{"maxim", "Share the nights."}}).json()["ok"], true);
  EXPECT_EQ(party.view(id)["agreed_maxim"], "Share the nights.");
  EXPECT_THAT(party.checkpoint(id), Not(IsEmpty()));
  EXPECT_EQ(test::Graph(PersonName::read("Ann Lee").graph().stem().string()).count("(:MediationSession)"), 0);
  // A new case is kept in the name's own graph.
  const std::string later = party.create("cy");
  // The count in the older graph stays at 1, so the new case did not go there, yet reading it by
  // the same tag works: both graphs are searched.
  EXPECT_EQ(party.read(later).status, 200);
  EXPECT_EQ(kept.count("(:MediationSession)"), 1);

  // So beside a personal graph that the build before kept under the name made safe.
  const test::Graph first("Bea Kay");
  const Party bea("Bea Kay", through(service));
  // The case is made while "Bea Kay" is the only graph of hers, so it lands there. The graph
  // "Bea_Kay" is opened and closed in a block of its own afterwards and must not hide it.
  const std::string hers = bea.create("bo");
  { const test::Graph earlier("Bea_Kay"); }
  EXPECT_EQ(bea.read(hers).status, 200) << bea.read(hers).body;
  EXPECT_EQ(first.count("(:MediationSession)"), 1);
  // Nobody else reads it by a name that folds like hers.
  EXPECT_EQ(Party("bea-kay", through(service)).read(hers).status, 404);
}

TEST_F(AsyncMediation, EachPartyWorksOnItsOwnCopyAndHandsItOver) {
  const std::string id = ann.create("bo");
  // Until bo adopts a copy, every road tells bo the same.
  const Json said{{"message", "Hi"}, {"objection", "No."}, {"maxim", "x"}};
  for (const char* action : {"intake", "objection", "ratify", "turn", "phase-confirm", "set-maxim"}) {
    EXPECT_EQ(bo.act(id, action, said).status, 404) << action;
    EXPECT_EQ(bo.act(id, action, said).detail(), NO_LOCAL_COPY) << action;
  }
  EXPECT_EQ(bo.read(id).detail(), NO_LOCAL_COPY);
  EXPECT_EQ(service.post(fmt::format("/mediate/async/session/{}/set-maxim", id), {{"maxim", "x"}}).status, 422);
  // The refusals above must come before any call to the model.
  EXPECT_TRUE(provider.prompts().empty());

  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before the turn whose prompt must quote it.
  std::ofstream(paths::data_folder() / "org_precedents.md") << "## Rota rule\nCOEXISTS";
  // The SIGNAL line in the model's reply is what turns suggest_advance to true in the answer.
  provider.when(MEDIATOR, "What brought you here?\nSIGNAL: SUGGEST_ADVANCE");
  EXPECT_EQ(ann.act(id, "turn", {{"message", "The rota."}}).json()["suggest_advance"], true);
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("The rota."), HasSubstr("## Rota rule\nCOEXISTS")));

  provider.otherwise("Both parties care about the rota.");  // the briefs and the report of the intake
  ASSERT_EQ(ann.act(id, "intake").status, 200) << "the facts are confirmed once the intake is written";
  // Ann's confirmation is stored in ann's copy alone, so bo has to adopt that copy before
  // confirming; bo's copy then holds both confirmations and advances. In the first round this
  // leads from INTAKE to OPENING. Handing back gives ann the new phase, without which ann would
  // confirm the old one again.
  for (const std::string_view next : {"OPENING", "EXPLORATION", "REFRAME", "BRIDGE_DIALOGUE", "RATIFICATION"}) {
    EXPECT_EQ(ann.act(id, "phase-confirm").json()["waiting_for"], Json::array({"bo"}));
    ann.hand_to(bo, id);
    EXPECT_EQ(bo.act(id, "phase-confirm").json(), (Json{{"ok", true}, {"advanced", true}, {"new_phase", next}}));
    bo.hand_to(ann, id);
  }
  // RATIFICATION is not left by confirming: the answer is ok false and the phase stays, because
  // the case ends through ratify.
  EXPECT_EQ(ann.act(id, "phase-confirm").json(),
            (Json{{"ok", false}, {"advanced", false}, {"new_phase", "RATIFICATION"}}));

  provider.when(OBJECTION, "Noted.");
  EXPECT_EQ(ann.act(id, "objection", {{"objection", "The rota was fair."}}).json(),
            (Json{{"ok", true}, {"acknowledgment", "Noted."}, {"refusal", nullptr}}));
  EXPECT_EQ(ann.act(id, "set-maxim", {{"maxim", "Share the nights."}}).json(),
            (Json{{"ok", true}, {"agreed_maxim", "Share the nights."}}));
  EXPECT_THAT(bo.view(id)["intake_objections"], IsEmpty()) << "the other copy waits for the hand-over";
  ann.hand_to(bo, id);

  const Json view = bo.view(id);
  EXPECT_EQ(view, ann.view(id));
  EXPECT_EQ(view["agreed_maxim"], "Share the nights.");
  EXPECT_EQ(view["intake_objections"][0]["objection"], "The rota was fair.");
  const Json history = view["dialogue_history"];
  // Two entries come from the turn (message and reply), five from the phase changes and two from
  // the objection and its acknowledgment. The turn thus fills 0 and 1, the phase changes 2 to 6,
  // and the objection stands at 7. Setting the maxim adds no entry.
  ASSERT_THAT(history, SizeIs(2 + 5 + 2));
  EXPECT_EQ(history[2]["content"], "Phase advanced: INTAKE → OPENING");
  EXPECT_EQ(history[7]["content"], "OBJECTION: The rota was fair.");
  EXPECT_EQ(history[7]["phase"], "RATIFICATION");

  EXPECT_EQ(Party("cy", through(service)).act(id, "ratify").detail(), NO_LOCAL_COPY);
  EXPECT_EQ(bo.act(id, "ratify").json()["all_ratified"], false);
  // Ann's ratification completes the case only if ann's copy already holds bo's, so the hand-over
  // must come first.
  bo.hand_to(ann, id);
  provider.when(AUDIT, "AUDIT: CLEAR");
  // Only BOUGH_CARE is rated as degraded. Bo's graph rests on it and ann's on BOUGH_POLITEIA, so
  // the loss is one-sided.
  provider.when(RATING, R"({"impacts": [{"id": "BOUGH_CARE", "severity": "DEGRADE"}]})");
  const Json verdict = ann.act(id, "ratify").json();
  EXPECT_EQ(verdict["all_ratified"], true);
  EXPECT_EQ(verdict["rights_unverified_parties"], Json::array()) << "both parties' graphs are on this machine";
  EXPECT_THAT(verdict["ci_verdict"], AnyOf("ASYMMETRIC", "DISPROPORTIONATE")) << "the loss falls on bo's visits";
  EXPECT_EQ(bo.view(id)["phase"], "RATIFICATION") << "the other copy waits for the hand-over";
  ann.hand_to(bo, id);
  EXPECT_EQ(bo.view(id)["phase"], "COMPLETE");
  EXPECT_EQ(bo.view(id)["ci_verdict"], verdict["ci_verdict"]);
}

TEST_F(AsyncMediation, APartyActsOnTheirCopyUnderAnySpellingOfTheirName) {
  const std::string id = ann.create("bo");
  const Party loud_ann{"ANN", through(service)};
  // These are the full-width forms of the letters B and O, which must fold to "bo" just as "ANN"
  // folds to "ann".
  const Party loud_bo{"\uff22\uff2f", through(service)};
  provider.when(MEDIATOR, "What brought you here?");
  provider.when(OBJECTION, "Noted.");
  ASSERT_EQ(loud_ann.act(id, "turn", {{"message", "The rota."}}).status, 200);
  provider.otherwise("Both parties care about the rota.");
  ASSERT_EQ(ann.act(id, "intake").status, 200);
  ASSERT_EQ(loud_ann.act(id, "objection", {{"objection", "It was fair."}}).status, 200);
  EXPECT_EQ(loud_ann.act(id, "phase-confirm").json()["waiting_for"], Json::array({"bo"})) << "ann has confirmed";
  ann.hand_to(bo, id);
  EXPECT_EQ(loud_bo.act(id, "phase-confirm").json()["advanced"], true);

  const Json view = bo.view(id);
  EXPECT_EQ(view["intake_objections"][0]["contributor"], "ann");
  std::set<std::string> speakers;
  for (const Json& entry : view["dialogue_history"]) speakers.insert(json::text(entry, "contributor"));
  // Entries that name no party read as the empty string. Bo only confirmed a phase and so has no
  // entry; "ANN" would appear here if the tag were stored as it was sent.
  EXPECT_EQ(speakers, (std::set<std::string>{"", "ann"})) << "each entry under the name that the case holds";
}

TEST_F(AsyncMediation, TheIntakeBriefsOnlyThePartiesWhoseOwnGraphsAreHere) {
  // Cy is merely named as a contributor in ann's graph and has no graph of its own, which must not
  // count as data of cy's.
  test::Graph("ann").node("ManifoldPoint", "tested", {{"contributor", "cy"}});
  std::filesystem::create_directories(paths::data_folder() / "projects");
  {
    // Pat is listed in a project with a path to a graph that does not exist. The driver closes at
    // the end of this block, before the service is asked for an intake.
    const ProjectDriver project(paths::data_folder() / "projects" / "nights.db");
    project.conn().execute("CREATE (:QrvParticipant {id: 'p1', name: 'pat', db_path: '~/elsewhere/pat.db'})");
  }
  provider.when(BRIEF, "Ann runs the rota.");
  provider.when(REPORT, "Both parties care about the nights.");
  const auto intake = [&](std::string_view other) {
    const std::string id = ann.create(other, "Nights.");
    return std::pair(id, ann.act(id, "intake", {{"token_limit", 1}}));
  };

  // Zed is unknown, cy is only mentioned and pat's graph is missing: in each case ann's brief is
  // written and the other side gets the fixed text, while the report is still made.
  for (const std::string_view other : {"zed", "cy", "pat"}) {
    const auto [id, reply] = intake(other);
    EXPECT_EQ(reply.json(), (Json{{"party_brief_a", "Ann runs the rota."},
                                  {"party_brief_b", NO_DATA},
                                  {"intake_report", "Both parties care about the nights."}}))
        << other;
    EXPECT_EQ(ann.view(id)["party_brief_b"], NO_DATA);
    // The token limit of 1 cuts the summary "Nights." to its first four characters, "Nigh", at the
    // very end of the report's prompt.
    EXPECT_THAT(provider.last_prompt(), EndsWith("CASE SUMMARY PROVIDED BY PARTIES:\nNigh"));
    test::sandbox().clock.advance(clock::Seconds(1));
  }
  EXPECT_THAT(provider.last_request().prompt, HasSubstr(NO_DATA));
  EXPECT_FALSE(std::filesystem::exists(test::sandbox().home() / "elsewhere")) << "a missing graph is not made";

  const auto [id, both] = intake("bo");
  EXPECT_EQ(both.json()["party_brief_b"], "Ann runs the rota.");
  // One of the two briefs comes back empty, and that alone fails the whole intake with 502.
  provider.when(BRIEF, "Ann runs the rota.", "");
  const test::WebReply unwritten = ann.act(id, "intake");
  EXPECT_EQ(unwritten.status, 502);
  EXPECT_EQ(unwritten.detail(), NO_INTAKE);
  provider.when(BRIEF, "Ann runs the rota.");
  provider.when(REPORT, test::Reply::failure());
  EXPECT_EQ(ann.act(id, "intake").detail(), NO_INTAKE);
  EXPECT_EQ(ann.view(id)["intake_report"], "Both parties care about the nights.") << "a failed intake keeps the last";

  // Unlike set-maxim, intake without a tag is answered as a missing copy and not with 422. The
  // check after it makes sure that an empty tag did not become a file named ".db".
  EXPECT_EQ(service.post(fmt::format("/mediate/async/session/{}/intake", id), Json::object()).detail(), NO_LOCAL_COPY);
  EXPECT_FALSE(std::filesystem::exists(paths::data_folder() / ".db"));
  // Both confirmations are needed to leave INTAKE, after which a new intake is refused with the
  // current phase in the message.
  ann.act(id, "phase-confirm");
  ann.hand_to(bo, id);
  bo.act(id, "phase-confirm");
  EXPECT_EQ(bo.act(id, "intake").detail(), "Intake only available in INTAKE phase (current: OPENING).");
}

TEST_F(AsyncMediation, ACheckpointIsAdoptedWholeAndOnlyAsSealed) {
  const std::string id = ann.create("bo", "Nights.");
  const std::string first = ann.checkpoint(id);
  const std::string second = ann.checkpoint(id);
  EXPECT_NE(first, second) << "each is sealed at its own moment";
  // Import answers with the view of the adopted copy, so it can be compared directly with what the
  // exporting party sees.
  EXPECT_EQ(ann.adopt(first).json(), ann.view(id)) << "a party may adopt its own";
  EXPECT_EQ(bo.adopt(first).json(), ann.view(id));
  EXPECT_EQ(bo.adopt(second).json(), ann.view(id));

  ASSERT_EQ(ann.act(id, "set-maxim", {{"maxim", "Share the nights."}}).status, 200);
  ann.hand_to(bo, id);
  EXPECT_EQ(bo.view(id)["agreed_maxim"], "Share the nights.");
  // Import replaces the whole copy and does not merge or keep the newer one: the maxim that bo had
  // just adopted is gone again.
  EXPECT_EQ(bo.adopt(first).json()["agreed_maxim"], "") << "an older checkpoint wins";

  EXPECT_EQ(ann.act("MED_0", "checkpoint/export").detail(), "Session not found.");
  // Cy is not a party to the case, and the refusal must come before a graph is made for cy.
  EXPECT_EQ(Party("cy", through(service)).adopt(first).detail(), "You were not invited to this session.");
  EXPECT_FALSE(std::filesystem::exists(paths::data_folder() / "cy.db"));

  // A checkpoint is JSON in the URL form of base64, so it can be opened and changed here without
  // the service.
  Json envelope = Json::parse(base64::decode_url(first));
  EXPECT_THAT(json::text(envelope["data"], "created_at"),
              MatchesRegex(R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6})"));
  const Json& sealed_node = envelope["data"]["node"];
  EXPECT_EQ(sealed_node["id"], id);
  EXPECT_EQ(sealed_node["participants"], R"(JSON:["ann", "bo"])") << "as stored, not decoded";
  EXPECT_EQ(sealed_node["transport_mode"], "ASYNC");
  EXPECT_TRUE(sealed_node.contains("rights_iis_found") && sealed_node["rights_iis_found"].is_null());
  envelope["data"]["node"]["agreed_maxim"] = "Bo takes every night.";
  // The changed envelope is encoded again with its old checksum, so it is still well formed and
  // fails on the checksum alone.
  const std::string edited = base64::encode_url(json::canonical(envelope, json::Layout::SPACED));
  const Json node = envelope["data"]["node"];
  // Seals the data with a checksum that fits it, so these rows pass that check and are refused for
  // what they contain.
  const auto sealed = [&](Json data) { return encode_collective_artifact(data); };
  // The rows go from text that cannot be trusted to match its seal or be decoded, through missing
  // fields and a node that is no object, to properties that cannot be stored: an unknown name, a
  // word for the round and a score that is not a number. Details are matched by their beginning,
  // so some rows give only the opening words.
  const struct {
    std::string checkpoint;
    int status;
    std::string detail;
  } refusals[] = {
      {edited, 400, "checksum mismatch — checkpoint is corrupted or was edited"},
      {first.substr(0, first.size() / 2), 400, "malformed checkpoint: "},
      {"not a checkpoint!", 400, "malformed checkpoint: "},
      {sealed({{"session_id", id}}), 400, "missing required fields (session_id, node)"},
      {sealed({{"session_id", ""}, {"node", node}}), 400, "missing required fields (session_id, node)"},
      {sealed({{"session_id", id}, {"node", "everything"}}), 400, "The checkpoint's session is not a record"},
      {sealed({{"session_id", id}, {"node", {{"stakeholder_b", "bo"}, {"colour", "red"}}}}), 400,
       "The checkpoint's session has a property 'colour' that a session here can't hold."},
      {sealed({{"session_id", id}, {"node", {{"stakeholder_b", "bo"}, {"round", "seven"}}}}), 400,
       "The checkpoint's session has a property 'round'"},
      {sealed({{"session_id", id}, {"node", {{"stakeholder_b", "bo"}, {"ci_ie_score", std::nan("")}}}}), 400,
       "The checkpoint's session has a property 'ci_ie_score'"},
  };
  for (const auto& refusal : refusals) {
    const test::WebReply reply = bo.adopt(refusal.checkpoint);
    EXPECT_EQ(reply.status, refusal.status) << reply.body;
    EXPECT_THAT(reply.detail(), StartsWith(refusal.detail));
  }
  // Bo last adopted the first checkpoint, whose maxim is empty. The edited one carries another
  // maxim, which would show here if it had been stored before the refusal.
  EXPECT_EQ(bo.view(id)["agreed_maxim"], "") << "nothing of a refused checkpoint is kept";
}

TEST_F(AsyncMediation, ACaseIdNamesOneCaseWhereverItIsKept) {
  test::Graph("cy").leaf("meals", "Meals", "BOUGH_CARE", 0.7);
  test::Graph org("org");
  const std::string web =
      json::text(service.post("/mediate/session/create", {{"stakeholder_a", "ann"}, {"stakeholder_b", "bo"}}).json(),
                 "session_id");
  const std::string with_ann = ann.create("bo", "Nights.");
  const std::string with_cy = bo.create("cy", "Meals on Sundays.");
  // The cases lie in the graphs of the organisation, ann and bo, so an id that is unique within
  // one store would not be enough.
  EXPECT_EQ(std::set<std::string>({web, with_ann, with_cy}).size(), 3U) << "made within one second, in three stores";

  // Ann's case, sealed under the id of Bo's case with Cy, as another installation could have made it in that second.
  Json envelope = Json::parse(base64::decode_url(ann.checkpoint(with_ann)));
  Json data = envelope["data"];
  // The old checksum is dropped and encode_collective_artifact seals the changed data afresh;
  // otherwise the import would fail on the checksum and never reach the comparison with the kept
  // case.
  data.erase("checksum");
  // The id stands both beside the node and inside it, and both are changed so that the checkpoint
  // agrees with itself.
  data["session_id"] = with_cy;
  data["node"]["id"] = with_cy;
  const test::WebReply clash = bo.adopt(encode_collective_artifact(data));
  EXPECT_EQ(clash.status, 409) << clash.body;
  EXPECT_THAT(clash.detail(), HasSubstr("between other parties"));
  EXPECT_EQ(bo.view(with_cy)["stakeholder_b"], "cy");
  EXPECT_EQ(bo.view(with_cy)["case_summary"], "Meals on Sundays.");
  // Bo's own case with Ann under the id of Ann's, as Bo's installation could have made it after a restart or with a
  // clock that runs ahead: the same parties, but another case.
  const std::string bos = bo.create("ann", "Days.");
  data["session_id"] = bos;
  data["node"]["id"] = bos;
  // Id and parties now match bo's own case, so the creation time is set to 1 to make sure that it
  // differs from that of the kept case.
  data["node"]["created_at"] = 1;
  const test::WebReply same_parties = bo.adopt(encode_collective_artifact(data));
  EXPECT_EQ(same_parties.status, 409) << same_parties.body;
  EXPECT_THAT(same_parties.detail(), StartsWith("Another case between the same parties is kept here"));
  EXPECT_EQ(bo.view(bos)["case_summary"], "Days.");
  // The same case, in either order of its parties, is still adopted whole.
  ann.hand_to(bo, with_ann);
  EXPECT_EQ(bo.view(with_ann)["case_summary"], "Nights.");
}

TEST_F(AsyncMediation, WritesAtOnceOnEachCopyLoseNothing) {
  const std::string id = ann.create("bo");
  provider.otherwise("Both parties care about the rota.");  // the intake, whose facts are confirmed
  // The intake comes before the hand-over so that both copies have it when their parties confirm
  // the phase.
  ASSERT_EQ(ann.act(id, "intake").status, 200);
  ann.hand_to(bo, id);
  provider.when(OBJECTION, "Noted.");
  provider.when(MEDIATOR, "Go on.");
  {
    // The threads join when the vector is destroyed at the end of this block, so the checks below
    // start after the last request has been answered. Each party has seven: three objections,
    // three turns and one confirmation.
    std::vector<std::jthread> writers;
    for (const Party* party : {&ann, &bo}) {
      for (int writer = 0; writer < 3; ++writer) {
        writers.emplace_back([party, &id] { party->act(id, "objection", {{"objection", "No."}}); });
        writers.emplace_back([party, &id] { party->act(id, "turn", {{"message", "Listen."}}); });
      }
      writers.emplace_back([party, &id] { party->act(id, "phase-confirm"); });
    }
  }
  for (const Party* party : {&ann, &bo}) {
    const Json view = party->view(id);
    EXPECT_THAT(view["intake_objections"], SizeIs(3));
    // Three objections and three turns write two entries each, so a copy must hold 12. A write
    // based on a stale read would leave fewer.
    EXPECT_THAT(view["dialogue_history"], SizeIs(3 * 2 + 3 * 2));
    // Each copy holds its own party's confirmation alone, so the phase does not advance and adds
    // no entry to the history.
    EXPECT_THAT(view["phase_confirmations"], SizeIs(1));
  }
}

/// The service as another machine runs it: its own program with a HOME of its own, and this test's settings.
class OtherInstallation {
 public:
  // The child program takes its environment at the start, so HOME is changed just before it and
  // set back just after, and the test's own paths return to this sandbox. ORRIVANE_CONFIG keeps
  // the child on this test's settings although its HOME differs.
  OtherInstallation() : home_(test::sandbox().home() / "elsewhere") {
    std::filesystem::create_directories(home_);
    const std::string here = paths::home();
    test::sandbox().set_environment("ORRIVANE_CONFIG", here + "/.config/orrivane/orrivane_config.toml");
    test::sandbox().set_environment("HOME", home_);
    // Port 0 lets the system pick a free port, which is then read from the line that the program
    // prints. Waiting for that line also makes sure that the program has come up.
    program_.emplace("orrivane_api", std::vector<std::string>{"--port", "0"});
    test::sandbox().set_environment("HOME", here);
    port_ = std::stoi(text::after(program_->read_until("in your browser"), "http://127.0.0.1:"));
  }

  /// Reads what the program printed after each request, so that it never waits to print more.
  Send send() {
    // The function keeps a pointer to this object, so the installation must outlive the parties
    // that send through it.
    return [this](std::string_view method, std::string_view target, const Json& body) {
      test::WebReply reply = test::WebClient(port_).request(method, target, body);
      program_->take_output();
      return reply;
    };
  }
  Path data_folder() const { return home_ / ".qrv-kg"; }

 private:
  Path home_;
  std::optional<test::Program> program_;
  std::uint16_t port_ = 0;
};

TEST_F(AsyncMediation, ACheckpointExportedOnOneInstallationImportsOnAnother) {
  OtherInstallation elsewhere;
  const Party far_bo("bo", elsewhere.send());
  const std::string id = ann.create("bo", "Nights.");
  provider.otherwise("Both parties care about the nights.");  // the intake, whose facts are confirmed
  ASSERT_EQ(ann.act(id, "intake").status, 200);
  EXPECT_EQ(ann.act(id, "phase-confirm").json()["waiting_for"], Json::array({"bo"}));

  EXPECT_EQ(far_bo.read(id).status, 404);
  ann.hand_to(far_bo, id);
  EXPECT_TRUE(std::filesystem::exists(elsewhere.data_folder() / "bo.db"));
  // The other program runs with this test's settings, so its model calls are answered by the same
  // scripted provider.
  provider.when(MEDIATOR, "Tell me more.");
  EXPECT_EQ(far_bo.act(id, "phase-confirm").json()["new_phase"], "OPENING");
  EXPECT_EQ(far_bo.act(id, "turn", {{"message", "I work nights."}}).json()["response"], "Tell me more.");
  far_bo.hand_to(ann, id);

  const Json view = ann.view(id);
  EXPECT_EQ(view["phase"], "OPENING");
  EXPECT_EQ(view["case_summary"], "Nights.");
  EXPECT_EQ(view["dialogue_history"].back()["content"], "Tell me more.");
  EXPECT_EQ(view, far_bo.view(id));

  provider.when(AUDIT, "AUDIT: CLEAR");
  ASSERT_EQ(ann.act(id, "set-maxim", {{"maxim", "Share the nights."}}).status, 200);
  EXPECT_EQ(ann.act(id, "ratify").json()["all_ratified"], false);
  ann.hand_to(far_bo, id);
  const Json verdict = far_bo.act(id, "ratify").json();
  // The audit itself is clear, but it ran where ann's graph is absent, so the verdict stays
  // UNVERIFIED and ann is listed as the party that could not be checked.
  EXPECT_EQ(verdict["ci_verdict"], "UNVERIFIED");
  EXPECT_EQ(verdict["rights_unverified_parties"], Json::array({"ann"})) << "ann's graph is on the other machine";
  far_bo.hand_to(ann, id);
  EXPECT_EQ(ann.view(id)["phase"], "COMPLETE");
  // The verdict travels in the checkpoint and is kept as the other machine reached it, although
  // graphs for both parties exist here.
  EXPECT_EQ(ann.view(id)["ci_verdict"], "UNVERIFIED");
}

}  // namespace
}  // namespace orrivane
