#pragma once

#include <string_view>

#include "engine/audit/entity_suppression.h"

namespace orrivane {

/// Listens to one utterance for outside threats, people and conditions that the graph lacks, and offers at the
/// terminal to add each. A name refused with "never" joins `suppressed`, which is then saved. It throws for neither
/// the model nor the store: a failed scan ends silently, and any later failure is printed.
void run_entity_monitor(std::string_view user_input, KuzuDriver& driver, SuppressedEntities& suppressed,
                        std::string_view contributor_id = "");

}  // namespace orrivane
