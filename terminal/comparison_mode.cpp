#include "terminal/comparison_mode.h"

#include "engine/briefs/situation_brief.h"
#include "engine/decide/arguments.h"
#include "engine/decide/comparison.h"
#include "engine/decide/option_impact.h"
#include "engine/decide/option_names.h"
#include "engine/decide/summary.h"
#include "engine/decide/synthesis.h"
#include "engine/socratic/answer.h"
#include "engine/socratic/phrases.h"
#include "physics/verdict.h"
#include "search/rendering.h"
#include "search/search_client.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// A line that asks to compare options. "Should I take…" asks it only when it names the other option too: "Should I
/// take the blame for my brother?" is a moral question of its own, for the dialogue.
const Regex TRIGGER(
    R"((?i)\b(?:help\s+me\s+(?:decide|choose)|deciding\s+between|choosing\s+between|should\s+i\s+(?:take|accept|go\s+with|choose)\b[^?.!]*\bor\b|which\s+(?:job|offer|option|path|opportunity|role)\s+should|two\s+(?:job|offer|option|path|opportunity)|comparing\s+(?:my\s+)?options?)\b|/(?:decide|wisdom)\b)");

/// Heard whole at every step of a comparison, with a closing full stop, in any case, beside a courtesy: "Done.".
const AnswerWords LEAVE_WORDS{"done", "/done", "exit", "/exit"};

constexpr std::size_t SHORT_WORDS = 6;
constexpr auto REASONS_QUESTION = "\n  Orrivane > Does this capture your reasoning?  (yes / correct me)\n";
constexpr auto WHAT_TO_CORRECT =
    "\n  Orrivane > What should I correct? Tell me what it gets wrong, or say yes to go on as it stands.\n";

constexpr auto NEITHER_YES_NOR_CORRECTION =
    "\n  Orrivane > That is neither a yes nor a correction, so nothing was assessed. Say yes to assess the options "
    "with "
    "your reasoning as it stands, ‘correct me’ to correct it, or tell me what it gets wrong.\n";

enum class ComparisonPhase { COLLECT, ARGUE, RESTRUCTURE, ASSESS_NOW, DIALOGUE };
constexpr auto names_of(ComparisonPhase) {
  return std::array{"collect", "argue", "restructure", "assess_now", "dialogue"};
}

/// The lists of a comparison, empty.
void start_afresh(Json& state) {
  state["comparison_phase"] = name_of(ComparisonPhase::COLLECT);
  for (const char* key : {"comparison_options", "comparison_cache", "comparison_history"}) state[key] = Json::array();
}

std::vector<DecideOption> options_of(const Json& state) {
  return lists::map(json::list(state, "comparison_options"), [](const Json& option) {
    return DecideOption{.name = json::text(option, "name"), .desc = json::text(option, "description")};
  });
}

std::string rule(std::string_view left, std::size_t width, std::string_view right) {
  return fmt::format("{}{}{}", left, text::repeat("─", width), right);
}

/// What the collection asks for next.
std::string_view next_option_prompt(std::size_t collected) {
  if (collected == 0) return "  Orrivane > Tell me about the first option.\n";
  return collected == 1 ? "  Orrivane > Tell me about the next option.\n"
                        : "  Orrivane > Any more options, or say ‘ready’ to begin the comparison.\n";
}

GateOutcome collect(Json& state, const std::string& input) {
  Json& options = state["comparison_options"];
  // A no to "Any more options?", or a word that ends the list, ends it; a yes asks for the next option; "done" or a
  // cancel leaves the comparison. Any other line that is no whole request is an option, as it was typed.
  const Said heard = hear(input, AnswerGate::OPTIONS).is;
  if (heard == Said::CANCEL || heard == Said::OWN_WORD) {
    leave_comparison(state);
    return GateOutcome::END_TURN;
  }
  if (heard == Said::REFUSAL) {
    console::line("\n  Orrivane > Tell me about the next option.\n");
    return GateOutcome::END_TURN;
  }
  // A whole request ("Give me a sec.", "Whatever you think.") or a command states no option; every other line does.
  if (heard == Said::ASKED_AGAIN) {
    console::line(
        "\n  [Not noted as an option: “{}” reads as an answer or a request, not as an option.]\n  "
        "Orrivane > Say ‘ready’ to begin the comparison, yes for one more option, describe the next option, or say "
        "done to leave.\n",
        text::strip(input));
    return GateOutcome::END_TURN;
  }
  if (heard == Said::CONSENT) {
    if (options.size() >= 2) {
      state["comparison_phase"] = name_of(ComparisonPhase::ARGUE);
      console::line(
          "\n  Orrivane > Good. Before I assess these against your graph, tell me your reasoning — why are you drawn "
          "to each option? Walk me through what appeals to you about both.\n");
    } else {
      console::line("\n  Orrivane > I need at least two options to compare. Tell me about another.\n");
    }
    return GateOutcome::END_TURN;
  }
  const char letter = static_cast<char>('A' + options.size());
  const std::vector<std::string> words = text::words(input);
  const std::string shortened =
      text::join(lists::first(words, SHORT_WORDS), " ") + (words.size() > SHORT_WORDS ? "…" : "");
  options.push_back({{"name", fmt::format("Option {} — {}", letter, shortened)}, {"description", input}});
  console::line("\n  [Option {} noted — {} collected.]\n", letter, options.size());
  console::line(next_option_prompt(options.size()));
  return GateOutcome::END_TURN;
}

