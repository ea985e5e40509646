#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The text of a PDF document, for uploads. Safe from many threads.
namespace orrivane::pdf {

/// Each page's text in page order, a line break between pages. Nothing when the bytes are not a PDF that can be
/// opened, or it is locked. Never throws for the document, and prints nothing of its own.
std::optional<std::string> text_of(std::string_view document);

}  // namespace orrivane::pdf
