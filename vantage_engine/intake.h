#pragma once

#include <string>
#include <string_view>

#include "graph_store/driver.h"
#include "vantage_engine/mediator.h"

/// The intake of a web mediation: a neutral brief of each party, written by the model from plain facts of the party's
/// graph, and the report that both parties read first, written from the two briefs, the graph's structural tensions
/// and the parties' own account of the case. Nothing here writes to the graph; the facts put into a prompt are names,
/// counts, maxims and plain verdict words, never weights or scores.
namespace orrivane {

/// The graph facts about one party, lines joined by "\n" with none at the end. `filter_by_tag` is true on a shared
/// organisation graph, where the party's nodes carry its tag, and false on a graph of the party's own, where none do.
std::string _build_raw_brief(KuzuDriver& driver, std::string_view contributor_tag, bool filter_by_tag = true);

/// The model's brief of one party, as it answered; empty when the call failed or was refused.
std::string generate_party_brief(KuzuDriver& driver, const TextModel& call_llm_fn, std::string_view contributor_tag,
                                 bool filter_by_tag = true);

/// The model's intake report of a session, as it answered; empty when the call failed or was refused. `token_limit`
/// bounds only how much of the case summary goes into the prompt (four code points a token).
std::string generate_intake_report(KuzuDriver& driver, const TextModel& call_llm_fn, std::string_view stakeholder_a,
                                   std::string_view stakeholder_b, std::string_view brief_a, std::string_view brief_b,
                                   std::string_view case_summary = "", int token_limit = 2000);

}  // namespace orrivane
