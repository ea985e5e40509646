#include <csignal>
#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <sys/resource.h>

#include "project_store/driver.h"
#include "project_store/ends.h"
#include "project_store/reads.h"
#include "project_store/records.h"
#include "support/crypto.h"
#include "support/files.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;

std::vector<std::string> texts(const Json& rows, std::string_view key) {
  std::vector<std::string> found;
  for (const Json& row : rows) found.push_back(json::text(row, key));
  return found;
}

struct Project {
  ProjectDriver driver{paths::home() / ".qrv-kg/projects/plan.db"};
  Connection& conn = driver.conn();
  std::string id = upsert_project(conn, "Plan");

  std::int64_t count(std::string_view pattern) const {
    return conn.execute(fmt::format("MATCH {} RETURN count(*) AS n", pattern)).count("n");
  }
};

TEST(ProjectStore, OpeningCreatesTheFoldersAndTheWholeSchemaSilentlyAndOnlyOnce) {
  const Path path = paths::home() / "a/b/../c/p.db";
  {
    const ProjectDriver driver(path);
    EXPECT_EQ(driver.db_path(), paths::home() / "a/c/p.db");
    EXPECT_EQ(driver.conn().execute("CALL show_tables() RETURN *").size(), 17);
    EXPECT_EQ(driver.conn().execute("CALL table_info('QrvParticipant') RETURN *").size(), 7);
    EXPECT_EQ(fs::status(paths::home() / "a/c").permissions(), fs::perms::owner_all) << "project names are private";
  }
  const ProjectDriver again("~/a/c/p.db");
  EXPECT_EQ(again.db_path(), paths::home() / "a/c/p.db");
  EXPECT_EQ(test::printed(), "") << "no graph schema, no notice, no warning on either opening";
  EXPECT_EQ(again.conn().execute("CALL show_tables() RETURN *").size(), 17);
}

TEST(ProjectStore, AnOldFileGainsTheParticipantColumnsFilledWithEmptyText) {
  const Path path = paths::home() / "old.db";
  {
    const ProjectDriver driver(path);
    Connection& conn = driver.conn();
    conn.execute("ALTER TABLE QrvParticipant DROP furthers_json");
    conn.execute("ALTER TABLE QrvParticipant DROP artifact_submitted_at");
    conn.execute("CREATE (:QrvParticipant {id: 'p1', project_id: 'x', name: 'Ann', db_path: '', role: ''})");
    conn.while_closed([] {});  // the next statement opens the file for real again
  }
  const ProjectDriver driver(path);
  upsert_participant(driver.conn(), "x", "Bo", "");
  const Json participants = load_participants(driver.conn(), "x");
  EXPECT_THAT(texts(participants, "furthers_json"), ElementsAre("", ""));
  EXPECT_EQ(test::printed(), "");
}

TEST(ProjectStore, AFailingSchemaStatementWarnsAndTheRestStillRun) {
  const ProjectDriver driver(paths::home() / "warn.db");
  Connection& conn = driver.conn();
  for (const char* table : {"HasOption", "QrvOption", "HasEndReview"})
    conn.execute(fmt::format("DROP TABLE {}", table));
  conn.execute("CREATE REL TABLE QrvOption(FROM QrvProject TO QrvParticipant)");  // no node table to point to
  initialize_project_schema(conn);
  EXPECT_THAT(test::printed(), MatchesRegex("\\[project_store schema\\] WARNING: [^\n]*\n"));
  EXPECT_EQ(conn.execute("CALL show_tables() RETURN *").size(), 16) << "HasEndReview was made again";
}

/// A checkpoint that the disk refuses warns, and the handle goes on from the log, which kept the write.
TEST(ProjectStore, ACheckpointThatFailsWarnsAndTheHandleGoesOn) {
  const Project project;
  upsert_option(project.conn, project.id, "A");
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit unlimited{};
  getrlimit(RLIMIT_FSIZE, &unlimited);
  const rlimit full{0, unlimited.rlim_max};
  setrlimit(RLIMIT_FSIZE, &full);
  project.driver.close();
  setrlimit(RLIMIT_FSIZE, &unlimited);
  EXPECT_THAT(test::printed(), HasSubstr("[project_store checkpoint] WARNING: "));
  upsert_option(project.conn, project.id, "B");
  EXPECT_EQ(project.count("(:QrvOption)"), 2);
}

