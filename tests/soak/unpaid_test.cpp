// Every route of /openapi.json, sent on a graph that has lived with nobody to pay for a model: a request that reaches
// a model call keeps nothing that it wrote, byte for byte and the graphs' logs too, but for the few that keep a
// person's own write with its fixed answer in place of the model's.

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fnmatch.h>
#include <gmock/gmock.h>

#include "api/core/lifespan.h"
#include "graph_store/connection.h"
#include "graph_store/tables.h"
#include "inference/authorization.h"
#include "support/files.h"
#include "support/http_client.h"
#include "support/paths.h"
#include "support/text.h"
#include "tests/harness/program.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"
#include "tests/harness/web_client.h"
#include "tests/soak/api_description.h"

namespace orrivane {
namespace {

/// What a request that nobody pays for may still write, and why: a write of the person's own data, whose model call
/// has a fixed answer that stands in its place, or one that stands whoever pays.
struct Kept {
  std::string_view path;
  /// Relative to the data folder: a file, or a shell pattern whose `*` stays within one name, which covers what lies
  /// in a folder that it matches.
  const char* entry;
  std::string_view reason;
  /// For a graph, the only node and rel tables whose rows the request may change: every other row must read as
  /// before. The graph's log changes with them.
  std::vector<std::string_view> tables = {};
};

const std::array KEPT{
    Kept{"/project/{name}/end/propose", "projects/Plan.db",
         "A proposed end is stored unclassified, under Understanding and marked for review."},
    Kept{"/chat/history/close", "individual_chat*", "A closed thread is archived under the person's first words."},
    Kept{"/chat/history/continue", "individual_chat*",
         "The live thread is archived under the person's first words, and the archive continued."},
    Kept{"/reflect/history/continue", "individual_reflect*",
         "The live conversation is archived under the person's first words, and the archive continued."},
    Kept{"/project/{name}/rights-verdict", "projects/Plan.db",
         "The verdict is the graphs' own and is written on the option's contestations; only its narrative is the "
         "model's, and it is given as \"\"."},
    Kept{"/mediate/session/{session_id}/objection",
         "org.db",
         "An objection is the party's own, on the record before the mediator is asked to acknowledge it.",
         {"MediationSession"}},
    Kept{"/mediate/async/session/{session_id}/objection",
         "ann.db",
         "An objection is the party's own, on the record of its copy of the case before the mediator is asked.",
         {"MediationSession"}},
    Kept{"/session/create",
         "org.db",
         "A session opens whoever pays, and its member is enrolled as a contributor of the graph; only the briefing's "
         "first question is refused, which the reply says.",
         {"Contributor"}},
};

/// The rule that excuses this entry of the data folder for this route: a graph's rule excuses its log too.
const Kept* kept(std::string_view path, const std::string& entry) {
  const auto found = std::ranges::find_if(KEPT, [&](const Kept& allowed) {
    if (allowed.path != path) return false;
    const std::string file = entry.ends_with(".wal") ? entry.substr(0, entry.size() - 4) : entry;
    return fnmatch(allowed.entry, entry.c_str(), FNM_PATHNAME | FNM_LEADING_DIR) == 0 ||
           (std::string_view(allowed.entry).ends_with(".db") && file == allowed.entry);
  });
  return found == KEPT.end() ? nullptr : &*found;
}

/// Every row of the graph's tables but `except`, as text, table by table: what a kept write must leave as it was.
std::map<std::string, std::string> rows_but(const Path& graph, const std::vector<std::string_view>& except) {
  std::map<std::string, std::string> rows;
  const std::shared_ptr<Connection> conn = Connection::to(graph);
  for (const Table& table : schema_tables()) {
    if (std::ranges::find(except, table.name) != except.end()) continue;
    const std::string query = table.kind == "NODE TABLE"
                                  ? fmt::format("MATCH (n:{}) RETURN n", table.name)
                                  : fmt::format("MATCH (a)-[r:{}]->(b) RETURN a.id, b.id, r", table.name);
    std::vector<std::string> lines;
    for (const Row& row : conn->execute(query)) lines.push_back(json::compact(Json(row)));
    std::ranges::sort(lines);
    rows[std::string(table.name)] = text::join(lines, "\n");
  }
  return rows;
}

/// Every route that can reach a model call, each of which the sweep must drive to it: if one no longer gets there, the
/// sweep proves nothing of it. The tutorial, the check-ins, a demo session's making and a Think review's write make
/// none.
constexpr std::array MUST_REACH{
    "/audit/chat/turn",
    "/audit/run",
    "/calibration/run",
    "/chat/history/close",
    "/chat/history/continue",
    "/chat/turn",
    "/collective/participant-assess",
    "/demo/collective",
    "/demo/collective/convoy",
    "/demo/org/rights",
    "/demo/org/rights/suggest",
    "/dialogue/turn",
    "/explore/leaves/start",
    "/explore/leaves/turn",
    "/explore/org-think/close",
    "/explore/org-think/refine",
    "/explore/org-think/start",
    "/explore/org-think/turn",
    "/explore/start",
    "/explore/subtask",
    "/explore/think/close",
    "/explore/think/refine",
    "/explore/think/start",
    "/explore/think/turn",
    "/explore/turn",
    "/individual/decide/analyse",
    "/individual/decide/assess",
    "/individual/decide/assess-all",
    "/individual/decide/feasibility-check",
    "/individual/decide/narrative",
    "/individual/decide/readiness-check",
    "/individual/decide/restructure",
    "/individual/decide/synthesize",
    "/individual/decide/turn",
    "/mediate/async/session/{session_id}/intake",
    "/mediate/async/session/{session_id}/objection",
    "/mediate/async/session/{session_id}/ratify",
    "/mediate/async/session/{session_id}/turn",
    "/mediate/party-brief",
    "/mediate/session/{session_id}/intake",
    "/mediate/session/{session_id}/objection",
    "/mediate/session/{session_id}/ratify",
    "/mediate/session/{session_id}/turn",
    "/nodes/{node_id}/wire-suggest",
    "/org/cascade/run",
    "/org/decide/assess",
    "/org/decide/turn",
    "/project/{name}/assess-all",
    "/project/{name}/assignment-plan",
    "/project/{name}/briefing/finalize",
    "/project/{name}/briefing/turn",
    "/project/{name}/end/propose",
    "/project/{name}/readiness-check",
    "/project/{name}/rights-verdict",
    "/reflect/extract",
    "/reflect/history/continue",
    "/report/generate",
    "/seed/generate",
    "/session/create",
    "/verify/reasoning",
    "/verify/rerun",
};

/// Where a route goes in the sweep: those that undo what the others need go after them, and those that end the
/// sessions or save a key (which pays for every later call) last.
int order_of(const test::Operation& operation) {
  static const std::set<std::string_view> UNDOING{"/graph/wipe",
                                                  "/chat/history/delete",
                                                  "/chat/history/delete-live",
                                                  "/session/{session_id}/reset-determine",
                                                  "/mediate/session/{session_id}/abandon",
                                                  "/mediate/session/{session_id}/decline",
                                                  "/org/group/{group_name}/leave",
                                                  "/org/group/{group_name}/members/{tag}/remove"};
  if (operation.method == "DELETE" || operation.path == "/user/apikey/save") return 2;
  return UNDOING.contains(operation.path) ? 1 : 0;
}

/// Every file and folder under the data folder, with what a file holds.
using Contents = std::map<std::string, std::string>;

Contents contents_of(const Path& folder) {
  Contents contents;
  for (const std::string& entry : test::files_under(folder)) {
    contents[entry] = std::filesystem::is_directory(folder / entry) ? "" : files::read(folder / entry).value_or("");
  }
  return contents;
}

constexpr auto MAXIM = "Share the nights.";
constexpr auto SAID = "I want to leave my job to care for my father.";

/// The world that each request is sent into: a person and a member with graphs that have been edited for a while, a
/// project, a mediation that one party has signed off, an asynchronous one, and a kept conversation of each kind
/// with an archive beside it.
struct World {
  std::string person;
  std::string member;
  std::string leaf;
  std::string branch;
  std::string end;
  std::string web_case;
  std::string async_case;
  std::string closing_case;
  std::string context;
  std::string chat_archive;
  std::string reflect_archive;
  std::string invite;
  std::string law;
  /// Whether a session opens on the organisation's graph, for its member, rather than on the person's.
  bool member_road = false;

