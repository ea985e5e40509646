/*
 * Replays a whole conversation with one model call broken at a time, and checks that a bad answer
 * brings no false verdict and that the session can go on afterwards. The base class counts the
 * calls of a clean run and then repeats the conversation for each pair of call and bad answer. The
 * two derived classes supply the graph and session through `begin`, one for a person and one for a
 * member of an organization, and their tests supply the script. Each run begins with
 * `script.start`, which sets what will be broken, before `converse` plays the inputs.
 */
#include "tests/api/dialogue/fixture.h"
#include "tests/harness/failing_model.h"

namespace orrivane::test::failing_model {
namespace {

using testing::Contains;
using testing::IsEmpty;

/// Runs a conversation over HTTP once as scripted, to count its model calls, then again for every one of those calls
/// and every kind of bad answer to it. Each run has a graph of its own, so that its calls line up with the first's.
class WebConversation : public WebDialogue {
 protected:
  /// Opens a session on a new graph of this name.
  virtual void begin(const std::string& graph) = 0;

  /// `recorded` is the pattern of what each verdict leaves in the graph.
  void rerun_with_each_call_broken(const Conversation& conversation, std::string_view recorded) {
    Script script(provider, conversation);
    script.start();
    // If the clean run reached no verdict, the reruns would have nothing to falsify.
    EXPECT_THAT(converse(script, "as_scripted", recorded), Contains(conversation.verdict));
    const std::size_t calls = script.calls();

    // A conversation of 8 calls with 5 kinds of bad answer, say, makes 40 further runs, each on
    // its own graph.
    for (std::size_t index = 0; index < calls; ++index) {
      for (std::size_t kind = 0; kind < BAD_ANSWERS.size(); ++kind) {
        SCOPED_TRACE(fmt::format("call {} of {} answered with {}", index + 1, calls, BAD_ANSWERS[kind].name));
        script.start(index, BAD_ANSWERS[kind].reply);
        converse(script, fmt::format("call_{}_{}", index, kind), recorded);
        // Without this, a run that ended before reaching call `index` would pass with nothing
        // broken.
        EXPECT_TRUE(script.broke_a_call()) << "the conversation made fewer calls than before";
        // Sent in the session that has just met the bad answer, which must now reach the scripted
        // verdict.
        EXPECT_EQ(json::text(turn(conversation.retry), "verdict"), conversation.verdict)
            << "then " << conversation.retry;
      }
    }
  }

 private:
  /// Every verdict reported on the way, on a new graph. One is "TRANSDUCER_ERROR" exactly when its ratings weren't
  /// all read, and only the others are recorded.
  std::vector<std::string> converse(const Script& script, const std::string& graph, std::string_view recorded) {
    begin(graph);
    std::vector<std::string> verdicts;
    for (const std::string& input : script.conversation().inputs) {
      // Marks where this turn's calls begin, so that a rating broken in an earlier turn does not
      // excuse an error in this one.
      const std::size_t first = script.calls();
      const Json reply = turn(input);
      EXPECT_THAT(text::strip(json::text(reply, "response")), Not(IsEmpty())) << input;
      EXPECT_EQ(unannounced_fixed_text(json::text(reply, "response")), "") << input;
      const std::string verdict = json::text(reply, "verdict");
      // An ordinary turn of the dialogue reports no verdict and has nothing more to check.
      if (verdict.empty()) continue;
      verdicts.push_back(verdict);
      EXPECT_EQ(verdict, script.broke_a_rating_since(first) ? "TRANSDUCER_ERROR" : script.conversation().verdict)
          << input;
    }
    // An exact count catches both a verdict that was reported but not recorded and one recorded
    // twice. A "TRANSDUCER_ERROR" adds nothing to either side.
    EXPECT_EQ(Graph(graph).count(recorded), std::ranges::count(verdicts, script.conversation().verdict));
    return verdicts;
  }
};

class PersonsConversation : public WebConversation {
 protected:
  void begin(const std::string& graph) override {
    id = service.open({{"active_db", fmt::format("~/.qrv-kg/{}.db", graph)}});
  }
};

TEST_F(PersonsConversation, NeverGivesAFalseVerdictAndGoesOn) {
  const Json proposal{{"move", "PROPOSE"},
                      {"philosophical_analysis", "Trust is at stake."},
                      {"candidate_maxim", MAXIM},
                      {"latent_end", "keep her trust"}};
  // The retry spells out the maxim, so it does not depend on a proposal that the broken run may
  // never have received. MAXIM_RATING serves both as the key of a rule and as the mark of a rating
  // call, so the two cannot drift apart.
  rerun_with_each_call_broken(
      {
          .rules = {{"\"recalled_premise\"", proposal},
                    {MAXIM_RATING, rated({"ROOT_CONNECTION"}, "STRAIN")},
                    {UNIVERSALIZATION, FINDING},
                    {RESTATEMENT, MAXIM}},
          .otherwise = "What matters most to you here?",
          .inputs = {"Should I tell my sister the truth?", "She relies on me, and I want to keep her trust.", "yes",
                     "Test it"},
          .verdict = "APPROVED",
          .retry = fmt::format("/test {}", MAXIM),
          .rating_prompts = {MAXIM_RATING},
      },
      "(:ManifoldPoint {verdict: 'APPROVED'})");
}

class MembersConversation : public WebConversation {
 protected:
  // Two contributors share the graph, and the session speaks as "ann", while the visits that the
  // rule would end belong to "bo".
  void begin(const std::string& graph) override {
    const Graph members(graph);
    members.leaf("rota", "Run the rota", "BOUGH_POLITEIA", 0.8, {{"contributor", "ann"}});
    members.leaf("visits", "Home visits", "BOUGH_CARE", 0.8, {{"contributor", "bo"}});
    id = service.open({{"orrivane_mode", "organization"},
                       {"contributor_tag", "ann"},
                       {"active_db", fmt::format("~/.qrv-kg/{}.db", graph)}});
  }
};

TEST_F(MembersConversation, NeverGivesAFalseVerdictAndGoesOn) {
  // Used in the analysis and in the retry, so both put the same rule to the test.
  constexpr auto RULE = "Coordinators may end home visits when the budget is short.";
  const Json analysis{
      {"move", "CONFIRM"},
      {"graph_ready", true},
      {"candidate_maxim", RULE},
      {"latent_end", "balance the budget"},
      {"generalized_principle", "Services may end when funds do."},
      {"slot_fills", {{"role", "Coordinators"}, {"action", "end home visits"}, {"conditions", "the budget is short"}}}};
  // The scripted harm falls on BOUGH_AESTHETICS, to which neither seeded Leaf is attached, and the
  // verdict expected is COEXISTS.
  rerun_with_each_call_broken(
      {
          .rules = {{"Produce the structured case context now.", "Our cooperative is short of money."},
                    {"IIS AUDIT REQUIREMENTS", "GRAPH COMPLETE"},
                    {"Set graph_ready to true only", analysis},
                    {RULE_RATING, rated({"BOUGH_AESTHETICS"}, "DEGRADE")}},
          .otherwise = "What matters most to you here?",
          .inputs = {"Ready", "We must end the home visits.", "As coordinator, when the budget is short.", "yes"},
          .verdict = "COEXISTS",
          .retry = fmt::format("/test rights {}", RULE),
          .rating_prompts = {RULE_RATING},
      },
      "(:MetabolicPulse {verdict: 'COEXISTS'})");
}

}  // namespace
}  // namespace orrivane::test::failing_model
