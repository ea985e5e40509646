/*
 * Joins the buffer's tail into one newline-separated text for later prompts.
 */
#include "terminal/conversation.h"

#include "support/lists.h"
#include "support/text.h"

namespace orrivane {

void Conversation::refresh_context() { full_context = text::join(lists::last(context_buffer, 10), "\n"); }

}  // namespace orrivane
