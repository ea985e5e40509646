#include "engine/decide/option_names.h"

#include <cctype>
#include <set>

#include "engine/core/reply_code.h"
#include "support/lists.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// Whether `key` stands as whole words in `name`, and not in a denial: "stay" in "stay in paris", not in "stayed" nor
/// in "don't stay".
bool holds(std::string_view name, std::string_view key) {
  const Regex part(fmt::format(R"((?<![\p{{L}}\p{{N}}]){}(?![\p{{L}}\p{{N}}]))", Regex::escape(key)));
  return std::ranges::any_of(part.find_all(name), [&](const Match& match) { return !denied_at(name, match.begin); });
}

/// Words that name no option by themselves.
const std::set<std::string, std::less<>> COMMON_WORDS{
    "a",   "an",   "the", "to", "of", "in",   "on",     "at",   "for", "with", "and",  "or",   "my",
    "our", "your", "it",  "is", "be", "from", "rather", "than", "as",  "by",   "into", "over", "up"};

/// The words of each option's name that no other option's holds, and that name something by themselves: "stay" and
/// "put" of "stay put" beside "move to lyon".
std::vector<std::vector<std::string>> distinctive_words(const std::vector<std::string>& keys) {
  std::vector<std::vector<std::string>> words;
  for (std::size_t index = 0; index < keys.size(); ++index) {
    std::vector<std::string> own;
    for (const std::string& word : text::words(keys[index])) {
      const bool shared = std::ranges::any_of(keys, [&](const std::string& other) {
        return &other != &keys[index] && lists::contains(text::words(other), word);
      });
      if (!shared && !COMMON_WORDS.contains(word)) own.push_back(word);
    }
    words.push_back(std::move(own));
  }
  return words;
}

/// The options that an entry names: by its whole name, or by a word of its own ("Stay rather than move to Lyon" names
/// both "Move to Lyon" and "Stay put"). An entry that names two is neither's.
std::vector<std::size_t> options_touched(std::string_view name, const std::vector<std::string>& keys,
                                         const std::vector<std::vector<std::string>>& words) {
  std::vector<std::size_t> touched;
  for (std::size_t index = 0; index < keys.size(); ++index) {
    if (keys[index].empty()) continue;
    if (holds(name, keys[index]) ||
        std::ranges::any_of(words[index], [&](const std::string& word) { return holds(name, word); })) {
      touched.push_back(index);
    }
  }
  return touched;
}

/// The options that an entry of this name speaks of: those of its very name; else the one whose name is a whole-word
/// part of it, not in a denial, when it names no other option by a word of that one's own. None for a name that names
/// no option, or two.
std::vector<std::size_t> options_named(std::string_view name, const std::vector<std::string>& keys,
                                       const std::vector<std::vector<std::string>>& words) {
  std::vector<std::size_t> exact;
  for (std::size_t index = 0; index < keys.size(); ++index) {
    if (!keys[index].empty() && keys[index] == name) exact.push_back(index);
  }
  if (!exact.empty()) return exact;
  const std::vector<std::size_t> touched = options_touched(name, keys, words);
  if (touched.size() != 1 || !holds(name, keys[touched.front()])) return {};
  return touched;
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

std::vector<OptionEntry> entries_for_options(const std::vector<std::string>& options,
                                             const std::vector<std::optional<std::string>>& entries) {
  const std::vector<std::string> keys =
      lists::map(options, [](const std::string& name) { return option_name_key(name); });
  const std::vector<std::vector<std::string>> words = distinctive_words(keys);
  std::vector<std::vector<std::size_t>> naming(options.size());
  std::vector<bool> contested(options.size(), false);
  for (std::size_t entry = 0; entry < entries.size(); ++entry) {
    if (!entries[entry]) continue;
    if (const std::optional<std::size_t> place = labelled(*entries[entry])) {
      if (*place < options.size()) naming[*place].push_back(entry);
      continue;
    }
    const std::string name = option_name_key(*entries[entry]);
    const std::vector<std::size_t> named = options_named(name, keys, words);
    for (const std::size_t option : named) naming[option].push_back(entry);
    // An entry that names two options is neither's: each that it names is left unrated, not given another's ratings.
    if (!named.empty()) continue;
    if (const std::vector<std::size_t> touched = options_touched(name, keys, words); touched.size() > 1) {
      for (const std::size_t option : touched) contested[option] = true;
    }
  }
  std::vector<OptionEntry> chosen(options.size());
  for (std::size_t index = 0; index < options.size(); ++index) {
    OptionEntry& option = chosen[index];
    option.ambiguous = naming[index].size() > 1 || contested[index];
    if (naming[index].size() == 1 && !option.ambiguous) option.entry = naming[index].front();
    const bool nameless = index < entries.size() && entries[index] && !labelled(*entries[index]) &&
                          option_name_key(*entries[index]).empty();
    if (naming[index].empty() && !option.ambiguous && nameless) option.entry = index;
  }
  return chosen;
}

}  // namespace orrivane