/// With nothing in the log, a checkpoint leaves the file byte for byte as it was: it draws no new identity for it.
TEST(ProjectStore, ACheckpointWithNothingInTheLogWritesNothing) {
  const Project project;
  upsert_option(project.conn, project.id, "A");
  project.driver.checkpoint();
  const Path path = project.driver.db_path();
  const std::optional<std::string> before = files::read(path);
  const auto modified = fs::last_write_time(path);
  for (int round = 0; round < 3; ++round) project.driver.close();
  EXPECT_TRUE(files::read(path) == before) << "a checkpoint with nothing to write changed the file";
  EXPECT_EQ(fs::last_write_time(path), modified);
  EXPECT_EQ(test::printed(), "");
}

TEST(ProjectStore, StampsAndIdsHaveTheirFixedForms) {
  test::sandbox().clock.freeze_at(1'700'000'000'000);
  const std::string whole = _now();
  test::sandbox().clock.advance(clock::Seconds(0.000250));
  const std::string later = _now();
  EXPECT_EQ(whole, "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(later, "2023-11-14T22:13:20.000250+00:00");
  EXPECT_LT(whole, later);
  EXPECT_THAT(_uuid(), MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  EXPECT_NE(_uuid(), _uuid());
}

TEST(ProjectRecords, UpsertsFindTheirNameExactlyAndKeepWhatWasFirstStored) {
  const Project project;
  EXPECT_EQ(upsert_project(project.conn, "Plan", "another description"), project.id);
  EXPECT_EQ(get_project_description(project.conn, project.id), "");
  upsert_participant(project.conn, project.id, "Ann", "/ann.db", "lead");
  upsert_participant(project.conn, project.id, "Ann", "/other.db", "none");
  upsert_participant(project.conn, "elsewhere", "Ann", "/ann.db");
  upsert_option(project.conn, project.id, "Move", "first");
  upsert_option(project.conn, project.id, "Move", "second");
  upsert_option(project.conn, project.id, "move");

  const ProjectState state = get_project_state(project.conn, project.id);
  EXPECT_EQ(Json(state.participants), Json::parse(R"([{"name": "Ann", "role": "lead", "db_path": "/ann.db"}])"));
  EXPECT_EQ(Json(state.options),
            Json::parse(R"([{"name": "Move", "description": "first"}, {"name": "move", "description": ""}])"));
  EXPECT_EQ(project.count("(:QrvProject)-[:HasParticipant]->(:QrvParticipant)"), 1);
  EXPECT_EQ(project.count("(:QrvParticipant)"), 2) << "one per project";
  EXPECT_EQ(project.count("(:QrvProject)-[:HasOption]->()"), 2);
}

TEST(ProjectRecords, TextsAreStoredAsTheyAreAndAssessmentsAddUp) {
  const Project project;
  const std::string odd = "it's a \\ \"quote\"\nand a line";
  save_assessment(project.conn, project.id, "Ann", "Move", "[]", 0.0, "APPROVED");
  save_assessment(project.conn, project.id, "Ann", "Move", R"([{"id": "BOUGH_CARE", "severity": "DESTROY"}])", 0.75,
                  odd);
  save_assessment(project.conn, project.id, "Bo", "Move", "not json", 0.1, "SOFT_FAIL");
  save_assessment(project.conn, project.id, "Cy", "Stay", "", 0.2, "SOFT_FAIL");

  const OrderedMap<Json> ratings = load_option_assessments(project.conn, project.id, "Move");
  ASSERT_EQ(ratings.size(), 2);
  EXPECT_EQ(*ratings.find("Ann"), Json::parse(R"([{"id": "BOUGH_CARE", "severity": "DESTROY"}])")) << "the last wins";
  EXPECT_EQ(*ratings.find("Bo"), Json::array());
  EXPECT_TRUE(load_option_assessments(project.conn, project.id, "move").empty());

  const Json done = get_project_state(project.conn, project.id).assessments_done;
  ASSERT_EQ(done.size(), 4);
  EXPECT_EQ(done[1]["verdict"], odd);
  EXPECT_TRUE(done[0]["ie"].is_number_float());
  EXPECT_EQ(project.conn.execute("MATCH (a:QrvAssessment) RETURN a.ratings_json AS r").texts("r").front(), "[]");
  save_assessment(project.conn, project.id, "Bo", "Move", "[]", 0.0, "UNKNOWN");
  const OrderedMap<OptionRating> rows = load_option_ratings(project.conn, project.id, "Move");
  EXPECT_TRUE(rows.find("Ann")->rated);
  EXPECT_FALSE(rows.find("Bo")->rated) << "the model's failure is the latest row, and no rating";
}

TEST(ProjectRecords, DecisionsAndContestationsListOldestFirstWithTheirVerdicts) {
  Project project;
  save_ratified_decision(project.conn, project.id, "Move", "café");
  save_ratified_decision(project.conn, project.id, "Move");
  for (const char* member : {"Ann", "Bo", "Cy"})
    save_contested_decision(project.conn, project.id, "Stay", member, "no");
  save_contested_decision(project.conn, project.id, "Move", "Ann");
  update_rights_verdict(project.conn, project.id, "Stay", "ASYMMETRIC");
  update_rights_verdict(project.conn, project.id, "Nothing", "COEXISTS");
  save_contested_decision(project.conn, "nowhere", "Stay", "Dee");

  const ProjectState state = get_project_state(project.conn, project.id);
  EXPECT_THAT(texts(state.ratified, "rationale"), ElementsAre("café", ""));
  EXPECT_THAT(texts(state.contestations, "rights_verdict"), ElementsAre("ASYMMETRIC", "ASYMMETRIC", "ASYMMETRIC", ""));
  EXPECT_THAT(texts(state.contestations, "contested_by"), ElementsAre("Ann", "Bo", "Cy", "Ann"));
  EXPECT_EQ(project.count("(:QrvContestation)"), 5);
  EXPECT_EQ(project.count("()-[:HasContestation]->()"), 4) << "no project, no link";
}

TEST(ProjectReads, AProjectWithNothingAndAnUnknownIdReadEmpty) {
  const Project project;
  for (const std::string& id : {project.id, std::string("unknown")}) {
    const Json state = get_project_state(project.conn, id);
    EXPECT_EQ(state, Json::parse(R"({"participants": [], "options": [], "ratified": [], "assessments_done": [],
        "contestations": [], "project_ends": [], "description": ""})"));
  }
  set_project_description(project.conn, project.id, "The decision: {dialogue}\n");
  EXPECT_EQ(get_project_description(project.conn, project.id), "The decision: {dialogue}\n");
}

TEST(ProjectReads, FurthersAreStoredAsGivenForARegisteredParticipantOnly) {
  const Project project;
  upsert_participant(project.conn, project.id, "Ann", "");
  save_participant_furthers(project.conn, project.id, "Ann", R"({"a\"b": {"BOUGH_CARE": 0.5}})");
  save_participant_furthers(project.conn, project.id, "Nobody", "{}");
  const Json participants = load_participants(project.conn, project.id);
  ASSERT_EQ(participants.size(), 1);
  EXPECT_EQ(participants[0]["furthers_json"], R"({"a\"b": {"BOUGH_CARE": 0.5}})");
  EXPECT_NE(project.conn.execute("MATCH (p:QrvParticipant) RETURN p.artifact_submitted_at AS t").texts("t")[0], "");
}