  Json value_of(const test::Operation& operation, std::string_view name, const Json& schema) const {
    const std::string_view path = operation.path;
    if (name == "session_id") {
      if (path.starts_with("/mediate/session/")) return web_case;
      if (path == "/mediate/async/session/{session_id}/ratify") return closing_case;
      if (path.starts_with("/mediate/async/session/")) return async_case;
      const bool of_member = path.starts_with("/org/") || path.starts_with("/explore/org-think") ||
                             path.starts_with("/mediate/party-brief");
      return of_member ? member : person;
    }
    if (name == "filename") return path.starts_with("/chat/") ? chat_archive : reflect_archive;
    if (name == "context_id") return context;
    if (name == "invite") return invite;
    if (name == "law_id") return law;
    if (name == "branch_ids") return Json::array({branch});
    if (text::is_one_of(name, {"node_id", "project_id", "parent_id", "target_id"})) return leaf;
    if (name == "branch_id") return branch;
    if (name == "end_id") return end;
    if (text::is_one_of(name, {"name", "project_name"}) && !path.starts_with("/session/")) return "Plan";
    if (name == "group_name") return "team";
    // A Think start afresh sets the live conversation aside before it asks the model for an opening.
    if (name == "reset") return path == "/explore/think/start";
    if (path == "/session/create" && name == "orrivane_mode") return member_road ? "organization" : "individual";
    if (path == "/session/create" && name == "contributor_tag") return member_road ? "ann" : "";
    if (path == "/session/create" && text::is_one_of(name, {"active_db", "name"})) return "";  // the track's graph
    // ann holds the asynchronous case, and bo signs the web case off last.
    if (name == "contributor_tag") return path.starts_with("/mediate/async/") ? "ann" : "bo";
    if (text::is_one_of(name, {"stakeholder_b", "tag"})) return "bo";
    if (name == "stakeholder_a") return "ann";
    if (name == "fen_id") return "BOUGH_CARE";
    if (name == "basal_connections") return Json::array({"BOUGH_CARE"});
    if (name == "options") return Json::array({{{"name", "Stay"}}, {{"name", "Go"}}});
    if (name == "participants") return Json::array({"individual", "org"});
    if (name == "maxim") return MAXIM;
    if (name == "option_name") return "Stay";
    if (name == "orrivane_mode") return "individual";
    if (name == "api_key") return "sk-ant-unpaid";
    if (text::is_one_of(name, {"input", "user_input", "message", "objection", "tension_statement", "problem_statement",
                               "law_text", "maxim_text", "situation", "description", "case_summary"})) {
      return SAID;
    }
    const std::string kind = test::kind_of(schema);
    if (kind == "integer" || kind == "number") return 1;
    if (kind == "boolean") return false;
    if (kind == "array") return Json::array();
    if (kind == "object") return Json::object();
    return "Unpaid";
  }

