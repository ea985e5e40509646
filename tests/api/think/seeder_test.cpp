/*
 * Checks how an institution's description becomes a draft of stakeholders and Projects, and how a
 * draft is committed to the org graph. Drafting takes a multipart form, may add web research and
 * the text of uploaded documents to the prompt, and keeps only links the graph can hold.
 * Committing derives each Project's id from the contributor tag and the Project's name, so sending
 * a draft again reaches the same nodes. Since different tags can lead to similar ids, much of the
 * checking is about ownership: a member may write under their own tag alone, and a refusal must
 * leave the graph untouched.
 */
#include "api/think/seeder.h"

#include <gmock/gmock.h>

#include "support/pdf.h"
#include "support/text.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"
#include "tests/harness/web_client.h"

namespace orrivane {
namespace {

using test::Reply;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

/// A one-page document that says `words`, with its cross-reference table in place.
std::string pdf_saying(std::string_view words) {
  // The words go in between the parentheses as they are, so they must not hold a backslash or an
  // unmatched parenthesis, which PDF strings give a meaning of their own.
  const std::string content = fmt::format("BT /F1 18 Tf 20 80 Td ({}) Tj ET", words);
  // The order matters: an object's number is its place in this list plus one, and references such
  // as "4 0 R" rely on it.
  const std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 144] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it is the byte at which that object starts, as the
    // cross-reference table needs.
    offsets.push_back(pdf.size());
    pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t table = pdf.size();
  // The table opens with an entry for object 0, the head of the free list, so it counts one more
  // than the objects written: 6 for these five.
  pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  // The format fixes an entry at 20 bytes, which is why the offset is padded to ten digits and a
  // space stands before the line break.
  for (const std::size_t offset : offsets) pdf += fmt::format("{:010} 00000 n \n", offset);
  return pdf + fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, table);
}

class WebSeeder : public testing::Test {
 protected:
  WebSeeder() { test::sandbox().configure("OPERATOR_MODE", true); }

  /// A multipart form of text fields and (name, content) files.
  test::WebReply generate(const std::vector<std::pair<std::string, std::string>>& fields,
                          const std::vector<std::pair<std::string, std::string>>& files = {}) const {
    // Written out by hand because the service's own helper posts JSON. The "--b" lines must match
    // the boundary named in the content-type header below.
    std::string body;
    for (const auto& [name, value] : fields) {
      body += fmt::format("--b\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n{}\r\n", name, value);
    }
    for (const auto& [file_name, content] : files) {
      body += fmt::format("--b\r\nContent-Disposition: form-data; name=\"files\"; filename=\"{}\"\r\n\r\n{}\r\n",
                          file_name, content);
    }
    body += "--b--\r\n";
    test::WebClient client(service.port());
    client.send(test::WebClient::encode(
        {"POST", "/seed/generate", {{"content-type", "multipart/form-data; boundary=b"}}, body}));
    // Dereferenced without a check, so a reply has to arrive; the service is expected to answer
    // even a request it refuses.
    return *client.receive();
  }
  test::WebReply commit(const Json& seeding) const {
    return service.post("/seed/commit", {{"session_id", id}, {"seeding", seeding}});
  }
  /// Commits `proposal` in a session of its own, as `member` of the group.
  test::WebReply commit_as(std::string_view member, const Json& proposal) const {
    return service.post("/seed/commit", {{"session_id", service.open_as_member(member)}, {"seeding", proposal}});
  }
  /// One Project, "Food rescue", that furthers Care with `weight`, seeded for `tag`.
  static Json seeding(std::string_view tag, double weight) {
    // The name is the same for each tag on purpose: whether two seedings land on one Project then
    // depends on the tags alone.
    return Json{{"stakeholders",
                 {{{"contributor_tag", tag},
                   {"projects",
                    {{{"name", "Food rescue"},
                      {"basal_ends", {{{"end_id", "BOUGH_CARE"}, {"rel", "FURTHERS"}, {"weight", weight}}}}}}}}}}};
  }

  test::ScriptedProvider provider;
  test::WebService service;
  // The member's name doubles as the tag that drafts are expected to carry.
  std::string id = service.open_as_member("ops");
};

