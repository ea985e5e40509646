// Every model call of a feature answered in turn with a failure, nothing or the wrong shape, on each provider's wire.

#include "tests/engine/decide/life.h"
#include "tests/harness/failing_model.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/service.h"
#include "tests/harness/soak.h"
#include "tests/harness/web_client.h"

namespace orrivane::test::failing_model {
namespace {

using testing::IsEmpty;
using testing::Not;

/// One request of a feature; the session's id is added to its body.
struct Step {
  std::string path;  ///< "{graph}" stands for the name of the run's graph, "{session}" for what `open` gave.
  Json body = Json::object();
  bool form = false;           ///< Sent as a multipart form of text fields, as an upload is.
  bool may_be_silent = false;  ///< An empty `response` says that no reply came, as the mediator's turn does.
};

/// A feature as a person uses it, from a new graph.
struct Feature {
  const char* name;
  Provider wire;  ///< The one provider whose wire `make test` sweeps it on; `make soak` takes every one.
  // The scripted replies. Its `rating_prompts` mark the calls whose bad answer must leave the last
  // step without a result.
  Conversation conversation;
  /// Fills the graph of this name and opens a session on it.
  std::function<std::string(const WebService&, const std::string& graph)> open;
  // Sent in order in one session. The last step is the one judged, and it is sent again after each
  // bad answer, so it must bear repeating. There must be at least one.
  std::vector<Step> steps;
  /// Whether the last step's reply gives what the feature is for: a rating, proposals, a draft, an answer.
  std::function<bool(const WebReply&)> gives_a_result;
};

/// The failure that a provider's client tries again, answered the second time.
const Reply PASSING_FAILURE = Reply::failure(503);

// A test describes its feature and hands it to `sweep`, which does all the running and checking.
// The parameter is the provider whose wire the scripted replies take.
class FailingModel : public testing::TestWithParam<Provider> {
 protected:
  FailingModel() {
    sandbox().configure("OPERATOR_MODE", true);
    provider.use(GetParam());
  }

  /// Runs the feature once as scripted, to count its calls, then once for every call and every bad answer to it.
  void sweep(const Feature& feature) {
    // In a short run a feature is swept on one provider and skipped on the other four. The skip
    // returns from this function alone, so a test should do nothing after its `sweep`.
    if (!long_run() && GetParam() != feature.wire) GTEST_SKIP() << "swept on this wire by `make soak`";
    Script script(provider, feature.conversation);
    script.start();
    // The clean run must give a result, or the absence of one later would say nothing about the
    // bad answer.
    EXPECT_TRUE(feature.gives_a_result(run(feature, "as_scripted", script))) << "as scripted";
    const std::size_t calls = script.calls();
    // With no calls the loops below would not run at all, and the test would pass without checking
    // anything.
    ASSERT_GT(calls, 0);

    // A copy, so that the extra answer stays out of the list that the conversations use too.
    std::vector<BadAnswer> answers = BAD_ANSWERS;
    answers.push_back({"a 503 that a retry answers", PASSING_FAILURE});
    for (std::size_t index = 0; index < calls; ++index) {
      for (std::size_t kind = 0; kind < answers.size(); ++kind) {
        SCOPED_TRACE(
            fmt::format("{}: call {} of {} answered with {}", feature.name, index + 1, calls, answers[kind].name));
        script.start(index, answers[kind].reply);
        // The count at which the last step begins. Suppose a feature makes 5 calls, 3 of them
        // before its last step: a rating broken at index 1 comes before that mark, and the last
        // step may still give a result.
        const std::size_t first_of_last = run_all_but_last(feature, fmt::format("call_{}_{}", index, kind), script);
        const WebReply last = send(feature.steps.back());
        // A bad answer may cost the result, but then the reply has to tell the person something.
        if (!feature.gives_a_result(last)) expect_an_answer(last);
        EXPECT_TRUE(script.broke_a_call()) << "the feature made fewer calls than before";
        // A call that was retried and answered must cost nothing. A rating broken during the last
        // step must give no result. Nothing is demanded either way when the broken call was of
        // another kind, came earlier or was a continuation.
        if (script.retried_the_broken_call()) {
          EXPECT_TRUE(feature.gives_a_result(last)) << "a call that was tried again and answered: " << last.body;
        } else if (script.broke_a_rating_since(first_of_last) && !script.broke_a_continuation()) {
          EXPECT_FALSE(feature.gives_a_result(last)) << "a result from a bad answer: " << last.body;
        }
        script.heal();
        // Only the last step is repeated, in the same session and on the same graph, so the bad
        // answer must not have spoiled what the earlier steps left there.
        const WebReply again = send(feature.steps.back());
        EXPECT_TRUE(feature.gives_a_result(again)) << "the next call: " << again.body;
      }
    }
  }

