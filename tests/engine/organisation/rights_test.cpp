/*
 * Tests how a proposed rule is judged against the members of an organisation, and how the verdicts
 * are logged. A verdict starts from the weighted paths that each member has in the graph, leaves
 * out the proposer and removed members, applies the rule's impacts, and reports who keeps what
 * share. The demonstration tests check the prompts built from such a verdict. The precedent tests
 * cover the log that append_org_precedent writes and load_org_precedents reads back, with one file
 * for each person's key, whatever the spelling or the number of threads.
 */
#include <climits>

#include "engine/organisation/group_admin.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/precedents.h"
#include "engine/organisation/rights_demo.h"
#include "engine/organisation/rights_verdict.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/engine/organisation/team.h"
#include "tests/harness/graph.h"

namespace orrivane {
namespace {

using namespace testing;
using Rights = test::Team;

// A rule that wipes out BOUGH_CARE, the only bough that bo's one seeded path reaches.
const ImpactList NO_CARE{{.id = "BOUGH_CARE", .impact = -1.0, .severity = Severity::DESTROY}};

TEST_F(Rights, ARuleIsTestedAgainstEveryoneButItsProposer) {
  // Blocking or disputing a Leaf does not take it out of the count: bo is still found excluded
  // through this one.
  graph.node("Project", "visits", {{"status", "BLOCKED"}, {"attestation_status", "disputed"}});
  const RightsResult by_ann = compute_org_verdict("ann", driver, NO_CARE);
  EXPECT_EQ(by_ann.verdict, Verdict::STRUCTURAL_EXCLUSION);
  EXPECT_THAT(by_ann.affected_agents, ElementsAre("bo"));

  const RightsResult by_bo = compute_org_verdict("bo", driver, NO_CARE);
  EXPECT_EQ(by_bo.verdict, Verdict::ASYMMETRIC);
  // With bo as proposer, the one who would lose everything is not tested. cy keeps 0.75 and ann
  // 1.0, so the loss is uneven but nobody is shut out.
  EXPECT_EQ(Json(by_bo.ks_fractions.sorted_by_value(std::less{})), (Json{{"cy", 0.75}, {"ann", 1.0}}));
  // The proposer is matched by exact spelling, so "Bo" does not exempt bo and the exclusion is
  // found again.
  EXPECT_TRUE(compute_org_verdict("Bo", driver, NO_CARE).iis_found);
}

TEST_F(Rights, OnlyDirectWeightedEdgesOfPresentAgentsArePaths) {
  graph.branch("craft", "Craft", "BOUGH_MASTERY");
  // None of the next four Leaves may show up in the result: one hangs from a branch, one from a
  // root, one has weight 0 and one has an empty contributor.
  graph.leaf("via_branch", "Via a Branch", "craft", 0.8, {{"contributor", "bo"}});
  graph.leaf("to_root", "To a Root", "ROOT_JUSTICE", 0.8, {{"contributor", "bo"}});
  graph.leaf("weightless", "Weightless", "BOUGH_MASTERY", 0.0, {{"contributor", "bo"}});
  graph.leaf("nobodys", "Nobody's", "BOUGH_MASTERY", 0.8, {{"contributor", ""}});
  // This party shares its id with the proposer, yet it is counted: leaving out the proposer
  // applies to a Leaf's contributor, not to an AffectedParty.
  graph.node("AffectedParty", "ann", {{"name", "Patients"}});
  graph.edge("ann", "FURTHERS", "BOUGH_VITALITY", {{"weight", 0.7}});
  test::keep_group_record("clinic", {{"removed_members", {{"cy", Json::object()}}}});

  EXPECT_EQ(Json(_query_org_furthers(driver, "ann", "clinic")), Json::parse(R"({
      "bo": {"Home visits": {"BOUGH_CARE": 0.9}}, "ann": {"Patients": {"BOUGH_VITALITY": 0.7}}})"));
  EXPECT_THAT(test::printed(), HasSubstr("excluded 1 removed member(s)"));
  // No group is passed here; the verdict finds the group's record through the driver and still
  // leaves cy out.
  EXPECT_FALSE(compute_org_verdict("ann", driver, {}).ks_fractions.contains("cy"));
  // Asking for a single tag ignores the removals, so cy's own paths can still be read.
  EXPECT_THAT(_query_org_furthers_for_tag(driver, "cy").keys(), ElementsAre("cy"));
}

TEST_F(Rights, AMemberRemovedUnderAnotherSpellingOfTheirNameStopsCounting) {
  // Removed members are compared by their folded key, so "Bo" and " C-Y " match bo and cy. With
  // ann proposing, nobody is left to be harmed and the verdict is COEXISTS.
  test::keep_group_record("clinic", {{"removed_members", {{"Bo", Json::object()}, {" C-Y ", Json::object()}}}});
  EXPECT_THAT(_query_org_furthers(driver, "ann", "clinic"), IsEmpty());
  EXPECT_THAT(test::printed(), HasSubstr("excluded 2 removed member(s)"));
  EXPECT_EQ(compute_org_verdict("ann", driver, NO_CARE).verdict, Verdict::COEXISTS);
}

TEST_F(Rights, OnlyAGraphThatWasReadCoexistsByDefault) {
  const test::Graph empty("empty");
  EXPECT_EQ(compute_org_verdict("ann", empty.driver(), NO_CARE).verdict, Verdict::COEXISTS);

  // A record that cannot be read must stop the verdict; taking it as "nobody removed" would count
  // members who have left.
  files::replace(paths::data_folder() / "empty_admin.json", "[1]");
  EXPECT_ANY_THROW(compute_org_verdict("ann", empty.driver(), NO_CARE));
  for (const auto& [table, column] : {std::pair{"AffectedParty", "name"}, std::pair{"Project", "contributor"}}) {
    const test::Graph broken(table);
    broken.break_column(table, column);
    // Clears earlier output, so that the StartsWith below sees only what this verdict prints.
    test::sandbox().console.take_output();
    EXPECT_THROW(compute_org_verdict("ann", broken.driver(), NO_CARE), GraphError);
    EXPECT_THAT(test::printed(), StartsWith("[ORG VERDICT]: Graph query failed: "));
    // For the same broken graph the query for one tag gives an empty result, where the verdict
    // throws. An empty answer here therefore does not prove that the person has no paths.
    EXPECT_THAT(_query_org_furthers_for_tag(broken.driver(), "bo"), IsEmpty());
  }
}

TEST_F(Rights, TheDemoTellsTheModelNamesAndSeveritiesOnly) {
  provider.queue(" It shuts them out.\n", "Share by need.", test::Reply::failure());
  const RightsResult result{
      .verdict = Verdict::STRUCTURAL_EXCLUSION, .iis_found = true, .affected_agents = {"sheriff", "x9"}};
  // BOUGH_MASTERY keeps its default severity and is missing from the prompt below, where CARE is
  // followed directly by ROOT_JUSTICE.
  const ImpactList impacts{
      NO_CARE.front(), {.id = "BOUGH_MASTERY"}, {.id = "ROOT_JUSTICE", .severity = Severity::STRAIN}};
  EXPECT_EQ(generate_rights_demo_narrative("Keep it all", result, impacts), "It shuts them out.");
  // A tag known to the demonstration is written out as a full name, while an unknown one such as
  // x9 passes through as it is.
  EXPECT_THAT(provider.last_prompt(),
              HasSubstr("CARE: DESTROY; ROOT_JUSTICE: STRAIN\n\nVERDICT: STRUCTURAL_EXCLUSION\nSTRUCTURAL EXCLUSION "
                        "FOUND: True\nPARTY WHOSE PATHS ARE FULLY BLOCKED: the Sheriff of Nottingham, x9\n"));

  EXPECT_EQ(suggest_rights_demo_rule("ASYMMETRIC"), "Share by need.");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("only.\n\nA previous rule produced a verdict of ASYMMETRIC. "));
  // This call meets the queued failure: the caller gets empty text, not an exception. After
  // COEXISTS the prompt also drops the sentence about a previous rule.
  EXPECT_EQ(suggest_rights_demo_rule("COEXISTS"), "");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("only.\n\nPropose a single"));
}