// A model's reply with faults built in. Its id and tag are to be replaced by the member's, and of
// its four links a draft keeps two: the one to Care and the one to Politeia, whose weight arrives
// as text.
const Json PROPOSAL{{"stakeholders",
                     {{{"id", "wrong"},
                       {"name", "Acme Food Bank"},
                       {"contributor_tag", "wrong"},
                       {"projects",
                        {{{"name", "Supply chain/logistics"},
                          {"description", "Moving food."},
                          {"basal_ends",
                           {{{"end_id", "BOUGH_CARE"}, {"rel", "FURTHERS"}, {"weight", 0.8}},
                            {{"end_id", "ROOT_REASON"}, {"rel", "hinders"}, {"weight", 0.2}},
                            {{"end_id", "BOUGH_NOWHERE"}, {"rel", "FURTHERS"}},
                            {{"end_id", "BOUGH_POLITEIA"}, {"rel", "HINDERS"}, {"weight", "0.3"}}}}}}}}}}};

TEST(DocumentText, ReadsPdfPagesAndDecodesEverythingElse) {
  EXPECT_THAT(pdf::text_of(pdf_saying("Food bank")).value_or(""), HasSubstr("Food bank"));
  // Without readable pages the result is empty rather than blank text, which lets the caller fall
  // back to plain decoding.
  EXPECT_FALSE(pdf::text_of("%PDF-1.4\ngarbage"));
  EXPECT_FALSE(pdf::text_of(""));
  // The upper-case extension is still read as a PDF. The second file has the extension but not the
  // format, so it is decoded as text, and its invalid byte becomes the replacement character.
  const std::vector<http::FormPart> files{{"files", "REPORT.PDF", pdf_saying("Shelters")},
                                          {"files", "notes.pdf", "not \xff a pdf"},
                                          {"files", "", ""},
                                          {"files", "b.txt", "B"}};
  const std::string read = document_text(files);
  EXPECT_THAT(read, HasSubstr("Shelters"));
  // Each file's text is followed by a blank line. The empty file adds nothing but its own, hence
  // four line breaks between the second text and "B".
  EXPECT_THAT(read, HasSubstr("not \uFFFD a pdf\n\n\n\nB\n\n"));
  // The joined text is capped at 12000 characters, which bounds what uploads can add to the
  // prompt.
  EXPECT_EQ(text::length(document_text({{"files", "big.txt", std::string(30000, 'x')}})), 12000);
}

TEST_F(WebSeeder, DraftsAnInstitutionWithTheMembersTagAndOnlyManifoldLinks) {
  provider.answer_searches(Json{{"answer", "A food bank in Leeds."}, {"results", Json::array()}});
  provider.queue(PROPOSAL);
  // The capitalised "Yes" switches the search on. The description is checked for being blank but
  // passed on untrimmed, as the prompt and the search query show below.
  const test::WebReply drafted =
      generate({{"session_id", id}, {"description", " A food bank. "}, {"search", "Yes"}},
               {{"leaflet.pdf", pdf_saying("Open on Sundays")}, {"about.txt", "Volunteers"}});
  ASSERT_EQ(drafted.status, 200) << drafted.body;
  const Json stakeholder = drafted.json()["proposed"]["stakeholders"][0];
  EXPECT_EQ(stakeholder["id"], "ops");
  EXPECT_EQ(stakeholder["contributor_tag"], "ops");
  EXPECT_EQ(stakeholder["projects"][0]["basal_ends"].size(), 2);
  EXPECT_THAT(drafted.json()["search_summary"].get<std::string>(), HasSubstr("A food bank in Leeds."));
  const std::string prompt = provider.last_prompt();
  EXPECT_THAT(prompt, AllOf(HasSubstr("STAKEHOLDER TAG: ops\nINSTITUTION DESCRIPTION:\n A food bank. \n"),
                            HasSubstr("LIVE RESEARCH CONTEXT (from web search):"),
                            HasSubstr("UPLOADED DOCUMENT TEXT (excerpted):\nOpen on Sundays"), HasSubstr("Volunteers"),
                            HasSubstr("  BOUGH_UNDERSTANDING - the faculty"), HasSubstr("  ROOT_JUSTICE        - ")));
  EXPECT_EQ(provider.searches().back().prompt, " A food bank. ");
}