 private:
  WebReply run(const Feature& feature, const std::string& graph, const Script& script) {
    run_all_but_last(feature, graph, script);
    return send(feature.steps.back());
  }

  /// The number of calls made before the last step.
  std::size_t run_all_but_last(const Feature& feature, const std::string& graph, const Script& script) {
    // Both members are set before the first step goes out, since `send` puts them into paths and
    // bodies.
    id_ = feature.open(service, graph);
    graph_ = graph;
    // Adding to `step` rather than subtracting from the size keeps an empty list from wrapping
    // round. A feature of one step sends nothing here.
    for (std::size_t step = 0; step + 1 < feature.steps.size(); ++step) {
      SCOPED_TRACE(feature.steps[step].path);
      // The broken call may fall in one of these steps, so they are held to a readable answer and
      // not to a result.
      expect_an_answer(send(feature.steps[step]), feature.steps[step].may_be_silent);
    }
    return script.calls();
  }

  WebReply send(const Step& step) const {
    Json body = step.body;
    // Replaces any session id that the step's own body holds.
    body["session_id"] = id_;
    // For the run "call_2_0", "/project/{graph}/assess-all" becomes
    // "/project/call_2_0/assess-all". A path without placeholders stays as it is.
    const std::string path = text::replace(text::replace(step.path, "{graph}", graph_), "{session}", id_);
    if (!step.form) return service.post(path, body);
    std::string form;
    for (const auto& [name, value] : body.items()) {
      // Takes each value as a string, so the body of a form step may hold text fields only.
      form += fmt::format("--b\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n{}\r\n", name,
                          value.get<std::string>());
    }
    WebClient client(service.port());
    // The boundary "b" named in the header must match the "--b" that opens each part. The closing
    // "--b--" ends the form.
    client.send(
        WebClient::encode({"POST", path, {{"content-type", "multipart/form-data; boundary=b"}}, form + "--b--\r\n"}));
    return *client.receive();
  }

  /// A reply that a person can read, where it gives no result: a 200 with something to say, or a refusal that says
  /// why.
  static void expect_an_answer(const WebReply& reply, bool may_be_silent = false) {
    if (reply.status == 200) {
      const Json body = reply.json();
      // Not every route has a `response`, so its absence is no failure, whereas a blank one is,
      // unless the step allows it.
      if (body.contains("response") && !may_be_silent) {
        EXPECT_THAT(text::strip(json::text(body, "response")), Not(IsEmpty()));
      }
      EXPECT_EQ(unannounced_fixed_text(reply.body), "") << reply.body;
      return;
    }
    // Anything that is neither 200 nor an error fails here, a 204 or a redirect for instance.
    EXPECT_GE(reply.status, 400) << reply.body;
    EXPECT_THAT(reply.detail(), Not(IsEmpty())) << reply.body;
  }

 protected:
  // Declared before `service`, so it is there before the service starts and is destroyed after it.
  ScriptedProvider provider;
  WebService service;

