/*
 * Keeps a mediation session in one graph node and hands it out as JSON. _med_load turns the node's
 * row into an object, _med_save sets columns on it, and the history functions are built on these
 * two. Lists and maps are encoded to text before a save and decoded by _med_decode after a load. A
 * StorageError passes through to the caller, while other failures of a load or save are printed
 * and become an empty result or false.
 */
#include "vantage_engine/mediation_store.h"

#include <algorithm>
#include <mutex>

#include "graph_store/connection.h"
#include "graph_store/database.h"
#include "graph_store/schema.h"
#include "graph_store/upsert.h"
#include "graph_store/values.h"
#include "support/console.h"
#include "support/process_wide.h"

namespace orrivane {
namespace {

// Indexed by the numeric value of MediationPhase, so the texts must keep the order and number of
// the enum: REFRAME is 4 and takes the fifth text.
constexpr std::array PHASE_OBJECTIVES{
    "Awaiting both parties to join the session.",
    "Review the case summary and graph context. Each party confirms the facts as the mediator has described them.",
    "Each party states their position and what brought them here. No evaluation. No rebuttals.",
    "Both parties articulate the interests beneath their positions. The mediator facilitates, does not lead.",
    "The mediator presents a reframing of the conflict as a shared structural problem.",
    "Parties co-author a bridge maxim. The mediator facilitates. The maxim must come from the parties.",
    "Both parties formally accept the agreed maxim.",
    "Session concluded. CI test has been submitted.",
    "Session abandoned by one or more parties.",
};

/// The stored value, or `fallback` when the record has no such column.
Json copied(const Json& record, const char* key, const Json& fallback) {
  // The fallback covers an absent column only. A column that holds null counts as present and is
  // returned as null.
  return record.contains(key) ? record[key] : fallback;
}

}  // namespace

Json _med_decode(const Json& session, const char* key, const Json& empty) {
  Json value = kuzu_safe_json_loads(json::at(session, key), empty);
  // `empty` is both the fallback and the kind to match: when an array is passed and the text
  // decodes to an object, the caller gets the empty array and can push to it.
  return value.type() == empty.type() ? value : empty;
}

std::string_view phase_objective(std::string_view phase) {
  const std::optional<MediationPhase> known = named<MediationPhase>(phase);
  return known ? PHASE_OBJECTIVES[static_cast<std::size_t>(*known)] : "";
}

std::int64_t _med_now() { return _now_ms(); }

std::string free_session_id(KuzuDriver& driver, std::int64_t now_ms) {
  // The service keeps cases in many stores (a shared graph, each party's own), so a second that this process has
  // given to a case in any of them is given to none after it.
  struct LastSecond {
    std::mutex mutex;
    std::int64_t second = 0;
  };
  // One record serves every driver in the process, because node_exists below sees only the store
  // of the driver passed in.
  static ProcessWide<LastSecond> last;
  const std::lock_guard held(last->mutex);
  // Starting past the last second given also covers a clock that stands still or goes back: with
  // 1700000005900 ms and a last second of 1700000005, the search starts at 1700000006.
  for (std::int64_t second = std::max(now_ms / 1000, last->second + 1);; ++second) {
    std::string id = fmt::format("MED_{}", second);
    if (!node_exists(driver.conn(), "MediationSession", id)) {
      // Recorded while the mutex is still held, so that two threads can't be given the same
      // second.
      last->second = second;
      return id;
    }
  }
}

std::string _json_dumps_safe(const Json& value) { return kuzu_safe_json_dumps(value); }

std::optional<Json> _med_load(KuzuDriver& driver, std::string_view session_id) {
  try {
    const KuzuResult rows =
        driver.session().run("MATCH (m:MediationSession) WHERE m.id = $sid RETURN m.*", {{"sid", session_id}});
    const std::optional<Row> row = rows.single();
    // A missing session is an ordinary answer and prints nothing, unlike the failure handled
    // below.
    if (!row) return std::nullopt;
    Json record = Json::object();
    const Json columns = *row;
    for (const auto& [column, value] : columns.items()) {
      // The query names its columns after the node variable, so "m.phase" is stored as "phase"; a
      // name without a dot is kept whole.
      const std::size_t dot = column.find('.');
      record[dot == std::string::npos ? column : column.substr(dot + 1)] = value;
    }
    return record;
  } catch (const StorageError&) {
    // Rethrown ahead of the general handler, so that a file failure isn't taken for a missing
    // session.
    throw;
  } catch (const std::exception& error) {
    console::line("[MED LOAD ERROR]: {}", error.what());
    return std::nullopt;
  }
}

bool _med_save(KuzuDriver& driver, std::string_view session_id, const Params& updates) {
  // Returns before the time stamp, so an empty update leaves `updated_at` as it was.
  if (updates.empty()) return true;
  try {
    // The column names go into the query text itself, so they are checked against the table first;
    // the values travel as parameters.
    require_node_table("MediationSession", updates);
    std::string assignments;
    Params params = updates;
    // Each assignment ends in a comma, which the stamp then follows: for `phase` the statement
    // reads "SET m.phase = $phase, m.updated_at = $ts".
    for (const auto& [key, value] : updates) assignments += fmt::format("m.{} = ${}, ", key, key);
    params["sid"] = session_id;
    params["ts"] = _med_now();
    driver.conn().execute(fmt::format("MATCH (m:MediationSession {{id: $sid}}) SET {}m.updated_at = $ts", assignments),
                          params);
    return true;
  } catch (const StorageError&) {
    throw;
  } catch (const std::exception& error) {
    console::line("[MED SAVE ERROR]: {}", error.what());
    return false;
  }
}

bool _med_append_history(KuzuDriver& driver, std::string_view session_id, const MediationHistoryEntry& entry) {
  return _med_append_history(driver, session_id, std::span(&entry, 1));
}

bool _med_append_history(KuzuDriver& driver, std::string_view session_id,
                         std::span<const MediationHistoryEntry> entries) {
  // Taken before the load because the whole history is written back: an entry that another writer
  // added between load and save would be overwritten.
  const auto held = driver.conn().lock();
  const std::optional<Json> session = _med_load(driver, session_id);
  if (!session) return false;
  Json history = _med_decode(*session, "dialogue_history", Json::array());
  // One stamp serves the whole batch, so a message and its reply have equal timestamps and only
  // their place in the array tells their order.
  const std::int64_t now = _med_now();
  for (const MediationHistoryEntry& entry : entries) {
    history.push_back({{"role", entry.role},
                       {"contributor", entry.contributor ? Json(*entry.contributor) : Json()},
                       {"content", entry.content},
                       {"phase", entry.phase},
                       {"timestamp", now}});
  }
  return _med_save(driver, session_id, {{"dialogue_history", _json_dumps_safe(history)}});
}

bool _med_save_noting(KuzuDriver& driver, std::string_view session_id, const Params& updates,
                      const MediationHistoryEntry& entry) {
  try {
    driver.conn().transaction([&] {
      // _med_save is true even for an unknown id, so it is the load inside _med_append_history
      // that makes a missing session fail here.
      if (!_med_save(driver, session_id, updates) || !_med_append_history(driver, session_id, entry)) {
        // Both calls report failure as false, which wouldn't undo the columns already set; the
        // exception makes the transaction fail as a whole.
        throw GraphError("the session was not saved");
      }
    });
    return true;
  } catch (const StorageError&) {
    throw;
  } catch (const GraphError& error) {
    console::line("[MED SAVE ERROR]: {}", error.what());
    return false;
  }
}

Json get_web_session_state(KuzuDriver& driver, std::string_view session_id) {
  const std::optional<Json> loaded = _med_load(driver, session_id);
  if (!loaded) return Json::object();
  const Json& m = *loaded;
  const Json& agreed = json::at(m, "agreed_maxim");
  // Until a wording is agreed, the `agreed_maxim` shown is the current candidate: a null or empty
  // column with the candidate "Ask first" shows "Ask first".
  const bool has_agreed = agreed.is_string() && !agreed.get_ref<const std::string&>().empty();
  // Lists and maps go through _med_decode, so the browser gets real arrays and objects, not their
  // stored text; plain columns are copied as they stand.
  return {
      {"id", copied(m, "id", "")},
      {"phase", copied(m, "phase", "PENDING")},
      {"phase_objective", phase_objective(json::text(m, "phase"))},
      {"stakeholder_a", copied(m, "stakeholder_a", "")},
      {"stakeholder_b", copied(m, "stakeholder_b", "")},
      {"participants", _med_decode(m, "participants", Json::array())},
      {"phase_confirmations", _med_decode(m, "phase_confirmations", Json::object())},
      {"ratifications", _med_decode(m, "ratifications", Json::object())},
      {"intake_report", copied(m, "intake_report", "")},
      {"intake_objections", _med_decode(m, "intake_objections", Json::array())},
      {"party_brief_a", copied(m, "party_brief_a", "")},
      {"party_brief_b", copied(m, "party_brief_b", "")},
      {"case_summary", copied(m, "case_summary", "")},
      {"dialogue_history", _med_decode(m, "dialogue_history", Json::array())},
      {"reframe", copied(m, "reframe", "")},
      {"agreed_maxim", has_agreed ? agreed : copied(m, "current_candidate", "")},
      {"ci_verdict", copied(m, "ci_verdict", "")},
      {"ci_ie_score", copied(m, "ci_ie_score", 0.0)},
      {"rights_iis_found", copied(m, "rights_iis_found", false)},
      {"rights_affected_agents", _med_decode(m, "rights_affected_agents", Json::array())},
      {"argument_audit", copied(m, "argument_audit", "")},
      {"ks_fractions", _med_decode(m, "ks_fractions", Json::object())},
      {"rights_unverified_parties", _med_decode(m, "rights_unverified_parties", Json::array())},
      {"created_at", copied(m, "created_at", 0)},
      {"updated_at", copied(m, "updated_at", 0)},
  };
}

}  // namespace orrivane