TEST_F(WebSeeder, RefusesWhatItCannotDraft) {
  EXPECT_EQ(generate({{"description", "x"}}).status, 422);
  // Both the session and the description are wrong here; the 404 shows that the session is looked
  // up first.
  EXPECT_EQ(generate({{"session_id", "nobody"}, {"description", " "}}).status, 404);
  EXPECT_EQ(generate({{"session_id", id}, {"description", " \n "}}).detail(), "Description is required.");
  // A session opened without a group is an individual one, which has no institution to seed.
  const std::string person = service.open();
  EXPECT_EQ(generate({{"session_id", person}, {"description", "x"}}).detail(),
            "Seeder is only available in organization mode.");

  // A reply that is a list and a call that fails lead to the same message, so the two requests
  // below use up one each.
  provider.queue(Json::array({1, 2}), Reply::failure());
  constexpr auto NO_DRAFT = "No draft was written: the model call failed or was refused.";
  // The leading blank keeps " true" from switching the search on, which the empty list of searches
  // at the end confirms.
  EXPECT_EQ(generate({{"session_id", id}, {"description", "x"}, {"search", " true"}}).detail(), NO_DRAFT);
  EXPECT_EQ(generate({{"session_id", id}, {"description", "x"}}).detail(), NO_DRAFT);
  // Two of these hold a record where a list belongs and two hold text where a record belongs, at
  // the level of stakeholders and again at that of projects. A draft is turned down for a fault at
  // either level.
  const Json MISSHAPEN[] = {
      {{"stakeholders", {{"a", {{"name", "A"}}}}}},
      {{"stakeholders", {"A"}}},
      {{"stakeholders", {{{"name", "A"}, {"projects", {{"p", {{"name", "P"}}}}}}}}},
      {{"stakeholders", {{{"name", "A"}, {"projects", {"P"}}}}}},
  };
  for (const Json& misshapen : MISSHAPEN) {
    provider.queue(misshapen);
    EXPECT_EQ(generate({{"session_id", id}, {"description", "x"}}).detail(), NO_DRAFT) << misshapen;
  }
  EXPECT_THAT(test::printed(), Not(HasSubstr("[SEED SEARCH ERROR]")));
  EXPECT_TRUE(provider.searches().empty());
}

