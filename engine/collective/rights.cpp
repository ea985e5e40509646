/*
 * Weighs what one option costs each participant of a project, and turns the result into a verdict,
 * a score and words. Two inputs meet here: the ratings of the option, read from the project, and
 * each participant's weighted paths to Boughs, from a stored summary or their own graph. If
 * someone with ends lacks a usable rating, the work stops before any weighing. Otherwise each
 * participant is first tested alone for a full block, then the spread of losses among them is
 * measured, and a block outranks the spread. A result that stopped early still reads COEXISTS, so
 * `judged()` must be asked before the verdict is relied on.
 */
#include "engine/collective/rights.h"

#include <algorithm>
#include <filesystem>

#include "engine/collective/prompts.h"
#include "engine/core/gateway.h"
#include "project_store/reads.h"
#include "support/console.h"
#include "support/number.h"
#include "support/parallel.h"
#include "support/text.h"

namespace orrivane {
namespace {

// The queries return the same three columns, so one loop can read them all. Where a route runs
// through a PersonalEnd its two weights are multiplied: 0.8 and 0.5 give 0.4.
constexpr std::array FURTHERS_QUERIES{
    "MATCH (p:Project)-[f:FURTHERS]->(e:BasalEnd) RETURN p.name AS anchor, e.id AS bough_id, f.weight AS weight",
    "MATCH (p:Project)-[f1:FURTHERS]->(pe:PersonalEnd)-[f2:FURTHERS]->(e:BasalEnd) RETURN p.name AS anchor, "
    "e.id AS bough_id,        (f1.weight * f2.weight) AS weight",
    "MATCH (pe:PersonalEnd)-[f:FURTHERS]->(e:BasalEnd) RETURN pe.name AS anchor, e.id AS bough_id, f.weight AS weight",
};

// An exclusive limit, as is the one for ASYMMETRIC. The log line in
// `compute_project_rights_verdict` spells out both numbers as text and has to be changed with
// them.
constexpr double DISPROPORTIONATE_ABOVE = 0.50;
/// Fewer than the graphs kept open at once, so that a large group's reads don't close each other's files.
constexpr std::size_t GRAPHS_READ_AT_ONCE = 4;
constexpr double ASYMMETRIC_ABOVE = 0.10;

void say(std::string_view message) { console::line("[COLLECTIVE RIGHTS]: {}", message); }

/// The participant's paths from their stored summary, else from their graph; nothing when neither can be had whole.
std::optional<PersonalFurthers> furthers_of(const ParticipantRecord& participant) {
  const std::string& name = participant.name;
  const std::string& stored = participant.furthers_json;
  // A stored summary that reads well spares opening the graph. One that is an empty object is
  // accepted too and means a participant without paths; it does not fall through to the graph.
  if (!stored.empty()) {
    try {
      if (auto furthers = furthers_from(json::parse_canonical(stored))) return furthers;
      // Thrown to reach the handler just below, so that a summary of the wrong shape is reported
      // and replaced by the graph in the same way as one that raises this exception in parsing.
      throw std::invalid_argument("not a map of paths to Bough weights");
    } catch (const std::invalid_argument& error) {
      say(fmt::format("Stored FURTHERS summary for {} is corrupt: {} — falling back to live graph.", name,
                      error.what()));
    }
  }
  const std::string& db_path = participant.db_path;
  if (db_path.empty()) {
    say(fmt::format("{} has no db_path or stored summary — skipping.", name));
    return std::nullopt;
  }
  try {
    const Path path = paths::expand_home(db_path);
    const std::shared_ptr<KuzuDriver> driver = get_existing_driver(path);
    if (!driver) throw GraphError(fmt::format("no graph at {}", path.string()));
    FurthersQuery query = _query_personal_furthers_collective(*driver, name);
    // A partly read graph is refused whole: with some paths missing, the participant would seem to
    // have less to lose than they do.
    if (!query.complete()) throw GraphError(query.failures.front());
    return std::move(query.furthers);
  } catch (const std::exception& error) {
    say(fmt::format("Cannot open graph for {}: {}", name, error.what()));
    return std::nullopt;
  }
}

/// Whether the member has a path with a weight: one who has none can lose nothing by any option.
bool has_ends(const PersonalFurthers& furthers) {
  // The weight is tested as well as the path, because a stored summary may hold a path with no
  // Boughs or with weights of zero.
  return std::ranges::any_of(furthers, [](const auto& path) {
    return std::ranges::any_of(path.second, [](const auto& bough) { return bough.second > 0.0; });
  });
}

/// The members with ends who have no rating of the option. Weighed as untouched by it, a failed call (which is never
/// stored), an assessment that never ran or one that the model could not rate would reach the verdict by its absence.
ProjectRights without_ratings(const OrderedMap<Rating>& ratings, const AgentFurthers& agent_furthers) {
  // For example, ann has ends and a rating marked missing, so she goes to `unrated_by`; ben has
  // ends and no entry, so he goes to `not_assessed_by`; cy has no ends and is passed over whatever
  // his rating.
  ProjectRights result;
  for (const auto& [name, furthers] : agent_furthers) {
    if (!has_ends(furthers)) continue;
    const Rating* rating = ratings.find(name);
    if (rating == nullptr) {
      result.not_assessed_by.push_back(name);
    } else if (!rating->rated()) {
      result.unrated_by.push_back(name);
    }
  }
  return result;
}

double score_of(double delta) {
  const double score = -number::round(delta, 4);
  // Negating a zero gives -0.0, which equals 0.0 but is written with its sign. A delta of 0.21437
  // gives -0.2144, while 0.00003 rounds to zero and comes out as plain 0.0.
  return score == 0.0 ? 0.0 : score;
}

}  // namespace

std::optional<PersonalFurthers> furthers_from(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  PersonalFurthers furthers;
  for (const auto& [path, boughs] : value.items()) {
    if (!boughs.is_object()) return std::nullopt;
    // The path is entered before its Boughs are read, so one with an empty object is kept with no
    // weights. A single weight that isn't a number rejects the whole summary, not just its path.
    OrderedMap<double>& weights = furthers[path];
    for (const auto& [bough, weight] : boughs.items()) {
      if (!weight.is_number()) return std::nullopt;
      weights[bough] = weight.get<double>();
    }
  }
  return furthers;
}

OrderedMap<Rating> read_option_ratings(Connection& project_conn, std::string_view project_id,
                                       std::string_view option_name) {
  OrderedMap<Rating> ratings;
  for (const auto& [name, stored] : load_option_ratings(project_conn, project_id, option_name)) {
    // An unrated assessment is entered as missing rather than left out: `without_ratings` tells
    // "could not be rated" from "not assessed" by whether there is an entry.
    ratings[name] = stored.rated ? read_rating(stored.ratings, BOUGH_RATINGS) : Rating::missing();
  }
  return ratings;
}

// A delta of exactly 0.50 is still ASYMMETRIC and one of exactly 0.10 still COEXISTS. It is given
// the unrounded delta, so 0.50003 is DISPROPORTIONATE although its score is stored as -0.5.
Verdict peer_verdict(double delta) {
  if (delta > DISPROPORTIONATE_ABOVE) return Verdict::DISPROPORTIONATE;
  return delta > ASYMMETRIC_ABOVE ? Verdict::ASYMMETRIC : Verdict::COEXISTS;
}

FurthersQuery _query_personal_furthers_collective(const KuzuDriver& driver, std::string_view participant_name) {
  FurthersQuery result;
  for (const std::string_view query : FURTHERS_QUERIES) {
    KuzuResult rows;
    try {
      rows = driver.session().run(query);
    } catch (const std::exception& error) {
      // One failed query doesn't stop the others; the message kept here makes `complete()` false,
      // by which `furthers_of` rejects the result.
      result.failures.push_back(error.what());
      say(fmt::format("Graph query failed for {}: {}", participant_name, error.what()));
      continue;
    }
    for (const Row& row : rows) {
      const std::string anchor = row.text("anchor");
      const std::string bough = row.text("bough_id");
      const double weight = row.number("weight");
      // Written as "not above zero" so that a weight that is not a number is dropped too; a test
      // for "zero or below" would let it pass.
      if (anchor.empty() || !bough.starts_with("BOUGH_") || !(weight > 0.0)) continue;
      double& kept = result.furthers[anchor][bough];
      // Routes from one anchor to the same Bough compete and are not added up: 0.3 directly and
      // 0.4 through an end leave 0.4. A Project and a PersonalEnd of the same name share one
      // anchor.
      kept = std::max(kept, weight);
    }
  }
  std::size_t paths = 0;
  for (const auto& [anchor, boughs] : result.furthers) paths += boughs.size();
  say(fmt::format("{} — {} anchor(s), {} path(s)", participant_name, result.furthers.size(), paths));
  return result;
}

ProjectRights compute_project_rights_verdict(Connection& project_conn, std::string_view project_id,
                                             std::string_view option_name) {
  const std::vector<ParticipantRecord> participants = load_participants(project_conn, project_id);
  if (participants.empty()) {
    say("No participants — COEXISTS by default.");
    return {};
  }
  const OrderedMap<Rating> ratings = read_option_ratings(project_conn, project_id, option_name);
  // Empty means that no assessment of the option is stored at all. Where there are only unrated
  // ones the map has entries, and the check of `without_ratings` names the people concerned.
  if (ratings.empty()) {
    say("No assessment data for option — cannot run physics.");
    return {};
  }

  // The members' graphs are files of their own, read a few at once: read one after another, they took most of the time.
  std::vector<std::optional<PersonalFurthers>> read(participants.size());
  // Each task writes only the slot of its own index, so the results need no lock. The map is
  // filled afterwards in one thread, in the order of the participants, whichever read ends first.
  parallel::for_each_index(participants.size(), GRAPHS_READ_AT_ONCE,
                           [&](std::size_t at) { read[at] = furthers_of(participants[at]); });
  AgentFurthers agent_furthers;
  for (std::size_t at = 0; at < participants.size(); ++at) {
    // Someone whose paths could not be had is left out of the map, and so of the check for ratings
    // and of the spread; someone with an empty set of paths stays in.
    if (read[at]) agent_furthers[participants[at].name] = std::move(*read[at]);
  }
  if (agent_furthers.empty()) {
    say("No personal graph data available — COEXISTS by default.");
    return {};
  }

  // Has to come before the weighing, where a participant with no rating would look the same as one
  // whom the option leaves untouched.
  ProjectRights result = without_ratings(ratings, agent_furthers);
  if (!result.unrated_by.empty() || !result.not_assessed_by.empty()) {
    say(fmt::format("No verdict: {}.", why_no_verdict(result)));
    return result;
  }
  OrderedMap<ImpactList> assessments;
  for (const auto& [name, rating] : ratings) {
    // A missing rating met here belongs to someone without ends or without readable paths; for
    // anyone else the function has already returned.
    if (!rating.rated()) continue;
    assessments[name] = rating.impacts();
    if (rating.left_out() > 0) result.ratings_left_out[name] = rating.left_out();
  }
  // Each participant is tested against their own paths only, so a full block of one person is
  // found even when the option serves everyone else. A null `impact_list` can only be that of a
  // participant without ends, and is passed on as an empty list.
  for (const auto& [name, furthers] : agent_furthers) {
    const AgentFurthers own{{name, furthers}};
    const ImpactList* impact_list = assessments.find(name);
    const AgentHinders hinders = _build_org_hinders(impact_list ? *impact_list : ImpactList{}, own, true);
    if (hinders.empty()) continue;
    IisResult iis = _compute_org_iis(own, hinders);
    if (!iis.iis_found) continue;
    std::ranges::move(iis.iis_sets, std::back_inserter(result.iis_sets));
    std::ranges::move(iis.affected_agents, std::back_inserter(result.affected_agents));
  }
  const OrderedMap<double> ideal = _compute_org_ideal_points(agent_furthers);
  // Every member with ends has a rating of the option here; one without ends has no freedom that it could take.
  KsDistance ks = _compute_collective_ks_distance(assessments, agent_furthers, ideal);
  // Stored before the exclusion is decided, so that an excluded result also carries its delta and
  // fractions, which the narrative quotes.
  result.ks_delta = ks.delta;
  result.ks_fractions = std::move(ks.fractions);

  if (!result.iis_sets.empty()) {
    say(fmt::format("*** IIS FOUND *** — participant(s) fully blocked: {}", text::join(result.affected_agents, ", ")));
    result.verdict = Verdict::STRUCTURAL_EXCLUSION;
    result.iis_found = true;
    // Gives one conflict for each blocking set, named by the set's first edge alone, or "?" when
    // it has no edges.
    for (const IisSet& set : result.iis_sets) {
      result.conflicts.push_back(
          {.node = set.blocking_edges.empty() ? "?" : set.blocking_edges.front().path, .contributor = set.agent});
    }
    // A fixed score, whatever the delta: a full block is not graded by how the loss is spread.
    result.rights_score = -1.0;
    return result;
  }
  result.verdict = peer_verdict(result.ks_delta);
  say(fmt::format("δ={:.4f} → {} (IIS clear; thresholds DISPROPORTIONATE>0.50, ASYMMETRIC>0.10)", result.ks_delta,
                  result.verdict));
  result.rights_score = score_of(result.ks_delta);
  return result;
}

std::string why_no_verdict(const ProjectRights& rights) {
  std::vector<std::string> reasons;
  if (!rights.unrated_by.empty()) {
    reasons.push_back(
        fmt::format("the latest assessment of it by {} could not be rated", text::join(rights.unrated_by, ", ")));
  }
  if (!rights.not_assessed_by.empty()) {
    reasons.push_back(fmt::format("{} {} not been assessed on it", text::join(rights.not_assessed_by, ", "),
                                  rights.not_assessed_by.size() == 1 ? "has" : "have"));
  }
  // Both lists can be empty in an unjudged result, when the calculation returned early or gave no
  // fractions; no one can then be named.
  if (reasons.empty()) return "no participant who assessed it under this name has ends recorded";
  return text::join(reasons, ", and ") + ". Assess it again";
}

std::optional<std::string> why_stored_verdict_lapsed(const ProjectRights& rights) {
  if (rights.judged()) return std::nullopt;
  return why_no_verdict(rights);
}

std::string format_collective_rights_verdict(const ProjectRights& rights) {
  // Asked before the delta is shown, since an exclusion doesn't rest on the spread: its text names
  // the people blocked instead.
  if (rights.iis_found) {
    return "STRUCTURAL_EXCLUSION — fully blocks: " + text::or_else(text::join(rights.affected_agents, ", "), "unknown");
  }
  return fmt::format("{} (δ={:.3f})", rights.verdict, rights.ks_delta);
}

std::string generate_collective_rights_narrative(std::string_view option_name, const ProjectRights& verdict,
                                                 const OrderedMap<Rating>& assessments) {
  std::vector<std::string> per_participant;
  for (const auto& [name, rating] : assessments) {
    if (!rating.rated()) continue;
    std::vector<std::string> items;
    // Walks by index because the parsed impact and the entry it came from are read side by side:
    // the two lists must keep the same order and length.
    for (std::size_t at = 0; at < rating.impacts().size(); ++at) {
      const ImpactItem& item = rating.impacts()[at];
      // Only harm goes into the summary. A participant whose entries are all neutral or
      // strengthening gets no part in it, and if that holds for everyone the prompt says that no
      // interference was found.
      if (item.severity == Severity::NEUTRAL || item.severity == Severity::STRENGTHEN) continue;
      // The severity as the participant's assessment wrote it.
      items.push_back(text::replace(item.id, "BOUGH_", "") + ": " + json::text(rating.entries()[at], "severity"));
    }
    if (!items.empty()) per_participant.push_back(name + " — " + text::join(items, "; "));
  }
  std::vector<std::string> burdens;
  for (const auto& [name, fraction] : verdict.ks_fractions) {
    // The fraction is the share kept, not the share lost: 0.786 is told as "retains 79% of usual
    // freedom".
    burdens.push_back(fmt::format("{}: retains {}% of usual freedom", name, number::nearest(fraction * 100)));
  }
  const std::string prompt = prompts::collective_rights_narrative.fill({
      {"option", option_name},
      {"impact_summary", text::or_else(text::join(per_participant, " | "),
                                       "no significant domain interference detected for any participant")},
      {"burden_summary", text::or_else(text::join(burdens, "; "), "no burden data available")},
      {"delta", fmt::format("{:.3f}", verdict.ks_delta)},
      {"verdict", name_of(verdict.verdict)},
      {"iis_found", verdict.iis_found ? "True" : "False"},
      {"blocked", text::or_else(text::join(verdict.affected_agents, ", "), "none")},
  });
  return text::strip(
      call_llm_text(prompt, {.call_type_override = CallType::COUNSEL, .max_tokens = 350, .temperature = 0.3}));
}

}  // namespace orrivane
