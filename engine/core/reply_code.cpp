#include "engine/core/reply_code.h"

#include <array>
#include <set>

#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// Emphasis, quotation marks, headings, bullets and numbers that may stand before a label or a key.
constexpr std::string_view MARKUP = R"((?:[\s*_#>"'“‘\[`]|[-+•](?=\s)|\d{1,2}[.)](?=[\s*_]))*)";
/// The same within one line, without quotation marks: what may stand before the words of a line.
constexpr std::string_view LINE_MARKUP = R"(^(?:[ \t*_#>`]|[-+•](?=\s|$)|\d{1,2}[.)](?=[\s*_]))*)";
/// What may close a key or a value: emphasis, a closing quotation mark or bracket.
constexpr std::string_view CLOSING_MARKS = "*_`\"'“”‘’ \t";

/// Where a sentence or a clause begins: a denial or a doubt before a name counts back to here.
const Regex CLAUSE_END(R"([.!?;:\n]|\s[—–]\s)");
/// A word that denies what follows it in its sentence: "I would not call this CONTEXT", "Hardly CONTEXT".
/// A reason that qualifies the code it follows rather than giving its ground: "CLEAR, but night staff are left out".
const Regex QUALIFIED(R"((?i)^[\s*_"'“]*(?:but|however|though|although|except|unless|yet)\b)");
/// A sentence that opens by taking back what was said before it.
const Regex TAKEN_BACK(
    R"((?i)(?:^|[\n.!?;:—–(]\s*|\.\.\.\s*)[\s*_>"'“]*(?:wait\s*[,.!—–]|hold on\s*[,.!—–]|hmm+\b|)"
    R"(on (?:second|further) (?:thought|reading|look)|on reflection\b|on a second reading\b|re-?reading\b|)"
    R"(looking (?:at it )?again\b|scratch that\b|strike that\b|correction\s*[:,—–]|i take (?:that|it) back\b|)"
    R"(let me (?:reconsider|rethink|re-?read)\b|)"
    R"(actually,? no\b|no,? (?:wait|actually)\b))");
const Regex DENIAL(R"((?i)(?:\b(?:not|no|never|neither|nor|hardly|barely|scarcely|without)\b|n['’]t\b))");
/// A name counts only whole: not as part of a longer word, nor of a longer name that joins it to another word by a
/// hyphen or an underscore ("non-principled conflict", "NON_PRINCIPLED_CONFLICT"). Emphasis around it ("_name_") is no
/// such word.
constexpr std::string_view NOT_JOINED_BEFORE = R"((?<![\p{L}\p{N}])(?<![\p{L}\p{N}][_\-]))";
constexpr std::string_view NOT_JOINED_AFTER = R"((?![_\-]?[\p{L}\p{N}]))";

/// The name as a pattern: its words joined by any run of blanks, hyphens or underscores.
std::string words_of(std::string_view name) {
  std::string pattern;
  bool separated = false;
  for (const char character : name) {
    if (character == ' ' || character == '-' || character == '_') {
      separated = true;
      continue;
    }
    if (separated && !pattern.empty()) pattern += R"([\s_\-]+)";
    separated = false;
    pattern += Regex::escape(std::string_view(&character, 1));
  }
  return pattern;
}

/// The lines of `text`, each with where it begins.
struct Line {
  std::size_t begin;
  std::string_view text;
};
std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> lines;
  for (std::size_t begin = 0; begin <= text.size();) {
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    lines.push_back({begin, text.substr(begin, end - begin)});
    begin = end + 1;
  }
  return lines;
}

/// The first line after `from` that holds more than markup; none when the reply ends first.
std::optional<Line> next_holding(const std::vector<Line>& lines, std::size_t from) {
  for (std::size_t index = from + 1; index < lines.size(); ++index) {
    if (!without_markup(lines[index].text).empty()) return lines[index];
  }
  return std::nullopt;
}

const Regex LEADING_MARKUP{std::string(LINE_MARKUP)};

/// Each word for a step's number that a heading may use.
constexpr std::array<std::string_view, 10> NUMBER_WORDS{"zero", "one", "two",   "three", "four",
                                                        "five", "six", "seven", "eight", "nine"};

/// A heading of Step `number` by its word, at the start of a line or of a sentence; group 1 is the heading.
Regex step_heading(int number) {
  return Regex(fmt::format(R"((?i)(?:^|\n|[.!?]\s)((?:[ \t*_#>`]|[-+•](?=\s)|\d{{1,2}}[.)](?=\s))*step\s*(?:{}|{})\b))",
                           number, NUMBER_WORDS.at(static_cast<std::size_t>(number))));
}

