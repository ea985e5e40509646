#include "api/think/seeder.h"

#include <algorithm>

#include "api/core/session_track.h"
#include "api/core/unanswered.h"
#include "api/core/who_pays.h"
#include "api/editor/guards.h"
#include "api/editor/nodes.h"
#include "api/http/message.h"
#include "api/think/prompts.h"
#include "engine/core/gateway.h"
#include "engine/core/manifold_upkeep.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/person_name.h"
#include "graph_store/manifold.h"
#include "graph_store/upsert.h"
#include "search/rendering.h"
#include "search/search_client.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/number.h"
#include "support/pdf.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::size_t DOCUMENT_LIMIT = 12000;
constexpr auto TASKS = R"({"seeder_scenario": "institutional_seeder"})";

std::optional<std::string> field(const http::Form& form, std::string_view name) {
  const std::vector<http::FormPart> parts = form.all(name);
  if (parts.empty()) return std::nullopt;
  return parts.front().content;
}

/// Valid UTF-8, one U+FFFD for each stretch that isn't.
std::string readable(std::string_view bytes) { return text::encode(text::decode(bytes)); }

bool is_end_link(const Json& link) {
  const Json& rel = json::at(link, "rel");
  return link.is_object() && manifold_slot(json::text(link, "end_id")) && (rel == "FURTHERS" || rel == "HINDERS");
}

/// Pins the session's tag on the first stakeholder and keeps only the links to the manifold's ends.
void tidy(Json& proposed, const std::string& tag) {
  Json& stakeholders = proposed["stakeholders"];
  if (!stakeholders.empty()) stakeholders[0].update({{"id", tag}, {"contributor_tag", tag}});
  for (Json& stakeholder : stakeholders) {
    if (!stakeholder.contains("projects")) continue;
    for (Json& project : stakeholder.at("projects")) {
      Json kept = Json::array();
      for (const Json& link : project.value("basal_ends", Json::array())) {
        if (is_end_link(link)) kept.push_back(link);
      }
      project["basal_ends"] = kept;
    }
  }
}

std::string web_research(std::string_view description) try {
  const OrrivaneSearchClient* client = get_search_client();
  if (client == nullptr) throw std::runtime_error("web search is not configured");
  return text::first(format_for_llm(client->search(text::first(description, 200))), 2000);
} catch (const std::exception& error) {
  console::line("[SEED SEARCH ERROR]: {}", error.what());
  return "";
}

Json draft(const std::string& prompt) {
  const Json reply = call_llm(prompt, {.call_type_override = CallType::SCRIBE, .max_tokens = 4000, .temperature = 0.2});
  if (const std::optional<LlmErrorResult> failure = llm_error(reply)) {
    throw std::runtime_error(failure->message.empty() ? "inference unavailable" : failure->message);
  }
  // The page lists each stakeholder's projects, so a draft of any other shape is none.
  const auto records = [](const Json& list) { return list.is_array() && std::ranges::all_of(list, &Json::is_object); };
  const Json& stakeholders = json::at(reply, "stakeholders");
  const bool drafted = records(stakeholders) && std::ranges::all_of(stakeholders, [&](const Json& stakeholder) {
                         return !json::has(stakeholder, "projects") || records(stakeholder.at("projects"));
                       });
  if (!reply.is_object() || !drafted) {
    throw std::runtime_error("Unexpected response shape: " + text::first(json::plain_text(reply), 200));
  }
  return reply;
}

/// "SEED_" with the member's part of an id, then the name's upper case, blanks as "_", and a slash of the name too.
std::string project_id(std::string_view tag, std::string_view name) {
  return fmt::format("SEED_{}_{}", member_id_part(tag), id_key(name));
}

/// The ids that a Project of the member might have been seeded under before: under the id part that the member's name
/// gave before ids followed its key, and, for a tag longer than an id's part, the tag cut to its first 20 characters,
/// which another tag of the same start shared.
std::vector<std::string> earlier_project_ids(std::string_view tag, std::string_view name) {
  return {fmt::format("SEED_{}_{}", earlier_member_id_part(tag), id_key(name)),
          fmt::format("SEED_{}_{}", text::first(text::replace(text::upper(tag), " ", "_"), 20), id_key(name))};
}

/// Who holds the Project of that id; nothing when there is none.
std::optional<std::string> holder_of(Connection& conn, const std::string& id) {
  const std::optional<Row> held =
      conn.execute("MATCH (p:Project) WHERE p.id = $id RETURN p.contributor AS contributor", {{"id", id}}).single();
  return held ? std::optional(held->text("contributor")) : std::nullopt;
}

