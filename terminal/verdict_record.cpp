/*
 * Stores a verdict in the graph as a node of its own, tied to the person it was given to. The
 * figures, texts, limits and the talk that led to it are gathered first, then written in one
 * transaction, and the new id goes back to the caller. Nested values are stored as JSON text, and
 * long texts are cut. It has to run while the determination is still the last line of the context.
 */
#include "terminal/verdict_record.h"

#include <openssl/sha.h>

#include "engine/core/ids.h"
#include "graph_store/upsert.h"
#include "support/clock.h"
#include "support/crypto.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// The six lines before the determination.
std::string dialogue_excerpt(const std::vector<std::string>& context_buffer) {
  std::vector<std::string> lines = lists::last(context_buffer, 7);
  if (lines.size() > 1) lines.pop_back();
  return text::first(text::join(lines, "\n"), 2000);
}

/// Of the graph's size in this hour. Empty when it can't be read.
std::string graph_fingerprint(Connection& conn) try {
  const std::int64_t nodes = conn.execute("MATCH (n) RETURN count(n) AS c").count("c");
  // Counts whole hours: 120 nodes at second 1,000,000 give "120:277". Two records in the same hour
  // share a fingerprint if the node count is the same, whatever else has changed.
  const std::string state = fmt::format("{}:{}", nodes, static_cast<std::int64_t>(clock::unix_seconds()) / 3600);
  std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(state.data()), state.size(), digest.data());
  // Eight bytes at two hex digits each make 16 characters.
  return fmt::format("{:02x}", fmt::join(lists::first(digest, 8), ""));
} catch (const GraphError&) {
  return "";
}

std::string verdict_trigger(const TestedMaxim& test) {
  const auto exceeded = [](std::string_view name, double value, double limit) {
    return fmt::format("{} ({:.4f} > {})", name, value, limit);
  };
  switch (test.decision) {
    case Verdict::HARD_VETO:
      // Tested in this order, so when several limits are exceeded only the first is named; peak
      // strain is named when neither of the others was. A value of 0.91 against a limit of 0.85
      // would read "(0.9100 > 0.85)".
      if (test.ie_shadow > IE_VETO_LIMIT) return exceeded("IE_VETO_LIMIT", test.ie_shadow, IE_VETO_LIMIT);
      if (test.predictive_delta > DELTA_CRIT) return exceeded("DELTA_CRIT", test.predictive_delta, DELTA_CRIT);
      return exceeded("PEAK_STRAIN_MAX", test.findings.peak_strain, PEAK_STRAIN_MAX);
    case Verdict::SOFT_FAIL:
      return exceeded("IE_SOFT_LIMIT", test.ie_shadow, IE_SOFT_LIMIT);
    case Verdict::STRUCTURAL_EXCLUSION:
      return fmt::format("{} (IIS: {}, δ={:.4f})", test.decision, json::plain_text(test.rights.iis_found),
                         test.rights.ks_delta);
    case Verdict::DISPROPORTIONATE:
    case Verdict::ASYMMETRIC:
    case Verdict::COEXISTS:
      return fmt::format("{} (δ={:.4f})", test.decision, test.rights.ks_delta);
    default:
      return "NONE";
  }
}

Json impact_detail(const ImpactList& impact_list) {
  return lists::map(impact_list, [](const ImpactItem& item) {
    return Json{{"id", item.id}, {"severity", item.severity}, {"impact", item.impact}, {"reason", item.reason}};
  });
}

Json rights_detail(const RightsResult& rights) {
  return {{"verdict", rights.verdict},
          {"rights_score", rights.rights_score},
          {"max_conflict", 0.0},
          {"conflicts", lists::first(rights.conflicts, 10)},
          {"ks_delta", rights.ks_delta}};
}

Params record_of(Conversation& conversation, const Turn& turn, const TestedMaxim& test, std::string_view person_id) {
  const auto stored = [](const Json& value) { return json::spaced(value, json::Charset::UTF8); };
  const Json& state = conversation.dialogue_state;
  // Stored with the verdict, so that it can still be judged by the limits in force when it was
  // written.
  const Json thresholds = {{"IE_VETO_LIMIT", IE_VETO_LIMIT},
                           {"IE_SOFT_LIMIT", IE_SOFT_LIMIT},
                           {"DELTA_CRIT", DELTA_CRIT},
                           {"PEAK_STRAIN_MAX", PEAK_STRAIN_MAX}};
  // The maxim and the verdict each stand under two keys, which have to be kept alike.
  return {
      {"timestamp_ms", _now_ms()},
      {"depth", json::integer(state, "depth")},
      {"formal_maxim", test.formal_maxim},
      {"maxim", test.formal_maxim},
      {"input_text", text::first(turn.user_input, 500)},
      {"verdict", test.decision},
      {"status", test.decision},
      {"ie_score", test.ie_shadow},
      {"predictive_delta", test.predictive_delta},
      {"peak_strain", test.findings.peak_strain},
      {"category", json::text(json::at(state, "stored_data"), "human_category", "Uncategorized")},
      {"impact_vector", stored(impact_list_to_vector(test.findings.impact_list))},
      {"contributor", person_id},
      {"ci_analysis", text::first(test.ci_voice, 3000)},
      {"counsel_text", text::first(test.counsel, 3000)},
      {"graph_hash", graph_fingerprint(conversation.driver.conn())},
      {"dialogue_excerpt", dialogue_excerpt(conversation.context_buffer)},
      {"impact_detail", stored(impact_detail(test.findings.impact_list))},
      {"distress_detail", stored(test.findings.physics_report.distress_report)},
      {"verdict_trigger", verdict_trigger(test)},
      {"thresholds_json", stored(thresholds)},
      {"rights_detail", stored(rights_detail(test.rights))},
      {"oic_detail", turn.argument_audit},
  };
}

}  // namespace

std::string write_verdict_record(Conversation& conversation, const Turn& turn, const TestedMaxim& test) {
  const std::string person_id = text::or_else(conversation.contributor_tag, PERSON_ID);
  const std::string_view person_label = conversation.contributor_tag.empty() ? "Person" : "Contributor";
  // Built before the transaction, so the fingerprint counts the nodes without this record.
  const Params record = record_of(conversation, turn, test, person_id);
  std::string record_id = crypto::random_uuid();

  Connection& conn = conversation.driver.conn();
  // The three writes stand or fall together, so a failure leaves no record without its person. The
  // relation comes last because it needs both its ends.
  conn.transaction([&] {
    // Makes sure that the person's node exists, without changing one that is already there.
    upsert_node(conn, person_label, person_id, {}, KEEP_EXISTING);
    upsert_node(conn, "ManifoldPoint", record_id, record);
    upsert_rel(conn, person_label, person_id, "TRACE", "ManifoldPoint", record_id);
  });
  return record_id;
}

}  // namespace orrivane
