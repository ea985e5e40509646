/*
 * Writes the stored verdict out as JSON in two stages, stopping early when the record or its
 * rights test is absent.
 */
#include "engine/counsel/last_verdict.h"

namespace orrivane {

void to_json(Json& out, const LastVerdict& record) {
  out = Json::object();
  if (!record.exists()) return;
  out = {
      {"verdict", record.verdict},       {"ie_score", record.ie_score},         {"formal_maxim", record.formal_maxim},
      {"latent_end", record.latent_end}, {"ci_finding", record.ci_finding},     {"contributor", record.contributor},
      {"group", record.group},           {"timestamp_ms", record.timestamp_ms},
  };
  if (!record.rights_result) return;
  out["org_slots"] = record.org_slots;
  // A rights result may come without an impact list, so a default one keeps the key present.
  out["impact_list"] = record.impact_list.value_or(ImpactList{});
  out["rights_result"] = *record.rights_result;
  out["argument_audit"] = record.argument_audit;
}

}  // namespace orrivane
