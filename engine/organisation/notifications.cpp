/*
 * Keeps notices as Notification nodes in the graph of the driver it is given: sending creates one
 * with seen false, reading returns a recipient's unseen ones, and marking flips the flag by id.
 * Reading marks nothing, so a caller reads first and then passes back the ids it has shown; until
 * it does, the same notices return. A plain send lets GraphError escape, while reading and marking
 * absorb it.
 */
#include "engine/organisation/notifications.h"

#include "support/crypto.h"
#include "support/guarded.h"
#include "support/lists.h"

namespace orrivane {
namespace {

constexpr auto CREATE_NOTICE = R"(
    CREATE (:Notification {
      id: $nid, recipient: $recipient, sender: $sender, type: $type, message: $message, maxim_text: $maxim_text,
      verdict: $verdict, pulse_id: $pulse_id, attributed_end_id: $end_id, timestamp_ms: $ts, seen: false}))";

// `notification_of` reads the columns by these aliases, so an alias changed here must change there
// too.
constexpr auto PENDING = R"(
    MATCH (n:Notification) WHERE n.recipient = $cid AND n.seen = false
    RETURN n.id AS id, n.message AS message, n.sender AS sender, n.verdict AS verdict, n.maxim_text AS maxim,
           n.timestamp_ms AS ts)";

// The recipient is tested beside the ids, so an id of another member's notice that gets into the
// list changes nothing.
constexpr auto MARK_SEEN =
    "MATCH (n:Notification) WHERE n.recipient = $cid AND n.seen = false AND n.id IN $ids SET n.seen = true";

// The values fill `NotificationRow` by position: five are strings, so two of them swapped would
// still compile.
NotificationRow notification_of(const Row& row) {
  return {row.text("id"),      row.text("message"), row.text("sender"),
          row.text("verdict"), row.text("maxim"),   row.integer("ts")};
}

}  // namespace

void send_notice(KuzuDriver& driver, const Notice& notice) {
  const Params values{
      {"nid", crypto::random_uuid()},
      {"recipient", notice.recipient},
      {"sender", notice.sender},
      {"type", notice.type},
      {"message", notice.message},
      {"maxim_text", notice.maxim_text},
      {"verdict", notice.verdict},
      {"pulse_id", notice.pulse_id},
      {"ts", _now_ms()},
      {"end_id", notice.attributed_end_id},
  };
  driver.conn().execute(CREATE_NOTICE, values);
}

// A GraphError anywhere in the body gives an empty list, which a caller can't tell from having no
// notices.
std::vector<NotificationRow> get_pending_notifications(KuzuDriver& driver, std::string_view contributor_id) try {
  auto pending = lists::map(driver.conn().execute(PENDING, {{"cid", contributor_id}}), notification_of);
  // The notices of one contest share a millisecond, and the database's sort is not stable.
  std::ranges::stable_sort(pending, {}, &NotificationRow::ts);
  return pending;
} catch (const GraphError&) {
  return {};
}

void mark_notifications_seen(KuzuDriver& driver, std::string_view contributor_id, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  try {
    driver.conn().execute(MARK_SEEN, {{"cid", contributor_id}, {"ids", ids}});
  } catch (const GraphError&) {
    // They are shown once more, which is no loss.
  }
}

void notify_group_removal(KuzuDriver& driver, std::string_view recipient_tag, std::string_view admin_tag,
                          std::string_view reason) {
  std::string message = fmt::format("You were removed from this group by {}.", admin_tag);
  if (!reason.empty()) message += fmt::format(" Reason given: {}", reason);
  guarded(fmt::format("[GROUP ADMIN]: removal notification failed for {}: ", recipient_tag), [&] {
    // The fields of a contestation are left out here and are stored as empty strings.
    send_notice(driver, {.type = NoticeType::REMOVED_FROM_GROUP,
                         .recipient = std::string(recipient_tag),
                         .sender = std::string(admin_tag),
                         .message = message});
  });
}

}  // namespace orrivane
