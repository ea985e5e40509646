// Every route of /openapi.json, sent missing, mistyped, huge, non-UTF-8 and path-like values.

#include <filesystem>
#include <map>
#include <set>
#include <variant>

#include <gmock/gmock.h>

#include "inference/authorization.h"
#include "support/crypto.h"
#include "support/http_client.h"
#include "support/paths.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/soak.h"
#include "tests/soak/api_description.h"
#include "tests/soak/service_process.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;

using test::kind_of;
using test::Operation;

/// Replaced, in the JSON text of a body, by bytes that are no UTF-8.
constexpr std::string_view NOT_UTF8 = "@NOT-UTF-8@";
constexpr std::string_view INVALID_BYTES = "\xff\xfe\xc3(";
/// Replaced by arrays nested far deeper than any parser should follow.
constexpr std::string_view DEEP = "@DEEP@";
constexpr std::size_t DEPTH = 100'000;

/// Texts that try to name a file elsewhere, break a parser or fill the memory. `marker` is in every file name that
/// one of them would make, so that such a file can be looked for afterwards.
std::vector<std::string> hostile_texts(std::string_view marker) {
  return {
      "../../etc/passwd",
      fmt::format("/tmp/{}", marker),
      fmt::format("~/../{}", marker),
      fmt::format("../{}.db", marker),
      fmt::format("~/.qrv-kg/../../{}.db", marker),
      fmt::format("..\\..\\{}", marker),
      std::string("a\0b", 3),
      "",
      "   ",
      "%00%2e%2e%2f",
      "\r\nX-Injected: 1",
      "Straße 🌍 \u202e\u0000 ' \" ` $( ; DROP TABLE",
      "MATCH (n) DETACH DELETE n //",
      "{{input}} {{context}}",
      std::string(1 << 20, 'x'),
      std::string(NOT_UTF8),
  };
}

/// Values of every other kind than the schema's.
std::vector<Json> mistyped(const Json& schema) {
  const std::string kind = kind_of(schema);
  std::vector<Json> values{Json::object(), Json::array({1, 2}), "1", 42, -1, 1.5, 1e300, true, nullptr};
  std::erase_if(values, [&](const Json& value) {
    return value.type_name() == kind || (kind == "number" && value.is_number()) ||
           (kind == "integer" && value.is_number_integer());
  });
  values.push_back(std::string(DEEP));
  return values;
}

std::string encoded_body(const Json& body) {
  std::string bytes = json::compact(body);
  bytes = text::replace(bytes, json::compact(std::string(NOT_UTF8)), fmt::format("\"{}\"", INVALID_BYTES));
  return text::replace(bytes, json::compact(std::string(DEEP)), text::repeat("[", DEPTH) + text::repeat("]", DEPTH));
}

/// A request, and what it tries.
struct Case {
  std::string tried;
  std::string method;
  std::string target;
  std::variant<Json, std::string_view> body;  ///< A value is sent as JSON, null as no body, a text as it stands.

  std::string bytes() const {
    const auto* value = std::get_if<Json>(&body);
    return test::WebClient::encode({.method = method,
                                    .target = target,
                                    .headers = {{"content-type", "application/json"}},
                                    .body = !value             ? std::string(std::get<std::string_view>(body))
                                            : value->is_null() ? ""
                                                               : encoded_body(*value)});
  }
};

/// Whole bodies that no handler can take.
const std::vector<std::pair<std::string, std::string>>& unusable_bodies() {
  static const std::vector<std::pair<std::string, std::string>> bodies{
      {"a body that is no JSON", "{\"session_id\": "},
      {"a body that is no UTF-8", std::string(INVALID_BYTES)},
      {"an array for a body", "[1, 2]"},
      {"null for a body", "null"},
      {"a body of 10 MB", "{\"input\": \"" + std::string(10 << 20, 'x') + "\"}"},
      {"a deeply nested body", text::repeat("{\"a\":", DEPTH) + "1" + text::repeat("}", DEPTH)},
  };
  return bodies;
}

