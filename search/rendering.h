#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "search/search_result.h"

/// A search result as text. A failed search renders like one that found nothing, so look at its `error` first.
namespace orrivane {

/// For a prompt: the direct answer and the first three sources. Empty when there is neither.
std::string format_for_llm(const SearchResult& results);

/// For the person: the same in a frame. It starts with a line break.
std::string format_verdict_display(const SearchResult& results);

/// Puts a prompt to a model, and returns its text or nothing.
using AskModel = std::function<std::string(const std::string& prompt)>;

/// A short answer, fitted to the person's situation without mentioning it; the framed block when nothing was found or
/// the model gives nothing. The engine binds `ask_model` in "engine/core/search_synthesis.h".
std::string synthesize_for_user(const SearchResult& results, std::string_view query, std::string_view personal_brief,
                                const AskModel& ask_model);

}  // namespace orrivane
