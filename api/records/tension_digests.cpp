#include "api/records/tension_digests.h"

#include "api/records/prompts.h"
#include "engine/core/gateway.h"
#include "engine/core/reply_code.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto LOCUS_DIGEST = "tension_locus_digest";
constexpr auto CLASSIFICATION_DIGEST = "tension_classification_digest";
constexpr std::size_t MOST_EVIDENCE = 5;
constexpr std::size_t EVIDENCE_LENGTH = 200;

const ReplyCodes<TensionKind> KINDS{
    {TensionKind::PRINCIPLED_CONFLICT, name_of(TensionKind::PRINCIPLED_CONFLICT)},
    {TensionKind::CIRCUMSTANTIAL_CONSTRAINT, name_of(TensionKind::CIRCUMSTANTIAL_CONSTRAINT)}};

std::string evidence_for(const BoughPair& pair, const std::vector<TensionEvent>& events) {
  std::vector<std::string> lines;
  for (const TensionEvent& event : events) {
    const bool touches = lists::contains(event.boughs, pair[0]) || lists::contains(event.boughs, pair[1]);
    if (touches && !event.text.empty()) lines.push_back("  - " + text::first(event.text, EVIDENCE_LENGTH));
  }
  return text::or_else(text::join(lists::first(lines, MOST_EVIDENCE), "\n"), "  (no specific text recorded)");
}

/// The kind that the reply's CLASSIFICATION line gives, as its prompt asks: exactly one kind's name there, on every
/// such line. A hedge ("Arguably PRINCIPLED_CONFLICT"), a clause or both kinds give none. The rationale is a place of
/// its own, which may well say "not a principled conflict"; the prompt's own line, quoted before the reply's, is no
/// answer.
std::optional<TensionKind> kind_in(std::string_view reply, std::string_view prompt) {
  constexpr std::string_view KEY = "CLASSIFICATION:";
  const std::vector<std::string> kinds =
      lists::map(unechoed(reply_places(reply, KEY), prompt, KEY), [](const ReplyPlace& place) { return place.value; });
  return KINDS.read_alike(kinds).code_or_none();
}

}  // namespace

std::optional<std::string> generate_tension_locus_synthesis(KuzuDriver& driver, std::string_view db_path) {
  const std::optional<TensionLocusStats> stats = _compute_tension_locus_stats(driver, db_path);
  if (!stats) return std::nullopt;
  const auto pairs = lists::map(stats->top_pairs, [](const BoughPair& pair) { return text::join(pair, " and "); });
  const std::string prompt = prompts::tension_locus.fill({
      {"boughs", text::join(stats->top_boughs, ", ")},
      {"pairs", text::or_else(text::join(pairs, "; "), "none observed")},
  });
  std::string synthesis = text::strip(call_llm_text(prompt, {.max_tokens = 120, .thinking = Thinking::NONE}));
  if (synthesis.empty()) return std::nullopt;

  guarded("[TENSION LOCUS]: Cache write failed — ", [&] { store_digest(driver, LOCUS_DIGEST, synthesis); });
  return synthesis;
}

std::optional<std::string> read_tension_locus_digest(KuzuDriver& driver, std::int64_t max_age_ms) {
  return read_digest(driver, LOCUS_DIGEST, max_age_ms);
}

std::optional<TensionClassification> classify_tension_locus(KuzuDriver& driver, std::string_view db_path) {
  const std::optional<TensionLocusStats> stats = _compute_tension_locus_stats(driver, db_path);
  if (!stats || stats->top_pairs.empty()) return std::nullopt;
  const BoughPair& pair = stats->top_pairs.front();
  const std::string prompt = prompts::tension_classification.fill({
      {"first", pair[0]},
      {"second", pair[1]},
      {"evidence", evidence_for(pair, stats->events)},
  });
  const std::string reply =
      text::strip(call_llm_text(prompt, {.max_tokens = 150, .temperature = 0.1, .thinking = Thinking::NONE}));
  const std::optional<TensionKind> kind = kind_in(reply, prompt);
  if (!kind) return std::nullopt;

  // The rationale is the reply's own, after any line that quotes the prompt's format for it.
  constexpr std::string_view RATIONALE = "RATIONALE:";
  const std::vector<ReplyPlace> rationales = unechoed(reply_places(reply, RATIONALE), prompt, RATIONALE);
  TensionClassification result{pair, *kind, text::or_else(rationales.empty() ? "" : rationales.front().value, reply)};
  guarded("[TENSION CLASSIFICATION]: Cache write failed — ",
          [&] { store_digest(driver, CLASSIFICATION_DIGEST, json::spaced(result)); });
  return result;
}

std::optional<Json> read_tension_classification_digest(KuzuDriver& driver, std::int64_t max_age_ms) {
  return json::parse(read_digest(driver, CLASSIFICATION_DIGEST, max_age_ms).value_or(""));
}

}  // namespace orrivane