/// A heading of Step `number` by its number alone ("2.", "**2)**"), at the start of a line.
Regex numbered_heading(int number) {
  return Regex(fmt::format(R"((?:^|\n)((?:[ \t*_#>`]|[-+•](?=\s))*{}[.)](?=[\s*_])))", number));
}

/// A step's heading marks and separators, which stand between the step's number and what the step says.
const Regex HEADING_MARKS(R"(^[\s*_—–:.)\-]*)");
/// A sentence end within a heading's line: a heading that holds one says more than its title.
const Regex SENTENCE_END_WITHIN(R"([.!?](?:\s|$))");

}  // namespace

std::string without_markup(std::string_view line) {
  return text::strip(LEADING_MARKUP.replace(text::strip(line), ""), CLOSING_MARKS);
}

bool holds_only_markup(std::string_view text) {
  return std::ranges::all_of(lines_of(text), [](const Line& line) { return without_markup(line.text).empty(); });
}

std::vector<ReplyPlace> reply_places(std::string_view reply, std::string_view key, KeyCase key_case) {
  const bool colon = key.ends_with(':');
  const std::string_view word = colon ? key.substr(0, key.size() - 1) : key;
  const Regex opening(fmt::format(R"({}^{}{}(?![\p{{L}}\p{{N}}])[*_]*\s*({})[*_"'”’\]`]*\s*)",
                                  key_case == KeyCase::ANY ? "(?i)" : "", MARKUP, Regex::escape(word),
                                  colon ? "(?::|\\s*[—–](?=\\s))?" : ""));
  const std::vector<Line> lines = lines_of(reply);
  std::vector<ReplyPlace> places;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const Line& line = lines[index];
    const std::optional<Match> found = opening.search(line.text);
    if (!found) continue;
    std::string value = text::strip(text::strip(line.text.substr(found->end)), CLOSING_MARKS);
    // Without its colon, a key is only a heading over the value below it.
    if (colon && found->groups[1].empty() && !value.empty()) continue;
    ReplyPlace place{.begin = line.begin, .end = line.begin + line.text.size(), .value = value};
    if (value.empty()) {
      if (const std::optional<Line> next = next_holding(lines, index)) {
        place.value = without_markup(next->text);
        place.end = next->begin + next->text.size();
      }
    }
    places.push_back(std::move(place));
  }
  return places;
}

std::optional<std::string> reply_field(std::string_view reply, std::string_view key) {
  std::vector<ReplyPlace> places = reply_places(reply, key);
  if (places.empty()) return std::nullopt;
  return std::move(places.front().value);
}

std::vector<std::string> reply_fields(std::string_view reply, std::string_view key) {
  return lists::map(reply_places(reply, key), [](const ReplyPlace& place) { return place.value; });
}

std::vector<RecordPlace> reply_record_places(std::string_view reply, std::initializer_list<std::string_view> keys,
                                             KeyCase key_case) {
  std::vector<RecordPlace> places;
  for (std::size_t key = 0; const std::string_view each : keys) {
    for (ReplyPlace& place : reply_places(reply, each, key_case))
      places.push_back({.key = key, .place = std::move(place)});
    ++key;
  }
  std::ranges::stable_sort(places, {}, [](const RecordPlace& each) { return each.place.begin; });
  for (std::size_t index = 0; index < places.size(); ++index) {
    ReplyPlace& place = places[index].place;
    const std::size_t line_end = std::min(reply.find('\n', place.begin), reply.size());
    if (index + 1 < places.size() && place.end > places[index + 1].place.begin) {
      place.value.clear();
      place.end = line_end;
    }
    if (index == 0 || place.end != line_end) continue;
    // The lines between the place before and this one, without the line breaks that end the one and begin this.
    const std::size_t after = places[index - 1].place.end + 1;
    if (after >= place.begin) continue;
    const std::string_view between = reply.substr(after, place.begin - 1 - after);
    places[index].apart =
        std::ranges::any_of(lines_of(between), [](const Line& line) { return without_markup(line.text).empty(); });
  }
  return places;
}

