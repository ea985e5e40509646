/*
 * Takes a turn in up to two model calls. The first gets the options, any search results and the
 * recent dialogue, and its JSON reply is read into a TeamComparisonStructure; the second puts that
 * structure into words for the team. A first reply that counts as an error ends the turn with the
 * fixed unavailable text, and one that names a search ends it with the query, before the second
 * call. Nothing is kept here between turns, so the caller brings the history and the search
 * results each time.
 */
#include "engine/organisation/team_comparison.h"

#include <map>

#include "engine/core/ends.h"
#include "engine/core/gateway.h"
#include "engine/core/prompt_blocks.h"
#include "engine/organisation/prompts.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr int MAX_TOKENS = 600;
// Counts earlier lines only: the team's new line is added after the cut, so it is never the one
// dropped.
constexpr std::size_t HISTORY_LINES = 12;

// The order matters in three places: `names_of` and MOVE_INSTRUCTIONS list the moves in this same
// order, and `instruction_for` uses the value as an index. PROPOSE is 3 and so takes the fourth
// instruction; a new move needs its entry at the same position in both arrays.
enum class PedagogicalMove { EXPLAIN, COMPARE, HIGHLIGHT, PROPOSE, CONCLUDE };
constexpr auto names_of(PedagogicalMove) {
  return std::array{"EXPLAIN", "COMPARE", "HIGHLIGHT", "PROPOSE", "CONCLUDE"};
}

constexpr std::array MOVE_INSTRUCTIONS{&prompts::team_move_explain, &prompts::team_move_compare,
                                       &prompts::team_move_highlight, &prompts::team_move_propose,
                                       &prompts::team_move_conclude};

struct TeamComparisonStructure {
  std::string primary_tension;
  std::string contributor_standings;    ///< One line each.
  std::string affected_party_exposure;  ///< One line each.
  std::vector<std::string> ks_ranking;
  std::optional<PedagogicalMove> pedagogical_move;  ///< Absent for a word that names none.
  std::string search_query;
  std::string response_seed;
};

// One text for each agent, sorted by agent because the map orders its keys. A fraction that is not
// a number is left out instead of failing the prompt; 0.666 for "ana" gives "ana: 0.67".
std::vector<std::string> retained_freedom(const Json& option) {
  std::map<std::string, double> by_agent;
  for (const auto& [agent, fraction] : json::object(option, "ks_fractions").items()) {
    if (fraction.is_number()) by_agent[agent] = fraction.get<double>();
  }
  return lists::map(by_agent, [](const auto& entry) { return fmt::format("{}: {:.2f}", entry.first, entry.second); });
}

std::vector<std::string> domain_impacts(const Json& option) {
  std::vector<std::string> impacts;
  for (const Json& entry : json::list(option, "impact_list")) {
    // A missing severity counts as neutral, and lower case makes "Neutral" and "NEUTRAL" the same,
    // so neither reaches the prompt.
    const std::string severity = text::lower(json::text(entry, "severity", "NEUTRAL"));
    if (severity != "neutral")
      impacts.push_back(fmt::format("{} ({})", bough_label(json::text(entry, "id")), severity));
  }
  return impacts;
}

// An empty list gives no line at all, so the model never sees a label with nothing after it.
std::string listed(std::string_view label, const std::vector<std::string>& items) {
  return items.empty() ? "" : fmt::format("    {}: {}\n", label, text::join(items, ", "));
}

std::string describe_option(const Json& option) {
  return fmt::format("\n  OPTION: {}  [{}]\n    KS fairness distance (lower = fairer): {:.4f}\n",
                     json::text(option, "name", "?"), json::text(option, "verdict", "?"),
                     json::number(option, "ks_delta")) +
         listed("Agent freedom retention", retained_freedom(option)) +
         listed("Blocked agents", json::texts(option, "affected_agents")) +
         listed("Domain impacts", domain_impacts(option));
}

// The search heading is written only when there are results, so a first pass does not announce
// background that is not there.
std::string structure_prompt(const Json& options, const std::string& dialogue, std::string_view search_context) {
  const std::string search =
      search_context.empty() ? ""
                             : fmt::format("\n[FACTUAL BACKGROUND — live search results.]\n{}\n---\n", search_context);
  return prompts::team_structure.fill({
      {"options", text::join(lists::map(options, describe_option), "")},
      {"search", search},
      {"dialogue", dialogue},
  });
}