  std::string target_of(const test::Operation& operation) const {
    std::map<std::string, std::string> values;
    for (const Json& parameter : operation.parameters) {
      const std::string name = parameter["name"];
      values[name] = json::plain_text(value_of(operation, name, parameter["schema"]));
    }
    return test::target_of(operation, values);
  }

  /// A route that takes a form, whose fields the API description leaves open: the seeder's draft, for the member.
  std::optional<std::string> form_of(const test::Operation& operation) const {
    if (operation.path != "/seed/generate") return std::nullopt;
    std::string form;
    for (const auto& [name, value] : {std::pair{"session_id", member}, std::pair{"description", std::string(SAID)}}) {
      form += fmt::format("--b\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n{}\r\n", name, value);
    }
    return form + "--b--\r\n";
  }

  Json body_of(const test::Operation& operation) const {
    if (operation.body.is_null()) return nullptr;
    Json body = Json::object();
    for (const auto& [name, schema] : operation.body["properties"].items()) {
      body[name] = value_of(operation, name, schema);
    }
    return body;
  }
};

/// Whether the reply tells, anywhere in its top level, that nobody pays for the model.
bool tells_unpaid(const test::WebReply& reply) {
  const Json body = reply.json();
  if (!body.is_object()) return false;
  return std::ranges::any_of(body.items(), [](const auto& item) {
    return item.value().is_string() && (is_inference_refusal(item.value().template get<std::string>()) ||
                                        text::contains(item.value().template get<std::string>(), "No API key on file"));
  });
}

/// A live guide-chat thread and a live Think conversation on the person's graph, where there is none.
void converse() {
  const auto live = [](std::string_view file, std::string_view person, std::string_view other) {
    const Path path = paths::data_folder() / file;
    if (std::filesystem::exists(path)) return;
    files::replace(path, json::compact(Json::array({{{"role", other}, {"content", "What weighs on you?"}},
                                                    {{"role", person}, {"content", "My father's care."}}})));
  };
  live("individual_chat.json", "user", "assistant");
  live("individual_reflect.json", "person", "philosopher");
}

/// How often each graph of the data folder has been sent a statement that may change it.
std::map<std::string, std::uint64_t> graph_changes(const Path& folder, const Contents& contents) {
  std::map<std::string, std::uint64_t> changes;
  for (const auto& [entry, held] : contents) {
    if (entry.ends_with(".db")) changes[entry] = Connection::to(folder / entry)->changes();
  }
  return changes;
}

class NobodyPays : public testing::Test {
 protected:
  NobodyPays() { world = lived_world(); }