TEST_F(WebSeeder, CommitsTheDraftOnceWhateverTimesItIsSent) {
  const test::Graph graph("org");
  id = service.open({{"orrivane_mode", "organization"}});  // a session of nobody in particular seeds any stakeholder
  Json seeding = PROPOSAL;
  // The blank is dropped and the rest upper-cased for the id, giving ACMEOPS, while blanks and
  // slashes in the Project's name become underscores.
  seeding["stakeholders"][0]["contributor_tag"] = "acme ops";
  seeding["stakeholders"][0]["projects"][0]["basal_ends"].erase(1);  // The draft no longer holds that link.
  // The unknown kind of link fails this Project as a whole: it is reported by name and leaves no
  // node behind.
  seeding["stakeholders"][0]["projects"].push_back(
      {{"name", "Bad links"}, {"basal_ends", {{{"end_id", "BOUGH_CARE"}, {"rel", "NEAR"}}}}});
  // Has no name, so its error is listed under "?".
  seeding["stakeholders"][0]["projects"].push_back({{"basal_ends", {{{"end_id", "X"}, {"weight", nullptr}}}}});
  // With neither a tag nor a usable id, this stakeholder is filed under a Contributor called
  // UNKNOWN.
  seeding["stakeholders"].push_back({{"id", ""}});

  const Json first = commit(seeding).json();
  EXPECT_EQ(first["nodes_written"], 1);
  EXPECT_THAT(first["errors"][0].get<std::string>(), StartsWith("Bad links: "));
  EXPECT_THAT(first["errors"][1].get<std::string>(), StartsWith("?: "));
  constexpr auto ID = "SEED_ACMEOPS_SUPPLY_CHAIN_LOGISTICS";
  EXPECT_EQ(graph.property("Project", ID, "tasks_json"), R"({"seeder_scenario": "institutional_seeder"})");
  // One link of each kind: the unknown Bough was skipped without failing the Project, and the
  // weight given as text was accepted.
  EXPECT_EQ(graph.count("(:Project {id: 'SEED_ACMEOPS_SUPPLY_CHAIN_LOGISTICS'})-[:FURTHERS]->(:BasalEnd)"), 1);
  EXPECT_EQ(graph.count("(:Project {id: 'SEED_ACMEOPS_SUPPLY_CHAIN_LOGISTICS'})-[:HINDERS]->(:BasalEnd)"), 1);
  EXPECT_EQ(graph.count("(:Contributor {id: 'UNKNOWN', name: 'UNKNOWN'})"), 1);

  seeding["stakeholders"][0]["projects"][0]["description"] = "Changed.";
  EXPECT_EQ(commit(seeding).json()["nodes_written"], 1);
  // The second commit finds the node by its id and counts it as written, but keeps the description
  // it already had.
  EXPECT_EQ(graph.property("Project", ID, "desc_text"), "Moving food.");
  EXPECT_EQ(graph.count("(:Project {category: 'institutional'})"), 1) << "a project that failed wrote nothing";

  // A malformed draft is refused whole, before anything of it is written.
  for (const char* malformed : {R"([])", R"({"stakeholders": 7})", R"({"stakeholders": [{"id": "early"}, 7]})",
                                R"({"stakeholders": [{"id": "early", "projects": [{"name": "A"}, "B"]}]})"}) {
    EXPECT_EQ(commit(Json::parse(malformed)).status, 422) << malformed;
  }
  EXPECT_EQ(graph.count("(:Contributor {id: 'early'})"), 0);
}

TEST_F(WebSeeder, AMemberSeedsOnlyTheirOwnCommitments) {
  const test::Graph graph("org");
  // Puts bob in the graph as the one who attributed a Leaf, before anyone has seeded for him.
  graph.leaf("bobs", "Van runs", "BOUGH_CARE", 0.8, {{"attributed_by", "bob"}});
  id = service.open_as_member("ana");
  Json seeding = PROPOSAL;
  seeding["stakeholders"][0]["contributor_tag"] = "ana";
  seeding["stakeholders"][0]["projects"][0]["basal_ends"].erase(1);
  const Json ana = seeding["stakeholders"][0];
  // bob is a member; Bob and BOB fold into his ids; carl has nothing in the graph yet; leeds has only seeded nodes;
  // "ana x" keeps ana's letters but not her key.
  for (const char* other : {"bob", "Bob", "BOB", "carl", "leeds", "ana x"}) {
    Json stakeholder = ana;
    stakeholder["contributor_tag"] = other;
    stakeholder["projects"][0]["name"] = "Food rescue";
    // Tried alone and then after a valid stakeholder of ana's own. The second form shows that one
    // foreign tag refuses the whole commit, her part included.
    for (const Json& stakeholders : {Json::array({stakeholder}), Json::array({ana, stakeholder})}) {
      const test::WebReply refused = commit({{"stakeholders", stakeholders}});
      EXPECT_EQ(refused.status, 403) << stakeholders;
      EXPECT_EQ(refused.detail(), "You can only edit your own commitments.");
    }
  }
  // Without a tag or an id the stakeholder would be filed under UNKNOWN, and that is not the
  // member either.
  Json nameless = ana;
  nameless.erase("contributor_tag");
  nameless.erase("id");
  EXPECT_EQ(commit({{"stakeholders", Json::array({nameless})}}).status, 403) << "UNKNOWN is not ana";
  EXPECT_EQ(graph.count("(:Project {category: 'institutional'})"), 0) << "nothing written";
  EXPECT_EQ(graph.count("(:Contributor {id: 'Bob'})") + graph.count("(:Contributor {id: 'carl'})"), 0);

  const test::WebReply own = commit({{"stakeholders", Json::array({ana})}});
  ASSERT_EQ(own.status, 200) << own.json();
  EXPECT_EQ(own.json()["nodes_written"], 1);
  EXPECT_EQ(graph.property("Project", "SEED_ANA_SUPPLY_CHAIN_LOGISTICS", "contributor"), "ana");
  // Another spelling of ana's own tag is hers, and is written under the tag she goes by: her Projects stay hers.
  for (const char* spelling : {"ANA", "Ana"}) {
    Json again = ana;
    again["contributor_tag"] = spelling;
    again["projects"][0]["name"] = "Food rescue";
    const test::WebReply written = commit({{"stakeholders", Json::array({ana, again})}});
    ASSERT_EQ(written.status, 200) << spelling << written.json();
    // Two counts both Projects: the one that already stood, reached again through its id, and
    // "Food rescue".
    EXPECT_EQ(written.json()["nodes_written"], 2);
    EXPECT_EQ(graph.property("Project", "SEED_ANA_SUPPLY_CHAIN_LOGISTICS", "contributor"), "ana") << spelling;
    EXPECT_EQ(graph.property("Project", "SEED_ANA_FOOD_RESCUE", "contributor"), "ana") << spelling;
  }
  // The other spellings wrote under the tag she joined with, so no second Contributor appears.
  EXPECT_EQ(graph.count("(:Contributor {id: 'ana'})"), 1);
  EXPECT_EQ(graph.count("(:Contributor {id: 'ANA'})") + graph.count("(:Contributor {id: 'Ana'})"), 0);
}

