#include "terminal/mediation_command.h"

#include "engine/core/gateway.h"
#include "support/guarded.h"
#include "vantage_engine/terminal_mediation.h"

namespace orrivane {

void mediate_command(Conversation& conversation, const std::string&) {
  const TextModel model = [](std::string_view prompt, const LlmOptions& options) {
    return call_llm_text(prompt, options);
  };
  // The end of input stops the command as it stops any other; the session keeps what it last saved.
  guarded("[MEDIATION ERROR]: ", [&] { mediation_session(conversation.driver, model, conversation.contributor_tag); });
}

void announce_pending_mediations(KuzuDriver& driver, std::string_view contributor_tag) {
  if (contributor_tag.empty()) return;
  try {
    const std::size_t pending = get_pending_mediation_sessions(driver, contributor_tag).size();
    if (pending > 0) {
      console::line("[MEDIATION]: {} session(s) pending your response — run /mediate to continue.", pending);
    }
  } catch (const std::exception&) {  // The notice is a courtesy; the start goes on without it.
  }
}

}  // namespace orrivane