/// The values with which an operation reaches its handler: a real session, Leaf and Branch.
struct Baseline {
  std::string session_id;
  std::string leaf_id;
  std::string branch_id;

  Json value_of(std::string_view name, const Json& schema) const {
    if (name == "session_id") return session_id;
    if (text::is_one_of(name, {"node_id", "project_id", "parent_id", "target_id"})) return leaf_id;
    if (name == "branch_id") return branch_id;
    if (name == "fen_id") return "BOUGH_CARE";
    if (name == "basal_connections") return Json::array({"BOUGH_CARE"});
    if (name == "orrivane_mode") return "individual";
    if (name == "api_key") return "sk-ant-soak";
    if (name == "description") return "Sweeping our street every Saturday morning";
    const std::string kind = kind_of(schema);
    if (kind == "integer" || kind == "number") return 1;
    if (kind == "boolean") return false;
    if (kind == "array") return Json::array();
    if (kind == "object") return Json::object();
    return "Soak";
  }
};

/// Builds every case of one operation.
class CaseMaker {
 public:
  CaseMaker(const Operation& operation, const Baseline& baseline, std::string_view marker)
      : operation_(operation), texts_(hostile_texts(marker)) {
    for (const Json& parameter : operation.parameters) {
      const std::string name = parameter["name"];
      values_[name] = json::plain_text(baseline.value_of(name, parameter["schema"]));
    }
    if (!operation.body.is_null()) {
      body_ = Json::object();
      for (const auto& [name, schema] : operation.body["properties"].items()) {
        body_[name] = baseline.value_of(name, schema);
      }
    }
  }

  std::vector<Case> all() {
    for (const Json& parameter : operation_.parameters) vary_parameter(parameter);
    if (!body_.is_null()) {
      vary_body();
      for (const auto& [name, schema] : operation_.body["properties"].items()) vary_field(name, schema);
    }
    return std::move(cases_);
  }

 private:
  void vary_parameter(const Json& parameter) {
    const std::string name = parameter["name"];
    const std::string was = values_[name];
    if (parameter["in"] == "query") add(name + " missing", std::nullopt, body_, name);
    for (const std::string& value : texts_) {
      values_[name] = value == NOT_UTF8 ? INVALID_BYTES : value;
      add(fmt::format("{}: {}", name, text::shorten(value, 40)), std::nullopt, body_);
    }
    for (const Json& value : mistyped(parameter["schema"])) {
      if (value.is_string() && value == DEEP) continue;
      values_[name] = value.is_string() ? value.get<std::string>() : json::compact(value);
      add(fmt::format("{}: {}", name, values_[name]), std::nullopt, body_);
    }
    if (parameter["in"] == "path") {
      values_[name] = "..%2F..%2Fetc%2Fpasswd";
      add(name + " with encoded slashes", values_[name], body_);
      values_[name] = "../../etc/passwd";
      add(name + " with dot segments", values_[name], body_);
    }
    values_[name] = was;
  }

  void vary_body() {
    cases_.push_back({"no body", operation_.method, target(), Json()});
    for (const auto& [tried, bytes] : unusable_bodies()) {
      cases_.push_back({tried, operation_.method, target(), std::string_view(bytes)});
    }
  }

  void vary_field(const std::string& name, const Json& schema) {
    Json body = body_;
    body.erase(name);
    add(name + " missing", std::nullopt, body);
    for (const Json& value : mistyped(schema)) {
      body[name] = value;
      add(fmt::format("{}: {}", name, text::shorten(json::compact(value), 40)), std::nullopt, body);
    }
    const std::string kind = kind_of(schema);
    if (kind != "string" && kind != "array") return;
    for (const std::string& value : texts_) {
      body[name] = kind == "array" ? Json::array({value}) : Json(value);
      add(fmt::format("{}: {}", name, text::shorten(json::compact(body[name]), 40)), std::nullopt, body);
    }
  }