TEST_F(WebSeeder, NoMemberWritesOverAnothersSeededEnds) {
  const test::Graph graph("org");
  ASSERT_EQ(commit_as("ana", seeding("ana", 0.9)).status, 200);

  // ANA joined before a group refused names too close to another's; her seeding of "ana" would land on ana's Project.
  graph.node("Contributor", "ANA", {{"name", "ANA"}});
  const test::WebReply refused = commit_as("ANA", seeding("ana", 0.1));
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.detail(),
            "'Food rescue' is ana's, whose name is too close to yours: you can only edit your own commitments. Nothing "
            "was written.");
  EXPECT_EQ(graph.property("Project", "SEED_ANA_FOOD_RESCUE", "contributor"), "ana");
  // The earlier weight of 0.9 still stands, so the refusal came before the link was touched by the
  // 0.1 sent here.
  EXPECT_EQ(graph.count("(:Project {id: 'SEED_ANA_FOOD_RESCUE'})-[:FURTHERS {weight: 0.9}]->(:BasalEnd)"), 1);
  EXPECT_EQ(graph.count("(:Project {contributor: 'ANA'})"), 0);

  // Tags that agree in their first twenty characters keep ids of their own.
  for (const char* tag : {"alexandra_montgomery_1", "alexandra_montgomery_2"}) {
    ASSERT_EQ(commit_as(tag, seeding(tag, 0.5)).status, 200) << tag;
  }
  const KuzuResult rescues = graph.driver().conn().execute(
      "MATCH (p:Project {name: 'Food rescue'}) WHERE p.contributor STARTS WITH 'alexandra' "
      "RETURN p.id AS id, p.contributor AS contributor ORDER BY contributor");
  ASSERT_EQ(rescues.size(), 2);
  EXPECT_EQ(rescues.data()[0].text("contributor"), "alexandra_montgomery_1");
  EXPECT_EQ(rescues.data()[1].text("contributor"), "alexandra_montgomery_2");
  EXPECT_NE(rescues.data()[0].text("id"), rescues.data()[1].text("id"));
  // The underscore in the tag is dropped and the name stays readable at the front. What tells the
  // two apart sits between it and the Project's name, which is why the pattern leaves room there.
  EXPECT_THAT(rescues.data()[0].text("id"), testing::MatchesRegex("SEED_ALEXANDRAMONTGOMERY[0-9A-Z_]*_FOOD_RESCUE"));

  // Two people whose names differ by a dotless i: a session takes both, and so does the seeder.
  for (const char* tag : {"ali", "al\u0131"}) {
    const test::WebReply written = commit_as(tag, seeding(tag, 0.5));
    EXPECT_EQ(written.status, 200) << tag << written.json();
  }
  EXPECT_EQ(graph.count("(:Project {name: 'Food rescue', contributor: 'ali'})"), 1);
  EXPECT_EQ(graph.count("(:Project {name: 'Food rescue', contributor: 'al\u0131'})"), 1);
}

