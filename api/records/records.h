#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

/// What a person has written about themselves and what they decided: three plain files beside their graph. A missing
/// file reads as empty; any other failure, text that isn't UTF-8 included, is thrown. Safe from many threads.
namespace orrivane {

/// The person's own free text, stripped.
std::string _read_personal_context(std::string_view db_path);

/// Replaces it with `content`, stripped.
void _save_personal_context(std::string_view db_path, std::string_view content);

/// The entries that they confirmed, oldest first, each under "---" and its date.
std::string _read_personal_ledger(std::string_view db_path);
void _append_ledger_entry(std::string_view db_path, std::string_view entry_text);

/// One value for each choice, oldest first: `date`, `situation`, `options` and `chosen`. An option has `name`, `ie`,
/// `verdict` and `boughs`, and its `ie` need not be finite. One line that isn't JSON fails the whole read.
std::vector<Json> _read_decide_log(std::string_view db_path);

/// Of each option it keeps `name`, `ie`, `verdict` and those items of `impact_list` that are not neutral.
void _append_decide_log_entry(std::string_view db_path, std::string_view situation, const std::vector<Json>& options,
                              std::string_view chosen);

}  // namespace orrivane
