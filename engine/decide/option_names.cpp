#include "engine/decide/option_names.h"

#include <cctype>
#include <set>

#include "support/lists.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// Whether `key` is a whole-word part of `name`: "stay" of "stay in paris", not of "stayed".
bool is_part_of(std::string_view key, std::string_view name) {
  const Regex part(fmt::format(R"((?<![\p{{L}}\p{{N}}]){}(?![\p{{L}}\p{{N}}]))", Regex::escape(key)));
  return part.found_in(name);
}

/// The options that an entry of this name speaks of: those of its very name; else the one whose name is a whole-word
/// part of it, when no other option's is. None for a name that no option has.
std::vector<std::size_t> options_named(std::string_view name, const std::vector<std::string>& keys) {
  std::vector<std::size_t> exact;
  std::vector<std::size_t> within;
  std::set<std::string_view> within_keys;
  for (std::size_t index = 0; index < keys.size(); ++index) {
    if (keys[index].empty()) continue;
    if (keys[index] == name) exact.push_back(index);
    if (is_part_of(keys[index], name)) {
      within.push_back(index);
      within_keys.insert(keys[index]);
    }
  }
  if (!exact.empty()) return exact;
  return within_keys.size() == 1 ? within : std::vector<std::size_t>{};
}

/// The label that a prompt lists an option under ("Option 2", "Option B"), and the separator after it.
const Regex LABEL(R"((?i)^option\s*(\d{1,2}|[a-z])(?![\p{L}\p{N}])\s*[:.)—–\-]?\s*)");

/// The place of the option that an entry names by its label alone ("Option 2", "**Option B**"); none for any other.
std::optional<std::size_t> labelled(std::string_view name) {
  const std::string plain = text::strip(text::lower(text::strip(name)), "*_`\"'“”‘’ ");
  const std::optional<Match> label = LABEL.search(plain);
  if (!label || label->end != plain.size()) return std::nullopt;
  const std::string& mark = label->groups[1];
  if (std::isdigit(static_cast<unsigned char>(mark.front()))) {
    const std::size_t number = std::stoul(mark);
    return number == 0 ? std::nullopt : std::optional(number - 1);
  }
  return static_cast<std::size_t>(mark.front() - 'a');
}

}  // namespace

std::string option_name_key(std::string_view name) {
  const std::string plain = LABEL.replace(text::strip(text::lower(text::strip(name)), "*_`\"'“”‘’ "), "");
  std::string key = text::join(text::words(plain), " ");
  // A name cut short, or closed as a sentence: "Take the offer in…", "Stay put."
  for (const std::string_view cut : {"…", "...", ".", "!", "?"}) {
    if (key.ends_with(cut)) key = text::strip(std::string_view(key).substr(0, key.size() - cut.size()));
  }
  return key;
}

std::vector<std::optional<std::size_t>> entries_for_options(const std::vector<std::string>& options,
                                                            const std::vector<std::optional<std::string>>& entries) {
  const std::vector<std::string> keys =
      lists::map(options, [](const std::string& name) { return option_name_key(name); });
  std::vector<std::optional<std::size_t>> chosen(options.size());
  for (std::size_t entry = 0; entry < entries.size(); ++entry) {
    if (!entries[entry]) continue;
    if (const std::optional<std::size_t> place = labelled(*entries[entry])) {
      if (*place < options.size()) chosen[*place] = entry;
      continue;
    }
    for (const std::size_t option : options_named(option_name_key(*entries[entry]), keys)) chosen[option] = entry;
  }
  for (std::size_t index = 0; index < options.size() && index < entries.size(); ++index) {
    const bool nameless = entries[index] && !labelled(*entries[index]) && option_name_key(*entries[index]).empty();
    if (!chosen[index] && nameless) chosen[index] = index;
  }
  return chosen;
}

}  // namespace orrivane