// A reply without a `pedagogical_move` is read as EXPLAIN, while a word outside the five leaves
// the move absent, and `instruction_for` then gives its general sentence.
TeamComparisonStructure read_structure(const Json& reply) {
  TeamComparisonStructure structure{
      .primary_tension = json::text(reply, "primary_tension"),
      .ks_ranking = json::texts(reply, "ks_ranking"),
      .pedagogical_move = named<PedagogicalMove>(json::text(reply, "pedagogical_move", "EXPLAIN")),
      .search_query = json::text(reply, "search_query"),
      .response_seed = json::text(reply, "response_seed"),
  };
  // Entries that are not objects are skipped, so a stray string in the list costs only itself and
  // the other members keep their lines.
  for (const Json& member : lists::filter(json::list(reply, "contributor_standings"), &Json::is_object)) {
    structure.contributor_standings +=
        fmt::format("  {}: {} fairness position — {}\n", json::text(member, "id", "?"),
                    json::text(member, "relative_fairness", "?"), json::text(member, "key_concern"));
  }
  for (const Json& party : lists::filter(json::list(reply, "affected_party_exposure"), &Json::is_object)) {
    structure.affected_party_exposure +=
        fmt::format("  {}: {}\n", json::text(party, "id", "?"), json::text(party, "impact_level", "?"));
  }
  return structure;
}

std::string instruction_for(std::optional<PedagogicalMove> move) {
  if (!move) return "Address the team’s question with reference to the fairness data.";
  return MOVE_INSTRUCTIONS.at(static_cast<std::size_t>(*move))->fill();
}

/// The counsellor's words: a reply given as a record speaks through its `voice_response` or its `response`, and a
/// list or a record of another shape says nothing.
std::string voice_of(std::string_view reply) {
  // Plain prose does not parse and is returned trimmed. So is a lone JSON value such as 42, which
  // parses but is neither a list nor a record.
  const std::optional<Json> record = json::parse(text::strip(reply));
  if (!record || !record->is_structured()) return text::strip(reply);
  return text::strip(text::or_else(json::text(*record, "voice_response"), json::text(*record, "response")));
}

std::string counsel(const TeamComparisonStructure& structure, const std::string& dialogue) {
  const std::string prompt = prompts::team_voice.fill({
      {"register", CCL_REGISTER},
      {"frame", KANTIAN_REGISTER},
      {"tension", text::or_else(structure.primary_tension, "surface the most relevant tension")},
      {"standings", text::or_else(structure.contributor_standings, "  (not yet assessed)")},
      {"exposure", text::or_else(structure.affected_party_exposure, "  (none flagged)")},
      {"ranking", text::or_else(text::join(structure.ks_ranking, " > "), "(not yet determined)")},
      {"seed", text::or_else(structure.response_seed, "address the team’s question with reference to the data")},
      {"instruction", instruction_for(structure.pedagogical_move)},
      {"dialogue", dialogue},
  });
  // Set before the call, because the assignment below happens only once the call and `voice_of`
  // have both returned. A throw from either leaves the seed, or this fixed sentence, as the reply.
  std::string reply =
      text::or_else(structure.response_seed, "Let me walk through how these options compare on fairness.");
  guarded("[TEAM COMPARISON CALL B ERROR]: ",
          [&] { reply = voice_of(call_llm_text(prompt, {.max_tokens = MAX_TOKENS, .thinking = Thinking::NONE})); });
  return reply;
}

}  // namespace

TeamComparisonResult run_team_comparison_turn(const Json& options_cache, const std::vector<std::string>& history,
                                              std::string_view user_input, std::string_view search_context) {
  const std::string dialogue =
      fmt::format("{}\nTeam: {}", text::join(lists::last(history, HISTORY_LINES), "\n"), user_input);
  Json reply;
  guarded("[TEAM COMPARISON CALL A ERROR]: ", [&] {
    reply = call_llm(structure_prompt(options_cache, dialogue, search_context),
                     {.call_type_override = CallType::SOCRATIC, .max_tokens = MAX_TOKENS, .thinking = Thinking::NONE});
  });
  if (llm_error(reply)) return {.response = std::string(TEAM_COMPARISON_UNAVAILABLE)};

  const TeamComparisonStructure structure = read_structure(reply);
  // The search wins over whatever else the structure holds: its seed and move are dropped, since
  // the turn is to be taken again with the results.
  if (!structure.search_query.empty()) return {.search_query = structure.search_query};
  return {.response = counsel(structure, dialogue)};
}

}  // namespace orrivane
