#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"

/// An end that one member records for another party is a working assumption, until that party accepts or contests
/// it. Nothing here throws for the graph: a failure is printed, and the result tells of it.
namespace orrivane {

/// Writes a Leaf of `party` that furthers `bough`, and returns its id; or the id of the Leaf of that name which the
/// party has already. Empty, with nothing written, when `bough` is no Bough's id or the write fails.
std::string write_attributed_end(KuzuDriver& driver, std::string_view party, std::string_view name,
                                 std::string_view desc, std::string_view bough, std::string_view attributed_by);

struct AttributedEndEntry {
  std::string node_type;  ///< "Project" or "PersonalEnd".
  std::string id;
  std::string name;
  std::string desc_text;
  std::string attributed_by;
};
ORRIVANE_TO_JSON(AttributedEndEntry, node_type, id, name, desc_text, attributed_by)

/// The ends that wait for this member's review: Leaves, then Branches. After a failure, those read until then.
std::vector<AttributedEndEntry> get_attributed_ends_for_contributor(KuzuDriver& driver,
                                                                    std::string_view contributor_id);

/// Marks the end "confirmed". False when the write fails; an id that names no end is no failure. Here and below, any
/// `node_type` but "PersonalEnd" means "Project".
bool accept_attributed_end(KuzuDriver& driver, std::string_view end_id, std::string_view node_type = "Project");

/// Marks the end "disputed", invalidates the verdicts that relied on it, and tells whoever attributed it. False, with
/// nothing changed, when the end can't be marked.
bool contest_attributed_end(KuzuDriver& driver, std::string_view end_id, std::string_view node_type,
                            std::string_view contesting_contributor);

}  // namespace orrivane
