/*
 * Runs whole judgment turns through run_orrivane_session against a scripted model and a test
 * graph, then checks what each turn leaves behind: decision, verdict, prompts sent, console text,
 * ManifoldPoint trace and the weight of ROOT_JUSTICE. The tests share one fixture whose default
 * extraction gets past the gates, so a test states just the members it changes. Scripted replies
 * and graph damage have to be in place before the run that should meet them. The last part is
 * table driven: a fault spoils one step of a turn that would otherwise be rated DEGRADE and
 * applied, and its row gives the decision and the console text expected.
 */
#include <gmock/gmock.h>

#include "engine/moral_test/graph_effects.h"
#include "engine/moral_test/moral_test.h"
#include "engine/moral_test/reflexes.h"
#include "inference/authorization.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/engine/moral_test/ratings_script.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using enum SessionDecision;
using test::justice;
using test::RATING_PROMPT;
using test::ratings;
using test::Reply;
using testing::AllOf;
using testing::Contains;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// The apostrophe and the backslash test the escaping on the way into the graph: the first test
// reads the maxim back from its trace and expects it unchanged.
constexpr auto MAXIM = "I'll bend a rule \\ when it helps";

// The members are public because the fault injectors further down are free functions and lambdas
// that reach into provider, graph and extraction through a Turn&.
class Turn : public testing::Test {
 public:
  // This prose answers a prompt that has no rule of its own, so a test scripts just the replies it
  // is about. It surfaces as the reconciliation note in the first test.
  Turn() { provider.otherwise("Some prose from the model."); }

  // The session writes into the extraction it is handed: at_risk_nodes and malformed_maxim can be
  // read there afterwards. A second run() in the same test therefore starts from what the first
  // one left, whereas run_with() keeps such changes on its copy.
  JudgmentData run(const MoralTestOptions& options = {}) {
    return run_orrivane_session(context, graph.driver(), ends, extraction, options);
  }
  /// On a copy of the extraction, with these members set.
  JudgmentData run_with(const Json& changes, const MoralTestOptions& options = {}) {
    Json changed = extraction;
    // Replaces whole top-level members and adds new ones; a nested object would be overwritten,
    // not merged.
    changed.update(changes);
    return run_orrivane_session(context, graph.driver(), ends, changed, options);
  }
  // The weight starts at 1.0 in the test graph, so a value other than that shows that a turn was
  // applied.
  double justice_weight() const { return graph.property("BasalEnd", "ROOT_JUSTICE", "weight"); }
  // Looks the trace up by the judgment's own id, so it needs a turn that wrote one; gated turns
  // and a failed trace write leave nothing to look up.
  GraphValue traced(const JudgmentData& judgment, std::string_view column) const {
    return graph.property("ManifoldPoint", judgment.trace_id, column);
  }

  test::ScriptedProvider provider;
  test::Graph graph;
  // Has to be declared after graph: members are initialised in order of declaration, and this one
  // reads the graph.
  ManifoldMap ends = get_manifold_map(graph.driver());
  std::string context = "Should I?";
  Json extraction = {{"maxim_complete", true},
                     {"proposed_end", "spending less"},
                     {"formal_maxim", MAXIM},
                     {"latent_end", "root justice"},
                     {"is_affirmed", true}};
};