std::vector<std::string> reply_step_openings(std::string_view reply, int number) {
  std::vector<Match> headings = step_heading(number).find_all(reply);
  // A reply that numbers its steps without the word: only when it names no step by the word.
  if (headings.empty() && !step_heading(1).found_in(reply) && !step_heading(2).found_in(reply)) {
    headings = numbered_heading(number).find_all(reply);
  }
  const std::vector<Line> lines = lines_of(reply);
  std::vector<std::string> openings;
  for (const Match& heading : headings) {
    const std::string_view rest = reply.substr(heading.end);
    openings.push_back(HEADING_MARKS.replace(rest, ""));
    const std::string_view on_its_line = rest.substr(0, rest.find('\n'));
    const std::size_t colon = on_its_line.find(':');
    if (colon != on_its_line.npos && on_its_line.substr(0, colon).find('.') == on_its_line.npos) {
      openings.emplace_back(rest.substr(colon + 1));
    }
    if (SENTENCE_END_WITHIN.found_in(on_its_line)) continue;
    const auto line = std::ranges::find_if(lines, [&](const Line& each) {
      return heading.end >= each.begin && heading.end <= each.begin + each.text.size();
    });
    if (const std::optional<Line> next = next_holding(lines, static_cast<std::size_t>(line - lines.begin()))) {
      openings.emplace_back(reply.substr(next->begin));
    }
  }
  return openings;
}

std::vector<std::string> reply_step_sections(std::string_view reply, int number) {
  const bool by_word = step_heading(1).found_in(reply) || step_heading(2).found_in(reply);
  const std::vector<Match> headings = (by_word ? step_heading(number) : numbered_heading(number)).find_all(reply);
  const Regex next = by_word ? step_heading(number + 1) : numbered_heading(number + 1);
  std::vector<std::string> sections;
  for (const Match& heading : headings) {
    const std::optional<Match> after = next.search(reply, heading.end);
    sections.emplace_back(reply.substr(heading.end, (after ? after->begin : reply.size()) - heading.end));
  }
  return sections;
}

namespace {

/// The forms of none that any place may hold, compared in lower case.
constexpr std::array<std::string_view, 9> NONE_FORMS{"none", "n/a", "na", "(none)", "—", "–", "-", "none yet", "nil"};
/// What parts a form of none from the reason that follows it: "None — the positions cannot yet be bridged.", "n/a
/// (none found)", "None. Party B has not spoken.".
const Regex REASON_AFTER(R"(\s+[—–-]\s+|\s*[:;,]\s+|\.\s+|(?<=\S)\s*[(\[])");
/// A placeholder of the prompt's, left in its place: "[the proposed principle, one sentence]", "<maxim text>  (only
/// then)".
const Regex PLACEHOLDER(R"(^(?:\[[^\]]*\]|<[^>]*>|\{\{[^}]*\}\})(?:\s*\([^)]*\))?$)");

/// A line as it is compared with the prompt's: its words alone, in lower case, one blank between them.
std::string compared(std::string_view line) { return text::join(text::words(text::lower(without_markup(line))), " "); }

}  // namespace

bool says_none(std::string_view value, std::span<const std::string_view> own) {
  const std::string plain = text::strip(without_markup(value), ".!");
  if (plain.empty() || PLACEHOLDER.found_in(plain)) return true;
  const std::string lowered = text::lower(plain);
  const std::optional<Match> reason = REASON_AFTER.search(lowered);
  const std::string head =
      text::strip(std::string_view(lowered).substr(0, reason ? reason->begin : lowered.size()), CLOSING_MARKS);
  if (lists::contains(NONE_FORMS, head)) return true;
  return std::ranges::any_of(own, [&](std::string_view opening) {
    return Regex(fmt::format(R"((?i)^{}(?![\p{{L}}\p{{N}}]))", Regex::escape(opening))).found_in(plain);
  });
}

bool gives_a_sentence(const ReplyPlace& place, std::string_view reply) {
  const std::string value = text::strip(without_markup(place.value), "\"'“”‘’()[]*_` \t");
  if (value.empty() || value.ends_with('?')) return false;
  const bool last = place.end >= reply.size() || holds_only_markup(reply.substr(place.end));
  return !last || value.ends_with('.') || value.ends_with('!') || value.ends_with("…");
}

std::vector<ReplyPlace> unechoed(std::vector<ReplyPlace> places, std::string_view prompt, std::string_view key) {
  const std::vector<std::string> echoes =
      lists::map(reply_places(prompt, key), [](const ReplyPlace& place) { return compared(place.value); });
  std::erase_if(places, [&](const ReplyPlace& place) {
    const std::string value = compared(place.value);
    return PLACEHOLDER.found_in(without_markup(place.value)) || (!value.empty() && lists::contains(echoes, value));
  });
  return places;
}