TEST(ProjectEnds, RatifyingNeedsAProposedEndAndContestingIsFinal) {
  const Project project;
  const std::string first = propose_project_end(project.conn, project.id, "Clinic", "", "Health", "BOUGH_CARE", "Ann");
  const std::string second =
      propose_project_end(project.conn, project.id, "Shop", "d", "Work", "BOUGH_MASTERY", "Bo", "fits");
  EXPECT_TRUE(ratify_project_end(project.conn, first));
  EXPECT_FALSE(ratify_project_end(project.conn, first));
  EXPECT_FALSE(ratify_project_end(project.conn, "unknown"));

  const std::string contestation = contest_project_end(project.conn, project.id, second, "Cy", "too dear").value();
  resolve_end_contestation(project.conn, contestation, "withdrawn");
  EXPECT_FALSE(ratify_project_end(project.conn, second)) << "contested stays contested";
  contest_project_end(project.conn, project.id, first, "Cy");

  EXPECT_THAT(get_project_ends(project.conn, project.id, "ratified"), IsEmpty());
  EXPECT_THAT(get_project_ends(project.conn, project.id, "Contested"), IsEmpty());
  const Json ends = get_project_ends(project.conn, project.id);
  EXPECT_THAT(texts(ends, "id"), ElementsAre(first, second));
  EXPECT_THAT(texts(ends, "status"), ElementsAre("contested", "contested"));
  EXPECT_EQ(ends[0]["coherence_note"], "");
  EXPECT_EQ(ends[1]["reviews"], Json::parse(R"([{"participant_name": "Cy", "response": "contested"}])"));
  EXPECT_EQ(project.conn.execute("MATCH (c:QrvEndContestation) WHERE c.resolution = '' RETURN c.id AS id").size(), 1);
}