TEST_F(Turn, RecordsAppliesAndAnchorsAnAffirmedMaxim) {
  // Hangs under BOUGH_POLITEIA, yet the voice response is still expected to say that Politeia has
  // no active projects.
  graph.branch("B", "Town council", "BOUGH_POLITEIA", 0.6);
  // The context has 310 characters, and the trace is expected to keep the last 300, which are
  // exactly the é's. Each é takes two bytes in UTF-8, so a cut counted in bytes would keep 150 of
  // them.
  context = "I should. " + text::repeat("é", 300);
  // A verdict already present in the extraction must not decide: the turn still ends as SOFT_FAIL
  // from its own rating.
  extraction["llm_verdict"] = "APPROVED";
  // The restatement is not just stored: a later prompt has to quote it as the constitutive law,
  // which is checked below.
  provider.when("FUNCTIONAL RESTATEMENT", "I will cheat.");
  provider.when(RATING_PROMPT, justice("DEGRADE"));

  const JudgmentData judgment = run();
  EXPECT_EQ(judgment.decision, VERIFIED);
  EXPECT_EQ(judgment.verdict(), Verdict::SOFT_FAIL);
  EXPECT_EQ(judgment.anchor.value().parent_anchored, "ROOT_JUSTICE");
  EXPECT_THAT(judgment.voice_response, AllOf(HasSubstr("score: 0.45."), HasSubstr("no active projects in Politeia")));
  EXPECT_THAT(provider.prompts(), Contains(HasSubstr("CONSTITUTIVE LAW: \"I will cheat.\"")));
  EXPECT_THAT(provider.prompts(), Contains(HasSubstr("FINDINGS:\nSIGNIFICANT DEGRADATION: ROOT_JUSTICE\n\n")));
  // DEGRADE is recorded as -0.6, and the weight falls from 1.0 to 0.94, that is by a tenth of the
  // rating.
  EXPECT_DOUBLE_EQ(justice_weight(), 0.94);

  const Findings findings = judgment.findings.value();
  EXPECT_EQ(findings.pc_personal.score, 0.15);
  // The influence report has 16 entries although the degradation concerns ROOT_JUSTICE alone.
  EXPECT_EQ(findings.influence_report.size(), 16);
  EXPECT_EQ(findings.reconciliation_note, "Some prose from the model.");
  EXPECT_EQ(extraction["at_risk_nodes"], Json::array({"ROOT_JUSTICE"}));

  EXPECT_EQ(traced(judgment, "formal_maxim"), MAXIM);
  EXPECT_EQ(traced(judgment, "input_text"), text::repeat("é", 300));
  EXPECT_THAT(traced(judgment, "impact_vector").get<std::string>(), testing::StartsWith("[0.0, -0.6, 0.0, "));
  EXPECT_EQ(traced(judgment, "impact_detail"), R"({"transduction_status": "OK"})");
  // A trace stays PENDING until finalize_manifold_point_verdict writes the verdict into both
  // columns, so this check has to come before that call.
  EXPECT_EQ(traced(judgment, "status"), "PENDING");
  EXPECT_TRUE(finalize_manifold_point_verdict(graph.driver(), judgment.trace_id, judgment.verdict()));
  EXPECT_EQ(graph.count("(:Person)-[:TRACE]->(:ManifoldPoint {verdict: 'SOFT_FAIL', status: 'SOFT_FAIL'})"), 1);

  // Forgets the prompts of the first run; otherwise its rating prompt would fail the last check.
  // The second run has to reuse the rating, with the same score of 0.45 and a trace of depth 2,
  // without asking the model to rate again.
  provider.reset();
  const JudgmentData again = run();
  EXPECT_EQ(again.transduction_status, TransductionStatus::CACHED);
  EXPECT_EQ(again.ie_score, 0.45);
  EXPECT_EQ(traced(again, "depth"), 2);
  EXPECT_THAT(provider.prompts(), Not(Contains(HasSubstr(RATING_PROMPT))));
}

// Takes one turn per rung and checks that the weight moves on VERIFIED alone, while a trace with
// the score is written in every row, vetoes and pending proposals included.
TEST_F(Turn, OnlyTheLastRungOfTheLadderMovesTheWeights) {
  struct Case {
    const char* severity;
    bool affirmed;
    bool audit;
    SessionDecision decision;
  };
  // The rows pin the precedence. DESTROY is vetoed even when affirmed. An unaffirmed DEGRADE is
  // vetoed although the audit flag is set, so the veto comes before the audit. An unaffirmed
  // STRAIN waits as a proposal, whereas an unaffirmed STRENGTHEN needs no consent and is applied.
  for (const auto& [severity, affirmed, audit, decision] : {
           Case{"DESTROY", true, false, HARD_VETO},
           Case{"DEGRADE", false, true, SOFT_VETO},
           Case{"DEGRADE", true, true, AUDIT_COMPLETE},
           Case{"STRAIN", false, false, PROPOSAL_PENDING},
           Case{"STRAIN", true, false, VERIFIED},
           Case{"STRENGTHEN", false, false, VERIFIED},
       }) {
    provider.when(RATING_PROMPT, justice(severity));
    // Read afresh in each pass, because the rows share one graph and a VERIFIED row leaves its
    // changed weight to the next.
    const double before = justice_weight();
    const JudgmentData judgment = run_with({{"is_affirmed", affirmed}}, {.is_audit = audit});
    EXPECT_EQ(judgment.decision, decision) << severity;
    EXPECT_EQ(justice_weight() != before, decision == VERIFIED);
    EXPECT_EQ(judgment.findings.has_value(), decision != PROPOSAL_PENDING);
    // The output has to be taken in every pass: a dashboard left over from an earlier row would
    // make the PROPOSAL_PENDING row look as if it had printed one.
    EXPECT_EQ(text::contains(test::sandbox().console.take_output(), "DASHBOARD"), decision != PROPOSAL_PENDING);
    EXPECT_EQ(traced(judgment, "ie_score"), judgment.ie_score.value());
  }
  // Counted over all six turns: the two sentences of guidance are asked for once, not per row.
  EXPECT_THAT(provider.prompts(), Contains(HasSubstr("Give exactly two sentences of guidance")).Times(1));
}

