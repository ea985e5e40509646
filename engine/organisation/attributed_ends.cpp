/*
 * Records ends on behalf of other parties and carries them through review by a status on the node:
 * it starts as attributed and becomes confirmed or disputed. Writing adds a Project node and its
 * edge to a bough in one transaction. Contesting reaches further than accepting: it marks the end,
 * then flags the pulses that list its id, then sends notices built from what the first two steps
 * returned. Writing and contesting hold the connection's lock throughout, because their later
 * steps depend on what the earlier ones read.
 */
#include "engine/organisation/attributed_ends.h"

#include <stdexcept>

#include "engine/organisation/notifications.h"
#include "graph_store/manifold.h"
#include "graph_store/upsert.h"
#include "support/crypto.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr double ATTRIBUTED_WEIGHT = 0.5;

/// A Branch has no contributor, so its category names the party.
constexpr std::array OWNER_COLUMNS{std::pair{"Project", "contributor"}, std::pair{"PersonalEnd", "category"}};

// Matches on party and exact name alone, so an end of that name counts whatever its bough or
// attestation status, a disputed one included.
constexpr auto NAMESAKE = "MATCH (p:Project) WHERE p.contributor = $cid AND p.name = $name RETURN p.id AS id LIMIT 1";

constexpr auto AWAITING_REVIEW = R"(
    MATCH (n:{}) WHERE n.{} = $cid AND n.attestation_status = 'attributed'
    RETURN n.id AS id, n.name AS name, n.desc_text AS desc_text, n.attributed_by AS attributed_by)";

constexpr auto ACCEPT = "MATCH (n:{}) WHERE n.id = $id SET n.attestation_status = 'confirmed'";

constexpr auto DISPUTE = R"(
    MATCH (n:{}) WHERE n.id = $id SET n.attestation_status = 'disputed'
    RETURN n.attributed_by AS attributed_by, n.name AS name)";

// Pulses already invalidated are left out, so contesting an end a second time doesn't flag them
// again.
constexpr auto STANDING_PULSES = R"(
    MATCH (m:MetabolicPulse) WHERE m.attributed_end_ids <> '[]' AND m.invalidated = false
    RETURN m.id AS mid, m.attributed_end_ids AS eids, m.verdict AS verdict, m.maxim_text AS maxim)";

constexpr auto INVALIDATE = "MATCH (m:MetabolicPulse) WHERE m.id IN $ids SET m.invalidated = true";

// Labels and property names can't be query parameters and are formatted into the text. Mapping
// every input to one of two fixed names keeps the caller's string out of the query.
std::string_view table_of(std::string_view node_type) { return node_type == "PersonalEnd" ? "PersonalEnd" : "Project"; }

struct FlaggedPulse {
  std::string pulse_id;
  std::string verdict;
  std::string maxim;
};

// The list of ends is stored as JSON text in the pulse, so the match is made here and not in the
// query. The update runs before the return: if it throws, the caller gets no flagged pulses at
// all.
std::vector<FlaggedPulse> invalidate_pulses_relying_on(Connection& conn, std::string_view end_id) {
  std::vector<FlaggedPulse> flagged;
  for (const Row& pulse : conn.execute(STANDING_PULSES)) {
    const Json relied_on = kuzu_safe_json_loads(pulse["eids"]);
    // Compares whole elements, so an id that is merely the beginning of another doesn't match.
    // Text that doesn't parse to an array is passed over.
    if (relied_on.is_array() && lists::contains(relied_on, Json(end_id))) {
      flagged.push_back({pulse.text("mid"), pulse.text("verdict"), pulse.text("maxim")});
    }
  }
  if (!flagged.empty()) conn.execute(INVALIDATE, {{"ids", lists::map(flagged, &FlaggedPulse::pulse_id)}});
  return flagged;
}

// Takes the notice by value, so each pulse's sentence is added to a fresh copy of the base message
// and the texts don't pile up from one pulse to the next. A pulse without a verdict adds no
// sentence, but its id is still passed on.
Notice about_pulse(Notice notice, const FlaggedPulse& pulse) {
  if (!pulse.verdict.empty()) {
    notice.message +=
        fmt::format(" Verdict '{}' on maxim '{}' is now flagged.", pulse.verdict, text::first(pulse.maxim, 80));
  }
  notice.maxim_text = pulse.maxim;
  notice.verdict = pulse.verdict;
  notice.pulse_id = pulse.pulse_id;
  return notice;
}

}  // namespace

