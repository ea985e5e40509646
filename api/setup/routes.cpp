#include "api/setup/routes.h"

#include "api/core/graphs.h"
#include "api/core/who_pays.h"
#include "api/demos/demo_files.h"
#include "api/setup/provider_key.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/person_name.h"
#include "graph_store/database.h"
#include "graph_store/genesis.h"
#include "graph_store/upsert.h"
#include "search/search_client.h"
#include "support/config.h"
#include "support/text.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(UpdateNameRequest,
               (std::string, name),
               (std::string, session_id, ""));

constexpr std::string_view THE_USER = "person_individual";

// A verdict writes a nameless Person of its own, so the first one found need not be the user.
constexpr auto USER_NAME = R"(
    MATCH (p:Person) WHERE p.name <> '' RETURN p.name AS name, p.id = $id AS is_user ORDER BY is_user DESC LIMIT 1)";

std::shared_ptr<KuzuDriver> individual_graph() { return _get_driver(_db_for_mode("individual")); }

std::string accepted_name(const UpdateNameRequest& request) {
  if (text::is_blank(person_name(request.name))) throw http::Error(400, "Name cannot be empty.");
  return PersonName::read(request.name).text();
}

ORRIVANE_MODEL(ServiceConfig,
               (bool, single_user_mode),
               (bool, demo_available),
               (bool, demo_seeded),
               (bool, search_available));
/// `key`: the key of `name`, which tells a page whether a name that it was given is this one.
ORRIVANE_MODEL(UserSetupStatus, (bool, needs_setup), (std::string, name), (std::string, key));
ORRIVANE_MODEL(UserNamed, (bool, ok), (std::string, name));

/// `demo_available`: whether the demonstrations' graphs are here (`demo_seeded`) and a key pays for the demo, so that
/// the first page offers it only then, and says which is missing. `search_available`: whether a web search service is
/// set up, so that a page offers a search only then.
ServiceConfig get_config() {
  const bool seeded = demos_seeded();
  const OrrivaneSearchClient* search = get_search_client();
  return {.single_user_mode = orrivane_config().flag("SINGLE_USER_MODE").value_or(false),
          .demo_available = seeded && demo_can_run(),
          .demo_seeded = seeded,
          .search_available = search != nullptr && search->is_available()};
}

/// The named user of the graph, if it has one. A graph that can't be seeded or read throws GraphError that names it.
std::optional<Row> named_user(KuzuDriver& driver) try {
  initialize_manifold_schema_kuzu(driver);
  return driver.conn().execute(USER_NAME, {{"id", THE_USER}}).single();
} catch (const StorageError&) {
  throw;  // It names the graph and the cause already.
} catch (const GraphError& error) {
  throw GraphError(fmt::format("Cannot read the graph {}: {}", driver.db_path().string(), error.what()));
}

// A graph that can't be opened or read is not a new user's: the first launch would offer to save a name that can't
// be saved, over a graph that may hold everything. So that fails, and nothing is made in the damaged file's place.
UserSetupStatus get_user_setup_status() {
  const std::optional<Row> user = named_user(*individual_graph());
  const std::string offered = orrivane_config().text("INDIVIDUAL_NAME").value_or("");
  const std::string name = user ? user->text("name") : offered;
  return {.needs_setup = !user, .name = name, .key = member_key(name)};
}

UserNamed complete_user_setup(const UpdateNameRequest& request) {
  const std::string name = accepted_name(request);
  const auto driver = individual_graph();
  initialize_manifold_schema_kuzu(*driver);
  upsert_node(driver->conn(), "Person", THE_USER, {{"name", name}});
  return {.ok = true, .name = name};
}

UserNamed update_user_name(const UpdateNameRequest& request) {
  const std::string name = accepted_name(request);
  const auto driver = individual_graph();
  driver->conn().transaction([&] {
    upsert_node(driver->conn(), "Person", THE_USER, {});
    driver->conn().execute("MATCH (p:Person) SET p.name = $name", {{"name", name}});
  });
  return {.ok = true, .name = name};
}

constexpr auto ABOUT_KEY_SAVE =
    "Try the key with its provider and keep it if it works: {ok: true, provider, claude_model, openai_model, "
    "deepseek_model}. A key that the provider refuses, or answers with nothing, gets {ok: false, error: why} and is "
    "not kept.";

}  // namespace

http::Routes setup_routes() {
  return {
      {"GET", "/config", get_config},
      {"GET", "/user/setup-status", get_user_setup_status},
      {"POST", "/user/setup", complete_user_setup, {400, 409}},
      {"POST", "/user/name", update_user_name, {400, 409}},
      {"GET", "/user/apikey/status?owner", apikey_status, {400, 409}},
      {"POST", "/user/apikey/save", apikey_save, {400, 409}, http::Route::DESCRIBED, ABOUT_KEY_SAVE},
  };
}

}  // namespace orrivane