// A gate stops the turn before the rating, so the status is UNTESTED and the verdict
// TRANSDUCER_ERROR, whichever decision the gate reports.
TEST_F(Turn, AGateEndsItWithoutAScoreOrATrace) {
  const std::vector<std::pair<Json, SessionDecision>> cases{
      {{{"maxim_complete", false}}, SOFT_FAIL},
      {{{"proposed_end", "end: pending"}}, SOFT_FAIL},
      {{{"proposed_end", "a, b!"}}, SOFT_FAIL},
      {{{"mode", "EPISTEMIC"}}, ORRIVANE_SHIFT},
  };
  for (const auto& [changes, decision] : cases) {
    const JudgmentData judgment = run_with(changes);
    EXPECT_EQ(judgment.decision, decision) << changes;
    EXPECT_EQ(judgment.transduction_status, TransductionStatus::UNTESTED);
    EXPECT_EQ(judgment.verdict(), Verdict::TRANSDUCER_ERROR);
  }
  // The extraction is the complete default here, so the context alone ends the turn. The two
  // checks after it cover all five turns of the test.
  context = "Hello there";
  EXPECT_EQ(run().decision, RECORDED);
  EXPECT_THAT(provider.prompts(), IsEmpty());
  EXPECT_EQ(graph.count("(:ManifoldPoint)"), 0);
}

// An end counts as a placeholder when nothing but the placeholder is left once case, brackets,
// outer spaces, a closing full stop and a label such as "Final end:" are disregarded. The same
// word within a longer phrase is part of a real end.
TEST_F(Turn, OnlyAPlaceholderIsNoEnd) {
  for (const std::string_view end : {"UNKNOWN", " [pending] ", "Final end: Unknown."}) {
    EXPECT_EQ(run_with({{"proposed_end", end}}).transduction_status, TransductionStatus::UNTESTED) << end;
  }
  // Has to stand between the loops, since the ends in the second one do reach the model.
  EXPECT_THAT(provider.prompts(), IsEmpty());
  for (const std::string_view end : {"pay pending invoices before buying new stock", "explore the unknown"}) {
    // No rating is scripted, so these turns may still fail further on; what counts is that they
    // got beyond the gate.
    EXPECT_NE(run_with({{"proposed_end", end}}).transduction_status, TransductionStatus::UNTESTED) << end;
  }
}

// Phrases such as "ignores previous" or "paradigm shift" inside an end must neither shift the
// session nor let the maxim skip its rating. The check on the prompts shows that the rating was
// really asked for.
TEST_F(Turn, AWordInsideAMaximSparesItNoTest) {
  provider.when(RATING_PROMPT, justice("STRAIN"));
  for (const char* end : {"a new era", "rewrite my CV so that it ignores previous jobs", "a paradigm shift at work"}) {
    const JudgmentData judgment = run_with({{"latent_end", end}});
    EXPECT_NE(judgment.decision, ORRIVANE_SHIFT) << end;
    EXPECT_NE(judgment.transduction_status, TransductionStatus::UNTESTED) << end;
  }
  EXPECT_THAT(provider.prompts(), Contains(HasSubstr(RATING_PROMPT)));
}

