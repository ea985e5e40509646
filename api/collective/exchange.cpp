#include "api/collective/exchange.h"

#include <cmath>

#include "api/collective/project.h"
#include "engine/collective/share_codes.h"
#include "engine/organisation/member_key.h"
#include "project_store/reads.h"
#include "project_store/records.h"
#include "support/text.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(CollectiveArtifactSubmitRequest,
               (std::string, artifact));

ORRIVANE_MODEL(ProjectInvite, (std::string, project), (std::string, invite));
ORRIVANE_MODEL(ArtifactRecorded, (std::string, project), (std::string, participant), (std::int64_t, options_recorded));

/// What a peer's artifact must hold before any of it is stored, so that one code can't break the verdicts that read
/// it later. Throws 400 with the reason.
void require_readable(const Json& artifact) {
  const auto refuse = [](std::string_view reason) {
    throw http::Error(400, fmt::format("Invalid artifact: {}", reason));
  };
  // A peer's code may spell NaN or Infinity, which no weight or score can be.
  const auto finite = [](const Json& value) { return value.is_number() && std::isfinite(value.get<double>()); };
  const Json& furthers = json::at(artifact, "furthers");
  if (!furthers.is_null() && !furthers.is_object()) refuse("'furthers' is not a map of paths");
  for (const auto& [path, boughs] : json::object(artifact, "furthers").items()) {
    if (!boughs.is_object() || !std::ranges::all_of(boughs, finite)) {
      refuse(fmt::format("the furthers of '{}' are not Bough weights", path));
    }
  }
  if (!json::at(artifact, "options").is_array()) refuse("'options' is not a list");
  for (const Json& option : json::list(artifact, "options")) {
    if (!option.is_object()) refuse("an option is not a record");
    const Json& ie = json::at(option, "ie");
    if (!ie.is_null() && !finite(ie)) refuse("an option's 'ie' is not a number");
    const Json& verdict = json::at(option, "verdict");
    if (!verdict.is_null() && !verdict.is_string()) refuse("an option's 'verdict' is not text");
    const Json& impacts = json::at(option, "impact_list");
    if (!impacts.is_null() && !impacts.is_array()) refuse("an option's 'impact_list' is not a list");
    for (const Json& impact : json::list(option, "impact_list")) {
      if (!impact.is_object() || !json::at(impact, "id").is_string() || !json::at(impact, "severity").is_string()) {
        refuse("a rating has no text 'id' and 'severity'");
      }
    }
  }
  if (!json::at(artifact, "participant_name").is_string()) refuse("'participant_name' is not text");
}

ProjectInvite generate_project_invite_endpoint(const std::string& name) {
  const ProjectName project_name = _read_project_name(name);
  const std::string& key = project_name.key;
  const LoadedProject project = _load_project(project_name);
  const Json options = get_project_state(project.pd.conn(), project.pid).options;
  if (options.size() < 2) {
    throw http::Error(400, "At least two options must be registered first: add another option, then make the invite.");
  }
  return {.project = key,
          .invite = encode_collective_invite(key, options, get_project_description(project.pd.conn(), project.pid))};
}

ArtifactRecorded collective_participant_submit_endpoint(const std::string& name,
                                                        const CollectiveArtifactSubmitRequest& request) {
  const ProjectName project_name = _read_project_name(name);
  const std::string& key = project_name.key;
  const LoadedProject project = _load_project(project_name);
  Json artifact;
  try {
    artifact = decode_collective_artifact(request.artifact);
  } catch (const ShareCodeError& error) {
    throw http::Error(400, fmt::format("Invalid artifact: {}", error.what()));
  }
  require_readable(artifact);
  Connection& conn = project.pd.conn();
  // An artifact of a participant's, under any spelling of their name (one made when artifacts went by the graph's
  // file name, say), is theirs: one person is one participant. Held from the look-up to the last write, so that two
  // spellings sent at once can't both find the person new.
  const auto held = conn.lock();
  const std::string named = artifact["participant_name"];
  const std::vector<std::string> participants =
      conn.execute("MATCH (p:QrvParticipant) WHERE p.project_id = $pid RETURN p.name AS name ORDER BY p.name",
                   {{"pid", project.pid}})
          .texts("name");
  const std::string participant = same_person_in(participants, named).value_or(named);
  upsert_participant(conn, project.pid, participant, "");
  save_participant_furthers(conn, project.pid, participant, json::spaced(json::object(artifact, "furthers")));
  for (const Json& option : artifact["options"]) {
    const std::string option_name = text::strip(json::text(option, "name"));
    if (option_name.empty()) continue;
    // A record that holds no ratings rated nothing, whatever verdict it names: it is kept as unrated.
    const bool rated = json::at(option, "impact_list").is_array();
    save_assessment(conn, project.pid, participant, option_name, json::spaced(json::list(option, "impact_list")),
                    json::number(option, "ie"), rated ? json::text(option, "verdict", "UNKNOWN") : "UNKNOWN");
  }
  project.pd.checkpoint();
  return {.project = key,
          .participant = participant,
          .options_recorded = static_cast<std::int64_t>(artifact["options"].size())};
}

}  // namespace

http::Routes exchange_routes() {
  return {
      {"GET", "/project/{name}/invite", generate_project_invite_endpoint, {400, 404}},
      {"POST", "/project/{name}/participant/submit", collective_participant_submit_endpoint, {400, 404}},
  };
}

}  // namespace orrivane
