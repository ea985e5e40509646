#include "support/text.h"
#include "tests/api/dialogue/fixture.h"

namespace orrivane::test {
namespace {

using testing::Contains;
using testing::IsEmpty;

/// What a model may say in place of what was asked of it.
struct BadAnswer {
  const char* name;
  Reply reply;
};

const std::vector<BadAnswer> BAD_ANSWERS{
    {"a server error", Reply::failure(500)},
    {"a refusal", Reply::refusal()},
    {"nothing", Reply("")},
    {"prose for JSON", Reply("I would rather not put it that way.")},
    {"JSON of another shape", Reply(Json{{"answer", Json::array({1, 2})}, {"impacts", "none"}})},
};

/// Answers each prompt by the first rule whose fragment it holds, except the call at one place in the conversation,
/// which gets a bad answer. Safe from the provider's threads.
class Script {
 public:
  using Rules = std::vector<std::pair<std::string, Reply>>;

  Script(Rules rules, Reply otherwise, std::size_t broken = SIZE_MAX, Reply bad = "")
      : rules_(std::move(rules)), otherwise_(std::move(otherwise)), broken_(broken), bad_(std::move(bad)) {}

  Reply answer(const ProviderRequest& request) {
    const std::lock_guard held(mutex_);
    prompts_.push_back(request.prompt);
    if (prompts_.size() - 1 == broken_) return bad_;
    for (const auto& [fragment, reply] : rules_) {
      if (text::contains(request.prompt, fragment)) return reply;
    }
    return otherwise_;
  }

  std::size_t calls() const {
    const std::lock_guard held(mutex_);
    return prompts_.size();
  }
  /// The prompt of the call that was answered badly, if it was made from `first` on.
  std::optional<std::string> broken_since(std::size_t first) const {
    const std::lock_guard held(mutex_);
    if (broken_ < first || broken_ >= prompts_.size()) return std::nullopt;
    return prompts_[broken_];
  }

 private:
  const Rules rules_;
  const Reply otherwise_;
  const std::size_t broken_;
  const Reply bad_;
  mutable std::mutex mutex_;
  std::vector<std::string> prompts_;
};

/// A conversation that reaches `verdict` when every call is answered as scripted, and a turn that reaches it anew.
struct Conversation {
  Script::Rules rules;
  Reply otherwise;
  std::vector<std::string> inputs;
  std::string verdict;
  std::string retry;
  std::vector<std::string> rating_prompts;  ///< Fragments of the prompts that rate ends.
  std::string recorded;                     ///< The pattern of what each verdict leaves in the graph.
};

/// Runs a conversation once as scripted, to count its model calls, then again for every one of those calls and every
/// kind of bad answer to it. Each run has a graph of its own, so that its calls line up with the first run's.
class FailingModel : public WebDialogue {
 protected:
  FailingModel() {
    provider.reset();
    provider.answer_with([this](const ProviderRequest& request) {
      const std::lock_guard held(script_mutex_);
      return script_->answer(request);
    });
  }

  /// Opens a session on a new graph of this name.
  virtual void begin(const std::string& graph) = 0;

  void rerun_with_each_call_broken(const Conversation& conversation) {
    use(std::make_unique<Script>(conversation.rules, conversation.otherwise));
    EXPECT_THAT(converse("as_scripted", conversation), Contains(conversation.verdict));
    const std::size_t calls = script_->calls();

    for (std::size_t index = 0; index < calls; ++index) {
      for (std::size_t kind = 0; kind < BAD_ANSWERS.size(); ++kind) {
        SCOPED_TRACE(fmt::format("call {} of {} answered with {}", index + 1, calls, BAD_ANSWERS[kind].name));
        use(std::make_unique<Script>(conversation.rules, conversation.otherwise, index, BAD_ANSWERS[kind].reply));
        converse(fmt::format("call_{}_{}", index, kind), conversation);
        EXPECT_TRUE(script_->broken_since(0)) << "the conversation made fewer calls than before";
        EXPECT_EQ(json::text(turn(conversation.retry), "verdict"), conversation.verdict)
            << "then " << conversation.retry;
      }
    }
  }