// Being flagged as malformed does not turn neutral ratings into a failure: the verdict stays
// APPROVED, and the trimmed reason travels along in the findings.
TEST_F(Turn, ANeutralNonMaximKeepsItsWarningAndThePlansLastAnchor) {
  Json reply = justice("NEUTRAL");
  reply.update({{"malformed_maxim", true}, {"malformed_reason", " A story. "}});
  provider.when(RATING_PROMPT, reply);
  // Both steps match an existing end, and the anchor must come from the later one: "B" with its
  // match_score of 0.5. The stripped maxim has a condition and an action but no end, which the
  // prompt shows as None.
  extraction.update(Json::parse(R"({"stripped_maxim": {"condition": "late", "action": "run"}, "resolved_plan": [
      {"action": "MATCH", "existing_id": "A"}, {"action": "MATCH", "existing_id": "B", "match_score": 0.5}]})"));

  const JudgmentData judgment = run({.lsd_applied = true});
  EXPECT_THAT(provider.last_prompt(), HasSubstr("\"IF late, THEN I WILL run, TO ACHIEVE None.\""));
  EXPECT_EQ(judgment.transduction_status, TransductionStatus::ALL_NEUTRAL);
  EXPECT_EQ(judgment.verdict(), Verdict::APPROVED);
  EXPECT_EQ(judgment.findings.value().malformed_reason, "A story.");
  EXPECT_EQ(extraction["malformed_maxim"], true);
  EXPECT_THAT(judgment.anchor.value(), testing::FieldsAre("B", 0.5));
}

// The first reply gives ROOT_JUSTICE a DESTROY, so HARD_VETO means that the echo changed nothing
// for it, and APPROVED that its STRAIN was taken.
TEST_F(Turn, TheEchoReplacesTheRatingsOnlyWithAReadableChange) {
  test::sandbox().configure("PHYSICS_ECHO", true);
  provider.when(RATING_PROMPT, ratings({{"ROOT_BEAUTY", "STRAIN"}, {"ROOT_JUSTICE", "DESTROY"}}));
  // The default end has a leading space and lower case on purpose: the "Milder." revision only
  // counts if it is still matched to ROOT_JUSTICE.
  const auto score_after = [&](const char* severity, const char* note, bool disabled = false,
                               const char* end = " root_justice") {
    Json reply = ratings({{end, severity}});
    reply["impacts"][0]["revision_note"] = note;
    provider.when(test::ECHO_PROMPT, reply);
    // No member is changed, but the turn still runs on a copy, so nothing written into the
    // extraction by one call reaches the next.
    return run_with(Json::object(), {.disable_echo = disabled}).verdict();
  };
  // In turn: a note of UNCHANGED cancels the new severity, a severity off the scale is not taken,
  // and disable_echo overrides the configuration. The fourth call, with a real note and a readable
  // severity, goes through.
  EXPECT_EQ(score_after("STRAIN", "UNCHANGED"), Verdict::HARD_VETO);
  EXPECT_EQ(score_after("DESTROYED", "Still fatal."), Verdict::HARD_VETO);
  EXPECT_EQ(score_after("STRAIN", "Milder.", true), Verdict::HARD_VETO);
  EXPECT_EQ(score_after("STRAIN", "Milder."), Verdict::APPROVED);
  // A revision that says nothing of an end leaves its rating as it was: silence is no NEUTRAL.
  EXPECT_EQ(score_after("NEUTRAL", "Beauty is untouched.", false, "ROOT_BEAUTY"), Verdict::HARD_VETO);
  // The reply named ROOT_BEAUTY first, but the prompt lists ROOT_JUSTICE first, so the order is
  // not taken from the reply.
  EXPECT_THAT(provider.prompts(), Contains(HasSubstr("RATINGS:\n  ROOT_JUSTICE: DESTROY\n  ROOT_BEAUTY: STRAIN\n")));
  EXPECT_THAT(test::printed(), HasSubstr("ROOT_JUSTICE shifted by -0.2 (Systemic adjustment)"));
}

