/*
 * Opens a PDF held in memory with poppler and gathers its text as UTF-8, page by page.
 */
#include "support/pdf.h"

#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

namespace orrivane::pdf {
namespace {

/// The library would otherwise print what it finds wrong with a document.
void silence_library() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

}  // namespace

std::optional<std::string> text_of(std::string_view document) {
  silence_library();
  // The loader takes its length as an int.
  if (document.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  // The library doesn't take ownership of these bytes, so they are declared before `opened` and
  // outlive it.
  std::vector<char> bytes(document.begin(), document.end());
  const std::unique_ptr<poppler::document> opened(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!opened || opened->is_locked()) return std::nullopt;
  std::string text;
  for (int index = 0; index < opened->pages(); ++index) {
    const std::unique_ptr<poppler::page> page(opened->create_page(index));
    // Added even when the page can't be created: three pages with the second unreadable give two
    // line breaks in a row.
    if (index > 0) text += '\n';
    if (page) {
      const poppler::byte_array utf8 = page->text().to_utf8();
      text.append(utf8.begin(), utf8.end());
    }
  }
  return text;
}

}  // namespace orrivane::pdf
