#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/decide/assessment.h"
#include "session/session.h"

/// What the Decide endpoints share: the options as a client sends them, the session's graph and what a decision
/// knows of the person.
namespace orrivane {

/// Each named option, its name and description trimmed, in the client's order; duplicates stay. An element that is
/// no record, or whose name is blank, is dropped.
std::vector<DecideOption> cleaned_options(const std::vector<Json>& options);

/// Throws http::Error 400 when fewer than two options are named.
void require_two_options(const std::vector<DecideOption>& options);

/// The session's graph with its schema and manifold in place. Throws GraphError.
std::shared_ptr<KuzuDriver> decision_graph(const OrrivaneSession& session);

/// The context block and a short summary of the person's active Leaves and Branches, with a blank line between;
/// nothing when both are empty. A failed read of the summary is printed under `tag`.
std::optional<std::string> decision_context(OrrivaneSession& session, KuzuDriver& driver, std::string_view tag);

/// The assessed options; an empty list when there are none. Reading creates nothing.
const Json& comparison_cache(const OrrivaneSession& session);

/// Whether the assessed option has exactly this name.
bool has_name(const Json& option, std::string_view name);

/// Puts the assessment in the cache in place of the first of the same option, or after the others; one that could not
/// be rated (the UNKNOWN record) replaces an earlier rating too.
void keep_assessment(Json& cache, const Json& assessment, std::string_view option_name);

/// Throws http::Error 400 with `detail` when no option is assessed.
void require_assessed(const OrrivaneSession& session, std::string_view detail);

/// The search's results as a model reads them; nothing without a search client. Throws when the search failed, so
/// that a failure is not taken for a search that found nothing.
std::optional<std::string> searched(std::string_view query);

/// Appends lines to the comparison's history, which it creates when missing.
void add_to_history(OrrivaneSession& session, std::initializer_list<std::string> lines);

}  // namespace orrivane
