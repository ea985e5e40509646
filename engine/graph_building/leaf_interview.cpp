#include "engine/graph_building/leaf_interview.h"

#include "engine/core/ends.h"
#include "engine/core/model_output.h"
#include "engine/graph_building/prompts.h"
#include "engine/graph_building/replies.h"
#include "support/guarded.h"
#include "support/json.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {

std::string run_leaf_interview_question(const SparseBranch& branch) {
  const std::string name = text::or_else(branch.name, "this commitment");
  const std::string prompt = prompts::leaf_question.fill({
      {"name", name},
      {"description", branch.description.empty() ? "" : "\nDescription: " + branch.description},
      {"domain", bough_label(branch.bough)},
  });
  const std::string fixed = fmt::format("What are you working on toward {}?", name);
  return text::strip(spoken_or(
      {"question", fixed}, "[LEAF INTERVIEW QUESTION ERROR]: ", prompt,
      {.call_type_override = CallType::LIGHT, .max_tokens = 120, .temperature = 0.5, .thinking = Thinking::NONE}));
}

namespace {

/// The record's signal as the prompt names it, in any letter case, with blanks and a closing full stop around it, or as
/// the one text of a list ("EXIT", " exit. ", ["exit"]); none for anything else.
std::optional<InterviewSignal> signal_of(const Json& reply) {
  Json value = json::at(reply, "signal");
  if (value.is_array() && value.size() == 1) value = Json(value.front());
  if (!value.is_string()) return std::nullopt;
  return named<InterviewSignal>(text::lower(text::strip(text::strip(value.get<std::string>()), ". \t\n")));
}

}  // namespace

LeafExtraction run_leaf_interview_extract(const SparseBranch& branch, std::string_view user_input,
                                          const std::vector<SparseBranch>& all_branches) {
  const auto line = [](const SparseBranch& each) {
    return fmt::format(R"(- ID: "{}" | Name: "{}")", each.id, each.name);
  };
  const std::string prompt = prompts::leaf_extraction.fill({
      {"name", branch.name},
      {"input", user_input},
      {"branches", text::or_else(text::join(lists::map(all_branches, line), "\n"), "(none)")},
  });

  constexpr LlmOptions OPTIONS{
      .call_type_override = CallType::LIGHT, .max_tokens = 400, .temperature = 0.1, .thinking = Thinking::NONE};
  Json raw;
  Json reply;
  guarded("[LEAF INTERVIEW EXTRACT ERROR]: ", [&] {
    raw = call_llm(prompt, OPTIONS);
    reply = json_within(raw, '{');
  });
  const bool blank = raw.is_string() && text::strip(raw.get<std::string>()).empty();
  if (raw.is_null() || blank || llm_error(raw)) return {.came = LeafExtraction::Came::FAILED};
  if (!reply.is_object()) return {.came = LeafExtraction::Came::UNREAD};
  // A record that holds neither a list of Leaves nor a signal, whose Leaves are no list, or whose signal is none of
  // the prompt's, is no reading of the answer.
  const Json& leaves = json::at(reply, "leaves");
  const std::optional<InterviewSignal> signal = signal_of(reply);
  const bool signalled = !json::at(reply, "signal").is_null();
  if (!(leaves.is_null() || leaves.is_array()) || (leaves.is_null() && !signal) || (signalled && !signal)) {
    return {.came = LeafExtraction::Came::UNREAD};
  }
  // An acknowledgment that holds no prose is not the model's words to show; the Leaves and the signal still stand.
  const Json& response = json::at(reply, "response");
  const bool spoken = response.is_string() && holds_prose(response.get<std::string>());
  return {
      .leaves = leaves.is_array() ? leaves : Json::array(),
      .signal = signal.value_or(InterviewSignal::CONTINUE),
      .response = spoken ? response : Json(""),
  };
}

}  // namespace orrivane
