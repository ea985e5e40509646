#include "api/sessions/open.h"

#include <filesystem>

#include "api/core/graphs.h"
#include "api/core/session_track.h"
#include "api/core/side_files.h"
#include "api/core/usage.h"
#include "api/core/who_pays.h"
#include "api/demos/demo_files.h"
#include "api/sessions/opening_message.h"
#include "api/think/org_reflect.h"
#include "engine/core/settings.h"
#include "engine/organisation/group_admin.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/person_name.h"
#include "graph_store/genesis.h"
#include "graph_store/upsert.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto ACTIVE_LEAVES = "MATCH (p:Project) WHERE coalesce(p.status, 'ACTIVE') = 'ACTIVE' RETURN count(p) AS n";

constexpr auto LATEST_VERDICT = R"(
    MATCH (m:MetabolicPulse) WHERE coalesce(m.verdict, '') <> 'MAINTENANCE' AND coalesce(m.invalidated, false) = false
    RETURN m.verdict AS verdict ORDER BY m.timestamp_ms DESC LIMIT 1)";

void enrol_member(OrrivaneSession& session, KuzuDriver& driver, bool is_public_authority) {
  const std::string& tag = session.contributor_tag;
  session.dialogue_state["org_slots"]["role"] = tag;
  const std::int64_t seconds = _now_ms() / 1000;  // Unlike every other time in a graph.
  upsert_node(driver.conn(), "Contributor", tag,
              {{"name", tag}, {"is_public_authority", is_public_authority}, {"created_at", seconds}},
              Params{{"is_public_authority", is_public_authority}});
}

std::string _compute_session_suggestion(KuzuDriver& driver, Track track) try {
  if (track == Track::ORGANIZATION)
    return "Ready. Describe the proposed action or policy to begin the rights analysis.";
  if (driver.conn().execute(ACTIVE_LEAVES).count("n") == 0) {
    return "Your graph is empty. Go to the Build tab to map your commitments — the Decide functions draw their data "
           "from there.";
  }
  const std::optional<Row> latest = driver.conn().execute(LATEST_VERDICT).single();
  if (latest && latest->text("verdict") == "HARD_VETO") {
    return "Your last session ended with a hard veto. Examine the reasoning using Path B in the Test tab, or begin a "
           "new maxim.";
  }
  return "Your graph has active projects. Start a maxim in the Test tab, or compare options in the Decide panel.";
} catch (const GraphError&) {
  return "";
}

/// A group's graph is its members', each under a tag: opened as one person's, it would take that person's Leaves and
/// verdicts among theirs under no tag, and show them every member's. A deleted group's is refused where it is opened.
void refuse_group_as_person(std::string_view orrivane_mode, const std::string& active_db) {
  if (named<Track>(orrivane_mode) == Track::ORGANIZATION) return;
  const GroupAdminRecord record = group_record_under(graph_path(active_db).stem().string());
  if (!record.empty() && json::text(record, "status") != "deleted") {
    throw http::Error(409, std::string(GROUPS_GRAPH));
  }
}

/// A demonstration's graph is nobody's: opened here, a person's writes would land in what every visitor is shown.
void refuse_demonstration_graph(const std::string& active_db) {
  const Path graph = graph_path(active_db);
  if (graph.parent_path() == graph_path(paths::data_folder().native()) &&
      is_demonstration_graph(graph.filename().native())) {
    throw http::Error(409, std::string(DEMONSTRATIONS_GRAPH));
  }
}

/// A member's tag that folds onto another member's of the graph, or of its group's record, would take their ids and
/// files: refused with 409. A name known as it stands, one from before such names were refused, is that member's.
void refuse_too_close_a_name(std::string_view orrivane_mode, const std::string& active_db, std::string_view tag) {
  if (named<Track>(orrivane_mode) != Track::ORGANIZATION || text::is_blank(tag)) return;
  if (const Path graph = graph_path(active_db); std::filesystem::exists(graph)) {
    if (const std::optional<std::string> taken = too_close_to(group_member_names(*_get_driver(graph.native())), tag)) {
      throw http::Error(409, too_close_message(*taken));
    }
  }
}

