#include <gmock/gmock.h>

#include "engine/core/search_synthesis.h"
#include "search/knowledge_gap.h"
#include "search/search_client.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using test::Reply;
using testing::HasSubstr;
using testing::Not;

const std::string RULE(40, '-');

SearchResult four_sources() {
  return {.direct_answer = "A",
          .truth_anchors = {
              {text::repeat("é", 300), "T1", "S1"}, {"F2", "T2", ""}, {"F3", "T3", "S3"}, {"F4", "T4", "S4"}}};
}

TEST(Search, KeepsFiveAnchorsAndEverySource) {
  Json results = Json::array({{{"content", text::repeat("é", 1000)}, {"title", "T"}, {"url", "U"}, {"score", 0.125}}});
  while (results.size() < 7) results.push_back(Json::object());
  test::ScriptedProvider provider;
  provider.answer_searches(Json{{"answer", "Yes."}, {"results", results}});

  const SearchResult result = get_search_client()->search("q", {.ie_score = 0.61, .max_results = 7});
  EXPECT_EQ(result.truth_anchors.size(), 5);
  EXPECT_EQ(result.sources.size(), 7);
  EXPECT_EQ(result.truth_anchors[0].fact, text::repeat("é", 300));
  EXPECT_EQ(result.truth_anchors[1].pedigree, 0.5);
  EXPECT_EQ(Json(result.verdict).dump(), R"({"summary":"Yes.","confidence":0.12,"claim_validity":"VERIFIED"})");
  EXPECT_EQ(provider.searches()[0].key, "search-key");
  EXPECT_EQ(
      provider.searches()[0].body.dump(),
      R"({"query":"q","search_depth":"advanced","max_results":7,"include_answer":true,"include_raw_content":false})");

  get_search_client()->search("q", {.ie_score = 0.6});
  EXPECT_EQ(provider.searches()[1].body["search_depth"], "basic");
}

TEST(Search, WithoutADirectAnswerTheVerdictIsPartial) {
  test::ScriptedProvider provider;
  provider.answer_searches(R"({"answer": null, "results": [{"content": "A fact."}]})");
  EXPECT_EQ(get_search_client()->search("q").verdict.summary, "A fact.");
  provider.answer_searches("{}");
  EXPECT_EQ(Json(get_search_client()->search("q")).dump(),
            R"({"query":"q","ie_score_at_query":0.0,"direct_answer":"","truth_anchors":[],"verdict":)"
            R"({"summary":"No results found.","confidence":0.0,"claim_validity":"PARTIAL"},"sources":[]})");
}

TEST(Search, EveryFailureGivesTheFallbackRecordAfterOneRequest) {
  test::ScriptedProvider provider;
  const std::vector<Reply> failures = {Reply::failure(500, "bad search-key"), "<html>", "[]", Reply::broken(),
                                       R"({"results": [{"score": "high"}]})"};
  for (const Reply& failure : failures) {
    provider.answer_searches(failure);
    const SearchResult result = get_search_client()->search("q");
    EXPECT_EQ(result.verdict.summary, "Search unavailable. " + result.error.value());
    EXPECT_FALSE(Json(result).contains("ie_score_at_query"));
    EXPECT_THAT(test::printed(), HasSubstr("[SEARCH ERROR]: " + result.error.value()));
  }
  EXPECT_EQ(provider.searches().size(), failures.size());
  EXPECT_THAT(test::printed(), Not(HasSubstr("search-key")));
}

TEST(Search, TheClientComesWithTheFirstKey) {
  test::sandbox().set_environment("TAVILY_API_KEY", "not read");
  EXPECT_EQ(get_search_client(), nullptr);
  EXPECT_EQ(test::sandbox().console.take_output(), "[SEARCH]: No TAVILY_API_KEY in orrivane_config\n");
  test::sandbox().configure("TAVILY_API_KEY", "");
  EXPECT_EQ(get_search_client(), nullptr);
  EXPECT_EQ(test::printed(), "");

  const OrrivaneSearchClient* first = get_search_client("one");
  EXPECT_TRUE(first->is_available());
  EXPECT_EQ(get_search_client(), first);
}

TEST(SearchRendering, ListsThreeSources) {
  EXPECT_EQ(format_for_llm(four_sources()), "Search result: A\n\nSupporting sources:\n1. T1\n   " +
                                                text::repeat("é", 200) +
                                                "\n   Source: S1\n2. T2\n   F2\n3. T3\n   F3\n   Source: S3");
  EXPECT_EQ(format_verdict_display(four_sources()),
            "\n" + RULE +
                "\n[SEARCH RESULT]\n  A\n\n  Sources (4 found):\n  - T1\n    S1\n  - T2\n    \n  - T3\n    S3\n" +
                RULE);
  EXPECT_EQ(format_for_llm({}), "");
}

TEST(SearchRendering, SynthesisFallsBackToTheFramedBlock) {
  test::ScriptedProvider provider;
  EXPECT_EQ(synthesize_for_user({}, "q", "brief"), "\n" + RULE + "\n[SEARCH RESULT]\n" + RULE);
  EXPECT_TRUE(provider.requests().empty());

  provider.queue(" Take the train. ", Reply::failure());
  EXPECT_EQ(synthesize_for_user(four_sources(), "q", "brief"), "Take the train.");
  EXPECT_THAT(provider.last_prompt(),
              HasSubstr("explicitly):\nbrief\n\nQUERY: q\n\nSEARCH RESULTS:\nSearch result: A"));
  EXPECT_EQ(synthesize_for_user(four_sources(), "q", "brief"), format_verdict_display(four_sources()));
  EXPECT_EQ(synthesize_for_user(four_sources(), "q", "brief", nullptr), format_verdict_display(four_sources()));
  EXPECT_THAT(test::printed(), HasSubstr("[SEARCH SYNTHESIS ERROR]: "));
}

TEST(KnowledgeGap, TheFirstListThatMatchesGivesTheReason) {
  for (const auto& [input, reason] : std::vector<std::pair<std::string, std::string>>{
           {"What's the latest news today?", "Temporal marker: 'today'"},
           {"WHAT'S THE CURRENT RATE", "Current info request: 'what's the current'"},
           {"What happened\nrecently in Rome", "Current info request: 'what happened'"},
           {"Is the CAFÉ open on Sunday?", "Live data request: 'is the café open'"},
           {"prices of gold", ""},
           {"étoday", ""},
           {"Should I tell my friend the truth? \xff", ""},
           // A time of the person's own life, or a line that asks nothing, wants no search.
           {"I lied to my sister today and I feel awful.", ""},
           {"My boss wants an answer right now: can I say I was ill?", ""},
           {"We have to decide tonight whether to close the shelter.", ""},
           {"Today is the day I tell him.", ""},
           {"Who is speaking at the rally tonight?", "Temporal marker: 'tonight'"},
           {"What is the weather doing right now?", "Temporal marker: 'right now'"},
       }) {
    const KnowledgeGap gap = classify_knowledge_gap(input);
    EXPECT_EQ(gap.reason, reason);
    EXPECT_EQ(gap.needs_search, !reason.empty());
  }
}

}  // namespace
}  // namespace orrivane