GateOutcome assess(Conversation& conversation);

GateOutcome argue(Conversation& conversation, const std::string& input) {
  Json& state = conversation.dialogue_state;
  // A whole request ("Please do.", "Let me think.") is no reasoning: nothing is sent, and the question is asked again.
  switch (hear(input, AnswerGate::ARGUMENTS).is) {
    case Said::CANCEL:
    case Said::OWN_WORD:
      leave_comparison(state);
      return GateOutcome::END_TURN;
    case Said::CONTENT:
      break;
    default:
      console::line(
          "\n  [Not taken as your reasoning: “{}” says nothing of why you are drawn to an option.]\n  Orrivane > Tell "
          "me your reasoning — why are you drawn to each option? Take your time, or say done to leave.\n",
          text::strip(input));
      return GateOutcome::END_TURN;
  }
  state["comparison_raw_arguments"] = input;
  state["comparison_confirm_attempts"] = 0;
  console::line("\n  [Analysing argument structure…]\n");
  const Json structure = restructure_arguments(options_of(state), input);
  if (json::truthy(structure, "_error")) {
    // Nothing waits for an answer: the options are assessed now, with the reasons as they were typed.
    console::line(
        "  [WISDOM]: Your reasons could not be structured just now, so there is nothing to confirm. Assessing the "
        "options with your reasons as you gave them.\n");
    state["comparison_restructured"] = Json::object();
    state["comparison_phase"] = name_of(ComparisonPhase::ASSESS_NOW);
    return assess(conversation);
  }
  state["comparison_restructured"] = structure;
  state["comparison_phase"] = name_of(ComparisonPhase::RESTRUCTURE);
  console::line(_format_restructure_display(structure));
  console::line(REASONS_QUESTION);
  return GateOutcome::END_TURN;
}

/// Revises the reasons by the person's correction; false when the revision failed, and nothing is to be assessed on
/// reasons that the person has just corrected.
bool revise(Json& state, const std::string& input) {
  if (json::integer(state, "comparison_confirm_attempts") != 0) return true;
  console::line("\n  [Revising…]\n");
  const Json revision = restructure_arguments(options_of(state), json::text(state, "comparison_raw_arguments"), input);
  if (json::truthy(revision, "_error")) {
    console::line(
        "  [WISDOM]: Revision failed, so nothing was assessed. Say your correction again, or say yes to go on with the "
        "reasons as shown above.\n");
    return false;
  }
  state["comparison_confirm_attempts"] = 1;
  state["comparison_restructured"] = revision;
  console::line(_format_restructure_display(revision));
  console::line("\n  Orrivane > Proceeding with this analysis.\n");
  return true;
}

/// What the person confirmed about each option: its description, with the implicit premises of the entry of the
/// structure that names it, paired by name as the ratings are. An option whose entries could not be told apart gets
/// none of them, and is told so.
std::vector<std::string> described(const std::vector<DecideOption>& options, const Json& structure) {
  const std::vector<Json> entries = json::list(structure, "options");
  const std::vector<OptionEntry> paired =
      entries_for_options(lists::map(options, &DecideOption::name), lists::map(entries, [](const Json& entry) {
                            return entry.is_object() ? std::optional(json::text(entry, "name")) : std::nullopt;
                          }));
  std::vector<std::string> descriptions;
  for (std::size_t index = 0; index < options.size(); ++index) {
    if (paired[index].ambiguous) {
      console::line(
          "  [{}] The restructured reasons named this option in two entries, or beside another option in "
          "one, so none of their premises is weighed for it.",
          options[index].name);
    }
    const std::optional<std::size_t> entry = paired[index].entry;
    const std::vector<std::string> implicit =
        entry ? json::texts(entries[*entry], "implicit_premises") : std::vector<std::string>{};
    descriptions.push_back(implicit.empty()
                               ? options[index].desc
                               : options[index].desc + "\nConfirmed implicit premises: " + text::join(implicit, "; "));
  }
  return descriptions;
}

