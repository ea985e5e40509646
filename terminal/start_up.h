#pragma once

namespace orrivane {

/// The whole terminal program: the menus, the boot steps and the conversation. However it ends, the graph is closed.
/// Returns the exit status: 0 when the person left or pressed Ctrl-C, 1 after a failure.
int run_terminal();

}  // namespace orrivane