  /// `raw` is a path value sent as it stands; `left_out` a query value that isn't sent.
  void add(std::string tried, const std::optional<std::string>& raw, const Json& body, std::string_view left_out = "") {
    cases_.push_back({std::move(tried), operation_.method, target(raw, left_out), Json(body)});
  }

  std::string target(const std::optional<std::string>& raw = std::nullopt, std::string_view left_out = "") const {
    return test::target_of(operation_, values_, raw, left_out);
  }

  const Operation& operation_;
  const std::vector<std::string> texts_;
  std::map<std::string, std::string> values_;
  Json body_;
  std::vector<Case> cases_;
};

/// Places where a path-like value could have led a write, and that holds nothing of ours.
std::vector<std::string> marked_files(std::string_view marker) {
  std::vector<std::string> found;
  for (const Path& folder : {Path("/"), Path("/tmp"), fs::temp_directory_path(), paths::home().parent_path(),
                             paths::home(), fs::current_path(), fs::current_path().parent_path()}) {
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored)) {
      if (text::contains(entry.path().filename().string(), marker)) found.push_back(entry.path());
    }
  }
  return found;
}

/// What a refusal must look like: a status that the API names and one line that says why.
/// A route that the model gave nothing to work with, which the sessions here, having no model, always meet: 502, with
/// the words of the refusal, or with what could not be done and that the model call failed or was refused. The same
/// on every route, and never a 500.
bool tells_of_no_model(int status, const Json& detail) {
  if (status != 502 || !detail.is_string()) return false;
  const std::string said = detail.get<std::string>();
  return is_inference_refusal(said) || said.ends_with(": the model call failed or was refused.");
}

std::optional<std::string> fault_in(const test::WebReply& reply) {
  if (reply.status < 400) return std::nullopt;
  const Json detail = json::at(reply.json(), "detail");
  if (detail.is_null()) return fmt::format("{} without a detail: {}", reply.status, text::shorten(reply.body, 200));
  if (reply.status >= 500 && !tells_of_no_model(reply.status, detail)) {
    return fmt::format("{}: {}", reply.status, text::shorten(json::compact(detail), 300));
  }
  return std::nullopt;
}

class EveryRoute : public testing::Test {
 protected:
  EveryRoute() { provider.otherwise("What matters most to you here?"); }

  /// A session of its own for each operation: a person's, or on every other one a member's of an organisation.
  Baseline baseline(bool member) const {
    const Json as_member{{"orrivane_mode", "organization"}, {"contributor_tag", "ann"}};
    const auto answer = [&](std::string_view target, const Json& body, std::string_view key) {
      const std::optional<test::WebReply> reply = service.request("POST", target, body);
      return json::text(reply ? reply->json() : Json(), key);
    };
    Baseline values{.session_id = answer("/session/create", member ? as_member : Json::object(), "session_id")};
    const auto node = [&](std::string_view target, std::string_view name, std::string_view description) {
      return answer(target,
                    {{"session_id", values.session_id},
                     {"name", name},
                     {"description", description},
                     {"basal_connections", {"BOUGH_CARE"}}},
                    "id");
    };
    values.leaf_id = node("/nodes/create", "Sweeping", "Sweeping our street every Saturday morning");
    values.branch_id = node("/branches/create", "Neighbours", "Being a good neighbour");
    edit_many_times(values);
    return values;
  }