GateOutcome assess(Conversation& conversation) {
  Json& state = conversation.dialogue_state;
  const Json structure = json::object(state, "comparison_restructured");
  const std::vector<DecideOption> options = options_of(state);
  const std::string count = std::to_string(options.size());
  console::line("\n{}\n│  ASSESSING {} OPTIONS{}│\n{}\n", rule("┌", 52, "┐"), count,
                std::string(40 - count.size(), ' '), rule("└", 52, "┘"));
  const std::string context = conversation.personal_brief.value_or("");
  Json cache = Json::array();
  bool any_rated = false;
  const std::vector<std::string> descriptions = described(options, structure);
  for (std::size_t index = 0; index < options.size(); ++index) {
    const DecideOption& option = options[index];
    console::line("  [{}] Running impact assessment…", option.name);
    const OptionAssessment assessment =
        assess_option_impact(option.name, descriptions[index], &conversation.driver, context);
    any_rated = any_rated || assessment.rated();
    if (assessment.rated()) {
      console::line("  [{}] Comportment: {:.3f}{} | {} personal ends implicated", option.name, assessment.ie,
                    assessment.ie >= IE_VETO_LIMIT ? " [IMPERMISSIBLE]" : "",
                    assessment.pc_personal.furthered_ends.size());
    } else {
      console::line("  [{}] Comportment: UNKNOWN (assessment failed)", option.name);
    }
    cache.push_back(assessment);
  }
  if (!any_rated) {
    // Nothing to compare yet: the next input tries the assessment again.
    console::line(
        "\n  Orrivane > None of the options could be assessed just now. Say anything to try again, or "
        "‘done’ to leave.\n");
    state["comparison_phase"] = name_of(ComparisonPhase::ASSESS_NOW);
    return GateOutcome::END_TURN;
  }
  state["comparison_cache"] = cache;
  state["comparison_phase"] = name_of(ComparisonPhase::DIALOGUE);
  const std::string opening = generate_wisdom_synthesis_opening(
      cache, structure, context, has_arguments(structure) ? "" : json::text(state, "comparison_raw_arguments"));
  if (opening == SYNTHESIS_FALLBACK) {
    console::line(
        "\n  [WISDOM]: No reading of your options came from the model just now. Ask about them, or ‘done’ to "
        "leave.\n");
  } else if (!opening.empty()) {
    console::line("\nOrrivane > {}\n", opening);
    state["comparison_history"].push_back("Orrivane: " + opening);
  }
  return GateOutcome::END_TURN;
}

/// What a turn prints, and whether it is counsel to keep in the dialogue: a notice of a failure is not.
struct TurnReply {
  std::string text;
  bool counsel = true;
};

/// The turn's reply with what a search found; the reply so far, or a notice, when there is no search.
TurnReply searched_reply(Conversation& conversation, const std::string& query,
                         const std::function<ComparisonTurnResult()>& again, TurnReply reply) {
  console::line("\n  [Searching: {}]", query);
  const OrrivaneSearchClient* client = nullptr;
  const bool ran = guarded("  [WISDOM SEARCH ERROR]: ", [&] {
    client = get_search_client();
    if (!client || !client->is_available()) return;
    const SearchResult result = client->search(query, {.max_results = 3});
    if (result.error && !result.error->empty()) throw std::runtime_error(*result.error);
    conversation.search_context = format_for_llm(result);
    console::line(format_verdict_display(result));
    const ComparisonTurnResult second = again();
    const std::string response = second.response.value_or("");
    reply =
        response.empty() ? TurnReply{"[Search result unavailable]", false} : TurnReply{response, !second.unavailable};
  });
  const bool found = ran && client && client->is_available();
  return found || !reply.text.empty() ? reply : TurnReply{"[Search unavailable]", false};
}

GateOutcome converse(Conversation& conversation, const std::string& input) {
  Json& state = conversation.dialogue_state;
  if (!json::at(state, "comparison_history").is_array()) state["comparison_history"] = Json::array();
  state["comparison_history"].push_back("Person: " + input);
  const auto turn = [&] {
    return run_wisdom_comparison_turn(json::list(state, "comparison_cache"), conversation.personal_brief.value_or(""),
                                      json::texts(state, "comparison_history"), input, conversation.search_context,
                                      json::object(state, "comparison_restructured"));
  };
  const ComparisonTurnResult first = turn();
  TurnReply reply{first.response.value_or(""), !first.unavailable};
  if (first.search_query && !first.search_query->empty())
    reply = searched_reply(conversation, *first.search_query, turn, reply);
  if (reply.text.empty()) {  // Said outside the counsellor's voice, and kept out of the dialogue.
    console::line(
        "\n  [WISDOM]: No reply came from the model just now. What you said is kept: go on, or say it again.\n");
    return GateOutcome::END_TURN;
  }
  console::line("\nOrrivane > {}\n", reply.text);
  if (reply.counsel) state["comparison_history"].push_back("Orrivane: " + reply.text);
  return GateOutcome::END_TURN;
}

}  // namespace

