#include "api/sessions/opening_message.h"

#include "api/core/session_track.h"
#include "engine/audit/morning_brief.h"
#include "engine/briefs/situation_brief.h"
#include "support/guarded.h"

namespace orrivane {
namespace {

std::string greet_person(OrrivaneSession& session, KuzuDriver& driver) {
  session.dialogue_state["_context_block"] = generate_unified_context_block(&driver);
  return generate_morning_brief(driver).value_or("");
}

}  // namespace

std::string opening_message(OrrivaneSession& session, KuzuDriver& driver) {
  std::string message;
  guarded("[SESSION]: Opening message skipped — ", [&] {
    if (!is_organisation(session)) message = greet_person(session, driver);
  });
  return message;
}

}  // namespace orrivane