std::string write_attributed_end(KuzuDriver& driver, std::string_view party, std::string_view name,
                                 std::string_view desc, std::string_view bough, std::string_view attributed_by) try {
  console::line("[GCA WRITE]: '{}' ({}) → {} | DB: {}", name, party, bough, driver.db_path().string());
  // Checked before the graph is touched, so an unknown bough leaves no trace. The exception ends
  // in the handler below, like any other failure.
  if (!lists::contains(BOUGH_IDS, bough)) throw std::invalid_argument(fmt::format("'{}' is not a Bough", bough));

  Connection& conn = driver.conn();
  // Held from the search for a namesake to the insert. Otherwise two callers could both find none
  // and both write the same end.
  const auto held = conn.lock();
  if (const std::optional<Row> namesake = conn.execute(NAMESAKE, {{"cid", party}, {"name", name}}).single()) {
    console::line("[GCA]: Skipped duplicate — '{}' ({}) already in graph", name, party);
    return namesake->text("id");
  }

  std::string id = fmt::format("proj_{}_{}", party, crypto::random_hex(8));
  const std::int64_t now = _now_ms();
  conn.transaction([&] {
    upsert_node(conn, "Project", id,
                {{"name", name},
                 {"desc_text", desc},
                 {"contributor", party},
                 {"status", "ACTIVE"},
                 {"weight", ATTRIBUTED_WEIGHT},
                 {"patch", false},
                 {"created_at", now},
                 {"updated_at", now},
                 {"attestation_status", "attributed"},
                 {"attributed_by", attributed_by}});
    const Params edge{{"weight", ATTRIBUTED_WEIGHT}, {"created_at", now}};
    // The node has been written by now, so a missing bough must throw: leaving the transaction by
    // an exception undoes the node, which would otherwise stay without an edge.
    if (!upsert_rel(conn, "Project", id, "FURTHERS", "BasalEnd", bough, edge)) {
      throw GraphError(fmt::format("the graph has no {}", bough));
    }
  });
  console::line("[GCA]: Attributed end written — {} ({}) → {}", id, party, bough);
  return id;
} catch (const std::exception& error) {
  console::line("[GCA]: Write failed for {}: {}", name, error.what());
  return "";
}

std::vector<AttributedEndEntry> get_attributed_ends_for_contributor(KuzuDriver& driver,
                                                                    std::string_view contributor_id) {
  std::vector<AttributedEndEntry> ends;
  // One guard spans both tables, so a failure in the first also skips the second, while rows
  // collected before it are kept.
  guarded("[ATTRIBUTION]: Query failed: ", [&] {
    for (const auto& [table, owner] : OWNER_COLUMNS) {
      const std::string query = fmt::format(AWAITING_REVIEW, table, owner);
      for (const Row& row : driver.conn().execute(query, {{"cid", contributor_id}})) {
        ends.push_back({table, row.text("id"), row.text("name"), row.text("desc_text"), row.text("attributed_by")});
      }
    }
  });
  return ends;
}

bool accept_attributed_end(KuzuDriver& driver, std::string_view end_id, std::string_view node_type) {
  return guarded(fmt::format("[ATTRIBUTION]: accept failed for {}: ", end_id), [&] {
    driver.conn().execute(fmt::format(ACCEPT, table_of(node_type)), {{"id", end_id}});
  });
}

bool contest_attributed_end(KuzuDriver& driver, std::string_view end_id, std::string_view node_type,
                            std::string_view contesting_contributor) {
  Connection& conn = driver.conn();
  const auto held = conn.lock();
  // Stays empty when the id names no end. That still counts as marked, and the pulses are searched
  // all the same.
  std::optional<Row> end;
  const bool marked = guarded(fmt::format("[ATTRIBUTION]: contest mark failed for {}: ", end_id), [&] {
    end = conn.execute(fmt::format(DISPUTE, table_of(node_type)), {{"id", end_id}}).single();
  });
  if (!marked) return false;

  std::vector<FlaggedPulse> flagged;
  // Guarded separately from the mark: once the end is disputed, a failure here or in the notices
  // is printed and the result stays true.
  guarded("[ATTRIBUTION]: pulse invalidation failed: ", [&] { flagged = invalidate_pulses_relying_on(conn, end_id); });
  if (!end || end->text("attributed_by").empty()) return true;

  const Notice notice{
      .type = NoticeType::CONTESTATION,
      .recipient = end->text("attributed_by"),
      .sender = std::string(contesting_contributor),
      .message = fmt::format("'{}' (attributed to {}) was contested.", text::or_else(end->text("name"), end_id),
                             contesting_contributor),
      .attributed_end_id = std::string(end_id),
  };
  guarded("[ATTRIBUTION]: notification creation failed: ", [&] {
    // One plain notice when no pulse was flagged, otherwise one for each pulse: three flagged
    // pulses make three notices. The first failure to send ends the loop.
    if (flagged.empty()) send_notice(driver, notice);
    for (const FlaggedPulse& pulse : flagged) send_notice(driver, about_pulse(notice, pulse));
  });
  return true;
}

}  // namespace orrivane