TEST(Precedents, TheBlockHoldsTheLastEntriesAndNoForgedOne) {
  EXPECT_EQ(load_org_precedents(PersonName::read("North Shore/Office")), "");
  // The entries are rebuilt below with the current time, so the clock must stand still for the
  // texts to match.
  test::sandbox().clock.freeze_at(1'700'000'000'000);
  // The third rule carries a line break and a heading mark. Each of \r and \n becomes a space,
  // giving "Third  ## 2030" on one line; otherwise "## 2030" would start a line and count as an
  // entry.
  for (const char* rule : {"First", "Second", "Third\r\n## 2030"}) {
    append_org_precedent(PersonName::read("North Shore/Office"), rule, "ann", "COEXISTS", "All keep a path.");
  }
  const auto entry = [](std::string_view rule) {
    return fmt::format(
        "## {}\n**Rule tested:** {}\n**Proposer:** ann\n**Verdict:** COEXISTS\n**Structural reason:** {}",
        clock::format_local("%Y-%m-%d %H:%M"), rule, "All keep a path.");
  };
  const std::string last_two = entry("Second") + "\n\n" + entry("Third  ## 2030");
  // Each append writes a newline, the entry and a newline, which leaves one blank line between
  // entries.
  EXPECT_EQ(files::read(paths::data_folder() / "northshoreoffice_precedents.md"),
            "\n" + entry("First") + "\n\n" + last_two + "\n");
  // A limit of 2 drops "First". Had the forged heading counted, it would have pushed out "Second"
  // as well.
  EXPECT_EQ(load_org_precedents(PersonName::read("North Shore/Office"), 2),
            "PRIOR RULE HISTORY FOR THIS ORGANISATION (last 2 verdict(s) — read-only context):\n\n" + last_two);
}

TEST(Precedents, ConcurrentVerdictsAreAllKept) {
  {
    // The threads join at the end of the block, before the log is read; an append that overwrote
    // another would leave fewer than 8.
    std::vector<std::jthread> members;
    for (int count = 0; count < 8; ++count)
      members.emplace_back([] { append_org_precedent(PersonName::read("org"), "r", "p", "v", "w"); });
  }
  EXPECT_THAT(load_org_precedents(PersonName::read("org")), HasSubstr("(last 8 verdict(s)"));
}

