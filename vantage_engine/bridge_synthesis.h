#pragma once

#include <string>
#include <string_view>

#include "engine/core/reply_code.h"
#include "graph_store/driver.h"
#include "vantage_engine/mediator.h"

/// What a round of a terminal mediation asks of the model: a bridge maxim between two groups' tested maxims, given
/// where each group's ends lie and what the parties objected to before. Nothing here writes to the graph.
namespace orrivane {

/// Each group's active ends by pillar, the pillars they share and the domain in which their Leaves collide: names only,
/// lines joined by "\n" with none at the end. A failed read shows as a group without ends.
std::string get_mediation_graph_brief(KuzuDriver& driver, std::string_view stakeholder_a,
                                      std::string_view stakeholder_b);

/// The model's bridge proposal as it answered, in six labelled paragraphs when it keeps to the form; empty when the
/// call failed or was refused. `rejection_context` holds the objections to earlier proposals, one party a line.
std::string run_synthesis_call(const TextModel& call_llm_fn, std::string_view maxim_a, std::string_view maxim_b,
                               std::string_view stakeholder_a, std::string_view stakeholder_b,
                               std::string_view graph_brief, std::string_view rejection_context = "");

/// What a proposal gives at its "BRIDGE MAXIM:" line.
struct BridgeMaxim {
  Given given = Given::NONE;  ///< CODE for a maxim to put to the parties.
  std::string maxim;          ///< Set only for a maxim.
};

/// What follows "BRIDGE MAXIM:" on each line of the proposal that opens with it under any markup, or on the next line
/// that holds any when the label stands alone. A maxim is taken as it is written ("Nothing bought for the shared home
/// is sold without both partners agreeing."), unless it is a form of none ("(none)", "—", "No bridge can be proposed
/// yet: …", "I cannot offer one that both could will.", "Not possible yet — …"); a proposal without the line names
/// none too. Two different maxims are unread, as is a question or a maxim that the reply was cut off in.
BridgeMaxim bridge_candidate(std::string_view proposal);

}  // namespace orrivane
