/*
 * Takes two-party mediation sessions from invitation to ratification on a graph, where the stored
 * session, found by its id, is the state that the functions share. Joining moves a case from
 * PENDING to INTAKE, confirmations by both parties carry it on to RATIFICATION, and their
 * sign-offs complete it. The base fixture freezes the clock and reads sessions back; the derived
 * one adds a scripted model whose replies are set before a turn and whose calls are examined after
 * it. Some tests run writers in parallel or make writes fail, to show that a step is kept whole or
 * not at all.
 */
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <sys/resource.h>

#include "graph_store/connection.h"
#include "graph_store/values.h"
#include "project_store/driver.h"
#include "support/paths.h"
#include "support/text.h"
#include "tests/harness/graph.h"
#include "tests/harness/reply_corpus.h"
#include "tests/harness/reply_layouts.h"
#include "tests/harness/sandbox.h"
#include "tests/vantage_engine/scripted_model.h"
#include "vantage_engine/mediator.h"
#include "vantage_engine/party_directory.h"
#include "vantage_engine/phase_confirmation.h"
#include "vantage_engine/web_mediation.h"

namespace orrivane {
namespace {

using namespace testing;

// In milliseconds, as created_at and the history's timestamps are. Session ids carry the same
// instant in whole seconds, which gives MED_1700000000.
constexpr std::int64_t START = 1'700'000'000'000;

class Mediation : public Test {
 protected:
  // Ids and timestamps both come from the clock, so they can be compared exactly only while it
  // stands still. Tests that need time to pass freeze it again at a later instant.
  Mediation() { test::sandbox().clock.freeze_at(START); }

  std::string open(std::string_view a = "ann", std::string_view b = "bo", std::string_view summary = "") {
    return create_web_mediation_session(driver, upsert_node, a, b, summary);
  }
  // This is the session as it is shown, with lists and maps decoded and the current candidate
  // standing in for an empty agreed maxim. Tests that must see the stored columns themselves go
  // through _med_load.
  Json view(std::string_view id) { return get_web_session_state(driver, id); }
  Json history(std::string_view id) { return view(id)["dialogue_history"]; }

  /// Runs `step`, which tells whether it was kept, on a disk with room for none of it, then for 64 bytes more each
  /// time until it is kept: each run that the disk refused leaves the session as it was.
  void refused_on_a_full_disk(std::string_view id, const std::function<bool()>& step, std::string_view what) {
    // By default this signal ends the process when a write passes the file size limit. Once it is
    // ignored the write fails with an error instead, which the store can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit unlimited{};
    getrlimit(RLIMIT_FSIZE, &unlimited);
    const Path log = log_path_of(driver.db_path());
    // The loop ends only when the step is kept, so the step has to be one that can succeed on a
    // session left unchanged by its failed runs. Small increments make the disk fill at different
    // points of the same step.
    for (std::uintmax_t room = 0;; room += 64) {
      // The session is read anew before each run and before the limit is set, so the comparison
      // covers that run alone.
      const Json before = view(id);
      // The limit applies to a file's whole size, not to what is added, so the room is counted
      // from the log's present length, or from 0 when there is no log yet. Only the soft limit is
      // lowered; the hard one stays, or the process could not raise it again.
      const rlimit full{(std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0) + room,
                        unlimited.rlim_max};
      setrlimit(RLIMIT_FSIZE, &full);
      bool kept = true;
      // A refusal may show itself in two ways, as a false result or as a GraphError, and both mean
      // that nothing may have been kept.
      try {
        kept = step();
      } catch (const GraphError&) {
        kept = false;
      }
      // The limit is lifted before the session is read back and before a failure is reported,
      // because it binds the whole process and not just the graph.
      setrlimit(RLIMIT_FSIZE, &unlimited);
      if (kept) return;
      ASSERT_EQ(view(id), before) << what << " refused with room for " << room << " bytes";
    }
  }

  test::Graph graph{"org"};
  KuzuDriver& driver = graph.driver();
};

TEST_F(Mediation, ASessionIsStoredWholeAndShownWithNullsWhereNothingIsSet) {
  const std::string id = open("ann", "bo", "Who covers nights?");
  EXPECT_EQ(id, "MED_1700000000");
  EXPECT_EQ(open(), "MED_1700000001") << "a second in the same second takes the next free one";
  const Json shown = view(id);
  // Fields that were never set are still present, as null or as an empty map, so this count
  // changes whenever a field is added to the shown state.
  EXPECT_THAT(shown.size(), 25);
  EXPECT_EQ(shown["phase"], "PENDING");
  EXPECT_EQ(shown["phase_objective"], "Awaiting both parties to join the session.");
  // Only the opening party takes part so far, although the ratifications already name both.
  EXPECT_EQ(shown["participants"], Json::array({"ann"}));
  EXPECT_EQ(shown["ratifications"], (Json{{"ann", false}, {"bo", false}}));
  EXPECT_EQ(shown["case_summary"], "Who covers nights?");
  EXPECT_EQ(shown["rights_iis_found"], nullptr);
  EXPECT_EQ(shown["argument_audit"], nullptr);
  EXPECT_EQ(shown["ks_fractions"], Json::object());
  EXPECT_EQ(shown["created_at"], START);
  EXPECT_EQ(view("MED_0"), Json::object());

  const std::optional<Json> loaded = _med_load(driver, id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)["id"], id);
  EXPECT_EQ((*loaded)["round"], 0);
  EXPECT_TRUE((*loaded).contains("rights_unverified_parties"));

