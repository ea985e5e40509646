#include "api/records/records.h"

#include <cmath>

#include <gmock/gmock.h>

#include "api/records/coherence_synthesis.h"
#include "api/records/decisions.h"
#include "api/records/tension_digests.h"
#include "graph_store/manifold.h"
#include "support/files.h"
#include "support/lists.h"
#include "support/text.h"
#include "tests/harness/graph.h"
#include "tests/harness/reply_corpus.h"
#include "tests/harness/reply_layouts.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

constexpr auto DB = "~/.qrv-kg/ann.db";

class Records : public testing::Test {
 protected:
  Records() {
    test::sandbox().clock.freeze_at(1'700'049'600'000);  // Noon on 15 November 2023.
    std::filesystem::create_directories(paths::data_folder());
  }

  const Path log = paths::data_folder() / "ann_decide_log.jsonl";
};

TEST_F(Records, TheLedgerGrowsAndMissingFilesAreEmpty) {
  EXPECT_EQ(_read_personal_ledger(DB), "");
  EXPECT_THAT(_read_decide_log(DB), IsEmpty());
  _append_ledger_entry(DB, " first\nnote ");
  _append_ledger_entry(DB, "second");
  EXPECT_EQ(_read_personal_ledger(DB), "---\n2023-11-15\nfirst\nnote\n\n---\n2023-11-15\nsecond");

  const Path context = test::sandbox().home() / "my.db.files" / "graph_context.md";
  files::replace(context, "\u00a0one\r\ntwo\rthree\n");
  EXPECT_EQ(_read_personal_context("~/my.db.files/graph"), "one\ntwo\nthree");
  files::replace(context, "\xff");
  EXPECT_ANY_THROW(_read_personal_context("~/my.db.files/graph.db"));
}

TEST_F(Records, TheDecideLogKeepsItsForm) {
  const Json full = Json::parse(R"({"name": "Stay", "ie": 1.0, "verdict": "APPROVED", "more": 1, "impact_list": [
      {"id": "BOUGH_CARE", "severity": "strain", "reason": "r"}, {"severity": "neutral"}, {}, {"severity": null}]})");
  const std::string situation = R"(é😀 "NaN" \)";
  _append_decide_log_entry(DB, situation, {full, Json{{"ie", NAN}}, Json{{"ie", -INFINITY}}}, "Stay");
  EXPECT_EQ(files::read(log),
            R"({"date": "2023-11-15", "situation": "\u00e9\ud83d\ude00 \"NaN\" \\", "options": [{"name": "Stay", )"
            R"("ie": 1.0, "verdict": "APPROVED", "boughs": [{"id": "BOUGH_CARE", "severity": "strain"}, )"
            R"({"id": null, "severity": null}]}, {"name": null, "ie": NaN, "verdict": null, "boughs": []}, )"
            R"({"name": null, "ie": -Infinity, "verdict": null, "boughs": []}], "chosen": "Stay"})"
            "\n");

  const Json entry = _read_decide_log(DB).at(0);
  EXPECT_EQ(entry["situation"], situation);
  EXPECT_TRUE(std::isnan(entry["options"][1]["ie"].get<double>()));
  EXPECT_EQ(entry["options"][2]["ie"], -INFINITY);

  files::append(log, " \n{broken\n");
  EXPECT_ANY_THROW(_read_decide_log(DB));
}

TEST_F(Records, DivergenceIsTheFadingGapToTheBestOption) {
  const auto choice = [](std::string_view date, std::string_view ie) {
    return fmt::format(R"({{"date": "{}", "options": [{{"name": "a", "ie": {}}}, {{"name": "b"}}], "chosen": "a"}})",
                       date, ie) +
           '\n';
  };
  const std::tuple<std::string, double, std::string> cases[]{
      {"{}", 0.0, "consistently"},
      {choice("2023-11-15", "1.0"), 0.1, "mostly"},
      {choice("2023-08-07T23:59:00", "1.0"), 0.0368, "mostly"},
      {choice("2030-01-01", "1") + choice("2023-02-30", "2"), 0.3, "sometimes"},
      {choice("", "Infinity"), 1.0, "often"},
      {choice("", "NaN"), 0.0, "consistently"},
      {choice("", "9") + text::repeat(choice("", "-1"), 20), 0.0, "consistently"},
      {R"({"options": [{"name": "a", "ie": 1.0}, {"name": "b", "ie": 0.0, "verdict": "UNKNOWN"}], "chosen": "a"})"
       "\n",
       0.0, "consistently"},
  };
  EXPECT_EQ(_decide_divergence_label(DB), "");
  for (const auto& [entries, score, label] : cases) {
    files::replace(log, entries);
    EXPECT_EQ(calculate_decide_divergence(DB), score) << entries;
    EXPECT_THAT(_decide_divergence_label(DB), StartsWith(label)) << entries;
  }
}

