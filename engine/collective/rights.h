#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"
#include "physics/rights.h"

/// Whether an option's cost lands proportionately on every participant of a collective project: a peer deliberation,
/// where nobody is the proposer and everyone counts once. Nothing here writes, to the project or to any graph.
namespace orrivane {

/// Path name (a Leaf's or a Branch's) to the Boughs it furthers, with the largest weight over its routes.
using PersonalFurthers = OrderedMap<OrderedMap<double>>;

struct FurthersQuery {
  PersonalFurthers furthers;
  /// One message for each of the three kinds of path that could not be read; those paths are missing.
  std::vector<std::string> failures;

  bool complete() const { return failures.empty(); }
};

/// Reads one participant's freedom structure: Leaves that further a Bough directly or through a Branch, and Branches.
/// Prints a line for each kind of path it could not read and goes on, and a line with the counts.
FurthersQuery _query_personal_furthers_collective(const KuzuDriver& driver, std::string_view participant_name);

/// A stored summary of the shape that an artifact carries, or nothing.
std::optional<PersonalFurthers> furthers_from(const Json& value);

/// The verdict on one option of one project. `verdict` is STRUCTURAL_EXCLUSION, DISPROPORTIONATE (δ > 0.50),
/// ASYMMETRIC (δ > 0.10) or COEXISTS, which is also the answer when there is nothing to compute on.
struct ProjectRights {
  Verdict verdict = Verdict::COEXISTS;
  bool iis_found = false;
  std::vector<IisSet> iis_sets;
  std::vector<std::string> affected_agents;
  double ks_delta = 0.0;  ///< As physics gives it, unrounded.
  OrderedMap<double> ks_fractions;
  std::vector<RightsConflict> conflicts;
  double rights_score = 0.0;  ///< -1.0 for an exclusion, else -δ to 4 places; never -0.0.

  /// Participants with ends whose latest assessment of the option could not be rated, and those with ends who have
  /// none of it: when there is anyone in either, nothing was weighed.
  std::vector<std::string> unrated_by;
  std::vector<std::string> not_assessed_by;
  /// Participant to how many entries of their rating could not be read and were not weighed, where any were.
  OrderedMap<std::size_t> ratings_left_out;

  /// False when nobody's ratings and ends could be weighed, or someone with ends has no rating: its COEXISTS is then a
  /// verdict that nobody reached.
  bool judged() const { return unrated_by.empty() && not_assessed_by.empty() && (iis_found || !ks_fractions.empty()); }
};
ORRIVANE_TO_JSON(ProjectRights, verdict, iis_found, iis_sets, affected_agents, ks_delta, ks_fractions, conflicts,
                 rights_score)

/// Each participant's latest assessment of the option as a rating: one that the model could not rate, or whose stored
/// ratings can't be read, is missing. Throws what the project's reads throw.
OrderedMap<Rating> read_option_ratings(Connection& project_conn, std::string_view project_id,
                                       std::string_view option_name);

/// The verdict of a spread among peers: DISPROPORTIONATE above 0.50, ASYMMETRIC above 0.10, else COEXISTS. These limits
/// are the collective track's own, apart from the organisation's.
Verdict peer_verdict(double delta);

/// Takes each participant's stored summary, or else reads their graph at its path when the file is there; a graph that
/// can't be opened or read whole leaves its participant out, with a line. The spread of the burden is among every
/// participant with furthers, each weighed by their latest rating of the option. When any participant with ends has
/// no rating of it, nothing is weighed: `unrated_by` names those whose assessment could not be rated,
/// `not_assessed_by` those who have none; a participant without ends enters with no loss. Opens no graph that does
/// not exist, and throws what the project's reads throw.
ProjectRights compute_project_rights_verdict(Connection& project_conn, std::string_view project_id,
                                             std::string_view option_name);

/// Why an unjudged verdict was not reached, as a clause without its full stop: "the latest assessment of it by ann
/// could not be rated, and ben has not been assessed on it. Assess it again" or "no participant who assessed it under
/// this name has ends recorded".
std::string why_no_verdict(const ProjectRights& rights);

/// Why a verdict stored on the option is no longer one that its latest assessments give, as `why_no_verdict` says;
/// nothing while they give one. Every reader that shows a stored verdict marks it by this, so that all agree.
std::optional<std::string> why_stored_verdict_lapsed(const ProjectRights& rights);

/// "ASYMMETRIC (δ=0.214)", or "STRUCTURAL_EXCLUSION — fully blocks: ann, bo".
std::string format_collective_rights_verdict(const ProjectRights& rights);

/// Explains the verdict in 3 to 5 plain sentences, from the ratings and the shares of freedom kept; no advice. Only
/// entries that were read are named. The empty text when the model call failed or gave nothing.
std::string generate_collective_rights_narrative(std::string_view option_name, const ProjectRights& verdict,
                                                 const OrderedMap<Rating>& assessments);

}  // namespace orrivane
