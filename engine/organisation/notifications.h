#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"

/// How one member of a graph learns what happened while they were away: a notice waits there until they next open a
/// session. Notices are never deleted.
namespace orrivane {

enum class NoticeType { CONTESTATION, REMOVED_FROM_GROUP };
constexpr auto names_of(NoticeType) { return std::array{"contestation", "removed_from_group"}; }

struct Notice {
  NoticeType type = NoticeType::CONTESTATION;
  std::string recipient;
  std::string sender;
  std::string message;
  // Of a contestation: the verdict that lost its standing, if one did, and the end.
  std::string maxim_text;
  std::string verdict;
  std::string pulse_id;
  std::string attributed_end_id;
};

/// Leaves the notice unseen. Throws GraphError.
void send_notice(KuzuDriver& driver, const Notice& notice);

struct NotificationRow {
  std::string id;
  std::string message;
  std::string sender;
  std::string verdict;
  std::string maxim;
  std::int64_t ts = 0;
};
ORRIVANE_TO_JSON(NotificationRow, id, message, sender, verdict, maxim, ts)

/// The member's unseen notices, oldest first. None when the graph can't be read.
std::vector<NotificationRow> get_pending_notifications(KuzuDriver& driver, std::string_view contributor_id);

/// Marks only these of the member's notices, so that one which came after they were read is still shown. When that
/// fails they stay pending.
void mark_notifications_seen(KuzuDriver& driver, std::string_view contributor_id, const std::vector<std::string>& ids);

/// A failure is printed, not thrown.
void notify_group_removal(KuzuDriver& driver, std::string_view recipient_tag, std::string_view admin_tag,
                          std::string_view reason = "");

}  // namespace orrivane