  // Five milliseconds later, a save without fields succeeds but does not touch updated_at; the
  // next save, which has fields, moves it to START + 5.
  test::sandbox().clock.freeze_at(START + 5);
  EXPECT_TRUE(_med_save(driver, id, {}));
  EXPECT_EQ(view(id)["updated_at"], START);
  // The text holds quotes, a parameter's name and whole statements. It can come back unchanged
  // only if it reaches the store as a value and never as part of the query.
  const std::string awkward = "It's \"$sid\" RETURN 1; MATCH (n) DETACH DELETE n";
  EXPECT_TRUE(_med_save(driver, id, {{"reframe", awkward}, {"agreed_maxim", ""}, {"current_candidate", "Share"}}));
  EXPECT_EQ(view(id)["reframe"], awkward);
  EXPECT_EQ(view(id)["agreed_maxim"], "Share") << "the candidate stands in for an agreed maxim";
  EXPECT_EQ(view(id)["updated_at"], START + 5);
  EXPECT_FALSE(_med_save(driver, id, {{"no_such_column", 1}}));
  EXPECT_THAT(test::printed(), HasSubstr("[MED SAVE ERROR]: "));
  // True means that the query ran, not that a session was found: no session has this id. Appending
  // to the history is stricter and answers false for the same id below.
  EXPECT_TRUE(_med_save(driver, "MED_0", {{"reframe", "x"}}));

  // A history that does not parse counts as empty, so the append replaces it with a list of just
  // the new entry.
  EXPECT_TRUE(_med_save(driver, id, {{"dialogue_history", "not json"}, {"participants", "JSON:{}"}}));
  EXPECT_TRUE(
      _med_append_history(driver, id, {.role = "party", .contributor = "ann", .content = "Hi", .phase = nullptr}));
  EXPECT_EQ(history(id), Json::parse(R"([{"role": "party", "contributor": "ann", "content": "Hi", "phase": null,
      "timestamp": 1700000000005}])"));
  EXPECT_EQ(view(id)["participants"], Json::array()) << "a map where a list belongs reads as the empty list";
  EXPECT_FALSE(_med_append_history(driver, "MED_0", {.role = "party"}));
}

TEST_F(Mediation, TheInvitedPartyJoinsOrDeclinesAndEitherMayLeaveAnOpenSession) {
  const std::string older = open("ann", "bo");
  // Three seconds on, so that the two invitations to bo have different times and the list can be
  // seen to run from the newest to the oldest.
  test::sandbox().clock.freeze_at(START + 3000);
  const std::string newer = open("cy", "bo", "Who covers the nights?");
  // Here bo is the one who invites, so this session must not appear among bo's own invitations. It
  // is the one still waiting for ann near the end of the test.
  open("bo", "ann");
  EXPECT_THAT(
      get_pending_web_invitations(driver, "bo"),
      ElementsAre(FieldsAre(newer, "cy", START + 3000, "Who covers the nights?"), FieldsAre(older, "ann", START, "")));

  // Only the second party can join or decline. The one who opened the case gets the same refusal
  // as a stranger would, and has to abandon the session to leave it.
  EXPECT_THAT(join_web_mediation_session(driver, older, "ann"),
              FieldsAre(false, "You were not invited to this session."));
  EXPECT_THAT(join_web_mediation_session(driver, "MED_0", "bo"), FieldsAre(false, "Session not found."));
  EXPECT_THAT(join_web_mediation_session(driver, older, "bo"), FieldsAre(true, ""));
  EXPECT_THAT(join_web_mediation_session(driver, older, "bo"), FieldsAre(false, "Session is no longer pending."));
  const Json joined = view(older);
  EXPECT_EQ(joined["phase"], "INTAKE");
  EXPECT_EQ(joined["participants"], Json::array({"ann", "bo"}));
  EXPECT_EQ(joined["dialogue_history"][0]["content"], "bo joined the session.");
  // The status is a column apart from the phase: joining sets the phase to INTAKE and the status
  // to OPEN, and declining sets the status to DECLINED.
  EXPECT_EQ(_med_load(driver, older).value()["status"], "OPEN");
  EXPECT_THAT(get_pending_web_invitations(driver, "bo"), ElementsAre(Field(&WebInvitation::id, newer)));

  EXPECT_THAT(decline_web_mediation_session(driver, newer, "cy"),
              FieldsAre(false, "You were not invited to this session."));
  EXPECT_THAT(decline_web_mediation_session(driver, newer, "bo"), FieldsAre(true, ""));
  EXPECT_EQ(_med_load(driver, newer).value()["status"], "DECLINED");
  EXPECT_EQ(history(newer).back()["content"], "bo declined the invitation. Session closed.");
  EXPECT_THAT(decline_web_mediation_session(driver, newer, "bo"), FieldsAre(false, "Session already closed."));
  EXPECT_THAT(abandon_web_mediation_session(driver, newer, "cy"), FieldsAre(false, "Session already closed."));
  EXPECT_THAT(history(newer), SizeIs(1)) << "a refusal writes nothing";

  EXPECT_THAT(abandon_web_mediation_session(driver, older, "zed"),
              FieldsAre(false, "You were not invited to this session."));
  // Either party may abandon an open case, after which the other can no longer decline it.
  EXPECT_THAT(abandon_web_mediation_session(driver, older, "ann"), FieldsAre(true, ""));
  EXPECT_EQ(view(older)["phase"], "ABANDONED");
  EXPECT_EQ(history(older).back()["content"], "ann left the session. Session closed.");
  EXPECT_THAT(decline_web_mediation_session(driver, older, "bo"), FieldsAre(false, "Session already closed."));
  EXPECT_THAT(get_pending_web_invitations(driver, "ann"), SizeIs(1));

  // A query that fails gives an empty list and a printed message, not an exception.
  graph.break_column("MediationSession", "stakeholder_b");
  EXPECT_THAT(get_pending_web_invitations(driver, "bo"), IsEmpty());
  EXPECT_THAT(test::printed(), HasSubstr("[WEB INVITATION ERROR]: "));
}

