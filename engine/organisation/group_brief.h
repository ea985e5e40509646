#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"

/// The one brief of a graph, into which every member's account is merged. Where accounts diverge it marks the claim as
/// contested and resolves nothing.
namespace orrivane {

struct GroupBriefRecord {
  std::string content;
  std::vector<std::string> contributors;  ///< Whose accounts are in it.
};
ORRIVANE_TO_JSON(GroupBriefRecord, content, contributors)

/// Nothing before the first save. A failure is printed and thrown, so that it never looks like no brief.
std::optional<GroupBriefRecord> load_group_brief(KuzuDriver& driver);

/// Replaces the whole brief. A failure is printed and thrown.
void save_group_brief(KuzuDriver& driver, std::string_view content, const std::vector<std::string>& contributors);

/// The merged text; empty when the call fails.
std::string consolidate_group_brief(std::string_view existing_brief, std::string_view new_account,
                                    std::string_view contributor_id);

/// Loads, consolidates and saves, for one member of a graph at a time, so that no account is lost to another's; the
/// graph itself stays free meanwhile. Returns the brief's new text. Throws, leaving the brief as it was, when the
/// account or the merged text is empty or the graph fails.
std::string add_account_to_group_brief(KuzuDriver& driver, std::string_view account, std::string_view contributor_id);

}  // namespace orrivane
