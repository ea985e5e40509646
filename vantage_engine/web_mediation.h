#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/upsert.h"
#include "vantage_engine/mediation_store.h"

/// Opening, joining, declining and leaving a web mediation. The initiator is always `stakeholder_a`, the invited party
/// `stakeholder_b`; a party is found by the key of their name (`case_party`), and acts under the name the case holds.
/// None calls a model. Each decision and its writes hold the connection's lock; a refusal writes nothing, and a step
/// whose save the store refused is refused too.
namespace orrivane {

struct WebInvitation {
  std::string id;
  std::string initiator;
  std::int64_t created_at = 0;
  std::string case_summary;  ///< What the initiator wrote the conflict is about, for the invited party to read first.
};
ORRIVANE_TO_JSON(WebInvitation, id, initiator, created_at, case_summary)

struct MediationActionResult {
  bool ok = false;
  std::string error;  ///< Why it was refused; empty when it wasn't.
};
ORRIVANE_TO_JSON(MediationActionResult, ok, error)

/// The party of the case whom `tag` names, as the case holds their name: `stakeholder_a` or `stakeholder_b` of the same
/// `member_key`, so that "ANN" acts as the party "ann". Nothing for a tag of neither party, or for no case.
std::optional<std::string> case_party(const Json& session, std::string_view tag);

/// The sessions still pending that invite the tag's person, newest first. A failed read is printed and gives none.
std::vector<WebInvitation> get_pending_web_invitations(KuzuDriver& driver, std::string_view contributor_tag);

using NodeWriter = std::function<void(Connection&, std::string_view label, std::string_view id, const Params& create,
                                      const UpdateProps& update)>;

/// Creates the session, pending, and returns its id: "MED_" and the first whole second from now whose id is free. Where
/// each party's graph lies is only printed. Throws what the writer throws.
std::string create_web_mediation_session(KuzuDriver& driver, const NodeWriter& upsert_node_fn,
                                         std::string_view stakeholder_a, std::string_view stakeholder_b,
                                         std::string_view case_summary = "");

/// By the invited party, while the session is pending: it enters INTAKE with both parties.
MediationActionResult join_web_mediation_session(KuzuDriver& driver, std::string_view session_id,
                                                 std::string_view contributor_tag);
/// By the invited party, while the session is open: it closes as DECLINED.
MediationActionResult decline_web_mediation_session(KuzuDriver& driver, std::string_view session_id,
                                                    std::string_view contributor_tag);
/// By either party, while the session is open: it closes as ABANDONED.
MediationActionResult abandon_web_mediation_session(KuzuDriver& driver, std::string_view session_id,
                                                    std::string_view contributor_tag);

}  // namespace orrivane
