/*
 * Puts the whole guide and the question into one prompt and asks the model once.
 */
#include "engine/dialogue/guide.h"

#include <stdexcept>

#include "engine/core/gateway.h"
#include "support/files.h"
#include "support/text.h"

namespace orrivane {

std::string answer_from_guide(const Prompt& prompt, std::string_view question) {
  // Asked for before the model is, so a missing guide costs no call.
  const std::optional<std::string> guide = files::read(paths::program_folder() / "ORRIVANE_GUIDE.md");
  if (!guide) throw std::runtime_error("ORRIVANE_GUIDE.md was not found");
  std::string answer =
      call_llm_text(prompt.fill({{"guide", *guide}, {"question", question}}),
                    {.call_type_override = CallType::CHAT, .max_tokens = 1200, .thinking = Thinking::NONE});
  // A reply of nothing but white space is a failure, not an empty answer.
  if (text::is_blank(answer)) throw std::runtime_error("no response from the model");
  return answer;
}

}  // namespace orrivane