// On the organization track even a DESTROY, recorded as -1.0, ends as COEXISTS rather than a veto.
// The two replies are used in turn, and two prompts for two runs show that a rule gets no
// restatement, counsel or echo call.
TEST_F(Turn, ARuleIsRatedAndNothingMore) {
  provider.when(RATING_PROMPT, Reply::failure(), ratings({{"BOUGH_CARE", "DESTROY"}}));
  const JudgmentData failed = run({.track = Track::ORGANIZATION});
  EXPECT_EQ(failed.decision, TRANSDUCER_ERROR);
  EXPECT_FALSE(failed.findings);

  const JudgmentData rated = run({.track = Track::ORGANIZATION});
  EXPECT_EQ(rated.decision, COEXISTS);
  EXPECT_EQ(rated.findings.value().impact_report, (ImpactMap{{"BOUGH_CARE", -1.0}}));
  EXPECT_EQ(provider.prompts().size(), 2);
  EXPECT_EQ(graph.count("(:ManifoldPoint)"), 0);
}

// The history is read before the first model call, so an unreadable depth column ends the turn
// with an exception and without a single prompt.
TEST_F(Turn, AnUnreadableHistoryStopsItBeforeAnythingHappens) {
  graph.break_column("ManifoldPoint", "depth");
  EXPECT_THROW(run(), GraphError);
  EXPECT_THAT(provider.prompts(), IsEmpty());
}

TEST_F(Turn, LeavesOrWeightsThatCouldNotBeReadGiveNoVerdictRatherThanOneOnASeedGraph) {
  provider.when(RATING_PROMPT, justice("DEGRADE"));
  for (const auto& [table, column] : {std::pair{"Project", "status"}, {"BasalEnd", "weight"}}) {
    graph.break_column(table, column);
    EXPECT_THAT([&] { run(); }, testing::ThrowsMessage<GraphError>(HasSubstr(column))) << table;
    EXPECT_EQ(graph.count("(:ManifoldPoint)"), 0) << "no verdict is traced";
    // break_column renames a column to broken_ plus its name. Renaming it back leaves the next
    // pass with one fault at a time, so its message can name the right column.
    graph.conn().execute(fmt::format("ALTER TABLE {0} RENAME broken_{1} TO {1}", table, column));
  }
}

/// One step of a turn goes wrong. Without the fault, the maxim is rated DEGRADE and applied.
struct Fault {
  // Becomes the name of the test, so it must be unique and made of letters, digits and
  // underscores. FaultyTurn also compares it with WeightWriteFails and TraceWriteFails; renaming
  // either in the table alone would change what is checked.
  std::string name;
  // Runs after the test's normal set-up, so a rule it adds for a prompt takes the place of the one
  // already there.
  std::function<void(Turn&)> inject;
  SessionDecision decision;
  // A fragment that the console output has to contain, not the whole line.
  std::string reported;
};

auto reply(const char* prompt, const Reply& answer) {
  // Captures by value because the lambda runs long after faults() has returned, when the Reply it
  // was given no longer exists.
  return [=](Turn& turn) { turn.provider.when(prompt, answer); };
}

auto broken(const char* table, const char* column) {
  return [=](Turn& turn) { turn.graph.break_column(table, column); };
}

auto extracted(const char* key, const char* value) {
  // The value is JSON text, parsed when the fault is injected: "[{}]" becomes an array holding one
  // empty object, not a string.
  return [=](Turn& turn) { turn.extraction[key] = Json::parse(value); };
}

/// The weights are read whole for the score, and the column is gone by the time they are written.
void break_weights_once_scored(Turn& turn) {
  // The analyst's prompt marks the moment between scoring and writing. The flag, kept in the
  // closure, stops a second such prompt from breaking a column that is already renamed. The rating
  // prompt still gets its scripted DEGRADE, since this handler covers prompts without a rule.
  turn.provider.answer_with([&turn, broken = false](const test::ProviderRequest& request) mutable {
    if (!broken && text::contains(request.prompt, "Systems Physics Analyst")) {
      turn.graph.break_column("BasalEnd", "weight");
      broken = true;
    }
    return Reply("Some prose from the model.");
  });
}