TEST_F(Mediation, NoAppendIsLostToAnotherWriter) {
  const std::string id = open();
  // The history is a single column holding the whole list, so an append must read, extend and
  // write it back as one step. If two writers could read the same list, the later write would drop
  // the other's entry and fewer than 20 would remain.
  const auto append = [&](std::string tag) {
    for (int turn = 0; turn < 10; ++turn) {
      _med_append_history(driver, id, {.role = "party", .contributor = tag, .content = "x", .phase = "OPENING"});
    }
  };
  {
    // The threads are joined where the block ends, so the entries are counted only after both
    // writers are done.
    const std::jthread ann(append, "ann");
    const std::jthread bo(append, "bo");
  }
  EXPECT_THAT(history(id), SizeIs(20));
}

TEST_F(Mediation, EachPartyIsFoundWhereItsEndsAreRecorded) {
  const Path data = paths::data_folder();
  // Only alpha and team.alpha are expected in the list. A dot within a name is allowed, but a
  // leading dot, a further ending after .db, the names test and individual, the demo_ prefix and
  // an _admin.json beside the graph each keep a file out.
  for (const char* name : {"alpha.db", "team.alpha.db", "test.db", "individual.db", "notes.db.bak", ".old.db",
                           "demo_robin.db", "Mill.db", "Mill_admin.json"}) {
    std::ofstream(data / name) << "";  // A demo's graph and a group's are nobody's own.
  }
  std::filesystem::create_directories(data / "projects");
  {
    // The inner block closes the project's store before the folder is searched for parties.
    const ProjectDriver project(data / "projects" / "nights.db");
    project.conn().execute("CREATE (:QrvParticipant {id: 'p1', name: 'Zoe', db_path: '/elsewhere/zoe.db'})");
    // Yan has no graph path but does have recorded ends, which is what makes the source
    // project-sealed below, with a null path and those ends passed along. Zoe has a path and
    // resolves to a plain project.
    project.conn().execute(
        "CREATE (:QrvParticipant {id: 'p2', name: 'Yan', db_path: '', furthers_json: '{\"a\": 1}'})");
  }
  // Contributors in the shared graph are parties too, except a blank one. Without a driver this
  // source is skipped, so Ana is missing from the second list.
  graph.node("ManifoldPoint", "m1", {{"contributor", "Ana"}});
  graph.node("ManifoldPoint", "m2", {{"contributor", ""}});

  // A graph named by its maker's key is listed by the name that its marker keeps.
  std::ofstream(data / "annlee.db") << "";
  std::ofstream(data / "annlee_onboarded") << "Ann Lee";
  // The order is by character code, which puts capitals before small letters: Zoe comes before
  // alpha.
  EXPECT_THAT(get_contributor_tags(&driver), ElementsAre("Ana", "Ann Lee", "Yan", "Zoe", "alpha", "team.alpha"));
  EXPECT_THAT(get_contributor_tags(nullptr), ElementsAre("Ann Lee", "Yan", "Zoe", "alpha", "team.alpha"));
  EXPECT_EQ(Json(resolve_party_graph(driver, "alpha")),
            (Json{{"source", "individual"}, {"db_path", (data / "alpha.db").string()}, {"tag", "alpha"}}));
  EXPECT_EQ(Json(resolve_party_graph(driver, "Zoe")),
            (Json{{"source", "project"}, {"db_path", "/elsewhere/zoe.db"}, {"tag", "Zoe"}}));
  EXPECT_EQ(
      Json(resolve_party_graph(driver, "Yan")),
      (Json{{"source", "project-sealed"}, {"db_path", nullptr}, {"furthers_json", R"({"a": 1})"}, {"tag", "Yan"}}));
  EXPECT_EQ(resolve_party_graph(driver, "Ana").source, PartySource::ORG);
  // Names are matched by case, so ana is not Ana. The next two lines show that a file in the
  // folder is not enough, as test is reserved, and that a tag with path separators leads to no
  // graph.
  EXPECT_EQ(resolve_party_graph(driver, "ana").source, PartySource::NONE);
  EXPECT_EQ(resolve_party_graph(driver, "test").source, PartySource::NONE);
  EXPECT_EQ(resolve_party_graph(driver, "../.qrv-kg/alpha").source, PartySource::NONE);
}