/// The id of the member's Project of that name: one it was seeded under before, when the graph keeps it as this
/// member's, as the tag stands, so that seeding again reaches it; else `project_id`.
std::string kept_project_id(Connection& conn, const std::string& tag, std::string_view name) {
  const std::string id = project_id(tag, name);
  if (holder_of(conn, id)) return id;
  for (const std::string& earlier : earlier_project_ids(tag, name)) {
    if (holder_of(conn, earlier) == tag) return earlier;
  }
  return id;
}

double weight_of(const Json& link) {
  const Json& weight = json::has(link, "weight") ? link.at("weight") : Json(0.5);
  if (weight.is_boolean()) return weight.get<bool>() ? 1.0 : 0.0;
  if (weight.is_number()) return weight.get<double>();
  if (weight.is_string()) {
    if (const std::optional<double> parsed = number::parse(text::strip(weight.get<std::string>()))) return *parsed;
  }
  throw std::invalid_argument("the weight is not a number");
}

struct Link {
  std::string end;
  std::string rel;
  double weight;
};

/// The project's edges to manifold ends, in order. Throws on an item that can't be written, so that a project that
/// fails fails before any of it is written.
std::vector<Link> links_of(const Json& project) {
  std::vector<Link> links;
  for (const Json& link : project.value("basal_ends", Json::array())) {
    std::string end = json::text(link, "end_id");
    std::string rel = json::text(link, "rel", "FURTHERS");
    const double weight = weight_of(link);
    if (!manifold_slot(end)) continue;
    if (rel != "FURTHERS" && rel != "HINDERS") throw std::invalid_argument("an edge is FURTHERS or HINDERS");
    links.push_back({std::move(end), std::move(rel), weight});
  }
  return links;
}

/// The project's name as the proposal gives it. Throws when it is not text.
std::string name_of(const Json& project) {
  const Json& named = json::has(project, "name") ? project.at("name") : Json("Unnamed Project");
  if (!named.is_string()) throw std::invalid_argument("the name is not text");
  return named.get<std::string>();
}

void write_project(Connection& conn, const std::string& tag, const Json& project) {
  const std::string name = name_of(project);
  const std::string description = json::text(project, "description");
  const std::vector<Link> links = links_of(project);
  const auto now = static_cast<std::int64_t>(clock::unix_seconds() * 1000);
  const std::string id = kept_project_id(conn, tag, name);
  upsert_node(conn, "Project", id,
              {{"name", name},
               {"desc_text", description},
               {"category", "institutional"},
               {"embedding", kuzu_safe_json_dumps(Json(meaning_of(name + ". " + description)))},
               {"weight", 0.85},
               {"contributor", tag},
               {"status", "ACTIVE"},
               {"tasks_json", TASKS},
               {"created_at", now},
               {"patch", false},
               {"seen", false},
               {"concern", false}},
              Params{{"contributor", tag}, {"tasks_json", TASKS}});
  for (const Link& link : links) {
    upsert_rel(conn, "Project", id, link.rel, "BasalEnd", link.end, {{"weight", link.weight}, {"created_at", now}},
               Params{{"weight", link.weight}});
  }
}

/// The stakeholder's tag: its `contributor_tag`, else its `id`, else "UNKNOWN".
std::string tag_of(const Json& stakeholder) {
  return text::or_else(person_name(json::text(stakeholder, "contributor_tag")),
                       text::or_else(person_name(json::text(stakeholder, "id")), "UNKNOWN"));
}

/// Refuses, before anything is written, a Project of the member's seeding that another member holds: one that the
/// seeding would write over, or one that a name with the member's key was seeded under before ids of long tags
/// carried a digest; either was kept from before a group refused such names. Another tag of the same start, another
/// person, shared that earlier id: their Project stays theirs, and the member's gets an id of its own.
void check_none_is_anothers(Connection& conn, const std::string& member, const Json& seeding) {
  for (const Json& stakeholder : json::list(seeding, "stakeholders")) {
    for (const Json& project : json::list(stakeholder, "projects")) {
      if (!project.is_object() || !json::at(project, "name").is_string()) continue;
      const std::string name = name_of(project);
      std::optional<std::string> other = holder_of(conn, kept_project_id(conn, member, name));
      if (other && (other->empty() || *other == member)) other.reset();
      for (const std::string& earlier : earlier_project_ids(member, name)) {
        if (other) break;
        other = holder_of(conn, earlier);
        if (other && (*other == member || !same_member(*other, member))) other.reset();
      }
      if (other) {
        throw http::Error(403, fmt::format("'{}' is {}'s, whose name is too close to yours: you can only edit your "
                                           "own commitments. Nothing was written.",
                                           name, *other));
      }
    }
  }
}

}  // namespace