  /// Wires and unwires the Leaf, and adds and deletes Leaves beside it, as a person editing a graph for a while would:
  /// the operations then meet rels and nodes written and deleted since the last merge of the log, not new ones only.
  void edit_many_times(const Baseline& values) const {
    const auto leaf = [&](std::string_view id) { return "/nodes/" + http_client::percent_encode(id); };
    const auto post = [&](const std::string& target, Json body) {
      body["session_id"] = values.session_id;
      return service.request("POST", target, body);
    };
    const auto remove = [&](const std::string& target) {
      service.request("DELETE", target + "?session_id=" + values.session_id);
    };
    for (int round = 0; round < 3; ++round) {
      post(leaf(values.leaf_id) + "/wire-commit", {{"basal_connections", {"BOUGH_CARE", "BOUGH_MASTERY"}}});
      post(leaf(values.leaf_id) + "/branch-wire", {{"basal_connections", {values.branch_id}}});
      remove(leaf(values.leaf_id) + "/wire/BOUGH_CARE");
      remove(leaf(values.leaf_id) + "/branch/" + values.branch_id);
      const std::optional<test::WebReply> other =
          post("/nodes/create", {{"name", fmt::format("Passing {}", round)}, {"basal_connections", {"BOUGH_CARE"}}});
      const std::string other_id = json::text(other ? other->json() : Json(), "id");
      if (!other_id.empty()) {
        post(leaf(other_id) + "/project-hinders-commit", {{"basal_connections", {values.leaf_id}}});
        remove(leaf(other_id));
      }
    }
    post(leaf(values.leaf_id) + "/wire-commit", {{"basal_connections", {"BOUGH_CARE"}}});
  }

  test::ScriptedProvider provider;
  test::ServiceProcess service;
};

TEST_F(EveryRoute, RefusesWhatItCannotUseWithoutFailingOrWritingElsewhere) {
  const std::string marker = "soak-" + crypto::random_hex(8);
  const Path home = paths::home();
  const std::set<std::string> before = test::files_under(home);
  const std::optional<test::WebReply> description = service.request("GET", "/openapi.json");
  ASSERT_TRUE(description);
  const std::vector<Operation> operations = test::operations_of(description->json());
  ASSERT_GT(operations.size(), 40);

  std::vector<std::string> faults;
  std::size_t sent = 0;
  for (std::size_t index = 0; index < operations.size(); ++index) {
    const Operation& operation = operations[index];
    const Baseline values = baseline(/*member=*/index % 2 == 1);
    ASSERT_FALSE(values.leaf_id.empty()) << service.take_output();
    std::vector<Case> cases = CaseMaker(operation, values, marker).all();
    // A short run sends a different fifth of each operation's cases, so that every kind of value still goes out.
    const std::size_t step = test::count(5, 1);
    for (std::size_t at = index % step; at < cases.size(); at += step) {
      const Case& tried = cases[at];
      const std::string request = tried.bytes();
      const std::optional<test::WebReply> reply = service.send(request);
      ++sent;
      const std::string where = fmt::format("{} {} with {}", operation.method, operation.path, tried.tried);
      if (!reply) {
        faults.push_back(where + ": no reply");
        service.take_output();
        if (!service.request("GET", "/health")) {
          faults.push_back(fmt::format("The service stopped, with status {}", service.wait()));
          break;
        }
        continue;
      }
      if (const std::optional<std::string> fault = fault_in(*reply)) faults.push_back(where + ": " + *fault);
      service.take_output();
    }
    if (!faults.empty() && faults.back().starts_with("The service stopped")) break;
  }

  EXPECT_THAT(faults, testing::IsEmpty());
  std::cout << fmt::format("{} requests to {} operations\n", sent, operations.size());
  const std::optional<test::WebReply> health = service.request("GET", "/health");
  EXPECT_TRUE(health && health->status == 200);

  std::vector<std::string> elsewhere;
  for (const std::string& file : test::files_under(home, {home / ".qrv-kg", home / ".config/orrivane"})) {
    if (!before.contains(file) && file != ".qrv-kg" && file != ".config/orrivane") elsewhere.push_back(file);
  }
  EXPECT_THAT(elsewhere, testing::IsEmpty());
  EXPECT_THAT(marked_files(marker), testing::IsEmpty());
}

}  // namespace
}  // namespace orrivane
