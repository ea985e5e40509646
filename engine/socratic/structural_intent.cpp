/*
 * Scores how strongly a message asks for something to be written into the graph, using phrase
 * lists and name patterns. Names are collected first, the lists give the other signals, and
 * confidence_of weighs them all into one number; 0.5 or more counts as structural. An explicit
 * request skips the weighing.
 */
#include "engine/socratic/structural_intent.h"

#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

// The phrases are looked for in the lowered message, so entries in these lists must be in lower
// case.
constexpr std::array ACTION_VERBS{"add",    "create", "make",    "build",      "establish", "set up",
                                  "record", "save",   "store",   "capture",    "track",     "maintain",
                                  "insert", "put",    "include", "incorporate"};
constexpr std::array STRUCTURE_REFS{"graph",    "node",      "edge",   "connection", "relationship", "kingdom of ends",
                                    "manifold", "structure", "system", "to reflect", "to represent", "to capture"};
constexpr std::array PERSISTENCE_INDICATORS{
    "should add", "we should",    "i think we", "perhaps we", "i want to",       "i'd like to",   "let's",     "can we",
    "i work on",  "i spend time", "frequently", "often",      "important to me", "matters to me", "care about"};
constexpr std::array EXPLICIT_MARKERS{
    "add a node",          "add an edge", "create a node", "create an edge", "add to the graph", "put in the graph",
    "record in the graph", "add this",    "record this",   "save this",      "ink this"};

const Regex QUOTED_NAME(R"re("([^"]+)")re");
// A name runs to the next quote, full stop or comma: "call it Blue Door, please" gives "blue
// door".
const std::array NAMING_PATTERNS{
    Regex(R"(call it ["']?([^"'.,]+)["']?)"),
    Regex(R"(named? ["']?([^"'.,]+)["']?)"),
    Regex(R"(label(?:ed)? ["']?([^"'.,]+)["']?)"),
};

double confidence_of(const StructuralSignals& signals) {
  if (signals.is_explicit) return 1.0;
  // Some sums land exactly on the threshold, so the order of the additions matters.
  double confidence = 0.0;
  // No single signal here reaches 0.5. Action with persistence gives 0.25 + 0.25 = 0.5 and just
  // passes; persistence with a name gives 0.45 and does not. All four add up to 1.3, which is
  // capped.
  if (signals.has_action) confidence += 0.25;
  if (signals.has_structure_ref) confidence += 0.3;
  if (signals.has_persistence_signal) confidence += 0.25;
  if (signals.has_named_entity) confidence += 0.2;
  if (signals.has_action && signals.has_named_entity) confidence += 0.15;
  if (signals.has_persistence_signal && signals.has_structure_ref) confidence += 0.15;
  return std::min(confidence, 1.0);
}

}  // namespace

StructuralIntentResult detect_structural_intent_naturally(std::string_view user_input) {
  const std::string said = text::lower(user_input);
  std::vector<std::string> names;
  const auto collect = [&](const Regex& pattern, std::string_view subject) {
    for (const Match& match : pattern.find_all(subject)) names.push_back(text::strip(match[1]));
  };
  // Reads the message as typed to keep its capitals, so call it "Foo" yields both "Foo" and, from
  // the patterns below, "foo".
  collect(QUOTED_NAME, user_input);
  for (const Regex& pattern : NAMING_PATTERNS) collect(pattern, said);

  const StructuralSignals signals{.has_action = text::contains_any(said, ACTION_VERBS),
                                  .has_structure_ref = text::contains_any(said, STRUCTURE_REFS),
                                  .has_persistence_signal = text::contains_any(said, PERSISTENCE_INDICATORS),
                                  .has_named_entity = !names.empty(),
                                  .is_explicit = text::contains_any(said, EXPLICIT_MARKERS)};
  const double confidence = confidence_of(signals);
  // Runs after has_named_entity is set, so a name that strips to nothing still counts as a signal
  // but is not returned.
  std::erase(names, "");
  return {.is_structural = confidence >= 0.5, .confidence = confidence, .entities = names, .signals = signals};
}

}  // namespace orrivane
