/*
 * Takes one turn of a spoken comparison in two model calls. The first returns a JSON reading of
 * the dialogue, which read_structure turns into a ComparisonStructure; the second, in voice, words
 * a reply from that reading. The turn ends before the second call when the first gives an error or
 * asks for a search. Nothing is kept between turns, so the caller passes the options, the dialogue
 * and the results of a search each time.
 */
#include "engine/decide/comparison.h"

#include "engine/core/ends.h"
#include "engine/core/gateway.h"
#include "engine/core/prompt_blocks.h"
#include "engine/decide/prompts.h"
#include "engine/decide/summary.h"
#include "physics/verdict.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// The limit of each call by itself: the JSON reading has to fit in it as well as the spoken reply.
constexpr int MAX_TOKENS = 500;
// Counts entries of the history, not exchanges. Of 30 entries both prompts see the last 12, and
// the first 18 are left out.
constexpr std::size_t HISTORY_LINES = 12;
/// What the counsellor asks when its call broke and the structure left it nothing to say.
constexpr auto NO_COUNSEL = "Tell me more about what matters most to you here.";

/// What Call B is told to do for each move that Call A may choose.
const OrderedMap<std::string> MOVE_INSTRUCTIONS{
    {"PROBE",
     "Ask a single focused question that surfaces the tension identified above. Do not state the tension directly — "
     "let the question reveal it."},
    {"REFLECT",
     "Name the tension clearly and directly. Show what the graph reveals about what is actually at stake. Be "
     "specific about which ends are implicated."},
    {"NARROW",
     "The comparison is resolving. Point toward the more coherent option, grounded in the person’s own ends. "
     "Acknowledge the trade-offs honestly."},
    {"HYPOTHESIZE",
     "The person appears to be stuck. The logic of their declared commitments points in a direction. Name that "
     "direction as a hypothesis — ‘here is where the argument seems to lead, given what you have committed to — "
     "what do you make of that?’ Present the argument; do not hand them the conclusion. They evaluate it; you do "
     "not insist."},
    {"CONCLUDE",
     "The person has asked for a recommendation. Give one, clearly, grounded in which option better serves their "
     "declared ends."},
};

// What the first call hands to the second. A reply that is no record leaves these defaults in
// place: the move PROBE and empty texts, for which voice puts its own phrases into the prompt.
struct ComparisonStructure {
  std::string socratic_move = "PROBE";
  std::string primary_tension;
  std::vector<std::string> implicated_ends;
  std::string option_standing;  ///< One line each.
  std::string search_query;
  std::string response_seed;
};

// One option as a block of the prompt. Each block starts with its own line break, so the caller
// joins them with nothing in between.
std::string describe_option(const Json& option) {
  const double ie = json::number(option, "ie");
  std::string lines = fmt::format("\n  OPTION: {}\n", json::text(option, "name", "?"));
  if (const std::string description = json::text(option, "description"); !description.empty())
    lines += fmt::format("    Description: {}\n", description);
  // The record of an unrated option still holds an ie of 0.0. Printed here it would pass for a
  // real score, so the line is left out.
  if (rated(option)) {
    lines += fmt::format("    Comportment score: {:.3f}{} (lower = stronger fit with declared ends)\n", ie,
                         ie >= IE_VETO_LIMIT ? " [IMPERMISSIBLE — exceeds veto threshold]" : "");
  }
  lines += impact_lines(option, "at risk");
  return lines;
}

// Gives an empty text when there is no structure, so the caller can append the result to the
// context without a test. An option with all three parts reads "  Name: stated — a | implicit — b
// | flags — c"; an empty implicit or flags part is dropped together with its label.
std::string argument_section(const Json& structure) {
  if (!has_arguments(structure)) return "";
  const auto line = [](const Json& option) {
    std::string text =
        fmt::format("  {}: stated — {}", json::text(option, "name", "?"), joined(option, "stated_premises"));
    if (const std::string implicit = joined(option, "implicit_premises"); !implicit.empty())
      text += " | implicit — " + implicit;
    if (const std::string flags = joined(option, "flags"); !flags.empty()) text += " | flags — " + flags;
    return text;
  };
  std::string section = fmt::format("\nCONFIRMED ARGUMENT STRUCTURE (person verified these premises):\n{}",
                                    text::join(lists::map(json::list(structure, "options"), line), "\n"));
  if (const std::string tensions = joined(structure, "cross_tensions"); !tensions.empty())
    section += "\nCross-tension: " + tensions;
  return section + "\n";
}