std::string _build_seed_prompt(std::string_view contributor_tag, std::string_view description,
                               std::string_view search_summary, std::string_view doc_text) {
  const auto block = [](std::string_view heading, std::string_view body) {
    return body.empty() ? std::string() : fmt::format("\n{}\n{}\n", heading, body);
  };
  return prompts::seed_generation.fill({
      {"tag", contributor_tag},
      {"description", description},
      {"research", block("LIVE RESEARCH CONTEXT (from web search):", search_summary)},
      {"documents", block("UPLOADED DOCUMENT TEXT (excerpted):", doc_text)},
  });
}

std::string document_text(const std::vector<http::FormPart>& files) {
  std::string text;
  for (const http::FormPart& file : files) {
    std::optional<std::string> read;
    if (text::lower(file.file_name).ends_with(".pdf")) read = pdf::text_of(file.content);
    text += read.value_or(readable(file.content)) + "\n\n";
    if (text::length(text) > DOCUMENT_LIMIT) break;
  }
  return text::first(text, DOCUMENT_LIMIT);
}

SeedGenerateResponse seed_generate(const http::Form& form) {
  const std::optional<std::string> session_id = field(form, "session_id");
  const std::optional<std::string> description = field(form, "description");
  http::Problems problems;
  if (!session_id) problems.add("body.session_id", "Field required");
  if (!description) problems.add("body.description", "Field required");
  problems.throw_if_any();

  const HeldSession session = _session_or_404(*session_id);
  if (!text::is_one_of(session->orrivane_mode, {"organization", "test"})) {
    throw http::Error(400, "Seeder is only available in organization mode.");
  }
  if (text::is_blank(*description)) throw http::Error(400, "Description is required.");
  const bool search = text::is_one_of(text::lower(field(form, "search").value_or("false")), {"true", "1", "yes"});
  const std::string documents = document_text(form.all("files"));
  const std::string research = search ? web_research(*description) : "";

  const std::string tag = text::or_else(session->contributor_tag, text::first(session->session_id, 12));
  Json proposed;
  try {
    proposed = draft(_build_seed_prompt(tag, *description, research, documents));
  } catch (const std::runtime_error& error) {
    console::line("[SEED ERROR]: {}", error.what());
    throw model_unanswered("No draft was written");
  }
  tidy(proposed, tag);
  return {.session_id = *session_id, .proposed = std::move(proposed), .search_summary = text::first(research, 300)};
}

SeedCommitResponse seed_commit(OrrivaneSession& session, const Json& seeding) {
  const std::shared_ptr<KuzuDriver> driver = writable_graph(session);
  // A member commits only their own commitments. A stakeholder is the member's own when its tag names the same
  // Projects as the member's tag does ("Ana" from ana); it is then written under the member's own tag, so that another
  // spelling never takes ana's Projects from her. Any other tag would write under another's name, and every stakeholder
  // is looked at before anything is written.
  const std::string member = acting_member(session);
  if (!member.empty()) {
    for (const Json& stakeholder : json::list(seeding, "stakeholders")) {
      if (!stakeholder.is_object() || !same_member(tag_of(stakeholder), member)) {
        throw http::Error(403, "You can only edit your own commitments.");
      }
    }
  }
  for (const Json& stakeholder : json::list(seeding, "stakeholders")) {
    if (stakeholder.is_object()) PersonName::read(member.empty() ? tag_of(stakeholder) : member);
  }
  Connection& conn = driver->conn();
  if (!member.empty()) check_none_is_anothers(conn, member, seeding);
  SeedCommitResponse response{.session_id = session.session_id};
  try {
    for (const Json& stakeholder : json::list(seeding, "stakeholders")) {
      if (!stakeholder.is_object()) throw std::invalid_argument("a stakeholder is not a record");
      const std::string tag = member.empty() ? tag_of(stakeholder) : member;
      const std::string name = json::text(stakeholder, "name", tag);
      upsert_node(conn, "Contributor", tag,
                  {{"name", name}, {"created_at", static_cast<std::int64_t>(clock::unix_seconds())}},
                  Params{{"name", name}});
      for (const Json& project : json::list(stakeholder, "projects")) {
        if (!project.is_object()) throw std::invalid_argument("a project is not a record");
        try {
          write_project(conn, tag, project);
          ++response.nodes_written;
        } catch (const std::exception& error) {
          console::line("[SEED COMMIT ERROR]: {}", error.what());
          const Json& named = json::at(project, "name");
          response.errors.push_back(
              fmt::format("{}: {}", named.is_null() ? "?" : json::plain_text(named), error.what()));
        }
      }
    }
  } catch (const std::exception& error) {
    throw http::Error(500, fmt::format("Commit failed: {}", error.what()));
  }
  try {
    recalculate_holarchic_geometry(*driver);
  } catch (const std::exception& error) {
    console::line("[SEED GEOMETRY ERROR]: {}", error.what());
  }
  return response;
}

}  // namespace orrivane