TEST(ProjectEnds, OneReviewPerMemberWhoseLatestResponseListsLast) {
  const Project project;
  const std::string end = propose_project_end(project.conn, project.id, "Clinic", "", "Health", "BOUGH_CARE", "Ann");
  const std::optional<std::string> review = abstain_project_end(project.conn, project.id, end, "Bo");
  abstain_project_end(project.conn, project.id, end, "Cy");
  contest_project_end(project.conn, project.id, end, "Bo");
  EXPECT_EQ(record_end_review(project.conn, project.id, end, "Bo", "contested"), review);

  EXPECT_THAT(texts(get_end_reviews(project.conn, end), "participant_name"), ElementsAre("Cy", "Bo"));
  const Json reviews = get_project_ends(project.conn, project.id)[0].reviews;
  EXPECT_THAT(texts(reviews, "response"), ElementsAre("contested", "abstained")) << "store order, creation first";
  EXPECT_EQ(project.count("()-[:HasEndReview]->()"), 2);

  // An end that isn't there is not contested nor abstained from, and no contestation or review is left under its id.
  EXPECT_FALSE(contest_project_end(project.conn, project.id, "unknown", "Dee"));
  EXPECT_FALSE(abstain_project_end(project.conn, project.id, "unknown", "Dee"));
  EXPECT_THAT(get_end_reviews(project.conn, "unknown"), IsEmpty());
  EXPECT_EQ(project.conn.execute("MATCH (c:QrvEndContestation) WHERE c.end_id = 'unknown' RETURN c.id").size(), 0);
}

/// How many rows each table holds and the status of each end, one line each.
std::vector<std::string> contents(Connection& conn) {
  std::vector<std::string> lines;
  for (const Row& table : conn.execute("CALL show_tables() RETURN name, type ORDER BY name")) {
    const std::string pattern = table.text("type") == "REL" ? fmt::format("()-[:{}]->()", table.text("name"))
                                                            : fmt::format("(:{})", table.text("name"));
    lines.push_back(
        fmt::format("{} {}", pattern, conn.execute(fmt::format("MATCH {} RETURN count(*) AS n", pattern)).count("n")));
  }
  for (const std::string& status :
       conn.execute("MATCH (e:QrvProjectEnd) RETURN e.status AS s ORDER BY e.id").texts("s"))
    lines.push_back(status);
  return lines;
}