// Turns the model's reply into the structure field by field, with a default for each text that is
// missing. The move is taken as the model wrote it and isn't compared with MOVE_INSTRUCTIONS here;
// voice deals with an unknown one.
ComparisonStructure read_structure(const Json& reply) {
  ComparisonStructure structure;
  if (!reply.is_object()) return structure;
  structure.socratic_move = json::text(reply, "socratic_move", "PROBE");
  structure.primary_tension = json::text(reply, "primary_tension");
  structure.implicated_ends = json::texts(reply, "implicated_ends");
  // Entries that are no records are skipped, so one malformed entry doesn't cost the others their
  // line.
  for (const Json& standing : lists::filter(json::list(reply, "option_standing"), &Json::is_object)) {
    structure.option_standing +=
        fmt::format("  {}: {} coherence — {}\n", json::text(standing, "name", "?"),
                    json::text(standing, "relative_coherence", "?"), json::text(standing, "key_concern"));
  }
  structure.search_query = json::text(reply, "search_query");
  structure.response_seed = json::text(reply, "response_seed");
  return structure;
}

// The second call. Each field that the reading left empty gets a neutral phrase, so the prompt
// never shows a label with nothing after it.
std::string voice(const ComparisonStructure& structure, const std::string& dialogue, std::string_view user_input) {
  // Null for a move outside the table, such as "EXPLORE". The prompt then carries that word as the
  // move, with a general instruction in place of a specific one.
  const std::string* instruction = MOVE_INSTRUCTIONS.find(structure.socratic_move);
  const std::string prompt = prompts::comparison_voice.fill({
      {"register", CCL_REGISTER},
      {"move", structure.socratic_move},
      {"tension", text::or_else(structure.primary_tension, "surface the most relevant tension")},
      {"ends", text::or_else(text::join(structure.implicated_ends, ", "), "the person’s active commitments")},
      {"standing", text::or_else(structure.option_standing, "  (not yet resolved)")},
      {"seed", text::or_else(structure.response_seed, "address the person’s question directly")},
      {"instruction", instruction ? *instruction : "Respond thoughtfully to what the person said."},
      {"dialogue", dialogue},
      {"input", user_input},
  });
  // Declared outside the guarded call so that it outlives it.
  std::string reply;
  const bool answered = guarded("[WISDOM CALL B ERROR]: ", [&] {
    reply = text::strip(call_llm_text(prompt, {.max_tokens = MAX_TOKENS, .thinking = Thinking::NONE}));
  });
  // Two kinds of silence are kept apart. A call that broke gives the seed of the reading, or
  // NO_COUNSEL when there is no seed. A call that came back blank gives the empty text, with
  // neither put in its place.
  return answered ? reply : text::or_else(structure.response_seed, NO_COUNSEL);
}

}  // namespace

ComparisonTurnResult run_wisdom_comparison_turn(const Json& options_cache, std::string_view context_block,
                                                const std::vector<std::string>& history, std::string_view user_input,
                                                std::string_view search_context, const Json& argument_structure) {
  // The surrounding line breaks belong to the section itself, so an absent context leaves no gap
  // in the prompt. The search section below works the same way.
  const std::string context = context_block.empty() ? "" : fmt::format("\n{}\n", context_block);
  const std::string search =
      search_context.empty() ? ""
                             : fmt::format("\n[FACTUAL BACKGROUND — live search results.]\n{}\n---\n", search_context);
  const std::string dialogue = text::join(lists::last(history, HISTORY_LINES), "\n");
  const std::string prompt = prompts::comparison_structure.fill({
      {"options", text::join(lists::map(as_list(options_cache), describe_option), "")},
      {"context", context + argument_section(argument_structure)},
      {"search", search},
      {"dialogue", dialogue},
      {"input", user_input},
  });
  // Stays null when the call throws, so a thrown failure and an error reply both reach the one
  // test below.
  Json reply;
  guarded("[WISDOM CALL A ERROR]: ", [&] {
    reply = call_llm(prompt,
                     {.call_type_override = CallType::SOCRATIC, .max_tokens = MAX_TOKENS, .thinking = Thinking::NONE});
  });
  if (llm_error(reply)) return {.response = "[Comparison unavailable — Gemini error]", .unavailable = true};

  const ComparisonStructure structure = read_structure(reply);
  // A query outranks everything else in the reading: the move and the seed are dropped and no
  // reply is spoken. The caller repeats the turn with the results as search_context, and the first
  // call then reads the dialogue afresh.
  if (!structure.search_query.empty()) return {.search_query = structure.search_query};
  const std::string spoken = voice(structure, dialogue, user_input);
  // An empty reply is no counsel, and the question that stands in for a call that broke is none to keep.
  return {.response = spoken, .unavailable = spoken.empty() || spoken == NO_COUNSEL};
}

}  // namespace orrivane
