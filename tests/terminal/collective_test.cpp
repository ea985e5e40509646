#include <gmock/gmock.h>

#include "project_store/driver.h"
#include "project_store/ends.h"
#include "project_store/reads.h"
#include "project_store/records.h"
#include "tests/terminal/in_process.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

using CollectiveCommands = test::InProcessTerminal;

TEST_F(CollectiveCommands, ProjectShowsTheStateComputesAVerdictOnceAndSaysWhatIsNext) {
  {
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
      save_assessment(conn, pid, person, "Move", R"([{"id": "BOUGH_CARE", "severity": "DEGRADE"}])", 0.45, "SOFT_FAIL");
      save_assessment(conn, pid, person, "Wait", "[]", 0.0, "APPROVED");
    }
    save_ratified_decision(conn, pid, "Stay", "cheaper");
    save_contested_decision(conn, pid, "Move", "bo", "too far");
  }
  const std::string first = converse({"/project   My Plan  "});
  EXPECT_THAT(first, HasSubstr("  PROJECT: My Plan\n"));
  EXPECT_THAT(first, HasSubstr("\n  Participants (2):\n    – ann  [lead]\n    – bo\n"));
  EXPECT_THAT(first, HasSubstr("    · Move — to the city\n    · Stay\n"));
  EXPECT_THAT(first, HasSubstr("    ✓ Stay — cheaper\n      (ratified 20"));
  EXPECT_THAT(
      first,
      HasSubstr("    ⚑ Move  [contested by bo]\n      Reason: too far\n      Rights verdict: ASYMMETRIC (δ=0.300)\n"));
  EXPECT_THAT(first, HasSubstr("    Move:\n      – ann (SOFT_FAIL)\n      – bo (SOFT_FAIL)\n    Wait:\n"));
  EXPECT_THAT(first, HasSubstr("  ⚑ 1 option(s) contested — rights verdict\n"));
  EXPECT_THAT(first, HasSubstr("  Next step: 1 option(s) assessed but not yet resolved.\n"));
  EXPECT_THAT(converse({"/project My Plan"}), HasSubstr("      Rights verdict: ASYMMETRIC\n")) << "now stored";
}

TEST_F(CollectiveCommands, ProjectAsksForANameAndOpensNothingThatIsMissing) {
  EXPECT_THAT(converse({"/project", ""}), HasSubstr("[*] No project name provided."));
  EXPECT_THAT(converse({"/project", "Nope"}), HasSubstr("[*] No project DB found for 'Nope' at "));
  EXPECT_FALSE(std::filesystem::exists(paths::data_folder() / "projects"));
  {
    const ProjectDriver pd(paths::data_folder() / "projects/Other.db");
    upsert_participant(pd.conn(), upsert_project(pd.conn(), "Renamed"), "ann", "");
  }
  EXPECT_THAT(converse({"/project Other"}), HasSubstr("[*] Project 'Other' not found in DB."));
}

TEST_F(CollectiveCommands, TheHelpNamesTheGroupsFlowAndItsCommands) {
  EXPECT_THAT(converse({"/help"}),
              AllOf(HasSubstr("  For a group:\n    4. Collective — assess options across N graphs with /collective\n"),
                    HasSubstr("    6. Ratify     — record resolved decisions with /project\n\n  The graph"),
                    HasSubstr(" /project <name> - View project state: participants, assessments, decisions [IND]\n")));
  EXPECT_THAT(converse({"/help"}, Track::ORGANIZATION), Not(HasSubstr(" /project <name>")));
}

}  // namespace
}  // namespace orrivane
