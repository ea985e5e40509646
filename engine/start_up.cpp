/*
 * Prepares the process in a fixed order: configuration first, since a failure there ends the
 * program before the model is loaded, then the model, the prompts, the group check and the memory
 * limit.
 */
#include "engine/start_up.h"

#include <algorithm>
#include <cstdlib>

#include "embedding/embedding.h"
#include "engine/core/briefing_templates.h"
#include "engine/core/settings.h"
#include "engine/organisation/group_admin.h"
#include "graph_store/database.h"
#include "graph_store/driver.h"
#include "support/config.h"
#include "support/console.h"

namespace orrivane {
namespace {

void require_settings() {
  try {
    engine_settings();
  } catch (const ConfigError& error) {
    console::line("\n[CRITICAL] Configuration Error: {}", error.what());
    console::line("Check your orrivane_config file.");
    std::exit(EXIT_FAILURE);
  }
}

void load_embedding_model() {
  console::line("Loading Embedding Engine (384-dim)...");
  if (!embedding_model().knows_meaning()) {
    console::line("[EMBEDDING]: The sentence model is not installed, so matching is by wording only.");
  }
}

void bind_upward_calls() { bind_deleted_group_check(group_was_deleted); }

void limit_graph_memory() {
  if (const std::optional<std::int64_t> megabytes = orrivane_config().integer("GRAPH_MEMORY_LIMIT_MB")) {
    // A negative setting becomes 0 before the cast, which would otherwise make it a huge number.
    // The shift turns megabytes into bytes: 512 gives 536870912.
    set_graph_memory_limit(static_cast<std::uint64_t>(std::max<std::int64_t>(*megabytes, 0)) << 20);
  }
}

}  // namespace

void initialize_engine() {
  // Lets a second copy of the OpenMP runtime load instead of aborting, so it is set before the
  // model loads.
  setenv("KMP_DUPLICATE_LIB_OK", "True", 1);
  require_settings();
  load_embedding_model();
  briefing_elicitation_prompt();
  project_briefing_prompt();
  bind_upward_calls();
  limit_graph_memory();
}

}  // namespace orrivane
