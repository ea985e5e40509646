#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "physics/impact.h"
#include "physics/rights.h"
#include "support/json.h"

namespace orrivane {

/// What a verdict's record keeps of the rights test behind it.
struct RightsRecord {
  std::string verdict;
  bool iis_found = false;
  std::vector<IisSet> iis_sets;
  std::vector<std::string> affected_agents;  ///< Those whom the rule blocks fully.
  double ks_delta = 0.0;
  OrderedMap<double> ks_fractions;  ///< The share that each party keeps.
};
ORRIVANE_TO_JSON(RightsRecord, verdict, iis_found, iis_sets, affected_agents, ks_delta, ks_fractions)

/// The record of a session's most recent verdict, which the reports tell of. Each verdict turn writes it anew; a
/// direct rights test changes only what it found, and leaves the rest of the record as it was.
struct LastVerdict {
  std::string verdict;  ///< A verdict's code; empty while there is no record.
  std::optional<double> ie_score;
  std::string formal_maxim;
  std::string latent_end;
  std::string ci_finding;
  std::string contributor;
  std::string group;
  std::int64_t timestamp_ms = 0;

  // Of an organisation's rule; absent or empty on any other track.
  Json org_slots = Json::object();  ///< As the dialogue held them.
  std::optional<ImpactList> impact_list;
  std::optional<RightsRecord> rights_result;
  std::string argument_audit;

  bool exists() const { return !verdict.empty(); }
};
/// An empty object while there is no record; the organisation's keys only with a rights test behind it.
void to_json(Json& out, const LastVerdict& record);

}  // namespace orrivane