/// The stems under which a page may have named the graph of `person`, typed as `typed`: the ones the service keeps it
/// under, and the page's own fold of the name as typed.
bool names_graph_of(std::string_view stem, const PersonName& person, std::string_view typed) {
  return stem == person.stem() || stem == person.graph().stem().native() || stem == person_stem(person.text()) ||
         stem == earlier_stem(person.text()) || stem == earlier_stem(typed);
}

/// The graph of the person whose name the page sends on the individual track: the graph that the name keeps, where
/// the page names no graph or names one in the data folder for it. A group's graph is left to be refused as one, and a
/// configured database, or one outside the folder, is opened as asked. A graph of the folder that the name would not
/// have named is refused: it is another's.
std::string graph_of_name(std::string_view orrivane_mode, std::string_view asked_for,
                          const std::optional<PersonName>& person, std::string_view typed) {
  const std::string active_db = _db_for_mode(orrivane_mode, asked_for);
  if (!person || named<Track>(orrivane_mode) == Track::ORGANIZATION) return active_db;
  // The page sends the name alone: the service names its graph.
  if (asked_for.empty()) return "~/.qrv-kg/" + person->graph().filename().string();
  const Path asked = graph_path(active_db);
  if (asked.parent_path() != graph_path(paths::data_folder().native()) || !is_own_graph(active_db)) return active_db;
  const EngineSettings settings = engine_settings();
  for (const std::string& configured : {settings.kuzu_db_individual, settings.kuzu_db_org, settings.kuzu_db_test}) {
    if (asked == graph_path(configured)) return active_db;
  }
  const std::string stem = asked.stem().string();
  if (!group_record_under(stem).empty()) return active_db;
  if (!names_graph_of(stem, *person, typed)) {
    throw http::Error(400, fmt::format("active_db is not the graph of the name '{}': send that name's, as the service "
                                       "named it, or no name.",
                                       person->text()));
  }
  return Path(active_db).replace_filename(person->graph().filename()).string();
}

/// A name that the request holds, read; nothing for one left blank.
std::optional<PersonName> read_if_given(std::string_view typed) {
  if (text::is_blank(person_name(typed))) return std::nullopt;
  return PersonName::read(typed);
}

}  // namespace

SessionCreateResponse create_session(const SessionCreateRequest& request) {
  // Both names are read before any file is opened.
  const std::optional<PersonName> member = read_if_given(request.contributor_tag);
  const std::string tag = member ? member->text() : "";
  const std::optional<PersonName> person = read_if_given(request.name);
  const std::string active_db = graph_of_name(request.orrivane_mode, request.active_db, person, request.name);
  if (!is_own_graph(active_db)) {
    throw http::Error(400,
                      fmt::format("active_db must name a \".db\" file directly in ~/.qrv-kg, with a name of at most "
                                  "{} bytes, or a configured database.",
                                  LONGEST_GRAPH_NAME));
  }
  refuse_demonstration_graph(active_db);
  refuse_group_as_person(request.orrivane_mode, active_db);
  refuse_too_close_a_name(request.orrivane_mode, active_db, tag);
  const HeldSession session = session_manager.create(request.orrivane_mode, tag, active_db);
  _apply_session_api_key(*session);

  const auto driver = driver_of(*session);
  initialize_manifold_schema_kuzu(*driver);
  if (is_organisation(*session) && !session->contributor_tag.empty()) {
    enrol_member(*session, *driver, request.is_public_authority);
  }
  restore_org_reflect(*session);

  OpeningMessage opening = opening_message(*session, *driver);
  SessionCreateResponse response{.session_id = session->session_id,
                                 .orrivane_mode = session->orrivane_mode,
                                 .contributor_tag = session->contributor_tag,
                                 .active_db = active_db,
                                 .is_public_authority = request.is_public_authority,
                                 .brief = std::move(opening.text),
                                 .suggestion = _compute_session_suggestion(*driver, track_of(*session)),
                                 .first_login = _check_and_mark_onboarded(active_db, person_name(request.name)),
                                 .refusal = std::move(opening.refusal),
                                 .person_key = member   ? member->key()
                                               : person ? person->key()
                                                        : ""};
  if (track_of(*session) == Track::INDIVIDUAL) _increment_login_count(active_db);
  return response;
}

}  // namespace orrivane
