/*
 * Holds one brief per graph in a single node and merges new accounts into it with a model call.
 * Adding an account loads the brief, merges the text, notes the contributor and saves, all under a
 * lock of its own, so a second account is merged into the result of the first. A failure at any
 * step before the save leaves the stored brief as it was.
 */
#include "engine/organisation/group_brief.h"

#include <stdexcept>

#include "engine/core/gateway.h"
#include "engine/organisation/prompts.h"
#include "graph_store/upsert.h"
#include "support/files.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// One fixed id for the node, so that each save overwrites the same brief instead of adding
// another.
constexpr std::string_view GROUP_BRIEF_ID = "group_brief";

constexpr auto BRIEF = "MATCH (g:GroupBrief {id: $id}) RETURN g.content AS content, g.contributors AS contributors";

}  // namespace

std::optional<GroupBriefRecord> load_group_brief(KuzuDriver& driver) {
  const std::optional<Row> row = reported("[GROUP_BRIEF]: load error — ", [&] {
    return driver.conn().execute(BRIEF, {{"id", GROUP_BRIEF_ID}}).single();
  });
  if (!row) return std::nullopt;
  // The contributors are stored as JSON text in one column. The parsed value is wrapped in an
  // object because json::texts reads a list by its key.
  const Json stored{{"contributors", kuzu_safe_json_loads((*row)["contributors"])}};
  return GroupBriefRecord{row->text("content"), json::texts(stored, "contributors")};
}

void save_group_brief(KuzuDriver& driver, std::string_view content, const std::vector<std::string>& contributors) {
  reported("[GROUP_BRIEF]: save error — ", [&] {
    upsert_node(
        driver.conn(), "GroupBrief", GROUP_BRIEF_ID,
        {{"content", content}, {"contributors", kuzu_safe_json_dumps(contributors)}, {"updated_at", _now_ms()}});
  });
}

std::string consolidate_group_brief(std::string_view existing_brief, std::string_view new_account,
                                    std::string_view contributor_id) {
  const std::string prompt = prompts::briefing_consolidate.fill({
      {"existing", existing_brief},
      {"new_account", new_account},
      {"contributor_id", contributor_id},
  });
  // Stripping turns a reply of white space alone into an empty text, which
  // add_account_to_group_brief refuses.
  return text::strip(call_llm_text(prompt, {.call_type_override = CallType::SOCRATIC, .max_tokens = 2500}));
}

std::string add_account_to_group_brief(KuzuDriver& driver, std::string_view account, std::string_view contributor_id) {
  if (account.empty()) throw std::runtime_error("the account is empty");
  // No such file exists: the name only gives each graph a lock that may be held across the model call.
  const files::Lock one_at_a_time(paths::with_suffix(driver.db_path(), ".group_brief"));

  GroupBriefRecord brief = load_group_brief(driver).value_or(GroupBriefRecord{});
  // The first account becomes the brief word for word, without a model call.
  if (brief.content.empty()) {
    brief = {.content = std::string(account)};
  } else {
    brief.content = consolidate_group_brief(brief.content, account, contributor_id);
    // Thrown before the save, so that a failed call can't replace the accounts merged so far with
    // nothing.
    if (brief.content.empty()) throw std::runtime_error("the accounts could not be merged");
  }
  // A member who gives a second account is still listed once.
  lists::add_once(brief.contributors, std::string(contributor_id));
  save_group_brief(driver, brief.content, brief.contributors);
  return brief.content;
}

}  // namespace orrivane