class Tension : public Records {
 protected:
  void tested(std::string_view maxim, const OrderedMap<double>& impacts, std::string_view verdict = "APPROVED") {
    std::vector<double> vector;
    for (const std::string_view end : MANIFOLD_ORDER) vector.push_back(impacts.value_or(end, 0.0));
    graph.node("MetabolicPulse", maxim,
               {{"verdict", verdict},
                {"maxim_text", maxim},
                {"impact_vector", json::spaced(vector)},
                {"timestamp_ms", ++ticks}});
  }

  void three_events() {
    tested("older", {{"BOUGH_MASTERY", -0.2}, {"BOUGH_CARE", 0.5}, {"BOUGH_AESTHETICS", 0.19}});
    tested("newer", {{"BOUGH_VITALITY", -0.6}});
    const Json option =
        Json::parse(R"({"name": "Go", "ie": 1, "impact_list": [{"id": "BOUGH_MASTERY", "severity": "STRAIN"},
        {"id": "BOUGH_CARE", "severity": "STRAIN"}, {"id": "BOUGH_POLITEIA", "severity": "STRAIN"}]})");
    _append_decide_log_entry(DB, " A job abroad ", {option, Json{{"name", "Stay"}}}, "Go");
  }

  test::Graph graph{"ann"};
  test::ScriptedProvider provider;
  int ticks = 0;
};

TEST_F(Tension, CountsBoughsAcrossTestsAndDecisions) {
  tested("roots only", {{"ROOT_JUSTICE", -1.0}});
  tested("upkeep", {{"BOUGH_CARE", -1.0}}, "MAINTENANCE");
  EXPECT_FALSE(_compute_tension_locus_stats(graph.driver(), DB));

  three_events();
  const TensionLocusStats stats = _compute_tension_locus_stats(graph.driver(), DB).value();
  EXPECT_THAT(lists::map(stats.events, &TensionEvent::text), ElementsAre("newer", "older", "A job abroad"));
  EXPECT_THAT(stats.top_boughs, ElementsAre("Care", "Mastery", "Vitality", "Politeia"));
  EXPECT_THAT(stats.top_pairs, ElementsAre(BoughPair{"Care", "Mastery"}));
}

TEST_F(Tension, AKindIsReadAtItsPlaceInRepliesAsModelsWriteThemOrNotAtAll) {
  three_events();
  for (const test::ReplyCase& kind : test::kind_replies()) {
    provider.queue(kind.reply);
    const std::optional<TensionClassification> read = classify_tension_locus(graph.driver(), DB);
    EXPECT_EQ(read ? std::string(name_of(read->classification)) : std::string(test::UNREAD), kind.reading) << kind.name;
  }
}