TEST_F(WebSeeder, SeedingAgainReachesWhatATagSeededBeforeIdsFollowedItsKey) {
  const test::Graph graph("org");
  // As the build before left it: the tag in upper case with its blank as "_".
  constexpr auto EARLIER = "SEED_ANN_LEE_FOOD_RESCUE";
  graph.node("Project", EARLIER, {{"name", "Food rescue"}, {"contributor", "Ann Lee"}, {"status", "ACTIVE"}});
  graph.node("Contributor", "Ann Lee", {{"name", "Ann Lee"}});
  ASSERT_EQ(commit_as("Ann Lee", seeding("Ann Lee", 0.7)).status, 200);
  // Today's rule drops the blank and would give ANNLEE, as it gave ACMEOPS for "acme ops". A count
  // of one shows that the earlier node was found and used instead of a second one being made.
  EXPECT_EQ(graph.count("(:Project {name: 'Food rescue'})"), 1);
  // The new weight on the earlier id shows that the seeding was applied there and not merely
  // skipped.
  EXPECT_EQ(graph.count("(:Project {id: 'SEED_ANN_LEE_FOOD_RESCUE'})-[:FURTHERS {weight: 0.7}]->()"), 1);
}

TEST_F(WebSeeder, SeedingAgainReachesWhatALongTagSeededBeforeItsIdsCarriedADigest) {
  const test::Graph graph("org");
  // As a seeding before ids of long tags carried a digest left it: the tag cut to twenty characters.
  constexpr auto EARLIER = "SEED_NORTHERN_HARBOUR_AUT_FOOD_RESCUE";
  constexpr auto MEMBER = "Northern Harbour Authority";
  graph.node("Project", EARLIER, {{"name", "Food rescue"}, {"contributor", MEMBER}, {"status", "ACTIVE"}});
  graph.node("Contributor", MEMBER, {{"name", MEMBER}});

  ASSERT_EQ(commit_as(MEMBER, seeding(MEMBER, 0.7)).status, 200);
  EXPECT_EQ(graph.count("(:Project {name: 'Food rescue'})"), 1) << "no second Project beside the one seeded before";
  // The link lands on the earlier node, so the member keeps one Project across the change of ids.
  EXPECT_EQ(graph.count("(:Project {id: 'SEED_NORTHERN_HARBOUR_AUT_FOOD_RESCUE'})-[:FURTHERS {weight: 0.7}]->()"), 1);

  // Another spelling of that name, kept from before, shared the earlier id: it takes nothing of it under a new one.
  graph.node("Contributor", "NORTHERN HARBOUR AUTHORITY", {{"name", "NORTHERN HARBOUR AUTHORITY"}});
  // Upper-cased and cut, this spelling leads to the same earlier id. The owner recorded on that
  // node decides, not the id, so the seeding is refused rather than moved to a new Project.
  const test::WebReply refused = commit_as("NORTHERN HARBOUR AUTHORITY", seeding("NORTHERN HARBOUR AUTHORITY", 0.1));
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(
      refused.detail(),
      "'Food rescue' is Northern Harbour Authority's, whose name is too close to yours: you can only edit your own "
      "commitments. Nothing was written.");
  EXPECT_EQ(graph.count("(:Project {name: 'Food rescue'})"), 1);

  // Another person whose tag starts alike seeds a Project of their own, and the earlier one stays its member's.
  ASSERT_EQ(commit_as("Northern Harbour Authority East", seeding("Northern Harbour Authority East", 0.4)).status, 200);
  EXPECT_EQ(graph.count("(:Project {name: 'Food rescue'})"), 2);
  EXPECT_EQ(graph.property("Project", EARLIER, "contributor"), MEMBER);
}

}  // namespace
}  // namespace orrivane
