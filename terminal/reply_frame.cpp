/*
 * Prints replies to the console and, for those the conversation must remember, appends the same
 * words to `context_buffer` under the speaker's name.
 */
#include "terminal/reply_frame.h"

#include "engine/socratic/casual.h"
#include "physics/verdict.h"
#include "support/console.h"
#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {

void show_in_frame(std::string_view reply) { console::line("\n{0:-<40}\nSocratic Partner > {1}\n{0:-<40}", "", reply); }

void reply_in_frame(Conversation& conversation, std::string_view reply) {
  show_in_frame(reply);
  conversation.context_buffer.push_back(fmt::format("Socratic Partner > {}", reply));
}

void reply_as_engine(Conversation& conversation, std::string_view reply) {
  console::line("\nOrrivane: {}\n", reply);
  conversation.context_buffer.push_back(fmt::format("Orrivane: {}", reply));
}

std::optional<std::string> casual_answer(std::string_view user_input) {
  std::optional<std::string> answer;
  // A failure inside `guarded` is reported under its own tag, so the second message is kept for a
  // call that finished without an answer. The caller gets an empty optional either way.
  if (guarded("[CASUAL RESPONSE ERROR]: ", [&] { answer = casual_reply(user_input); }) && !answer)
    console::line("\n[LLM ERROR]: no response from the model");
  return answer;
}

void show_not_tested(const Untested& untested, Track track) {
  show_in_frame(untested_by_command(untested, track, "Type"));
}

}  // namespace orrivane
