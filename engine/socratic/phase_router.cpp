/*
 * Each call runs one phase, chosen by what `stored_data` holds; the caller must store the returned
 * record, or the same phase runs again.
 */
#include "engine/socratic/phase_router.h"

#include "engine/socratic/phase_1.h"
#include "engine/socratic/phase_2.h"
#include "engine/socratic/phase_3.h"

namespace orrivane {

Json extract_formal_teleology_phased(std::string_view full_context, Json& stored_data, std::string_view user_input) {
  if (!json::truthy(stored_data, "facts_stored")) return extract_phase_1_facts(full_context, user_input);
  if (!json::truthy(stored_data, "phase_2_result")) {
    return extract_phase_2_moral_analysis(full_context, user_input, stored_data["facts_stored"]);
  }
  // Default options keep this on the individual track with no context block; `user_input` is not
  // passed on.
  return extract_phase_3_verification(full_context, json::at(stored_data, "phase_2_result"));
}

}  // namespace orrivane