/// Each writer, with the disk full at every length of the log that its statements reach: refused, it kept nothing. A
/// record whose link was refused stayed, and was made a second time when the person tried again; an end stayed
/// contested, which is final, without its contestation or the member's review.
TEST(ProjectStore, AWriteRefusedForAFullDiskAtAnyOfItsStatementsKeepsNothing) {
  const Project project;
  const std::string end = propose_project_end(project.conn, project.id, "Clinic", "", "Health", "BOUGH_CARE", "Ann");
  const std::string reason(1000, 'r');
  const std::vector<std::pair<std::string, std::function<void()>>> writes{
      {"a proposal",
       [&] { propose_project_end(project.conn, project.id, "Shop", reason, "Work", "BOUGH_MASTERY", "Bo"); }},
      {"a contest", [&] { contest_project_end(project.conn, project.id, end, "Cy", reason); }},
      {"a review", [&] { record_end_review(project.conn, project.id, end, "Dee", reason); }},
      {"a participant", [&] { upsert_participant(project.conn, project.id, "Ann", reason); }},
      {"an option", [&] { upsert_option(project.conn, project.id, "Move", reason); }},
      {"an assessment", [&] { save_assessment(project.conn, project.id, "Ann", "Move", reason, 0.5, "SOFT_FAIL"); }},
      {"a decision", [&] { save_ratified_decision(project.conn, project.id, "Move", reason); }},
      {"a contested decision", [&] { save_contested_decision(project.conn, project.id, "Move", "Bo", reason); }},
  };
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit unlimited{};
  getrlimit(RLIMIT_FSIZE, &unlimited);
  const Path log = log_path_of(project.driver.db_path());
  for (const auto& [what, write] : writes) {
    for (std::uintmax_t room = 0;; room += 32) {
      const std::vector<std::string> before = contents(project.conn);
      const rlimit full{(fs::exists(log) ? fs::file_size(log) : 0) + room, unlimited.rlim_max};
      setrlimit(RLIMIT_FSIZE, &full);
      bool kept = true;
      try {
        write();
      } catch (const GraphError&) {
        kept = false;
      }
      setrlimit(RLIMIT_FSIZE, &unlimited);
      if (kept) break;
      EXPECT_EQ(contents(project.conn), before) << what << " refused with room for " << room << " bytes";
    }
  }
}

/// A new file on a disk that fills while its tables are made: the opening fails, and once there is room again the
/// file opens whole. Each refused statement dropped the database, the next one opened it again and so began the set-up
/// anew inside itself, until the stack ran out and the process crashed.
TEST(ProjectStore, ANewFileThatTheDiskRefusesWhileItIsSetUpFailsToOpenAndOpensWholeLater) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit unlimited{};
  getrlimit(RLIMIT_FSIZE, &unlimited);
  for (std::uintmax_t room = 0; room <= 12288; room += 512) {
    const Path path = paths::home() / fmt::format("full-{}.db", room);
    const rlimit full{room, unlimited.rlim_max};
    setrlimit(RLIMIT_FSIZE, &full);
    try {
      const ProjectDriver refused(path);
    } catch (const GraphError&) {
    }
    setrlimit(RLIMIT_FSIZE, &unlimited);
    const ProjectDriver driver(path);
    EXPECT_EQ(driver.conn().execute("CALL show_tables() RETURN *").size(), 17) << room << " bytes of room";
    EXPECT_EQ(load_participants(driver.conn(), upsert_project(driver.conn(), "Plan")).size(), 0);
  }
}

TEST(ProjectStore, MembersActingAtOnceOnOneFileLoseNothingAndDoubleNothing) {
  const Project project;
  const std::string end = propose_project_end(project.conn, project.id, "Clinic", "", "Health", "BOUGH_CARE", "Ann");
  std::vector<std::thread> members;
  std::atomic<int> ratified = 0;
  for (int member = 0; member < 8; ++member) {
    members.emplace_back([&, member] {
      const ProjectDriver own(project.driver.db_path());  // each request opens its own handle
      Connection& conn = own.conn();
      const std::string id = upsert_project(conn, "Plan");
      upsert_participant(conn, id, "Same", "");
      upsert_option(conn, id, "Same");
      record_end_review(conn, id, end, "Same", "abstained");
      if (member % 2 == 0) {
        contest_project_end(conn, id, end, fmt::format("m{}", member));
      } else {
        ratified += ratify_project_end(conn, end) ? 1 : 0;
      }
    });
  }
  for (std::thread& member : members) member.join();
  EXPECT_EQ(project.count("(:QrvProject)"), 1);
  EXPECT_EQ(project.count("(:QrvParticipant)"), 1);
  EXPECT_EQ(project.count("(:QrvOption)"), 1);
  EXPECT_EQ(project.count("(r:QrvEndReview) WHERE r.participant_name = 'Same'"), 1);
  EXPECT_EQ(get_project_ends(project.conn, project.id)[0].status, "contested") << "a contest is never overwritten";
  EXPECT_LE(ratified.load(), 1);
}

}  // namespace
}  // namespace orrivane
