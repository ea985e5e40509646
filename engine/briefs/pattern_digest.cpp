/*
 * Has a model condense material about a person into a short text, and keeps that text in their
 * graph under one fixed id. A write stamps the time and a read measures the age from that stamp,
 * so a digest expires without being deleted.
 */
#include "engine/briefs/pattern_digest.h"

#include "engine/briefs/prompts.h"
#include "engine/core/gateway.h"
#include "graph_store/upsert.h"
#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto DIGEST_ID = "pattern_digest";
constexpr auto DIGEST = "MATCH (p:PatternDigest {id: $id}) RETURN p.content AS content, p.updated_at AS updated_at";

}  // namespace

void store_digest(KuzuDriver& driver, std::string_view id, std::string_view content) {
  upsert_node(driver.conn(), "PatternDigest", id, {{"content", content}, {"updated_at", _now_ms()}});
}

std::optional<std::string> read_digest(KuzuDriver& driver, std::string_view id, std::int64_t max_age_ms) {
  const std::optional<Row> digest = driver.conn().execute(DIGEST, {{"id", id}}).single();
  // A digest of exactly `max_age_ms` is still returned; one a millisecond older is not.
  if (!digest || _now_ms() - digest->integer("updated_at") > max_age_ms) return std::nullopt;
  const std::string content = text::strip(digest->text("content"));
  return content.empty() ? std::nullopt : std::optional(content);
}

std::optional<std::string> generate_graph_pattern_synthesis(KuzuDriver* driver, std::string_view extra_context) {
  if (!driver || text::is_blank(extra_context)) return std::nullopt;
  const std::string prompt = prompts::pattern_synthesis.fill({{"material", text::strip(extra_context)}});
  std::string synthesis;
  // A failed call leaves `synthesis` blank, and so ends at the same check as a blank answer,
  // before the store is touched.
  guarded("[COHERENCE SYNTHESIS ERROR]: ",
          [&] { synthesis = text::strip(call_llm_text(prompt, {.max_tokens = 150, .thinking = Thinking::NONE})); });
  if (synthesis.empty()) return std::nullopt;

  guarded("[COHERENCE SYNTHESIS]: Cache write failed — ", [&] { store_digest(*driver, DIGEST_ID, synthesis); });
  return synthesis;
}

std::optional<std::string> read_pattern_digest(KuzuDriver* driver, std::int64_t max_age_ms) {
  return driver ? read_digest(*driver, DIGEST_ID, max_age_ms) : std::nullopt;
}

}  // namespace orrivane
