#pragma once

#include <memory>
#include <string_view>

#include "api/editor/nodes.h"
#include "session/session.h"

/// In an organisation's graph a member changes only what is attributed to them, and nobody writes between an
/// assessment's cutoff and its reveal. On the other tracks everything passes.
namespace orrivane {

/// Call it before the first write, with the node that changes (for an edge, its source), or with none for a creation.
/// Throws an http::Error: 403 unless the node is the member's own, and then 423 under the lock. A session without a
/// tag meets only the lock. A read that fails is thrown too.
void _assert_org_writable(const OrrivaneSession& session, KuzuDriver& driver, std::string_view node_id = "",
                          NodeKind node_type = NodeKind::LEAF);

/// The session's graph, once that guard has passed.
std::shared_ptr<KuzuDriver> writable_graph(const OrrivaneSession& session, std::string_view node_id = "",
                                           NodeKind node_type = NodeKind::LEAF);

}  // namespace orrivane