 private:
  std::string id_;
  std::string graph_;
};

// The graph's name becomes the name of the database file, so the run "call_2_0" opens
// "call_2_0.db" and sees nothing that another run wrote.
std::string open_person(const WebService& service, const std::string& graph) {
  return service.open({{"active_db", fmt::format("~/.qrv-kg/{}.db", graph)}});
}

// Speaks as "ann", the contributor to whom Org Reflect gives its seeded Leaf.
std::string open_member(const WebService& service, const std::string& graph) {
  return service.open({{"orrivane_mode", "organization"},
                       {"contributor_tag", "ann"},
                       {"active_db", fmt::format("~/.qrv-kg/{}.db", graph)}});
}

bool ok(const WebReply& reply) { return reply.status == 200; }

// The status is tested first, so the body of a refusal is not searched for proposals.
bool proposes(const WebReply& reply) { return ok(reply) && !reply.json()["proposals"].empty(); }

// A tool call rather than text, so the features that use it also script `after_tools` for the
// model's next turn.
const Reply PROPOSE_A_BRANCH = Reply::tool_calls({{"propose_node", {{"name", "Choir"}, {"bough", "aesthetics"}}}});

TEST_P(FailingModel, PersonalDecideRatesNoOptionFromABadAnswer) {
  // The same words select the scripted assessment and mark that call as a rating, so a change in
  // the prompt has one place to follow here.
  constexpr auto ASSESSMENT = "PRACTICAL WISDOM — AGENTIC";
  const auto rated = [](std::string name, std::string severity) {
    return Json{{"name", std::move(name)}, {"impacts", {{{"id", "BOUGH_CARE"}, {"severity", std::move(severity)}}}}};
  };
  sweep({
      .name = "Personal Decide",
      .wire = Provider::VERTEX,
      .conversation = {.rules = {{ASSESSMENT,
                                  Json{{"options", {rated("Move", "DEGRADE"), rated("Stay", "STRENGTHEN")}}}},
                                 {"practically executable", Json{{"flag", "clean"}}}},
                       .otherwise = "What matters most to you here?",
                       .rating_prompts = {ASSESSMENT}},
      .open =
          [](const WebService& service, const std::string& graph) {
            // Fills the graph before the session is opened on it.
            fill_life(Graph(graph));
            return open_person(service, graph);
          },
      .steps = {{"/individual/decide/assess-all",
                 {{"options", {{{"name", "Move"}, {"desc", "To Lyon"}}, {{"name", "Stay"}}}},
                  {"situation", "An offer."}}}},
      .gives_a_result =
          [](const WebReply& reply) {
            // One rated option is enough for a result. After a bad answer to the assessment,
            // therefore, both "Move" and "Stay" must be "UNKNOWN".
            return ok(reply) && std::ranges::any_of(reply.json()["results"], [](const Json& option) {
                     return json::text(option, "verdict") != "UNKNOWN";
                   });
          },
  });
}

TEST_P(FailingModel, CollectiveDecideScoresNobodyFromABadAnswer) {
  constexpr auto ASSESSMENT = "OPTIONS TO ASSESS:";
  // Rates "Move" as DESTROY and "Stay" as NEUTRAL on one Bough. It is the `otherwise` reply, so
  // every call of this feature receives it.
  const auto rated = [](std::string_view bough) {
    const auto impacts = [&](std::string_view severity) {
      return Json::array({{{"id", bough}, {"severity", severity}}});
    };
    return Json{
        {"options",
         {{{"name", "Move"}, {"impacts", impacts("DESTROY")}}, {{"name", "Stay"}, {"impacts", impacts("NEUTRAL")}}}}};
  };
  sweep({
      .name = "Collective Decide",
      .wire = Provider::GEMINI,
      .conversation = {.otherwise = rated("BOUGH_CARE"), .rating_prompts = {ASSESSMENT}},
      .open =
          [](const WebService& service, const std::string& graph) {
            // Each participant has a graph of their own, named after the run. The project is
            // created from those two names, so they must exist first.
            Graph(graph + "_ann").leaf("clinic", "Clinic", "BOUGH_CARE");
            Graph(graph + "_bo").leaf("shop", "Shop", "BOUGH_CARE");
            const WebReply created =
                service.post("/project/create", {{"name", graph}, {"participants", {graph + "_ann", graph + "_bo"}}});
            EXPECT_EQ(created.status, 200) << created.body;
            // The project is named in the step's path, so a plain session will do.
            return service.open();
          },
      .steps = {{"/project/{graph}/assess-all",
                 {{"options", {{{"name", "Move"}}, {{"name", "Stay"}}}}, {"situation", "soon"}}}},
      .gives_a_result =
          [](const WebReply& reply) {
            // The test for an empty matrix is needed because `all_of` is true of no rows at all.
            return ok(reply) && !reply.json()["matrix"].empty() &&
                   std::ranges::all_of(reply.json()["matrix"], [](const Json& row) {
                     const Json& scores = json::at(row, "personal_scores");
                     // Two participants must give two scores, and both must be numbers: a row with
                     // one score, or with null for somebody, is no result.
                     return scores.size() == 2 &&
                            std::ranges::all_of(scores, [](const Json& score) { return score.is_number(); });
                   });
          },
  });
}

TEST_P(FailingModel, MediationRatifiesNoMaximFromABadAnswer) {
  constexpr auto RATING = "Rate the collective Bough-level impact";
  // The path's "{session}" is the mediation's id here, because `open` below returns that and not
  // the id of a web session.
  std::vector<Step> steps{
      {"/mediate/session/{session}/intake", {{"contributor_tag", "ann"}}},
      {"/mediate/session/{session}/turn", {{"contributor_tag", "ann"}, {"message", "I need sleep."}}, false, true}};
  // Each phase needs a confirmation from both parties, so the loops add ten steps. With intake,
  // turn, maxim and two ratifications there are fifteen.
  for (int phase = 0; phase < 5; ++phase) {  // From INTAKE to RATIFICATION.
    for (const char* party : {"ann", "bo"}) {
      steps.push_back({"/mediate/session/{session}/phase-confirm", {{"contributor_tag", party}}});
    }
  }
  steps.push_back(
      {"/mediate/session/{session}/set-maxim", {{"contributor_tag", "ann"}, {"maxim", "Share the nights fairly."}}});
  // This ratification counts among the earlier steps and need only be answered. The one by "bo"
  // completes the pair, and its reply is searched for the verdict.
  steps.push_back({"/mediate/session/{session}/ratify", {{"contributor_tag", "ann"}}});
  steps.push_back({"/mediate/session/{session}/ratify", {{"contributor_tag", "bo"}}});
  sweep({
      .name = "mediation",
      .wire = Provider::CLAUDE,
      .conversation = {.rules = {{RATING, Json{{"impacts", {{{"id", "BOUGH_CARE"}, {"severity", "DEGRADE"}}}}}},
                                 {"You are performing an argument audit", "AUDIT: CLEAR"}},
                       .otherwise = "I hear that the nights weigh on you both.",
                       .rating_prompts = {RATING}},
      .open =
          [](const WebService& service, const std::string&) {
            const Graph org("org");
            // The mediation reads the graph "org" whatever the run is called, so the runs share it
            // and only the first may fill it.
            if (org.count("(:Project {id: 'garden'})") == 0) {  // Each party has ends and a tested maxim there.
              org.leaf("garden", "Community garden", "BOUGH_CARE", 0.8, {{"contributor", "ann"}});
              org.leaf("rota", "Night rota", "BOUGH_MASTERY", 0.8, {{"contributor", "bo"}});
              for (const char* party : {"ann", "bo"}) {
                org.node("ManifoldPoint", fmt::format("tested_{}", party),
                         {{"contributor", party}, {"maxim", "Cover the nights"}, {"timestamp_ms", 1}});
              }
            }
            // A new mediation for each run, so that the phases start from INTAKE again although
            // the graph is shared.
            const std::string id = json::text(
                service.post("/mediate/session/create", {{"stakeholder_a", "ann"}, {"stakeholder_b", "bo"}}).json(),
                "session_id");
            // The other party has to join before the steps that "bo" takes. A failure here is
            // reported at once and not as a puzzling later step.
            EXPECT_EQ(service.post(fmt::format("/mediate/session/{}/join", id), {{"contributor_tag", "bo"}}).status,
                      200);
            return id;
          },
      .steps = steps,
      .gives_a_result =
          [](const WebReply& reply) {
            // A refusal, a reply without a verdict and "UNVERIFIED" all count as no result, so a
            // bad rating may end in any of them.
            const std::string verdict = ok(reply) ? json::text(reply.json(), "ci_verdict") : "";
            return !verdict.empty() && verdict != "UNVERIFIED";
          },
  });
}

TEST_P(FailingModel, ThinkProposesNoBranchFromABadAnswer) {
  // The proposals come with the close, which is therefore the last step: after a bad answer it is
  // sent again, and must still find the conversation to draw them from.
  sweep({
      .name = "Think",
      .wire = Provider::CLAUDE,
      .conversation = {.rules = {{"conversation transcript", "Singing"}, {"call propose_node()", PROPOSE_A_BRANCH}},
                       .otherwise = "Tell me more.",
                       .rating_prompts = {"call propose_node()"},
                       .after_tools = "Done."},
      .open =
          [](const WebService& service, const std::string& graph) {
            const Graph person(graph);
            person.branch("B_FAMILY", "Family", "BOUGH_CARE");
            person.leaf("L_VISITS", "Visiting my parents", "B_FAMILY");
            return open_person(service, graph);
          },
      .steps = {{"/explore/think/start", {{"reset", true}}},
                {"/explore/think/turn", {{"input", "I sing in a choir every week."}}},
                {"/explore/think/close"}},
      .gives_a_result = proposes,
  });
}

TEST_P(FailingModel, OrgReflectProposesNoBranchFromABadAnswer) {
  // Takes the same three steps as Think, but in a member's session and on the routes of the
  // organization.
  sweep({
      .name = "Org Reflect",
      .wire = Provider::OPENAI,
      .conversation = {.rules = {{"call propose_node()", PROPOSE_A_BRANCH}},
                       .otherwise = "Tell me more.",
                       .rating_prompts = {"call propose_node()"},
                       .after_tools = "Done."},
      .open =
          [](const WebService& service, const std::string& graph) {
            // Attributed to "ann", the tag under which `open_member` opens the session.
            Graph(graph).leaf("L_ANN", "Ann's rota", "BOUGH_CARE", 0.8, {{"contributor", "ann"}});
            return open_member(service, graph);
          },
      .steps = {{"/explore/org-think/start", {{"reset", true}}},
                {"/explore/org-think/turn", {{"input", "I train the volunteers."}}},
                {"/explore/org-think/close"}},
      .gives_a_result = proposes,
  });
}

TEST_P(FailingModel, TheSeederDraftsNothingFromABadAnswer) {
  // The smallest draft that counts as a result: one stakeholder with one project and one
  // connection.
  const Json draft{{"stakeholders",
                    {{{"name", "Acme Food Bank"},
                      {"projects",
                       {{{"name", "Logistics"},
                         {"description", "Moving food."},
                         {"basal_ends", {{{"end_id", "BOUGH_CARE"}, {"rel", "FURTHERS"}, {"weight", 0.8}}}}}}}}}}};
  // The one feature sent as a form, which its single text field allows. It needs nothing in the
  // graph, so `open_member` serves as `open` unchanged.
  sweep({
      .name = "the seeder",
      .wire = Provider::DEEPSEEK,
      .conversation = {.otherwise = draft, .rating_prompts = {"INSTITUTION DESCRIPTION:"}},
      .open = open_member,
      .steps = {{"/seed/generate", {{"description", "A food bank."}}, /*form=*/true}},
      .gives_a_result =
          [](const WebReply& reply) { return ok(reply) && !reply.json()["proposed"]["stakeholders"].empty(); },
  });
}

// Shared by both audit tests. It names B_FAMILY, which `open_audited_person` creates, and its id
// "f1" is the one that the chat's plan resolves, so these must change together.
const Json AUDIT_FINDING{{"id", "f1"},
                         {"type", "gap"},
                         {"severity", "high"},
                         {"title", "Care has one Branch"},
                         {"explanation", "Family alone stands for all care."},
                         {"nodes_involved", {"B_FAMILY"}},
                         {"proposal", "Add a Branch for friends."},
                         {"fix_actions", {{{"op", "create_branch"}, {"name", "Friends"}, {"bough_id", "BOUGH_CARE"}}}}};

// One Branch with one Leaf, so that the finding scripted above speaks of a node that is really
// there.
std::string open_audited_person(const WebService& service, const std::string& graph) {
  const Graph person(graph);
  person.branch("B_FAMILY", "Family", "BOUGH_CARE");
  person.leaf("L_VISITS", "Visiting my parents", "B_FAMILY");
  return open_person(service, graph);
}

TEST_P(FailingModel, TheAuditFindsNothingInABadAnswer) {
  // Since any 200 counts as a result, the sweep demands an error status for a bad answer: a 200
  // with an empty list would tell the person that the graph had been audited.
  sweep({
      .name = "the audit",
      .wire = Provider::VERTEX,
      .conversation = {.otherwise = Json::array({AUDIT_FINDING}), .rating_prompts = {"GRAPH COHERENCE AUDIT"}},
      .open = open_audited_person,
      .steps = {{"/audit/run?session_id={session}"}},
      // A run that answers is a finding on the graph, even of nothing wrong.
      .gives_a_result = ok,
  });
}

TEST_P(FailingModel, TheAuditChatOffersNoChangeFromABadAnswer) {
  // Borrows its actions from the finding, so the chat offers exactly what the audit proposed.
  const Json plan{{"voice_scaffold", "Offer to add Friends under Care."},
                  {"ready_to_act", true},
                  {"fix_actions", AUDIT_FINDING["fix_actions"]},
                  {"findings_to_resolve", {"f1"}}};
  const std::vector<std::pair<std::string, Reply>> rules{
      {"GRAPH COHERENCE AUDIT", Json::array({AUDIT_FINDING})},
      {"CALL A (STRUCTURE)", plan},
      {"CALL B (VOICE)", "I will add Friends under Care."},
  };
  // The first step produces the finding that the chat then takes up. Only call A is marked as a
  // rating: if call B, the wording, is the broken one, the change may still be offered.
  sweep({
      .name = "the audit chat",
      .wire = Provider::CLAUDE,
      .conversation = {.rules = rules, .otherwise = "Tell me more.", .rating_prompts = {"CALL A (STRUCTURE)"}},
      .open = open_audited_person,
      .steps = {{"/audit/run?session_id={session}"}, {"/audit/chat/turn", {{"user_input", "Yes, add it."}}}},
      .gives_a_result =
          [](const WebReply& reply) {
            // Both are required, since a reply that says it is ready but holds no action offers no
            // change.
            return ok(reply) && json::truthy(reply.json(), "ready_to_act") && !reply.json()["fix_actions"].empty();
          },
  });
}

TEST_P(FailingModel, TheGuideAlwaysAnswers) {
  // No prompt is marked as a rating, so no bad answer has to suppress the result. The sweep asks
  // that each reply be readable, that a retried call give an answer and that the next turn work.
  sweep({
      .name = "the guide chat",
      .wire = Provider::GEMINI,
      .conversation = {.otherwise = "Your graph holds one Branch, Family."},
      .open =
          [](const WebService& service, const std::string& graph) {
            Graph(graph).branch("B_FAMILY", "Family", "BOUGH_CARE");
            return open_person(service, graph);
          },
      .steps = {{"/chat/turn", {{"input", "What is in my graph?"}, {"history", Json::array()}}}},
      .gives_a_result =
          [](const WebReply& reply) { return ok(reply) && !json::text(reply.json(), "response").empty(); },
  });
}

}  // namespace

// Makes each test above run once per provider. A provider left out of this list is not swept even
// in the long run.
INSTANTIATE_TEST_SUITE_P(EachProvider, FailingModel,
                         testing::Values(Provider::VERTEX, Provider::GEMINI, Provider::CLAUDE, Provider::OPENAI,
                                         Provider::DEEPSEEK),
                         [](const testing::TestParamInfo<Provider>& info) {
                           // GoogleTest puts this name into the test's own, so it must be unique
                           // and hold only letters, digits and underscores.
                           return std::string(orrivane::name_of(info.param));
                         });

}  // namespace orrivane::test::failing_model