  Json post(std::string_view target, const Json& body) const { return service.post(target, body).json(); }

  test::WebReply send(const test::Operation& operation) const {
    const std::string target = world.target_of(operation);
    const std::optional<std::string> form = world.form_of(operation);
    if (!form) return service.request(operation.method, target, world.body_of(operation));
    test::WebClient client(service.port());
    client.send(test::WebClient::encode(
        {operation.method, target, {{"content-type", "multipart/form-data; boundary=b"}}, *form}));
    return *client.receive();
  }

  /// Runs `step` while the operator pays for the models, and forgets what they were sent.
  template <class Step>
  void paid(const Step& step) {
    test::sandbox().configure("OPERATOR_MODE", true);
    step();
    test::sandbox().configure("OPERATOR_MODE", false);
    provider.reset();
  }

  /// What a route needs that only a paid call makes, and that an earlier request of the sweep may have used up: made
  /// again just before the route is sent.
  void prepare(std::string_view path) {
    if (path == "/explore/turn") {
      // A start that nobody pays for opens no Explorer, so its turn is taken in one that a paid start opened.
      paid([&] {
        provider.otherwise("What do you care about most?");
        EXPECT_EQ(post("/explore/start", {{"session_id", world.person}})["response"], "What do you care about most?")
            << path;
      });
    } else if (path == "/explore/leaves/turn") {
      // A leaf interview that a start nobody pays for never opened takes no answer, so its answer is given in one
      // that a paid start opened.
      paid([&] {
        provider.otherwise("What do you do for it?");
        const Json started =
            post("/explore/leaves/start", {{"session_id", world.person}, {"branch_ids", Json::array({world.branch})}});
        EXPECT_EQ(started["response"], "What do you do for it?") << path;
      });
    } else if (path == "/explore/think/refine") {
      paid([&] {
        converse();
        provider.queue(test::Reply::tool_calls({{"propose_node", {{"name", "Choir"}, {"bough", "aesthetics"}}}}),
                       "Done.");
        provider.when("conversation transcript", "Singing");
        EXPECT_EQ(post("/explore/think/close", {{"session_id", world.person}})["phase"], "REVIEW") << path;
      });
    } else if (text::is_one_of(path,
                               {"/explore/org-think/turn", "/explore/org-think/close", "/explore/org-think/refine"})) {
      paid([&] {
        provider.otherwise("What do you do there?");
        EXPECT_EQ(post("/explore/org-think/start", {{"session_id", world.member}})["response"], "What do you do there?")
            << path;
        if (path != "/explore/org-think/refine") return;
        provider.queue(test::Reply::tool_calls({{"propose_node", {{"name", "Volunteers"}, {"bough", "mastery"}}}}),
                       "Done.");
        EXPECT_EQ(post("/explore/org-think/close", {{"session_id", world.member}})["phase"], "REVIEW") << path;
      });
    }
  }