TEST_F(Mediation, BothPartiesConfirmEachPhaseAndRatifyTheMaxim) {
  const std::string id = open();
  // While the invitation is pending there is nothing to confirm, so the call is refused and the
  // phase stays.
  EXPECT_EQ(Json(confirm_phase_advance(driver, id, "ann")),
            (Json{{"ok", false}, {"advanced", false}, {"new_phase", "PENDING"}}));
  join_web_mediation_session(driver, id, "bo");

  // A confirmation from someone outside the case is answered as ok but counts for nobody: both
  // parties are still awaited.
  EXPECT_EQ(Json(confirm_phase_advance(driver, id, "zed")),
            (Json{{"ok", true}, {"advanced", false}, {"new_phase", "INTAKE"}, {"waiting_for", {"ann", "bo"}}}));
  EXPECT_EQ(confirm_phase_advance(driver, id, "ann").waiting_for, std::vector<std::string>{"bo"});
  // Confirming twice is the same as confirming once, so one party cannot advance the phase alone.
  EXPECT_EQ(confirm_phase_advance(driver, id, "ann").waiting_for, std::vector<std::string>{"bo"});
  EXPECT_EQ(Json(confirm_phase_advance(driver, id, "bo")),
            (Json{{"ok", true}, {"advanced", true}, {"new_phase", "OPENING"}}));
  // The confirmations are emptied with the advance. Left in place, they would carry the case
  // through the next phase without anyone agreeing to it.
  EXPECT_EQ(view(id)["phase_confirmations"], Json::object());
  EXPECT_EQ(history(id).back()["content"], "Phase advanced: INTAKE → OPENING");
  EXPECT_EQ(history(id).back()["contributor"], nullptr);
  for (const char* next : {"EXPLORATION", "REFRAME", "BRIDGE_DIALOGUE", "RATIFICATION"}) {
    confirm_phase_advance(driver, id, "bo");
    EXPECT_EQ(confirm_phase_advance(driver, id, "ann").new_phase, next);
  }
  EXPECT_FALSE(confirm_phase_advance(driver, id, "ann").ok) << "no confirmation leaves RATIFICATION";

  // Nothing has been agreed yet, so the sign-off takes the current candidate as the wording.
  _med_save(driver, id, {{"current_candidate", "Share the nights."}});
  const RatificationResult first = submit_ratification(driver, id, "ann");
  EXPECT_EQ(Json(first), Json::parse(R"({"ok": true, "all_ratified": false, "agreed_maxim": "Share the nights.",
      "ratifications": {"ann": true, "bo": false}, "participants": ["ann", "bo"]})"));
  EXPECT_EQ(view(id)["phase"], "RATIFICATION");
  // The wording is changed between the two sign-offs. The one that ann gave is still counted, as
  // bo's alone then completes the case, and the result carries the new wording.
  EXPECT_TRUE(set_agreed_maxim(driver, id, "Share the nights fairly."));
  EXPECT_EQ(view(id)["agreed_maxim"], "Share the nights fairly.");
  const RatificationResult second = submit_ratification(driver, id, "bo");
  EXPECT_TRUE(second.all_ratified);
  EXPECT_EQ(second.agreed_maxim, "Share the nights fairly.");
  EXPECT_EQ(view(id)["phase"], "COMPLETE");
  EXPECT_EQ(_med_load(driver, id).value()["status"], "RATIFIED");
  EXPECT_EQ(history(id).back(),
            (Json{{"role", "system"},
                  {"contributor", "bo"},
                  {"content", "bo: “I (and the group I represent, if applicable) can and do accept this principle.”"},
                  {"phase", "RATIFICATION"},
                  {"timestamp", START}}));
  // For an unknown session the result leaves out the ratifications and the participants instead of
  // giving them empty.
  EXPECT_EQ(Json(submit_ratification(driver, "MED_0", "bo")),
            (Json{{"ok", false}, {"all_ratified", false}, {"agreed_maxim", ""}}));
}

// If two confirmations could both start from a session in which neither was recorded, each would
// wait for the other and the phase would never move; the same goes for the sign-offs. Several
// rounds with fresh parties give the threads more chances to meet.
TEST_F(Mediation, NoConfirmationOrRatificationIsLostToTheOtherParty) {
  for (int round = 0; round < 5; ++round) {
    const std::string id = open(fmt::format("a{}", round), fmt::format("b{}", round));
    join_web_mediation_session(driver, id, fmt::format("b{}", round));
    {
      const std::jthread ann([&] { confirm_phase_advance(driver, id, fmt::format("a{}", round)); });
      const std::jthread bo([&] { confirm_phase_advance(driver, id, fmt::format("b{}", round)); });
    }
    EXPECT_EQ(view(id)["phase"], "OPENING");
    {
      const std::jthread ann([&] { submit_ratification(driver, id, fmt::format("a{}", round)); });
      const std::jthread bo([&] { submit_ratification(driver, id, fmt::format("b{}", round)); });
    }
    EXPECT_EQ(view(id)["phase"], "COMPLETE");
  }
}

/// Each step that moves a case says so in its history: a disk that fills between the two keeps neither, so that no
/// case is joined, closed or moved on while its history tells nothing of it.
TEST_F(Mediation, AStepThatTheDiskRefusesLeavesTheCaseAsItWas) {
  // The long name goes into the notices of a join and a decline, so the history takes several
  // hundred bytes to write. At 64 bytes more a run, that leaves many runs in which a smaller write
  // would fit and the history would not.
  const std::string tags(600, 't');
  const auto joined = [&] {
    const std::string id = open("ann", tags);
    join_web_mediation_session(driver, id, tags);
    return id;
  };
  // Each entry has a label, a function that makes a session ready for the step, and the step
  // itself, which tells whether it was kept. The sessions are made afresh because a step that
  // succeeded, such as a join, cannot be taken again.
  const std::vector<std::tuple<std::string_view, std::function<std::string()>, std::function<bool(std::string_view)>>>
      steps{
          {"a join", [&] { return open("ann", tags); },
           [&](std::string_view id) { return join_web_mediation_session(driver, id, tags).ok; }},
          {"a decline", [&] { return open("ann", tags); },
           [&](std::string_view id) { return decline_web_mediation_session(driver, id, tags).ok; }},
          {"a departure", joined,
           [&](std::string_view id) { return abandon_web_mediation_session(driver, id, "ann").ok; }},
          {"an advance",
           [&] {
             // With ann's confirmation already stored, the other party's is the one that advances
             // the phase, and so the one that must write both the phase and its notice.
             const std::string id = joined();
             confirm_phase_advance(driver, id, "ann");
             return id;
           },
           [&](std::string_view id) { return confirm_phase_advance(driver, id, tags).advanced; }},
      };
  for (const auto& [what, made, step] : steps) {
    const std::string id = made();
    refused_on_a_full_disk(
        id, [&] { return step(id); }, what);
  }
}

