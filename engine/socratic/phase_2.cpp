/*
 * Hands one turn of a moral dialogue to its track. The arguments travel together as a Phase2Turn,
 * through which the track also writes to the caller's `stored_facts`.
 */
#include "engine/socratic/phase_2.h"

#include "engine/socratic/phase_2_individual.h"
#include "engine/socratic/phase_2_org.h"
#include "support/console.h"

namespace orrivane {

Phase2Result extract_phase_2_moral_analysis(std::string_view full_context, std::string_view user_input,
                                            Json& stored_facts, const Phase2Options& options) {
  console::line("[PHASE 2/3]: Dialectical Analyst engaging...");
  const Phase2Turn turn{full_context, user_input, stored_facts, options};
  return options.orrivane_mode == Track::ORGANIZATION ? extract_phase_2_org(turn) : extract_phase_2_individual(turn);
}

}  // namespace orrivane
