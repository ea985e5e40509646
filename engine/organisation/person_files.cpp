/*
 * Finds a person's file by trying the stem of their key first and the earlier stem second, and
 * checks whose file it is only when the second is about to be used. The check rests on the name in
 * the "_onboarded" marker and, without one, on the form of the stem.
 */
#include "engine/organisation/person_files.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "engine/organisation/member_key.h"
#include "support/files.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// The end that `paths::safe_name` gives a name beyond plain ASCII.
const Regex DIGEST_END(fmt::format("_[0-9a-f]{{{}}}$", paths::NAME_DIGEST_DIGITS));

// With the error code, a path that can't be examined counts as absent instead of throwing.
bool is_there(const Path& path) {
  std::error_code unreadable;
  return std::filesystem::exists(path, unreadable);
}

/// Whether the files under `stem`, the earlier stem of `name`, are the person's of `name`.
bool is_makers(std::string_view name, std::string_view stem) {
  if (const std::optional<std::string> maker = recorded_maker(stem)) return same_member(*maker, name);
  return !paths::is_printable_ascii(text::strip(name)) || !DIGEST_END.found_in(stem);
}

}  // namespace

std::string earlier_stem(std::string_view name) { return paths::safe_name(text::strip(name)); }

std::optional<std::string> recorded_maker(std::string_view stem) {
  const std::string marked =
      text::strip(files::read(paths::data_folder() / fmt::format("{}_onboarded", stem)).value_or(""));
  // The nameless are turned away first, since `person_stem` below would throw for them.
  if (marked.empty() || nameless_refusal(marked)) return std::nullopt;
  // A marker counts only if its name leads back to this stem; any other text in it is treated as
  // no record.
  if (earlier_stem(marked) == stem || person_stem(marked) == stem) return marked;
  return std::nullopt;
}

Path person_file(std::string_view name, std::string_view suffix) {
  const Path own = paths::data_folder() / (person_stem(name) + std::string(suffix));
  const std::string earlier = earlier_stem(name);
  const Path before = paths::data_folder() / (earlier + std::string(suffix));
  // A file under the person's own stem wins before any question of ownership, so `NameTaken` can
  // arise only while that one is absent.
  if (before == own || is_there(own) || !is_there(before)) return own;
  if (is_makers(name, earlier)) return before;
  throw NameTaken(taken_message(recorded_maker(earlier).value_or(earlier)));
}

void refuse_anothers_files(std::string_view name) {
  // Called for the exception alone; the paths are dropped.
  for (const std::string_view suffix : {".db", "_apikey.json"}) person_file(name, suffix);
}

std::string taken_message(std::string_view maker) {
  return fmt::format("That name would reach the files that '{}' made before: give another name.", maker);
}

}  // namespace orrivane