/// A step whose save the store refuses, here for want of a column that it writes, keeps nothing and says so: no
/// party is told that it joined, left, confirmed, objected or signed off a case that stays as it was.
TEST_F(Mediation, AStepThatTheStoreRefusesIsNotAnsweredAsDone) {
  const auto joined = [&] {
    const std::string id = open();
    join_web_mediation_session(driver, id, "bo");
    return id;
  };
  // The second member names a column that the step has to write, and taking it away is what makes
  // the save fail. A first confirmation writes no notice, so it is tested on phase_confirmations
  // and not on the history.
  const std::vector<std::tuple<std::string_view, std::string_view, std::function<std::string()>,
                               std::function<bool(std::string_view)>>>
      steps{
          {"a join", "dialogue_history", [&] { return open(); },
           [&](std::string_view id) { return join_web_mediation_session(driver, id, "bo").ok; }},
          {"a decline", "dialogue_history", [&] { return open(); },
           [&](std::string_view id) { return decline_web_mediation_session(driver, id, "bo").ok; }},
          {"a departure", "dialogue_history", joined,
           [&](std::string_view id) { return abandon_web_mediation_session(driver, id, "ann").ok; }},
          {"a first confirmation", "phase_confirmations", joined,
           [&](std::string_view id) { return confirm_phase_advance(driver, id, "ann").ok; }},
          {"an advance", "dialogue_history",
           [&] {
             const std::string id = joined();
             confirm_phase_advance(driver, id, "ann");
             return id;
           },
           [&](std::string_view id) { return confirm_phase_advance(driver, id, "bo").ok; }},
          {"a sign-off", "dialogue_history", joined,
           [&](std::string_view id) { return submit_ratification(driver, id, "ann").ok; }},
          {"an objection", "intake_objections", joined,
           [&](std::string_view id) {
             return submit_objection(
                        driver, [](auto, auto&) { return "Noted."; }, id, "ann", "Unfair.")
                 .ok;
           }},
      };
  for (const auto& [what, column, made, step] : steps) {
    const std::string id = made();
    // The column goes only after the session is made, since joining writes the history as well.
    // The state to compare with is read after that, so that the missing column looks the same in
    // both views.
    graph.break_column("MediationSession", column);
    const Json before = view(id);
    EXPECT_FALSE(step(id)) << what;
    EXPECT_EQ(view(id), before) << what;
    // The column gets its own name back, so that the next entry can make its session on a table
    // that is whole again.
    graph.conn().execute(fmt::format("ALTER TABLE MediationSession RENAME broken_{0} TO {0}", column));
  }
}

TEST_F(Mediation, AnUnsetPhaseIsTheOpeningAndNoParticipantsAreEveryone) {
  // The node has one stakeholder and neither a phase nor participants. The phase is then taken as
  // OPENING, and ann's word alone is enough both to advance and to ratify.
  graph.node("MediationSession", "MED_1", {{"stakeholder_a", "ann"}});
  EXPECT_TRUE(confirm_phase_advance(driver, "MED_1", "ann").advanced);
  EXPECT_EQ(history("MED_1").back()["content"], "Phase advanced: OPENING → EXPLORATION");
  EXPECT_TRUE(submit_ratification(driver, "MED_1", "ann").all_ratified);
}

/// What lies between the first `from` and the next `to`.
std::string between(std::string_view text, std::string_view from, std::string_view to) {
  // The text must contain `from`. If `to` does not follow it, the result runs to the end of the
  // text.
  const std::size_t start = text.find(from) + from.size();
  return std::string(text.substr(start, text.find(to, start) - start));
}

// The scripted model hands out the replies in order, one for a call, and gives an empty reply once
// they are used up, which some tests rely on.
class Mediator : public Mediation, protected test::ScriptedModel {};