TEST_F(Tension, TheClassificationLineOutweighsTheRationale) {
  three_events();
  provider.queue("classification: circumstantial-constraint\nrationale: It's not a principled conflict, é.");
  classify_tension_locus(graph.driver(), DB);
  EXPECT_THAT(provider.last_prompt(), HasSubstr("Care and/or Mastery):\n  - older\n  - A job abroad\n\n"));
  const std::string stored = R"({"boughs": ["Care", "Mastery"], "classification": "CIRCUMSTANTIAL_CONSTRAINT", )"
                             R"("rationale": "It's not a principled conflict, \u00e9."})";
  EXPECT_EQ(graph.property("PatternDigest", "tension_classification_digest", "content"), stored);

  // Only the CLASSIFICATION line is read, and only when it names one kind: otherwise there is no classification,
  // and the one kept stands.
  for (const std::string_view reply : {
           "No idea.",
           "Principled conflict, not circumstantial constraint",
           "CLASSIFICATION: CIRCUMSTANTIAL_CONSTRAINT, not a PRINCIPLED_CONFLICT\nRATIONALE: Time is short.",
           "CLASSIFICATION: CIRCUMSTANTIAL_CONSTRAINT — this is not a principled conflict.\nRATIONALE: Time.",
           "CLASSIFICATION: PRINCIPLED_CONFLICT or CIRCUMSTANTIAL_CONSTRAINT\nRATIONALE: Hard to say.",
           "CLASSIFICATION: not a principled conflict\nRATIONALE: Time.",
           "RATIONALE: a PRINCIPLED_CONFLICT, plainly.",
           "CLASSIFICATION: PRINCIPLED_CONFLICT\nRATIONALE: No.\nCLASSIFICATION: CIRCUMSTANTIAL_CONSTRAINT",
       }) {
    provider.queue(reply);
    EXPECT_FALSE(classify_tension_locus(graph.driver(), DB)) << reply;
    EXPECT_EQ(read_tension_classification_digest(graph.driver()), Json::parse(stored)) << reply;
  }
  provider.queue("**CLASSIFICATION:** Principled conflict\nRATIONALE: Care and mastery pull apart, not scarcity.");
  const TensionClassification bold = classify_tension_locus(graph.driver(), DB).value();
  EXPECT_EQ(bold.classification, TensionKind::PRINCIPLED_CONFLICT);
  EXPECT_EQ(bold.rationale, "Care and mastery pull apart, not scarcity.");
  // A reply that quotes the prompt's format first gives its rationale after it.
  provider.queue(
      "CLASSIFICATION: PRINCIPLED_CONFLICT or CIRCUMSTANTIAL_CONSTRAINT\nRATIONALE: one plain sentence, no advice, "
      "neutral observer voice.\n\nCLASSIFICATION: CIRCUMSTANTIAL_CONSTRAINT\nRATIONALE: Time is short.");
  EXPECT_EQ(classify_tension_locus(graph.driver(), DB).value().rationale, "Time is short.");

  for (const test::Layout& layout : test::key_layouts()) {
    provider.queue(test::keyed(layout, "CLASSIFICATION", "CIRCUMSTANTIAL_CONSTRAINT") + "\n" +
                       test::keyed(layout, "RATIONALE", "Time is short."),
                   test::keyed(layout, "CLASSIFICATION", "CIRCUMSTANTIAL_CONSTRAINT, not a PRINCIPLED_CONFLICT"));
    const std::optional<TensionClassification> laid_out = classify_tension_locus(graph.driver(), DB);
    ASSERT_TRUE(laid_out) << layout.name;
    EXPECT_EQ(laid_out->classification, TensionKind::CIRCUMSTANTIAL_CONSTRAINT) << layout.name;
    EXPECT_EQ(laid_out->rationale, "Time is short.") << layout.name;
    EXPECT_FALSE(classify_tension_locus(graph.driver(), DB)) << layout.name;
  }
}

TEST_F(Tension, TheSynthesisIsRenewedOnceADayOnTheIndividualTrack) {
  run_coherence_synthesis_if_stale(graph.driver(), DB, Track::INDIVIDUAL);
  three_events();
  run_coherence_synthesis_if_stale(graph.driver(), DB, Track::TEST);
  EXPECT_THAT(provider.prompts(), IsEmpty());

  provider.queue(" Care meets mastery. ", "CLASSIFICATION: PRINCIPLED_CONFLICT", "Torn.");
  run_coherence_synthesis_if_stale(graph.driver(), DB, Track::INDIVIDUAL);
  EXPECT_THAT(provider.prompts().at(0), EndsWith("RECUR TOGETHER: Care and Mastery\n\nTension-locus synthesis:"));
  EXPECT_THAT(provider.last_prompt(),
              HasSubstr("with rare exceptions.\nRECURRING TENSION: Care meets mastery. This tension has been "
                        "characterized as a genuine conflict between ends."));
  test::sandbox().clock.advance(std::chrono::hours(24));
  run_coherence_synthesis_if_stale(graph.driver(), DB, Track::INDIVIDUAL);
  EXPECT_EQ(provider.prompts().size(), 3);
  EXPECT_EQ(read_pattern_digest(&graph.driver()), "Torn.");

  test::sandbox().clock.advance(std::chrono::seconds(1));
  provider.queue(test::Reply::failure(), test::Reply::failure(), "Steady.");
  run_coherence_synthesis_if_stale(graph.driver(), DB, Track::INDIVIDUAL);
  EXPECT_THAT(provider.last_prompt(), testing::Not(HasSubstr("Care meets mastery.")));
  EXPECT_EQ(read_pattern_digest(&graph.driver()), "Steady.");
}

}  // namespace
}  // namespace orrivane
