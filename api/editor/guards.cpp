/*
 * Stands before the editor's writes: it finds the session's graph, checks that a named node
 * belongs to the acting member, then that an organisation's graph is not locked, and throws at the
 * first check that fails.
 */
#include "api/editor/guards.h"

#include "api/core/graphs.h"
#include "api/core/session_track.h"
#include "api/http/message.h"
#include "engine/organisation/deliberation_lock.h"

namespace orrivane {
namespace {

void _assert_org_ownership(const OrrivaneSession& session, KuzuDriver& driver, std::string_view node_id,
                           NodeKind node_type) {
  const std::string member = acting_member(session);
  if (member.empty()) return;
  const std::string statement = fmt::format("MATCH (n:{} {{id: $id}}) RETURN n.attributed_by AS owner", node_type);
  const std::optional<Row> node = driver.conn().execute(statement, {{"id", node_id}}).single();
  // An id that matches no node is answered like another member's node, so a tagged member gets 403
  // here before a later lookup could answer 404.
  if (!node || node->text("owner") != member) throw http::Error(403, "You can only edit your own commitments.");
}

}  // namespace

void _assert_org_writable(const OrrivaneSession& session, KuzuDriver& driver, std::string_view node_id,
                          NodeKind node_type) {
  if (!node_id.empty()) _assert_org_ownership(session, driver, node_id, node_type);
  // The track is tested first, which spares other tracks the lookup of the lock.
  if (is_organisation(session) && _get_active_locked_context(driver)) {
    throw http::Error(423, "Graph is locked pending assessment reveal.");
  }
}

std::shared_ptr<KuzuDriver> writable_graph(const OrrivaneSession& session, std::string_view node_id,
                                           NodeKind node_type) {
  std::shared_ptr<KuzuDriver> driver = driver_of(session);
  _assert_org_writable(session, *driver, node_id, node_type);
  return driver;
}

}  // namespace orrivane