 private:
  void use(std::unique_ptr<Script> script) {
    const std::lock_guard held(script_mutex_);
    script_ = std::move(script);
  }

  /// Every verdict reported on the way, on a new graph. One is "TRANSDUCER_ERROR" exactly when its ratings weren't
  /// all read, and only the others are recorded as verdicts.
  std::vector<std::string> converse(const std::string& graph, const Conversation& conversation) {
    begin(graph);
    std::vector<std::string> verdicts;
    for (const std::string& input : conversation.inputs) {
      const std::size_t first = script_->calls();
      const Json reply = turn(input);
      EXPECT_THAT(text::strip(json::text(reply, "response")), Not(IsEmpty())) << input;
      const std::string verdict = json::text(reply, "verdict");
      if (verdict.empty()) continue;
      verdicts.push_back(verdict);
      const std::optional<std::string> broken = script_->broken_since(first);
      const bool unrated = broken && std::ranges::any_of(conversation.rating_prompts, [&](const std::string& rating) {
                             return text::contains(*broken, rating);
                           });
      EXPECT_EQ(verdict, unrated ? "TRANSDUCER_ERROR" : conversation.verdict) << input;
    }
    EXPECT_EQ(Graph(graph).count(conversation.recorded), std::ranges::count(verdicts, conversation.verdict));
    return verdicts;
  }

  std::mutex script_mutex_;
  std::unique_ptr<Script> script_;
};

class FailingModelOfAPerson : public FailingModel {
 protected:
  void begin(const std::string& graph) override {
    id = service.open({{"active_db", fmt::format("~/.qrv-kg/{}.db", graph)}});
  }
};

TEST_F(FailingModelOfAPerson, NeverGivesAFalseVerdictAndGoesOn) {
  const Json proposal{{"move", "PROPOSE"},
                      {"philosophical_analysis", "Trust is at stake."},
                      {"candidate_maxim", MAXIM},
                      {"latent_end", "keep her trust"}};
  rerun_with_each_call_broken({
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
      .recorded = "(:ManifoldPoint {verdict: 'APPROVED'})",
  });
}

class FailingModelOfAMember : public FailingModel {
 protected:
  void begin(const std::string& graph) override {
    const Graph members(graph);
    members.leaf("rota", "Run the rota", "BOUGH_POLITEIA", 0.8, {{"contributor", "ann"}});
    members.leaf("visits", "Home visits", "BOUGH_CARE", 0.8, {{"contributor", "bo"}});
    id = service.open({{"orrivane_mode", "organization"},
                       {"contributor_tag", "ann"},
                       {"active_db", fmt::format("~/.qrv-kg/{}.db", graph)}});
  }
};

TEST_F(FailingModelOfAMember, NeverGivesAFalseVerdictAndGoesOn) {
  constexpr auto RULE = "Coordinators may end home visits when the budget is short.";
  const Json analysis{
      {"move", "CONFIRM"},
      {"graph_ready", true},
      {"candidate_maxim", RULE},
      {"latent_end", "balance the budget"},
      {"generalized_principle", "Services may end when funds do."},
      {"slot_fills", {{"role", "Coordinators"}, {"action", "end home visits"}, {"conditions", "the budget is short"}}}};
  rerun_with_each_call_broken({
      .rules = {{"Produce the structured case context now.", "Our cooperative is short of money."},
                {"IIS AUDIT REQUIREMENTS", "GRAPH COMPLETE"},
                {"Set graph_ready to true only", analysis},
                {RULE_RATING, rated({"BOUGH_AESTHETICS"}, "DEGRADE")}},
      .otherwise = "What matters most to you here?",
      .inputs = {"Ready", "We must end the home visits.", "As coordinator, when the budget is short.", "yes"},
      .verdict = "COEXISTS",
      .retry = fmt::format("/test rights {}", RULE),
      .rating_prompts = {RULE_RATING},
      .recorded = "(:MetabolicPulse {verdict: 'COEXISTS'})",
  });
}

}  // namespace
}  // namespace orrivane::test
