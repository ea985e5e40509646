// Every read that the service answers, asked about things that don't exist: what is missing stays missing, and
// nothing that is there is written again.

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fnmatch.h>
#include <gmock/gmock.h>

#include "support/paths.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/soak/api_description.h"
#include "tests/soak/service_process.h"

namespace orrivane {
namespace {

/// What a read may make, and why.
struct Made {
  std::string_view path;
  const char* entry;  ///< Relative to HOME, a shell pattern.
  std::string_view reason;
};

constexpr std::array EXPECTED{
    Made{"/user/setup-status", ".qrv-kg/individual.db", "The first look at the set-up seeds the person's own graph."},
    Made{"/individual/checkin/status", ".qrv-kg/*_checkin.json",
         "The first look for a check-in starts its clock: the offers come thirty days apart."},
};

bool expected(std::string_view path, const std::string& entry) {
  return std::ranges::any_of(EXPECTED, [&](const Made& made) {
    return made.path == path && fnmatch(made.entry, entry.c_str(), FNM_PATHNAME) == 0;
  });
}

/// The reads that are allowed to make something go last, so that what they make hides no other read's fault.
bool may_make(const test::Operation& operation) {
  return std::ranges::any_of(EXPECTED, [&](const Made& made) { return made.path == operation.path; });
}

/// The requests sent as a POST that only read: a status, a listing, a check, a brief, an export.
constexpr std::array POSTED_READS{"/individual/checkin/status",
                                  "/individual/checkin/preferences",
                                  "/individual/checkin/active-projects",
                                  "/individual/decide/readiness-check",
                                  "/individual/decide/feasibility-check",
                                  "/project/{name}/readiness-check",
                                  "/mediate/party-brief",
                                  "/mediate/async/session/{session_id}/checkpoint/export"};

/// The pages, which the description leaves out.
constexpr std::array PAGES{"/",      "/app",        "/moral",           "/tree",   "/audit", "/collective-login",
                           "/nodes", "/org-matrix", "/org-commitments", "/mediate"};

/// Each entry under HOME, with when it was last written if it is a file: a folder's time moves with what it holds.
using Entries = std::map<std::string, std::filesystem::file_time_type>;

Entries entries_under(const Path& home) {
  Entries entries;
  for (const std::string& entry : test::files_under(home)) {
    std::error_code gone;
    entries[entry] = std::filesystem::is_directory(home / entry, gone)
                         ? std::filesystem::file_time_type()
                         : std::filesystem::last_write_time(home / entry, gone);
  }
  return entries;
}

/// A graph's own files, which the database writes to as it reads.
bool is_graph(std::string_view entry) {
  return entry.ends_with(".db") || entry.ends_with(".db.wal") || entry.ends_with(".db.pages");
}

/// The database keeps a log beside a graph that it has opened, and the digests of its pages beside one that it has
/// sealed or found whole: they are part of that graph, which is reported if new.
bool is_log_of_graph(std::string_view entry, const Entries& entries) {
  for (const std::string_view suffix : {".wal", ".pages"}) {
    if (entry.ends_with(std::string(".db") + std::string(suffix)) &&
        entries.contains(std::string(entry.substr(0, entry.size() - suffix.size())))) {
      return true;
    }
  }
  return false;
}

/// Who asks: a person on an identity of their own, a member of the organisation, or a session that doesn't exist.
struct Asker {
  std::string_view who;
  std::string session_id;
};

/// Names nothing that exists, but the session, which is the asker's.
Json value_of(std::string_view name, const Json& schema, const Asker& asker) {
  const std::string kind = test::kind_of(schema);
  if (name == "session_id") return asker.session_id;
  if (name == "options") return Json::array({{{"name", "Stay"}}, {{"name", "Go"}}});
  if (kind == "integer" || kind == "number") return 1;
  if (kind == "boolean") return false;
  if (kind == "array") return Json::array({"nobody", "no one"});
  if (kind == "object") return Json::object();
  return "nobody";
}

std::map<std::string, std::string> parameters_for(const test::Operation& operation, const Asker& asker) {
  std::map<std::string, std::string> values;
  for (const Json& parameter : operation.parameters) {
    const std::string name = parameter["name"];
    values[name] = json::plain_text(value_of(name, parameter["schema"], asker));
  }
  return values;
}

Json body_for(const test::Operation& operation, const Asker& asker) {
  if (operation.body.is_null()) return nullptr;
  Json body = Json::object();
  for (const auto& [name, schema] : operation.body["properties"].items()) body[name] = value_of(name, schema, asker);
  return body;
}

class EveryRead : public testing::Test {
 protected:
  EveryRead() { provider.otherwise("What matters most to you here?"); }

  std::string open(const Json& body) const {
    const std::optional<test::WebReply> reply = service.request("POST", "/session/create", body);
    return json::text(reply ? reply->json() : Json(), "session_id");
  }

  test::ScriptedProvider provider;
  test::ServiceProcess service;
};

TEST_F(EveryRead, MakesNothingThatWasMissing) {
  const std::optional<test::WebReply> group = service.request(
      "POST", "/org/group/create", {{"group_name", "team"}, {"creator_tag", "boss"}, {"invite_code", "open sesame"}});
  ASSERT_TRUE(group && group->status == 200) << service.take_output();
  const std::array askers{
      Asker{"as a person", open({{"active_db", "~/.qrv-kg/ann.db"}})},
      Asker{"as a member",
            open({{"orrivane_mode", "organization"}, {"contributor_tag", "bob"}, {"active_db", "~/.qrv-kg/team.db"}})},
      Asker{"without a session", "nobody"},
  };
  ASSERT_FALSE(askers[0].session_id.empty() || askers[1].session_id.empty()) << service.take_output();
  const std::optional<test::WebReply> description = service.request("GET", "/openapi.json");
  ASSERT_TRUE(description);
  std::vector<test::Operation> reads = test::operations_of(description->json());
  std::erase_if(reads, [](const test::Operation& operation) {
    return operation.method != "GET" && std::ranges::find(POSTED_READS, operation.path) == POSTED_READS.end();
  });
  ASSERT_GT(reads.size(), 40);
  for (const std::string_view page : PAGES) reads.push_back({.method = "GET", .path = std::string(page)});
  std::ranges::stable_partition(reads, [](const test::Operation& operation) { return !may_make(operation); });

  const Path home = paths::home();
  Entries before = entries_under(home);
  std::vector<std::string> faults;
  for (const test::Operation& read : reads) {
    for (const Asker& asker : askers) {
      const std::optional<test::WebReply> reply =
          service.request(read.method, test::target_of(read, parameters_for(read, asker)), body_for(read, asker));
      const Entries after = entries_under(home);
      const auto fault = [&](std::string_view what, const std::string& entry) {
        faults.push_back(fmt::format("{} {} {} ({}) {} {}", read.method, read.path, asker.who,
                                     reply ? reply->status : 0, what, entry));
      };
      for (const auto& [entry, written] : after) {
        const auto was = before.find(entry);
        if (was == before.end() && !expected(read.path, entry) && !is_log_of_graph(entry, after)) fault("made", entry);
        if (was != before.end() && was->second != written && !is_graph(entry)) fault("rewrote", entry);
      }
      before = after;
      service.take_output();
    }
  }
  EXPECT_THAT(faults, testing::IsEmpty());
}

}  // namespace
}  // namespace orrivane
