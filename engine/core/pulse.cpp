/*
 * Turns one verdict into a graph node: the impact list becomes a vector, the numbers are checked,
 * and one parameterised statement writes the node. The checks come first, so a refused number
 * leaves the graph untouched.
 */
#include "engine/core/pulse.h"

#include <cmath>
#include <stdexcept>

#include "support/crypto.h"

namespace orrivane {
namespace {

// `node_count` and `invalidated` are literals here, so a new pulse starts at 0 and false whatever
// the caller passes.
constexpr auto CREATE_PULSE = R"(
    CREATE (:MetabolicPulse {
      id: $id, timestamp_ms: $timestamp_ms, ie_score: $ie_score, verdict: $verdict, node_count: 0,
      pillar_strain: $pillar_strain, maxim_text: $maxim_text, contributor: $contributor,
      attributed_end_ids: $attributed_end_ids, invalidated: false, impact_vector: $impact_vector,
      iis_found: $iis_found, argument_audit: $argument_audit}))";

void require_finite(std::string_view what, double value) {
  if (!std::isfinite(value)) throw std::invalid_argument(fmt::format("a pulse's {} must be a finite number", what));
}

}  // namespace

void log_metabolic_pulse(KuzuDriver& driver, double ie_score, const PulseDetails& details) {
  const ImpactVector impact_vector = impact_list_to_vector(details.impact_list);
  require_finite("ie_score", ie_score);
  for (const auto& [id, strain] : details.pillar_strain) require_finite("strain", strain);
  // Checks the converted vector rather than the list, since the vector is what gets stored.
  for (const double impact : impact_vector) require_finite("impact", impact);

  // The keys must match the $ names in `CREATE_PULSE`; strains, end ids and impacts are serialised
  // to JSON.
  const Params pulse{
      {"id", crypto::random_uuid()},
      {"timestamp_ms", _now_ms()},
      {"ie_score", ie_score},
      {"verdict", details.verdict},
      {"pillar_strain", json::spaced(details.pillar_strain)},
      {"maxim_text", details.maxim_text},
      {"contributor", details.contributor},
      {"attributed_end_ids", json::spaced(details.attributed_end_ids)},
      {"impact_vector", json::spaced(impact_vector)},
      {"iis_found", details.iis_found},
      {"argument_audit", details.argument_audit},
  };
  driver.conn().execute(CREATE_PULSE, pulse);
}

}  // namespace orrivane
