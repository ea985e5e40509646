/*
 * Runs a deliberation's lock on three times stored in its context: announced, cutoff and revealed.
 * Setting a cutoff fixes the announcement and checks the notice. From the cutoff on, the context
 * counts as locking until its reveal time is set or it is closed. The lookup and the reveal share
 * one condition, so they agree on what still awaits its reveal. Recent edits are measured from the
 * same announcement.
 */
#include "engine/organisation/deliberation_lock.h"

#include <chrono>
#include <limits>

#include "engine/organisation/deliberation.h"
#include "support/guarded.h"
#include "support/lists.h"

namespace orrivane {
namespace {

using std::chrono::milliseconds;

constexpr auto ANNOUNCEMENT = "MATCH (ctx:DeliberationContext {id: $cid}) RETURN ctx.announced_at AS announced_at";

constexpr auto SCHEDULE =
    "MATCH (ctx:DeliberationContext {id: $cid}) SET ctx.announced_at = $announced_at, ctx.cutoff_at = $cutoff_at";

// The first test leaves out contexts with a cutoff of 0, and coalesce treats a reveal time never
// set as 0. The comparison is strict, so a cutoff equal to now doesn't lock yet.
constexpr auto AWAITS_REVEAL = "ctx.cutoff_at > 0 AND ctx.cutoff_at < $now AND coalesce(ctx.revealed_at, 0) = 0";

constexpr auto NEWEST_LOCK = R"(
    MATCH (ctx:DeliberationContext) WHERE ctx.state <> 'closed' AND {}
    RETURN ctx.id AS id, ctx.cutoff_at AS cutoff_at ORDER BY ctx.created_at DESC LIMIT 1)";

// Test and update are one statement, and setting revealed_at makes the test fail from then on. Of
// two callers, only the first gets a row.
constexpr auto REVEAL =
    "MATCH (ctx:DeliberationContext) WHERE ctx.id = $cid AND {} SET ctx.revealed_at = $now RETURN ctx.id AS id";

constexpr auto EDGES_SINCE = R"(
    MATCH (n:{})-[f:FURTHERS]->(b:BasalEnd) WHERE n.attributed_by <> '' AND f.created_at > $since
    RETURN n.attributed_by AS participant, n.name AS name, b.id AS bough_id, f.created_at AS created_at)";

void require_notice(std::int64_t announced_at, std::int64_t cutoff_at) {
  // The cutoff is any number that a client sent.
  const std::int64_t earliest = std::numeric_limits<std::int64_t>::min() + announced_at;
  // Raising the cutoff to the earliest value keeps the subtraction from overflowing. The
  // difference is then at worst the smallest 64-bit number, which is still refused as too short.
  const milliseconds notice(std::max(cutoff_at, earliest) - announced_at);
  // Exactly 72 hours is enough. In the message, floor rounds down: 71 h 59 min reads as 71h, and
  // half an hour before the announcement as -1h.
  if (notice.count() >= MIN_NOTICE_MS) return;
  throw std::invalid_argument(fmt::format("Cutoff must be at least {} day(s) after announcement — got {}h notice.",
                                          std::chrono::floor<std::chrono::days>(milliseconds(MIN_NOTICE_MS)).count(),
                                          std::chrono::floor<std::chrono::hours>(notice).count()));
}

}  // namespace

void set_deliberation_cutoff(KuzuDriver& driver, std::string_view context_id, std::int64_t cutoff_at_ms) {
  Connection& conn = driver.conn();
  // Held from reading the announcement to writing it, so that two first calls can't each set a
  // moment of their own.
  const auto held = conn.lock();
  const std::optional<Row> context = conn.execute(ANNOUNCEMENT, {{"cid", context_id}}).single();
  if (!context) throw UnknownContext(context_id);

  const std::int64_t stored = context->integer("announced_at");
  // A stored announcement is kept, so moving the cutoff doesn't restart the notice: two days after
  // it, a cutoff two days ahead has four days' notice and passes.
  const std::int64_t announced_at = stored > 0 ? stored : _now_ms();
  require_notice(announced_at, cutoff_at_ms);
  conn.execute(SCHEDULE, {{"cid", context_id}, {"announced_at", announced_at}, {"cutoff_at", cutoff_at_ms}});
  console::line("[DELIBERATION]: Cutoff set — {} locks at {}", context_id, cutoff_at_ms);
}

std::optional<LockedContext> _get_active_locked_context(KuzuDriver& driver) {
  const auto context = driver.conn().execute(fmt::format(NEWEST_LOCK, AWAITS_REVEAL), {{"now", _now_ms()}}).single();
  if (!context) return std::nullopt;
  return LockedContext{context->text("id"), context->integer("cutoff_at")};
}

bool _reveal_deliberation_context(KuzuDriver& driver, std::string_view context_id) {
  const Params values{{"cid", context_id}, {"now", _now_ms()}};
  if (driver.conn().execute(fmt::format(REVEAL, AWAITS_REVEAL), values).empty()) return false;
  console::line("[DELIBERATION]: Context revealed — {}", context_id);
  return true;
}

RecentEdits _flag_recent_edits(KuzuDriver& driver, std::string_view context_id,
                               const std::vector<std::string>& participant_ids) {
  Connection& conn = driver.conn();
  const std::optional<Row> context = conn.execute(ANNOUNCEMENT, {{"cid", context_id}}).single();
  const std::int64_t announced_at = context ? context->integer("announced_at") : 0;
  // Without an announcement there is nothing to measure from. Going on with 0 would report every
  // attributed edge made since the epoch as recent.
  if (announced_at == 0) return {};

  RecentEdits edits;
  for (const std::string_view table : {"PersonalEnd", "Project"}) {
    // Each table has its own guard, so a failed query for one still lets the other be read.
    guarded("[RECENCY]: query failed: ", [&] {
      for (const Row& edge : conn.execute(fmt::format(EDGES_SINCE, table), {{"since", announced_at}})) {
        const std::string participant = edge.text("participant");
        if (!participant_ids.empty() && !lists::contains(participant_ids, participant)) continue;
        edits[participant].push_back({edge.text("name"), edge.text("bough_id"), edge.integer("created_at")});
      }
    });
  }
  return edits;
}

}  // namespace orrivane
