#pragma once

/// Ctrl-C, for a program that wants to unwind instead of dying. The signal only sets a flag; whatever waits (for
/// input, for a provider, for the clock) looks at it several times a second and throws.
namespace orrivane {

/// Deliberately no std::exception, so that it passes through every step that swallows its own failures.
struct Interrupted {};

/// Without this call, Ctrl-C keeps its usual meaning and nothing below ever happens.
void unwind_on_interrupt();

bool interrupt_pending();
/// Throws Interrupted once for each Ctrl-C.
void throw_if_interrupted();

}  // namespace orrivane
