#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/http/model.h"
#include "embedding/embedding.h"
#include "graph_store/driver.h"

/// What the editor's routes share about the nodes that they write.
namespace orrivane {

/// Named for their tables.
enum class NodeKind { LEAF, BRANCH, END };
constexpr auto names_of(NodeKind) { return std::array{"Project", "PersonalEnd", "BasalEnd"}; }

/// What is null stays as it is.
ORRIVANE_MODEL(NodePatchRequest,
               (std::string, session_id),
               (std::optional<std::string>, name, std::nullopt),
               (std::optional<std::string>, description, std::nullopt));

/// The reply to an edit that has nothing more to tell.
ORRIVANE_MODEL(Edited, (bool, ok));
inline const Edited EDITED{.ok = true};

/// The reply to a node's creation.
ORRIVANE_MODEL(Created, (bool, ok), (std::string, id));

/// The name, stripped. Throws an http::Error with status 400 when nothing is left.
std::string required_name(std::string_view name);

/// A name as part of an id: in upper case, with "_" for blanks and slashes, and cut to 40 characters.
std::string id_key(std::string_view name);

/// Stores the texts that are given, stripped. A blank name is refused with status 400 and an unknown id with 404, and
/// then nothing is written.
void rename_node(KuzuDriver& driver, NodeKind kind, std::string_view id, const std::optional<std::string>& name,
                 const std::optional<std::string>& description);

/// The properties with which a Leaf that a person declares begins.
Params new_leaf(std::string_view name, std::string_view description, std::string_view owner, std::int64_t created_at);

/// What the sentence model makes of the text; empty without it, or when it fails.
Embedding meaning_of(std::string_view text);

/// The columns `name`, `description` and `attributed_by`. Throws an http::Error with status 404.
Row leaf_or_404(KuzuDriver& driver, std::string_view id);

}  // namespace orrivane