  World lived_world() {
    World made{
        .person = json::text(post("/session/create", Json::object()), "session_id"),
        .member = json::text(post("/session/create", {{"orrivane_mode", "organization"}, {"contributor_tag", "ann"}}),
                             "session_id")};
    const auto node = [&](std::string_view target, const std::string& session, std::string_view name) {
      return json::text(post(target, {{"session_id", session},
                                      {"name", name},
                                      {"description", fmt::format("Tending {} together, every single week", name)},
                                      {"basal_connections", {"BOUGH_CARE"}}}),
                        "id");
    };
    made.branch = node("/branches/create", made.person, "Family");
    made.leaf = node("/nodes/create", made.person, "Garden");
    node("/nodes/create", made.member, "Night rota");
    // A second member with a Leaf, so that the organisation's graph is ready for a member's briefing.
    node("/nodes/create",
         json::text(post("/session/create", {{"orrivane_mode", "organization"}, {"contributor_tag", "bo"}}),
                    "session_id"),
         "Home visits");
    const std::string leaf = "/nodes/" + http_client::percent_encode(made.leaf);
    for (int round = 0; round < 3; ++round) {
      post(leaf + "/wire-commit",
           {{"session_id", made.person}, {"basal_connections", {"BOUGH_CARE", "BOUGH_MASTERY"}}});
      post(leaf + "/branch-wire", {{"session_id", made.person}, {"basal_connections", {made.branch}}});
      service.request("DELETE", leaf + "/wire/BOUGH_MASTERY?session_id=" + made.person);
      const std::string passing = node("/nodes/create", made.person, fmt::format("Passing {}", round));
      service.request("DELETE", "/nodes/" + http_client::percent_encode(passing) + "?session_id=" + made.person);
    }

    // The demonstrations' graphs, as the service's own start makes them.
    test::Program seeder("seed_demo_graphs");
    EXPECT_EQ(seeder.wait(), 0) << seeder.take_output();

    post("/project/create", {{"name", "Plan"}, {"participants", {"individual", "org"}}});
    post("/project/Plan/options", {{"options", {{{"name", "Stay"}}, {{"name", "Go"}}}}});
    made.invite = json::text(service.get("/project/Plan/invite").json(), "invite");
    made.end = json::text(post("/project/Plan/end/propose", {{"project_name", "Plan"},
                                                             {"leaf_name", "Clinic"},
                                                             {"branch_name", "Health"},
                                                             {"proposed_by", "ann"},
                                                             {"session_id", made.person}}),
                          "end_id");

    // What only a paid call makes: a person's options and a team's option assessed.
    test::sandbox().configure("OPERATOR_MODE", true);
    const Json rated = {{"options",
                         {{{"name", "Stay"}, {"impacts", {{{"id", "BOUGH_CARE"}, {"severity", "STRENGTHEN"}}}}},
                          {{"name", "Go"}, {"impacts", {{{"id", "BOUGH_CARE"}, {"severity", "DEGRADE"}}}}}}}};
    provider.when("PRACTICAL WISDOM — AGENTIC", rated);
    provider.when("practically executable", Json{{"flag", "clean"}});
    post("/individual/decide/assess-all",
         {{"session_id", made.person}, {"options", {{{"name", "Stay"}}, {{"name", "Go"}}}}, {"situation", SAID}});
    made.context = json::text(post("/org/context/create", {{"session_id", made.member}, {"problem_statement", SAID}}),
                              "context_id");
    provider.otherwise(Json{{"impacts", {{{"id", "BOUGH_CARE"}, {"severity", "STRAIN"}}}}});
    post("/org/decide/assess",
         {{"session_id", made.member}, {"option_name", "Stay"}, {"proposer_id", "ann"}, {"context_id", made.context}});
    // The person's assessment of the project's options comes back to it, and one of them is contested.
    for (const std::string& session : {made.person, made.member}) {
      const Json assessed = post("/collective/participant-assess", {{"session_id", session}, {"invite", made.invite}});
      post("/project/Plan/participant/submit", {{"artifact", assessed["artifact"]}});
    }
    post("/project/Plan/decision/contest", {{"option_name", "Stay"}, {"contested_by", "bo"}});
    test::sandbox().configure("OPERATOR_MODE", false);
    provider.reset();
    made.law = json::text(
        post("/org/ratified-law/create", {{"session_id", made.member}, {"law_text", MAXIM}, {"proposer_id", "ann"}}),
        "law_id");

    made.web_case =
        json::text(post("/mediate/session/create", {{"stakeholder_a", "ann"}, {"stakeholder_b", "bo"}}), "session_id");
    const std::string web_case = "/mediate/session/" + made.web_case;
    post(web_case + "/join", {{"contributor_tag", "bo"}});
    post(web_case + "/set-maxim", {{"contributor_tag", "ann"}, {"maxim", MAXIM}});
    post(web_case + "/ratify", {{"contributor_tag", "ann"}});
    made.async_case = json::text(post("/mediate/async/session/create",
                                      {{"stakeholder_a", "ann"}, {"stakeholder_b", "bo"}, {"contributor_tag", "ann"}}),
                                 "session_id");
    // A second asynchronous case, which bo has signed off on his copy and handed back: ann's sign-off closes it.
    made.closing_case =
        json::text(post("/mediate/async/session/create",
                        {{"stakeholder_a", "ann"}, {"stakeholder_b", "bo"}, {"contributor_tag", "ann"}}),
                   "session_id");
    service.signed_off_by_bo(made.closing_case, MAXIM);

    // A closed conversation of each kind, and a live one beside it.
    converse();
    post("/chat/history/close", {{"session_id", made.person}});
    // Starting afresh asks the model for an opening, and is refused with nothing set aside when nobody pays for it.
    test::sandbox().configure("OPERATOR_MODE", true);
    provider.otherwise("What brings you here today?");
    post("/explore/think/start", {{"session_id", made.person}, {"reset", true}});
    provider.reset();
    test::sandbox().configure("OPERATOR_MODE", false);
    converse();
    const auto archived = [&](std::string_view listing) {
      const Json archives =
          json::list(service.get(fmt::format("{}?session_id={}", listing, made.person)).json(), "sessions");
      return archives.empty() ? "" : json::text(archives[0], "filename");
    };
    made.chat_archive = archived("/chat/history");
    made.reflect_archive = archived("/reflect/history");
    return made;
  }