TEST_F(Mediator, AnswersInThePhaseAndSignalsOnlyWhatItsSignalLinesAgreeOn) {
  const std::string id = open();
  // An empty phase is treated as OPENING, like an unset one. The report and briefs are a letter or
  // two long so that their share of the prompt's length is easily subtracted below.
  _med_save(driver, id, {{"phase", ""}, {"intake_report", "R"}, {"party_brief_a", "BA"}, {"party_brief_b", "BB"}});
  // The same signal given twice agrees with itself and is taken once; the spaces around it do not
  // matter.
  replies = {"Heard.  \nSIGNAL: SUGGEST_ADVANCE\nSIGNAL:  SUGGEST_ADVANCE"};
  const MediatorTurnResult turn = mediation_web_turn(driver, model(), id, "ann", "It's late.", "P");
  EXPECT_THAT(turn, FieldsAre("Heard.", "OPENING",
                              "Each party states their position and what brought them here. No evaluation. No "
                              "rebuttals.",
                              true, false, "", std::nullopt));
  ASSERT_THAT(calls, SizeIs(1));
  const std::string& prompt = calls[0].first;
  EXPECT_EQ(calls[0].second.max_tokens, 600);
  EXPECT_EQ(calls[0].second.temperature, 0.5);
  EXPECT_THAT(prompt, HasSubstr("\nCURRENT PHASE: Opening Statements.\n"));
  // The new message goes into the prompt with a curly apostrophe, while the history checked below
  // keeps it as it was typed.
  EXPECT_THAT(prompt, HasSubstr("DIALOGUE SO FAR:\n\nann says: It’s late.\n\nRespond as the mediator."));
  const std::string organisation =
      "\nORG PRECEDENT LOG (prior verdicts for this collective — treat as background, do not cite directly):\nP\n";
  EXPECT_THAT(prompt, HasSubstr("BB\n\n" + organisation + "CURRENT PHASE"));
  const std::size_t opening = text::length(between(prompt, organisation, "\nWu Wei"));
  const std::size_t wu_wei = text::length(between(prompt, "accurate.", "\n\nDIALOGUE"));
  // These are the characters that vary with the case: ann and bo twice each, the report, the two
  // briefs, the organisation's log, the two passages for the phase, and finally ann with the
  // message. What is left, 664, is the template's fixed text, so a change to its wording shows up
  // here without the whole prompt being repeated.
  const std::size_t filled =
      2 * 3 + 2 * 2 + 1 + 2 + 2 + text::length(organisation) + opening + wu_wei + 3 + text::length("It’s late.");
  EXPECT_EQ(text::length(prompt) - filled, 664);
  EXPECT_EQ(history(id)[0]["content"], "It's late.");
  EXPECT_EQ(history(id)[1], (Json{{"role", "gemini"},
                                  {"contributor", nullptr},
                                  {"content", "Heard."},
                                  {"phase", "OPENING"},
                                  {"timestamp", START}}));

  _med_save(driver, id, {{"phase", "BRIDGE_DIALOGUE"}});
  // Each reply is paired with the response and the candidate expected from it. The response ends
  // where the first signal line begins, so the word after the signal in the first case is dropped
  // too. A signal in small letters is ordinary text and stays in the response.
  const std::vector<std::pair<std::string, Json>> cases{
      {"Try this.\n  SIGNAL: CANDIDATE_MAXIM:  Share the nights. \nmore", Json{"Try this.", "Share the nights."}},
      {"signal: none\nok", Json{"signal: none\nok", ""}},
      // Two signals are none: neither is taken, and the reply is still cut before the first.
      {"Heard.\nSIGNAL: SUGGEST_ADVANCE\nSIGNAL: REFRAME_READY", Json{"Heard.", ""}},
      {"Heard.\nSIGNAL: CANDIDATE_MAXIM: Each takes a night.\nSIGNAL: SUGGEST_ADVANCE", Json{"Heard.", ""}},
      // A candidate that says there is none, or the prompt's placeholder echoed, is none.
      {"Not yet.\nSIGNAL: CANDIDATE_MAXIM: None — they are too far apart.", Json{"Not yet.", ""}},
      {"Heard.\n- **SIGNAL:** CANDIDATE_MAXIM: N/A", Json{"Heard.", ""}},
      {"Heard.\nSIGNAL: CANDIDATE_MAXIM: <maxim text>  (BRIDGE_DIALOGUE only)", Json{"Heard.", ""}},
  };
  for (const auto& [reply, expected] : cases) {
    replies = {reply};
    const MediatorTurnResult answered = mediation_web_turn(driver, model(), id, "bo", "Well?");
    EXPECT_EQ(Json({answered.response, answered.candidate_maxim}), expected) << reply;
    EXPECT_FALSE(answered.suggest_advance) << reply;
  }
  // The prompt's own gloss after the signal is its reason, not another signal.
  replies = {"Done.\nSIGNAL: SUGGEST_ADVANCE  (you believe the current phase is complete)"};
  const MediatorTurnResult glossed = mediation_web_turn(driver, model(), id, "bo", "Well?");
  EXPECT_EQ(glossed.response, "Done.");
  EXPECT_TRUE(glossed.suggest_advance);
  EXPECT_EQ(view(id)["agreed_maxim"], "Share the nights.") << "an empty candidate leaves the stored one";
  EXPECT_THAT(calls.back().first, Not(HasSubstr("ORG PRECEDENT LOG")));
  EXPECT_THAT(calls.back().first, HasSubstr("ann: It's late.\nMediator: Heard.\nbo: Well?\n"));

  EXPECT_EQ(mediation_web_turn(driver, model(), "MED_0", "bo", "Hi").phase, "ERROR");
  // One opening turn, seven cases and the glossed reply make nine. The turn for the unknown
  // session was refused before the model was asked.
  EXPECT_EQ(calls.size(), 9u);
  // The signal must be recognised in whatever layout the model dresses it, but a line that names
  // two signals chooses neither.
  for (const test::Layout& layout : test::key_layouts()) {
    replies = {"Heard.\n\n" + test::keyed(layout, "SIGNAL", "CANDIDATE_MAXIM: Share the nights.")};
    const MediatorTurnResult answered = mediation_web_turn(driver, model(), id, "bo", "Well?");
    EXPECT_EQ(Json({answered.response, answered.candidate_maxim}), Json({"Heard.", "Share the nights."}))
        << layout.name;
    replies = {"Heard.\n" + test::keyed(layout, "SIGNAL", "SUGGEST_ADVANCE, or REFRAME_READY")};
    EXPECT_FALSE(mediation_web_turn(driver, model(), id, "bo", "Well?").suggest_advance) << layout.name;
  }
}

TEST_F(Mediator, SignalsOnlyWhatItsSignalLineGivesAsItsOwn) {
  const std::string id = open();
  _med_save(driver, id, {{"phase", "BRIDGE_DIALOGUE"}});
  for (const test::ReplyCase& reply : test::signal_replies()) {
    replies = {reply.reply};
    const MediatorTurnResult answered = mediation_web_turn(driver, model(), id, "bo", "Well?");
    // What the turn took from the reply is written back in the form of the corpus, so that one
    // comparison covers the three signals together. A reply that signals nothing gives an empty
    // text.
    std::vector<std::string> signalled;
    if (answered.suggest_advance) signalled.emplace_back("SUGGEST_ADVANCE");
    if (answered.reframe_ready) signalled.emplace_back("REFRAME_READY");
    if (!answered.candidate_maxim.empty()) signalled.push_back("CANDIDATE_MAXIM: " + answered.candidate_maxim);
    EXPECT_EQ(text::join(signalled, ", "), reply.reading) << reply.name;
    EXPECT_THAT(answered.response, Not(HasSubstr("SIGNAL"))) << reply.name;
  }
}