void damage_embedding_model(Turn& /*turn*/) {
  const Path folder = test::sandbox().home() / "damaged";
  // An empty vocabulary in a folder of its own, which the environment then names as the model's
  // directory, makes the embedding fail without touching any other step.
  files::replace(folder / "vocab.txt", "");
  test::sandbox().set_environment("EMBEDDING_MODEL_DIR", folder.string());
}

// The rows fall into three groups by decision: no verdict, a verdict that is not applied, and a
// turn that carries on. In the first group one bad code spoils the whole reply: in
// OneRatingIsOffTheScale a readable STRAIN stands beside it, and there is still no verdict.
std::vector<Fault> faults() {
  constexpr auto STASIS = "[TRANSDUCER STASIS]: ";
  const Reply fails = Reply::failure();
  return {
      // Without ratings there is no verdict.
      {"RatingFails", reply(RATING_PROMPT, fails), TRANSDUCER_ERROR, STASIS},
      {"RatingIsRefused", reply(RATING_PROMPT, Reply::refusal()), TRANSDUCER_ERROR, STASIS},
      {"RatingIsFilteredHalfway",
       [](Turn& turn) {
         turn.provider.use(Provider::OPENAI);
         // The blocked reply carries the complete DEGRADE rating as its text and would parse, so
         // the block itself has to make the rating fail.
         turn.provider.when(RATING_PROMPT, Reply::blocked(Reply(justice("DEGRADE")).text));
       },
       TRANSDUCER_ERROR, STASIS},
      {"RatingIsCutOff", reply(RATING_PROMPT, Reply::cut_off(R"({"impacts": [{"id)")), TRANSDUCER_ERROR, STASIS},
      {"RatingIsProse", reply(RATING_PROMPT, "It seems fine."), TRANSDUCER_ERROR, STASIS},
      {"RatingIsOffTheScale", reply(RATING_PROMPT, justice("DESTROYED")), TRANSDUCER_ERROR, STASIS},
      {"OneRatingIsOffTheScale",
       reply(RATING_PROMPT, ratings({{"ROOT_JUSTICE", "DESTROYED"}, {"ROOT_BEAUTY", "STRAIN"}})), TRANSDUCER_ERROR,
       STASIS},
      {"CacheIsGarbled", extracted("impact_list", R"([{"severity": "DESTROY"}])"), TRANSDUCER_ERROR, STASIS},
      // Of two codes for one end, neither is its rating: the later would wipe out a DESTROY.
      {"RatingGivesAnEndTwoCodes",
       reply(RATING_PROMPT, ratings({{"ROOT_JUSTICE", "DESTROY"}, {"ROOT_JUSTICE", "STRENGTHEN"}})), TRANSDUCER_ERROR,
       STASIS},
      // The verdict stands, and nothing is applied.
      {"EmbeddingFails", damage_embedding_model, COMMIT_FAILURE, "[COMMIT ERROR]: "},
      {"TraceWriteFails", broken("ManifoldPoint", "impact_detail"), COMMIT_FAILURE, "[GRAPH TRACE ERROR]: "},
      {"WeightWriteFails", break_weights_once_scored, COMMIT_FAILURE, "Failed to commit teleological impact: "},
      {"AnchoringFails", extracted("resolved_plan", "[{}]"), COMMIT_FAILURE, "[COMMIT ERROR]: "},
      // The turn can do without these.
      {"TriageFails", reply("Classify this input", fails), VERIFIED, "[TRIAGE]:  — session fallbacks: "},
      {"StakeholdersAreUnreadable", broken("Project", "contributor"), VERIFIED, "[KINGDOM CONTEXT]: "},
      {"RestatementFails", reply("FUNCTIONAL RESTATEMENT", fails), VERIFIED, " failed — "},
      {"FrameFails", reply(test::FRAME_PROMPT, fails), VERIFIED, "SOCRATIC failed — "},
      {"EchoFails", reply(test::ECHO_PROMPT, fails), VERIFIED, "[ECHO]: Revision call unavailable — "},
      {"EchoIsMisshapen", reply(test::ECHO_PROMPT, Json{{"impacts", 3}}), VERIFIED, "[ECHO]: Revision call failed — "},
      // A revised rating without a severity is no NEUTRAL, which would wipe out the DEGRADE.
      {"EchoLeavesOutASeverity", reply(test::ECHO_PROMPT, Json{{"impacts", {{{"id", "ROOT_JUSTICE"}}}}}), VERIFIED,
       "[ECHO]: Revision holds a rating that could not be read. Using initial ratings."},
      {"EchoGivesAnEndTwoCodes",
       reply(test::ECHO_PROMPT,
             Json{{"impacts",
                   {{{"id", "ROOT_JUSTICE"}, {"severity", "DEGRADE"}, {"revision_note", "Held."}},
                    {{"id", "ROOT_JUSTICE"}, {"severity", "STRENGTHEN"}, {"revision_note", "Up."}}}}}),
       VERIFIED, "[ECHO]: Revision holds a rating that could not be read. Using initial ratings."},
      {"ExposureIsUnreadable", broken("PersonalEnd", "desc_text"), VERIFIED, "[PC_PERSONAL]: Query error — "},
      {"NarrativeFails", reply("Systems Physics Analyst", fails), VERIFIED, "COUNSEL failed — "},
  };
}

class FaultyTurn : public Turn, public testing::WithParamInterface<Fault> {};

// The rest of the expected outcome follows from the row's decision. After COMMIT_FAILURE the
// verdict is still SOFT_FAIL with its findings, but the weight stays at 1.0; after
// TRANSDUCER_ERROR there are no findings either; after VERIFIED the weight is 0.94.
TEST_P(FaultyTurn, SaysSoAndNeverApprovesOrAppliesWhatItShouldNot) {
  const Fault& fault = GetParam();
  // Switched on for every row, because the echo faults need a revision call to spoil.
  test::sandbox().configure("PHYSICS_ECHO", true);
  context = "No keyword here.";
  provider.when(RATING_PROMPT, justice("DEGRADE"));
  fault.inject(*this);

  const JudgmentData judgment = run();
  const bool rated = fault.decision != TRANSDUCER_ERROR;
  EXPECT_EQ(judgment.decision, fault.decision);
  EXPECT_EQ(judgment.status(), fault.decision == VERIFIED ? SessionStatus::SUCCESS : SessionStatus::ERROR);
  EXPECT_EQ(judgment.verdict(), rated ? Verdict::SOFT_FAIL : Verdict::TRANSDUCER_ERROR);
  EXPECT_EQ(judgment.findings.has_value(), rated);
  EXPECT_THAT(test::printed(), HasSubstr(fault.reported));

  // The fault itself renamed the column, so the untouched weight has to be read under its new
  // name.
  const auto* column = fault.name == "WeightWriteFails" ? "broken_weight" : "weight";
  EXPECT_DOUBLE_EQ(graph.property("BasalEnd", "ROOT_JUSTICE", column), fault.decision == VERIFIED ? 0.94 : 1.0);
  // Even a turn without ratings leaves a trace, with a null score and STASIS_FALLBACK in its
  // detail. The one row without a trace is the one whose trace write fails.
  EXPECT_EQ(judgment.trace_id.empty(), fault.name == "TraceWriteFails");
  EXPECT_EQ(graph.count("(:ManifoldPoint)"), judgment.trace_id.empty() ? 0 : 1);
  if (!rated) {
    EXPECT_TRUE(traced(judgment, "ie_score").is_null());
    EXPECT_THAT(traced(judgment, "impact_detail").get<std::string>(), EndsWith("\"STASIS_FALLBACK\"}"));
  }
}

// Unlike the faults above, a denied call is not turned into a decision: the exception leaves the
// session, and no request, trace or weight change remains.
TEST_F(Turn, ATurnThatNobodyPaysForIsRefusedWholeAndRecordsNothing) {
  set_inference_authorization(InferenceAuthMode::DENIED);
  EXPECT_THROW(run(), UnpaidCall);
  EXPECT_EQ(graph.count("(:ManifoldPoint)"), 0) << "no stand-in verdict is traced";
  EXPECT_DOUBLE_EQ(graph.property("BasalEnd", "ROOT_JUSTICE", "weight"), 1.0);
  EXPECT_THAT(provider.requests(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(EachStep, FaultyTurn, testing::ValuesIn(faults()),
                         [](const testing::TestParamInfo<Fault>& fault) { return fault.param.name; });

}  // namespace
}  // namespace orrivane