  test::ScriptedProvider provider;
  test::WebService service;
  World world;
};

TEST_F(NobodyPays, ARequestThatReachesTheModelKeepsNothingButAPersonsOwnWriteWithItsFixedAnswer) {
  const std::map<std::string, std::string> made{{"person", world.person},
                                                {"member", world.member},
                                                {"leaf", world.leaf},
                                                {"branch", world.branch},
                                                {"end", world.end},
                                                {"web case", world.web_case},
                                                {"async case", world.async_case},
                                                {"closing case", world.closing_case},
                                                {"chat archive", world.chat_archive},
                                                {"reflect archive", world.reflect_archive}};
  for (const auto& [what, id] : made) ASSERT_FALSE(id.empty()) << what;
  std::vector<test::Operation> operations = test::operations_of(service.get("/openapi.json").json());
  ASSERT_GT(operations.size(), 100);
  std::ranges::stable_sort(operations, {}, order_of);

  const Path folder = paths::data_folder();
  std::set<std::string> reached;
  std::vector<std::string> faults;
  for (const test::Operation& operation : operations) {
    // A session opens on the person's graph and, for a member, on the organisation's, where it asks the model.
    for (const bool member_road : operation.path == "/session/create" ? std::vector{false, true} : std::vector{false}) {
      world.member_road = member_road;
      // What earlier requests wrote is merged first, so that what changes now is this one's.
      prepare(operation.path);
      converse();
      checkpoint_all_graphs();
      test::sandbox().console.take_output();
      const Contents before = contents_of(folder);
      const std::map<std::string, std::uint64_t> sent = graph_changes(folder, before);
      std::map<const Kept*, std::map<std::string, std::string>> standing;
      for (const Kept& allowed : KEPT) {
        if (allowed.path == operation.path && !allowed.tables.empty()) {
          standing[&allowed] = rows_but(folder / allowed.entry, allowed.tables);
        }
      }
      const test::WebReply reply = send(operation);
      const bool refused =
          text::contains(test::sandbox().console.take_output(), "[AUTH BLOCKED]") || tells_unpaid(reply);
      if (!provider.requests().empty()) {
        faults.push_back(fmt::format("{} {} ({}) sent a model request that nobody pays for", operation.method,
                                     operation.path, reply.status));
        provider.reset();
      }
      if (!refused) continue;
      reached.insert(operation.path);
      const Contents after = contents_of(folder);
      // The store rewrites a graph's header as it closes the file; that is no change unless a statement made one.
      const std::map<std::string, std::uint64_t> resent = graph_changes(folder, before);
      const auto closed_only = [&](const std::string& entry) {
        return entry.ends_with(".db") && sent.at(entry) == resent.at(entry) && !after.contains(entry + ".wal");
      };
      const auto fault = [&](std::string_view what, const std::string& entry) {
        faults.push_back(fmt::format("{} {} ({}) {} {}", operation.method, operation.path, reply.status, what, entry));
      };
      // The digests of a graph's pages hold nothing of it: they are kept beside it as it is sealed or found whole.
      const auto digests_of_a_graph = [](const std::string& entry, const Contents& contents) {
        return entry.ends_with(".db.pages") && contents.contains(entry.substr(0, entry.size() - 6));
      };
      for (const auto& [entry, held] : after) {
        const auto was = before.find(entry);
        if (kept(operation.path, entry) || digests_of_a_graph(entry, after)) continue;
        if (was == before.end()) {
          fault(fmt::format("made ({} bytes)", held.size()), entry);
        } else if (was->second != held && !closed_only(entry)) {
          fault("changed", entry);
        }
      }
      for (const auto& [entry, held] : before) {
        if (!after.contains(entry) && !kept(operation.path, entry) && !digests_of_a_graph(entry, before)) {
          fault("removed", entry);
        }
      }
      // A graph whose rule names its tables keeps every other row as it was.
      for (const auto& [allowed, rows] : standing) {
        for (const auto& [table, now] : rows_but(folder / allowed->entry, allowed->tables)) {
          if (rows.at(table) != now) fault(fmt::format("changed the rows of {} in", table), allowed->entry);
        }
      }
    }
  }

  EXPECT_THAT(faults, testing::IsEmpty());
  for (const std::string_view path : MUST_REACH) EXPECT_TRUE(reached.contains(std::string(path))) << path;
  std::cout << fmt::format("{} of {} operations reached a model call that nobody pays for: {}\n", reached.size(),
                           operations.size(),
                           text::join(std::vector<std::string>(reached.begin(), reached.end()), ", "));
}

}  // namespace
}  // namespace orrivane
