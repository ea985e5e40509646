/*
 * Turns names into their stored form and their id form, renames nodes, builds the properties of a
 * new Leaf and reads a Leaf back. A rename sends its name through the same check that other
 * callers use for a new one. Nothing is kept between calls, since the state lies in the graph
 * behind the driver.
 */
#include "api/editor/nodes.h"

#include "api/http/message.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::size_t ID_KEY_LENGTH = 40;
constexpr double NEW_LEAF_WEIGHT = 0.85;

constexpr auto LEAF = R"(
    MATCH (p:Project {id: $id}) RETURN p.name AS name, p.desc_text AS description, p.attributed_by AS attributed_by,
           p.contributor AS contributor)";

}  // namespace

std::string required_name(std::string_view name) {
  if (text::is_blank(name)) throw http::Error(400, "Name cannot be empty.");
  return text::strip(name);
}

std::string id_key(std::string_view name) {
  // "Read A/B" becomes "READ_A_B". Long names that agree up to the cut give the same key, so a
  // caller that needs a unique id must add something to it.
  return text::first(text::replace(text::replace(text::upper(name), " ", "_"), "/", "_"), ID_KEY_LENGTH);
}

void rename_node(KuzuDriver& driver, NodeKind kind, std::string_view id, const std::optional<std::string>& name,
                 const std::optional<std::string>& description) {
  Params changes;
  // Checked before the lock is taken, so a blank name throws before the graph is touched.
  if (name) changes["name"] = required_name(*name);
  if (description) changes["desc_text"] = text::strip(*description);
  if (changes.empty()) return;

  // The node must still be there when it is renamed, or the rename would be taken for done.
  const auto held = driver.conn().lock();
  if (!driver.conn().execute(fmt::format("MATCH (n:{} {{id: $id}}) RETURN n.id AS id", kind), {{"id", id}}).single()) {
    throw http::Error(404, fmt::format("{} not found: {}", kind == NodeKind::BRANCH ? "Branch" : "Project", id));
  }
  // Each property has a statement of its own. The transaction keeps a new name from being stored
  // without the description that came with it.
  driver.conn().transaction([&] {
    for (const auto& [property, value] : changes) {
      driver.conn().execute(fmt::format("MATCH (n:{} {{id: $id}}) SET n.{} = $value", kind, property),
                            {{"id", id}, {"value", value}});
    }
  });
}

Params new_leaf(std::string_view name, std::string_view description, std::string_view owner, std::int64_t created_at) {
  return {
      {"name", name},           {"desc_text", description},  {"contributor", owner}, {"attributed_by", owner},
      {"category", "personal"}, {"weight", NEW_LEAF_WEIGHT}, {"status", "ACTIVE"},   {"created_at", created_at},
  };
}

Embedding meaning_of(std::string_view text) try {
  const EmbeddingModel model = embedding_model();
  // Only an EmbeddingError is turned into an empty result; other exceptions reach the caller.
  return model.knows_meaning() ? model.encode(text) : Embedding();
} catch (const EmbeddingError&) {
  return {};
}

Row leaf_or_404(KuzuDriver& driver, std::string_view id) {
  std::optional<Row> leaf = driver.conn().execute(LEAF, {{"id", id}}).single();
  if (!leaf) throw http::Error(404, fmt::format("Project not found: {}", id));
  // `*leaf` is an lvalue, so without the move the row would be copied.
  return std::move(*leaf);
}

}  // namespace orrivane