TEST_F(Mediator, ACandidateThatCannotBeReadLeavesTheCaseAsItStoodAndTellsTheParties) {
  const std::string id = open();
  _med_save(driver, id, {{"phase", "BRIDGE_DIALOGUE"}, {"current_candidate", "Share the nights."}});
  // A fragment and a question are both unfit as a maxim. The turn still counts, but the candidate
  // already stored must survive it, and a system entry after the mediator's reply tells the
  // parties why nothing changed.
  for (const std::string reply : {"Heard.\nSIGNAL: CANDIDATE_MAXIM: Whoever hosted last",
                                  "Heard.\nSIGNAL: CANDIDATE_MAXIM: Should each household host in turn?"}) {
    replies = {reply};
    const MediatorTurnResult answered = mediation_web_turn(driver, model(), id, "bo", "Well?");
    EXPECT_EQ(answered.candidate_maxim, "") << reply;
    const Json session = *_med_load(driver, id);
    EXPECT_EQ(json::text(session, "current_candidate"), "Share the nights.") << reply;
    // This is read from the stored row, because the shown session would give the current candidate
    // in place of the empty agreed maxim.
    EXPECT_EQ(json::text(session, "agreed_maxim"), "") << reply;
    const Json history = _med_decode(session, "dialogue_history", Json::array());
    EXPECT_EQ(json::text(history.back(), "role"), "system") << reply;
    EXPECT_THAT(json::text(history.back(), "content"), HasSubstr("could not be read, so the case stays as it stood"));
  }
  replies = {"Heard.\nSIGNAL: NONE"};
  mediation_web_turn(driver, model(), id, "bo", "Well?");
  const Json history = _med_decode(*_med_load(driver, id), "dialogue_history", Json::array());
  EXPECT_EQ(json::text(history.back(), "role"), "gemini") << "a signal of none is no unread signal";
}

TEST_F(Mediator, PreparesTheReframeOnceTheExplorationHasSixEntries) {
  const std::string id = open();
  _med_save(driver, id, {{"phase", "EXPLORATION"}, {"intake_report", "R"}});
  // Notices are part of the history but not of the dialogue, so these four must not bring the
  // reframe forward.
  for (int entry = 0; entry < 4; ++entry) {
    _med_append_history(driver, id, {.role = "system", .content = "notice", .phase = "EXPLORATION"});
  }
  replies = {"Heard.", "Heard.", "Heard."};
  // A turn adds two entries, the party's and the mediator's, and the count is taken without the
  // turn in progress. The third turn therefore finds four entries, and the next one finds six and
  // makes the extra call.
  for (const char* said : {"One", "Two", "Three"}) mediation_web_turn(driver, model(), id, "ann", said);
  EXPECT_THAT(calls, SizeIs(3)) << "four entries besides notices are too few";
  EXPECT_THAT(calls.back().first, HasSubstr("Reframe readiness: you have computed a reframe"));

  replies = {"Heard.", "Both need nights covered."};
  mediation_web_turn(driver, model(), id, "bo", "Four");
  ASSERT_THAT(calls, SizeIs(5));
  EXPECT_EQ(calls[4].second.max_tokens, 300);
  const std::string& reframe_prompt = calls[4].first;
  // The reframe is drawn from the six entries that stood before this turn, without the notices and
  // without the message Four that set it off.
  const std::string dialogue = "ann: One\nMediator: Heard.\nann: Two\nMediator: Heard.\nann: Three\nMediator: Heard.\n";
  EXPECT_THAT(reframe_prompt, HasSubstr("DIALOGUE SO FAR:\n" + dialogue + "\n\nYour task"));
  EXPECT_THAT(reframe_prompt, Not(HasSubstr("Four")));
  EXPECT_EQ(text::length(reframe_prompt) - 2 * 3 - 2 * 2 - 1 - text::length(dialogue), 685);
  EXPECT_EQ(view(id)["reframe"], "Both need nights covered.");

  // One call and not two: a reframe that is stored is not computed again.
  mediation_web_turn(driver, model(), id, "bo", "Five");
  EXPECT_THAT(calls, SizeIs(6));
  EXPECT_THAT(calls.back().first, Not(HasSubstr("Reframe readiness")));
  _med_save(driver, id, {{"phase", "REFRAME"}});
  mediation_web_turn(driver, model(), id, "bo", "Six");
  EXPECT_THAT(calls.back().first, HasSubstr("\nYOUR PREPARED REFRAME (deploy this now):\nBoth need nights covered.\n"));

  // A reframe that nobody pays for is not prepared, and the turn before it stands as answered.
  const std::string unpaid = open();
  _med_save(driver, unpaid, {{"phase", "EXPLORATION"}});
  // These entries have no phase and still count towards the six, so the threshold looks at the
  // dialogue as a whole.
  for (int entry = 0; entry < 6; ++entry) {
    _med_append_history(driver, unpaid, {.role = "party", .contributor = "ann", .content = "Hm", .phase = nullptr});
  }
  // The limit of 300 tokens tells the call for the reframe from the call for the turn, which asks
  // for 600. Only the former fails, after the party has been answered.
  const TextModel unpaid_reframe = [&](std::string_view prompt, const LlmOptions& options) {
    if (options.max_tokens == 300) throw UnpaidCall{"No budget left"};
    return model()(prompt, options);
  };
  replies = {"Heard."};
  // Declared beforehand because the macro puts its statement in a block of its own, where a
  // variable declared inside would be lost.
  MediatorTurnResult turn;
  ASSERT_NO_THROW(turn = mediation_web_turn(driver, unpaid_reframe, unpaid, "bo", "Seven"));
  EXPECT_EQ(turn.response, "Heard.");
  EXPECT_EQ(history(unpaid).back()["content"], "Heard.");
  EXPECT_EQ(view(unpaid)["reframe"], "");
  EXPECT_THAT(test::printed(), HasSubstr("[REFRAME COMPUTE ERROR]: No budget left"));
}