GateOutcome start_comparison(Conversation& conversation, Turn& turn) {
  Json& state = conversation.dialogue_state;
  for (const char* mode : {"in_comparison_mode", "in_graph_seeding", "in_e2_seeding"}) {
    if (json::truthy(state, mode)) return GateOutcome::PASS;
  }
  if (!TRIGGER.found_in(turn.user_input)) return GateOutcome::PASS;
  state["in_comparison_mode"] = true;
  start_afresh(state);
  if (conversation.personal_brief.value_or("").empty())
    conversation.personal_brief = generate_unified_context_block(&conversation.driver, conversation.orrivane_mode);
  console::line("\n{}\n│  PRACTICAL WISDOM MODE                                │\n{}", rule("┌", 54, "┐"),
                rule("├", 54, "┤"));
  console::line(
      "│  I’ll compare options against your declared ends.     │\n"
      "│  Describe each option in turn. Say ‘ready’ when done.  │\n"
      "│  Type ‘done’ or ‘exit’ at any time to leave.          │");
  console::line("{}\n", rule("└", 54, "┘"));
  console::line(next_option_prompt(0));
  return GateOutcome::END_TURN;
}

GateOutcome comparison_turn(Conversation& conversation, Turn& turn) {
  Json& state = conversation.dialogue_state;
  if (!json::truthy(state, "in_comparison_mode")) return GateOutcome::PASS;
  const std::string& input = turn.user_input;
  const std::optional<ComparisonPhase> phase = named<ComparisonPhase>(json::text(state, "comparison_phase", "collect"));
  // The options and the reasons hear their own words to leave through their rows of the table of gates.
  const bool at_a_gate = phase == ComparisonPhase::COLLECT || phase == ComparisonPhase::RESTRUCTURE;
  if (!at_a_gate && says_only(input, LEAVE_WORDS)) {
    leave_comparison(state);
    return GateOutcome::END_TURN;
  }
  if (!json::at(state, "comparison_options").is_array()) state["comparison_options"] = Json::array();
  if (!phase) return GateOutcome::PASS;
  switch (*phase) {
    case ComparisonPhase::COLLECT:
      return collect(state, input);
    case ComparisonPhase::ARGUE:
      return argue(conversation, input);
    case ComparisonPhase::RESTRUCTURE:
      // A yes assesses the options as they stand; a bare no asks what to correct, and assesses nothing; "done" or a
      // cancel leaves; any other line is the correction, which the model reads before they are assessed.
      switch (hear(input, AnswerGate::REASONS).is) {
        case Said::CONSENT:
          break;
        case Said::REFUSAL:
          console::line(WHAT_TO_CORRECT);
          return GateOutcome::END_TURN;
        case Said::CANCEL:
        case Said::OWN_WORD:
          leave_comparison(state);
          return GateOutcome::END_TURN;
        case Said::CONTENT:
          if (!revise(state, input)) return GateOutcome::END_TURN;
          break;
        case Said::MODELS_TURN:
        case Said::SHOWN_BACK:
        case Said::ASKED_AGAIN:
          // A line of answers, or a yes or a no with words of its own, corrects nothing: it is asked again.
          console::line(NEITHER_YES_NOR_CORRECTION);
          return GateOutcome::END_TURN;
      }
      return assess(conversation);
    case ComparisonPhase::ASSESS_NOW:
      return assess(conversation);
    case ComparisonPhase::DIALOGUE:
      return converse(conversation, input);
  }
  return GateOutcome::PASS;
}

void leave_comparison(Json& dialogue_state) {
  if (!json::truthy(dialogue_state, "in_comparison_mode")) return;
  dialogue_state["in_comparison_mode"] = false;
  start_afresh(dialogue_state);
  console::line("\n[WISDOM]: Comparison session ended.\n");
}

void say_what_leaving_a_comparison_drops(const Json& dialogue_state) {
  if (!json::truthy(dialogue_state, "in_comparison_mode")) return;
  const std::size_t options = json::list(dialogue_state, "comparison_options").size();
  console::line("[WISDOM]: Leaving drops the comparison and the {} option{} collected for it.", options,
                options == 1 ? "" : "s");
}

}  // namespace orrivane
