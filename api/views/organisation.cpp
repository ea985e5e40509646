/*
 * Shows who in an organisation has committed to what, as a list of participants, a list of
 * commitments and a matrix of participants against Boughs. The last two run the same three graph
 * patterns through `read_commitments` and differ in whom they credit and how they merge repeats.
 * `organisation_graph` stands in front of all three views and turns away sessions of other modes
 * with status 400.
 */
#include "api/views/organisation.h"

#include <map>
#include <set>

#include "api/core/graphs.h"
#include "api/http/message.h"
#include "engine/core/ends.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// One way in which a commitment `n` reaches an end `b`.
struct Reach {
  std::string_view label;
  std::string_view type;
  std::string_view stakeholder;  ///< The property that names who declared it.
  // Must bind `n` and `b`, which the statement built around it refers to.
  std::string_view pattern;
};

// The two Leaf patterns share a type, so a Leaf found by both can be recognised as one commitment.
constexpr std::array<Reach, 3> REACHES{{
    {"branch-bough", "Branch", "attributed_by", "(n:PersonalEnd)-[:FURTHERS]->(b:BasalEnd)"},
    {"leaf-bough", "Leaf", "contributor", "(n:Project)-[:FURTHERS]->(b:BasalEnd)"},
    {"leaf-branch-bough", "Leaf", "contributor", "(n:Project)-[:FURTHERS]->(:PersonalEnd)-[:FURTHERS]->(b:BasalEnd)"},
}};

std::shared_ptr<KuzuDriver> organisation_graph(const OrrivaneSession& session) {
  if (!text::is_one_of(session.orrivane_mode, {"organization", "test"})) throw http::Error(400, "Org track only.");
  return driver_of(session);
}

/// Those that reach a Bough and have someone in the property `owner`. A failure is printed after `tag` and fails the
/// request: a view without those rows would show the team as other than it is.
std::vector<CommitmentRow> read_commitments(KuzuDriver& driver, const Reach& reach, std::string_view owner,
                                            std::string_view tag) {
  // The comparison also drops nodes whose owner is null, since null compared with anything is not
  // true in Cypher.
  const std::string statement = fmt::format(
      "MATCH {0} WHERE n.{1} <> '' RETURN n.{1} AS stakeholder, b.id AS bough, n.name AS name", reach.pattern, owner);
  std::vector<CommitmentRow> rows;
  for (const Row& row :
       reported(fmt::format("{} query failed: ", tag), [&] { return driver.conn().execute(statement); })) {
    const std::string* label = BOUGH_LABELS.find(row.text("bough"));
    // A basal end that has no Bough label is left out of both views.
    if (!label) continue;
    rows.push_back({row.text("stakeholder"), row.text("name"), std::string(reach.type), row.text("bough"), *label});
  }
  return rows;
}

/// A read that fails fails the request, as above.
void add_owners(std::set<std::string>& tags, KuzuDriver& driver) {
  // Only `attributed_by` is read, so someone named solely as a Leaf's `contributor` is not a
  // participant. The set merges the two tables and sorts the tags.
  for (const char* table : {"PersonalEnd", "Project"}) {
    const std::string statement =
        fmt::format("MATCH (n:{}) WHERE n.attributed_by <> '' RETURN DISTINCT n.attributed_by AS tag", table);
    for (const Row& row : driver.conn().execute(statement)) tags.insert(row.text("tag"));
  }
}

}  // namespace

std::vector<std::string> org_participants(const OrrivaneSession& session) {
  std::set<std::string> tags;
  add_owners(tags, *organisation_graph(session));
  return {tags.begin(), tags.end()};
}

std::vector<CommitmentRow> org_commitments(const OrrivaneSession& session) {
  const auto driver = organisation_graph(session);
  std::vector<CommitmentRow> rows;
  // Keyed by stakeholder, type, name and Bough. A Leaf that reaches one Bough both directly and
  // through its Branch is listed once; if the Branch also reaches a second Bough, that gives
  // another row.
  std::set<std::array<std::string, 4>> seen;
  for (const Reach& reach : REACHES) {
    const std::string tag = fmt::format("[org/commitments] {}", reach.type);
    for (const CommitmentRow& row : read_commitments(*driver, reach, reach.stakeholder, tag)) {
      if (!row.name.empty() && seen.insert({row.stakeholder, row.type, row.name, row.bough_id}).second)
        rows.push_back(row);
    }
  }
  return rows;
}

CoverageMatrix org_coverage(const OrrivaneSession& session) {
  const auto driver = organisation_graph(session);
  std::map<std::string, OrderedMap<std::vector<std::string>>> names_by_participant;
  for (const Reach& reach : REACHES) {
    const std::string tag = fmt::format("[org/coverage] {}", reach.label);
    // Every pattern is credited by `attributed_by` here, whereas the commitments list credits
    // Leaves by `contributor`.
    for (const CommitmentRow& row : read_commitments(*driver, reach, "attributed_by", tag)) {
      // The lookup comes before the test of the name, so a person whose commitments are all
      // nameless still gets a column, with zeros.
      std::vector<std::string>& names = names_by_participant[row.stakeholder][row.bough_id];
      if (!row.name.empty()) lists::add_once(names, row.name);
    }
  }

  CoverageMatrix coverage;
  OrderedMap<int> totals;
  for (const auto& [bough, label] : BOUGH_LABELS) {
    CoverageRow row{bough, label};
    for (auto& [participant, names] : names_by_participant) {
      // Indexing adds an empty list for a Bough the participant doesn't reach, so each row has a
      // cell for every participant.
      const int count = static_cast<int>(names[bough].size());
      row.cells[participant] = {count, names[bough]};
      // Sums over Boughs, so one name under two Boughs adds 2. Zeros are added too, which puts
      // every participant into `totals` and so into the list taken from its keys.
      totals[participant] += count;
    }
    coverage.matrix.push_back(std::move(row));
  }
  coverage.participants = totals.keys();
  coverage.coverage_flags = _flag_coverage_outliers(totals);
  return coverage;
}

}  // namespace orrivane