std::string without_prompt_lines(std::string_view reply, std::string_view prompt) {
  std::set<std::string> said;
  for (const Line& line : lines_of(prompt)) {
    std::string words = compared(line.text);
    if (text::words(words).size() >= 3) said.insert(std::move(words));
  }
  std::string kept;
  for (const Line& line : lines_of(reply)) {
    if (line.begin > 0) kept += '\n';
    if (!said.contains(compared(line.text))) kept += line.text;
  }
  return kept;
}

bool reply_closes_with(std::string_view reply, std::string_view mark) {
  const std::vector<Line> lines = lines_of(reply);
  const auto last = std::ranges::find_if(lines.rbegin(), lines.rend(),
                                         [](const Line& line) { return !without_markup(line.text).empty(); });
  if (last == lines.rend()) return false;
  // The mark may close the line of the last sentence, after that sentence has ended, and take a full stop itself.
  const std::string line = text::strip_right(without_markup(last->text), ".");
  if (!line.ends_with(mark)) return false;
  const std::string before = without_markup(std::string_view(line).substr(0, line.size() - mark.size()));
  return before.empty() || before.ends_with('.') || before.ends_with('!');
}

bool takes_back(std::string_view text) { return TAKEN_BACK.found_in(text); }

bool denied_at(std::string_view text, std::size_t begin) {
  std::size_t clause = 0;
  for (const Match& end : CLAUSE_END.find_all(text.substr(0, begin))) clause = end.end;
  return DENIAL.found_in(text.substr(clause, begin - clause));
}

ReplyCodeNames::ReplyCodeNames(const std::vector<std::pair<std::size_t, std::string_view>>& names) {
  for (const auto& [code, name] : names) {
    const std::string words = words_of(name);
    names_.push_back({
        .code = code,
        .anywhere = Regex(fmt::format(R"((?i){}{}{})", NOT_JOINED_BEFORE, words, NOT_JOINED_AFTER)),
        .leading = Regex(fmt::format(R"((?i)^{}{}[*_"'”’\]`]*\s*(?::|—|–|\s-\s))", MARKUP, words)),
        .whole = Regex(fmt::format(R"((?i)^{}{}[*_"'”’\]`.!]*\s*$)", MARKUP, words)),
        .reasoned = Regex(
            fmt::format(R"((?is)^{}{}{}[*_"'”’\]`]*\s*(?:[—–:.,;(\[]|\s-\s)(.*)$)", MARKUP, words, NOT_JOINED_AFTER)),
    });
  }
}

std::vector<std::size_t> ReplyCodeNames::named_in(std::string_view text) const {
  std::vector<std::size_t> named;
  for (const Name& name : names_) {
    if (name.anywhere.found_in(text)) lists::add_once(named, name.code);
  }
  return named;
}

std::vector<std::pair<std::size_t, std::size_t>> ReplyCodeNames::mentions_in(std::string_view text) const {
  std::vector<std::pair<std::size_t, std::size_t>> mentions;
  for (const Name& name : names_) {
    for (const Match& found : name.anywhere.find_all(text)) mentions.emplace_back(name.code, found.begin);
  }
  std::ranges::sort(mentions, {}, [](const auto& mention) { return mention.second; });
  return mentions;
}

std::optional<std::size_t> ReplyCodeNames::label_of(std::string_view place) const {
  for (const Name& name : names_) {
    if (name.leading.found_in(place)) return name.code;
  }
  return std::nullopt;
}

std::optional<std::size_t> ReplyCodeNames::with_reason(std::string_view place) const {
  for (const Name& name : names_) {
    const std::optional<Match> found = name.reasoned.search(place);
    if (!found) continue;
    const std::string_view reason = found->groups[1];
    const std::vector<std::size_t> named = named_in(reason);
    if (takes_back(reason) || QUALIFIED.found_in(reason) ||
        std::ranges::any_of(named, [&](std::size_t other) { return other != name.code; })) {
      return std::nullopt;
    }
    return name.code;
  }
  return std::nullopt;
}

std::optional<std::size_t> ReplyCodeNames::whole(std::string_view place) const {
  for (const Name& name : names_) {
    if (name.whole.found_in(place)) return name.code;
  }
  return std::nullopt;
}

}  // namespace orrivane