TEST(Precedents, ANameWithANulReachesNoOtherFile) {
  const Path victim = paths::data_folder() / "org.db";
  // The content looks like a log entry, so reading or appending to this file by mistake would
  // show.
  files::replace(victim, "## secret");
  // The system would end a file's name at the NUL: a name that holds one is no name.
  EXPECT_THROW(PersonName::read(std::string("org.db\0", 7)), NamelessName);
  // Without the NUL, "org.db" is an ordinary name, and its log goes to a file other than the graph
  // of that name.
  append_org_precedent(PersonName::read("org.db"), "r", "p", "v", "w");
  EXPECT_EQ(files::read(victim), "## secret");
  EXPECT_THAT(load_org_precedents(PersonName::read("org.db")), HasSubstr("**Rule tested:** r"));
}

TEST(Precedents, OnePersonHasOneLogHoweverTheNameIsSpelled) {
  for (const auto& [name, file] : std::vector<std::pair<std::string, std::string>>{
           {"North Shore/Harbour Office", "northshoreharbouroffice_precedents.md"},
           {"ann-lee", "annlee_precedents.md"},
           {"ann.lee", "annlee_precedents.md"},
           {"Ann Lee", "annlee_precedents.md"},
           {"x\\y", "xy_precedents.md"},
           {"Zo\u00eb", person_stem("zo\u00eb") + "_precedents.md"},
       }) {
    SCOPED_TRACE(name);
    EXPECT_EQ(_org_precedent_path(PersonName::read(name)), paths::data_folder() / file);
    append_org_precedent(PersonName::read(name), "Rule of " + name, name, "COEXISTS", "none");
  }
  // ann-lee, ann.lee and Ann Lee each added one entry to annlee_precedents.md, and a fourth
  // spelling reads all three.
  EXPECT_THAT(load_org_precedents(PersonName::read("ann_lee")), HasSubstr("(last 3 verdict(s)"));
  EXPECT_THAT(load_org_precedents(PersonName::read("x/y")), HasSubstr("(last 1 verdict(s)"));

  // The longest name keeps a log of its own; a longer one is no name.
  const std::string longest(LONGEST_NAME, 'q');
  append_org_precedent(PersonName::read(longest), "Long rule", "q", "COEXISTS", "none");
  EXPECT_THAT(load_org_precedents(PersonName::read(longest)), HasSubstr("Long rule"));
  EXPECT_THROW(PersonName::read(longest + "q"), NameTooLong);
}

TEST(Precedents, ALogThatANameOfOtherLettersKeptUnderItsSafeNameMovesBack) {
  const std::string name = "Tom\u00e1s \u00d3 Briain";
  const Path earlier = paths::in_data_folder(name, "_precedents.md");
  const Path own = _org_precedent_path(PersonName::read(name));
  // If both paths were the same, the checks on moving the log would prove nothing.
  ASSERT_NE(earlier, own);
  files::replace(earlier, "\n## 2024-01-01 00:00\n**Rule tested:** Old rule\n");
  EXPECT_THAT(load_org_precedents(PersonName::read(name)), HasSubstr("Old rule"));
  EXPECT_FALSE(std::filesystem::exists(own)) << "reading moves nothing";
  // The first append carries the earlier entries into the key's own file and removes the old one,
  // so the history is never split between two files.
  append_org_precedent(PersonName::read(name), "New rule", "ann", "COEXISTS", "none");
  EXPECT_THAT(files::read(own).value_or(""), AllOf(HasSubstr("Old rule"), HasSubstr("New rule")));
  EXPECT_FALSE(std::filesystem::exists(earlier));

  // A log that a name of plain ASCII kept before is its key's, however that key is spelled; a stem that ends like a
  // digest could be another script's name's, and goes to nobody that no marker names.
  files::replace(paths::data_folder() / "st__mary_s_precedents.md", "\n## 2024-01-01 00:00\n**Rule tested:** Hers\n");
  // The safe form turns the dot, the space and the apostrophe into underscores, giving st__mary_s,
  // while the key drops them; both spellings therefore reach this log.
  EXPECT_THAT(load_org_precedents(PersonName::read("st. mary's")), HasSubstr("Hers"));
  EXPECT_THAT(load_org_precedents(PersonName::read("st__mary_s")), HasSubstr("Hers"));
  const std::string looks_made_elsewhere = person_stem("Jos\u00e9");
  files::replace(paths::data_folder() / (looks_made_elsewhere + "_precedents.md"),
                 "\n## 2024-01-01 00:00\n**Rule tested:** His\n");
  // The stem typed as a name is refused, yet the name it was made from still reads the log,
  // because the file lies under that name's own stem.
  EXPECT_THROW(PersonName::read(looks_made_elsewhere), NameTaken);
  EXPECT_THAT(load_org_precedents(PersonName::read("Jos\u00e9")), HasSubstr("His"));
}

}  // namespace
}  // namespace orrivane
