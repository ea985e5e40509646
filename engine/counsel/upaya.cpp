/*
 * Asks the model for guidance on a strained choice, after putting each strained end into a
 * sentence. When a graph driver is given, the model may first look up past ends through a tool;
 * without one, or when that route yields no text, the same prompt goes out as a plain call.
 */
#include "engine/counsel/upaya.h"

#include "engine/briefs/graph_search.h"
#include "engine/core/gateway.h"
#include "engine/counsel/prompts.h"
#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {
namespace {

// The words are searched for inside an end's id in this order, and the first hit decides, so the
// order matters for an id that holds two of them.
const OrderedMap<std::string_view> NAMED_TENSIONS{
    {"ORRIVANETY", "Dependence: This path shifts agency to external factors."},
    {"VITALITY", "Friction: This choice depletes the energy required to sustain the effort."},
    {"TRUTH", "Incoherence: This action creates a contradiction in the project's logic."},
    {"INTEGRITY", "Fragility: This direction thins the structural bonds of the group."},
};

std::string tension_on(std::string_view end) {
  // The table's words are in capitals, so the id has to be raised before the search, whatever case
  // the caller used.
  const std::string id = text::upper(end);
  for (const auto& [word, tension] : NAMED_TENSIONS) {
    if (text::contains(id, word)) return std::string(tension);
  }
  return fmt::format("Systemic Strain: The weight on {} is reaching a critical threshold.",
                     text::capitalize(text::replace(id, "BOUGH_", "")));
}

// The consequence is added as one more bullet, cut to 200 characters. The line on harmony appears
// only when there is neither a strained end nor a report.
std::string tension_lines(const std::vector<std::string>& strained_ends, std::string_view consequence_report) {
  std::string lines;
  for (const std::string& end : strained_ends) lines += fmt::format("- {}\n", tension_on(end));
  if (!consequence_report.empty()) lines += fmt::format("- Consequence: {}\n", text::first(consequence_report, 200));
  return text::or_else(lines, "- Harmony: This path reinforces the existing structural stability.\n");
}

std::string ask_with_history(std::string_view prompt, KuzuDriver& driver) {
  const ToolSpec query_history{
      .name = "query_history",
      .description = prompts::upaya_history_tool.fill(),
      .parameters = {{"query", "A short phrase describing what to look for."}},
  };
  // An unknown tool name is answered with an error record instead of an exception, so the exchange
  // with the model can go on. The lambda borrows the driver and the spec, which both outlive the
  // call below.
  const auto _upaya_tool_executor = [&](const std::string& name, const Json& args) {
    if (name == query_history.name) return _query_past_ends(&driver, json::text(args, "query"));
    return json::spaced({{"error", "unknown tool: " + name}});
  };
  // Stays empty when the guarded call throws, and the caller takes an empty reply as its sign to
  // ask without the tool.
  std::string reply;
  guarded("[UPAYA TOOL ERROR]: ", [&] {
    reply = call_llm_with_tools(prompt, {query_history}, _upaya_tool_executor,
                                {.max_tokens = 300, .max_iterations = 2, .temperature = 0.4});
  });
  return reply;
}

}  // namespace

std::string generate_upaya_guidance(const std::vector<std::string>& strained_ends, std::string_view user_intent,
                                    const UpayaOptions& options) {
  const std::string& context = options.personal_context;
  const std::string prompt = prompts::upaya.fill({
      {"intent", user_intent},
      {"tensions", tension_lines(strained_ends, options.consequence_report)},
      {"personal", context.empty() ? "" : prompts::upaya_personal.fill({{"context", context}})},
  });
  const std::string guidance = options.driver ? ask_with_history(prompt, *options.driver) : "";
  // A history call that fails or says nothing therefore costs a second request; with a usable
  // reply there is only one.
  return guidance.empty() ? call_llm_text(prompt) : guidance;
}

}  // namespace orrivane
