#pragma once

#include "api/core/session_track.h"
#include "api/dialogue/turn_response.h"
#include "graph_store/driver.h"
#include "support/text.h"

namespace orrivane {

/// The commands of `_process_command`, which tells the person of what they throw. Private to this folder.

struct CommandLine {
  OrrivaneSession& session;
  KuzuDriver& driver;
  std::string word;  ///< In lower case, with its slash.
  std::string argument;
  bool skip_lsd_confirm = false;

  TurnResponse reply(std::string_view text) const { return _make_turn_response(session, text::strip(text)); }
};

TurnResponse show_ends(const CommandLine& command);
TurnResponse show_tensions(const CommandLine& command);
TurnResponse show_registry(const CommandLine& command);
TurnResponse show_report(const CommandLine& command);
TurnResponse suggest_maxim(const CommandLine& command);

TurnResponse review_attributed_ends(const CommandLine& command);
TurnResponse audit_missing_ends(const CommandLine& command);

TurnResponse test_directly(const CommandLine& command);

TurnResponse search_the_web(const CommandLine& command);
TurnResponse set_graph_context(const CommandLine& command);

}  // namespace orrivane
