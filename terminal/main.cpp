/*
 * Hands control to run_terminal and returns its result as exit status.
 */
#include "terminal/start_up.h"

int main() { return orrivane::run_terminal(); }
