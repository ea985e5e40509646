#pragma once

#include <string_view>
#include <vector>

#include "graph_store/driver.h"
#include "inference/base/tools.h"

/// The two tools that the guide chat's model may call: a search of the person's graph by meaning, and a search of the
/// web that counts against the graph's daily allowance of CHAT_SEARCH_DAILY_CAP.
namespace orrivane {

/// query_graph, then web_search.
std::vector<ToolSpec> chat_tool_specs();

/// Answers every call with text: a search's result, or {"error": why}. Only a failing graph search throws. Both
/// arguments must outlive the executor.
ToolExecutor _decide_tool_executor(KuzuDriver& driver, std::string_view active_db);

}  // namespace orrivane