TEST_F(Mediator, AMessageOrObjectionIsOnRecordEvenWhenTheModelGivesNothing) {
  const std::string id = open();
  _med_save(driver, id, {{"phase", nullptr}});
  // No replies were scripted, so the acknowledgment comes back empty. The objection is accepted
  // all the same, and the missing phase is recorded as null.
  const ObjectionResult objected = submit_objection(driver, model(), id, "bo", "That's not what I said.");
  EXPECT_THAT(objected, FieldsAre(true, "", std::nullopt));
  EXPECT_EQ(text::length(calls[0].first) - 2 - text::length("That's not what I said."), 423);
  EXPECT_EQ(calls[0].second.max_tokens, 150);
  EXPECT_EQ(
      view(id)["intake_objections"],
      Json::parse(R"([{"contributor": "bo", "objection": "That's not what I said.", "timestamp": 1700000000000}])"));
  EXPECT_EQ(history(id)[0]["content"], "OBJECTION: That's not what I said.");
  EXPECT_EQ(history(id)[0]["phase"], nullptr);
  EXPECT_THAT(history(id), SizeIs(1)) << "an acknowledgment that never came is no line of the mediator's";
  const TextModel unpaid = [](std::string_view, const LlmOptions&) -> std::string {
    throw UnpaidCall{"No budget left"};
  };
  // Here the failure does reach the caller, unlike one during a reframe. The objection is stored
  // before the model is asked, so it is on record although the call throws.
  EXPECT_THROW(submit_objection(driver, unpaid, id, "ann", "Nor mine."), UnpaidCall);
  EXPECT_THAT(view(id)["intake_objections"], SizeIs(2));
  EXPECT_THAT(history(id), SizeIs(2)) << "an objection on record is in the history that both parties read";
  EXPECT_EQ(history(id).back()["content"], "OBJECTION: Nor mine.");

  // A turn without a reply keeps the message, for the other party, and no empty reply beside it.
  _med_save(driver, id, {{"phase", "EXPLORATION"}});
  // No reply at all, a signal without its maxim, and a signal with nothing before it each leave an
  // empty response. The party's message is then the last entry, with neither a reply nor a notice
  // after it.
  for (const char* reply : {"", "SIGNAL: CANDIDATE_MAXIM:", "\n  SIGNAL: SUGGEST_ADVANCE"}) {
    replies = {reply};
    const MediatorTurnResult turn = mediation_web_turn(driver, model(), id, "ann", "Hello?");
    EXPECT_EQ(turn.response, "") << reply;
    EXPECT_EQ(turn.phase, "EXPLORATION");
    EXPECT_EQ(history(id).back()["content"], "Hello?");
    EXPECT_EQ(history(id).back()["role"], "party");
  }
  EXPECT_THAT(history(id), SizeIs(2 + 3));
  EXPECT_THAT(submit_objection(driver, model(), "MED_0", "bo", "x"),
              FieldsAre(false, "Session not found.", std::nullopt));
}

/// A disk that fills during a turn, at each of its writes in turn: the refused turn keeps nothing, so that no wording
/// that the history never gave becomes the maxim that a party had signed off before.
TEST_F(Mediator, ATurnThatTheDiskRefusesKeepsNothingOfIt) {
  const std::string id = open();
  join_web_mediation_session(driver, id, "bo");
  _med_save(driver, id, {{"phase", "BRIDGE_DIALOGUE"}, {"current_candidate", "Share the nights."}});
  // With ann's sign-off on the old wording in place, a turn kept only in part could put a new
  // maxim under a consent that was given to another.
  ASSERT_TRUE(submit_ratification(driver, id, "ann").ok);
  // At 64 bytes more a run, 2000 characters of message spread the growing room over some thirty
  // runs, so the disk fills at many different points of the turn.
  const std::string message(2000, 'm');
  refused_on_a_full_disk(
      id,
      [&] {
        // A run may use up the reply before its write is refused, so the reply is set again for
        // each one.
        replies = {"Try this.\nSIGNAL: CANDIDATE_MAXIM: Take turns by the week."};
        return mediation_web_turn(driver, model(), id, "bo", message).phase != "ERROR";
      },
      "the turn");
  EXPECT_EQ(view(id)["agreed_maxim"], "Take turns by the week.");
  // A new candidate withdraws the sign-offs given so far, so ann has to agree again to the new
  // wording.
  EXPECT_EQ(view(id)["ratifications"], (Json{{"ann", false}, {"bo", false}}));
}

TEST_F(Mediator, NoTurnOrObjectionIsAnsweredWhenItsSessionWentWhileTheModelWasAsked) {
  std::string id = open();
  // The model's call stands in for the time in which another party can act. The id is captured by
  // reference, so the same lambda deletes the session opened for the objection further down.
  const TextModel gone_meanwhile = [&](std::string_view, const LlmOptions&) {
    graph.conn().execute("MATCH (m:MediationSession {id: $id}) DELETE m", {{"id", id}});
    return std::string("Heard.");
  };
  EXPECT_THAT(mediation_web_turn(driver, gone_meanwhile, id, "ann", "It's late."),
              FieldsAre("Session not found.", "ERROR", "", false, false, "", std::nullopt));
  id = open();
  EXPECT_THAT(submit_objection(driver, gone_meanwhile, id, "bo", "x"),
              FieldsAre(false, "Session not found.", std::nullopt));
  EXPECT_EQ(graph.count("(:MediationSession)"), 0);

  // The other party leaves the case while the mediator answers: a closed case takes no more turns.
  id = open();
  join_web_mediation_session(driver, id, "bo");
  // The reply offers a maxim although the case closes before it arrives. Neither the maxim, the
  // reply nor ann's message may be stored, so the notice of bo's leaving stays the last entry.
  const TextModel closed_meanwhile = [&](std::string_view, const LlmOptions&) {
    abandon_web_mediation_session(driver, id, "bo");
    return std::string("Heard.\nSIGNAL: CANDIDATE_MAXIM: Share the nights.");
  };
  const MediatorTurnResult late = mediation_web_turn(driver, closed_meanwhile, id, "ann", "It's late.");
  EXPECT_EQ(late.phase, "ERROR");
  EXPECT_EQ(late.response, "The case was closed while the mediator answered, so nothing of this turn is kept.");
  EXPECT_EQ(history(id).back()["content"], "bo left the session. Session closed.");
  EXPECT_EQ(view(id)["agreed_maxim"], "");
}

}  // namespace
}  // namespace orrivane
