#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/regex.h"

/// A prompt asks the model to put its answer in one place of the reply: a label at the start of a step, a field, a
/// line that begins with its key. A code is read from that place alone, and only as one of the codes that the place
/// may hold, so that a reply which names a code to deny or doubt it, names two, echoes the prompt's own line or says
/// "none" gives none. A reader that finds none at its place, in a reply that names one of its codes elsewhere, could
/// not read the reply: it takes the road it has for a reply that could not be read, never its default for a reply that
/// names none.
namespace orrivane {

/// A model writes the place that its prompt asks for in the prompt's plain layout or in markdown: under emphasis, a
/// `#` heading, a quotation mark, a bullet or a number ("- **CLASSIFICATION:** INTENT", "### Step 2 — …", "2. …"),
/// its answer on the same line, on the next one or after blank lines. Every reader of a place finds it here.

/// One place of a reply that a key opens.
struct ReplyPlace {
  std::size_t begin = 0;  ///< Where the line that opens with the key begins in the reply.
  std::size_t end = 0;    ///< Where the line that holds the value ends (the key's own line when the value is empty).
  std::string value;      ///< What follows the key, stripped of emphasis: on its line, else on the next that holds any.
};

/// Whether a key is read in any case ("Classification:") or only as the prompt writes it ("SIGNAL:").
enum class KeyCase { ANY, EXACT };

/// Each line of `reply` that opens with `key` ("CLASSIFICATION:"), in order, after any markup. A key that ends with
/// a colon may take a dash for it ("**Classification** — INTENT"), and stand without either only on a line of its
/// own, as a heading ("### Classification") over its value.
std::vector<ReplyPlace> reply_places(std::string_view reply, std::string_view key, KeyCase key_case = KeyCase::ANY);
/// The value of the first such line; none when no line opens with the key.
std::optional<std::string> reply_field(std::string_view reply, std::string_view key);
/// The values of every such line, in order: a reply that gives its answer twice gives both.
std::vector<std::string> reply_fields(std::string_view reply, std::string_view key);

/// One place of a record that several keys make up ("PARTY:", "END NAME:", …).
struct RecordPlace {
  std::size_t key = 0;  ///< The key's position in the list that the record was read with.
  ReplyPlace place;
  /// Whether a blank line sets this place apart from the one before, as a blank line parts one record from the next.
  /// A place whose value stands under its key (a heading, the next line) is set apart only by a new first key: the
  /// blank lines of that layout are its own.
  bool apart = false;
};
/// The places of each of `keys` in the reply, in its order. A key whose value is empty doesn't take the next key's
/// line for its value: the record's next key stands there.
std::vector<RecordPlace> reply_record_places(std::string_view reply, std::initializer_list<std::string_view> keys,
                                             KeyCase key_case = KeyCase::ANY);

/// The texts in which Step `number` (1 to 9) of a reply opens, one or more for each heading of it: "Step 2",
/// "STEP TWO" or "2." at the start of a line or a sentence, under any markup. They are what follows the heading on its
/// line, what follows its title's colon ("STEP 2 — WHAT IT PRODUCES: SELF-DEFEATING: …"), and, under a heading that is
/// only a title, the next line that holds anything. Empty when the reply has no such heading.
std::vector<std::string> reply_step_openings(std::string_view reply, int number);

/// The text from each heading of Step `number` to the heading of the step after it, or to the end: where a reply may
/// give the step's verdict under a key of its own ("**Verdict:** …"). Empty when the reply has no such heading.
std::vector<std::string> reply_step_sections(std::string_view reply, int number);

/// Whether a value says that there is none: "None", "N/A", "None — the positions cannot yet be bridged.", "Cannot be
/// given", or a placeholder left as the prompt wrote it ("[the proposed principle, one sentence]").
bool says_none(std::string_view value);
/// `places` without those that echo the prompt: a place whose value is the value that `prompt` itself gives after the
/// same key ("CLASSIFICATION: PRINCIPLED_CONFLICT or CIRCUMSTANTIAL_CONSTRAINT"), or a placeholder.
std::vector<ReplyPlace> unechoed(std::vector<ReplyPlace> places, std::string_view prompt, std::string_view key);
/// `reply` with every line that repeats a line of `prompt` (of three words or more, under any markup) left blank: a
/// model that quotes its instructions before its answer names their codes, but not as its own.
std::string without_prompt_lines(std::string_view reply, std::string_view prompt);

/// Whether the words that begin at `begin` in `text` are denied by a word before them in their clause ("Don't move to
/// Lyon", "I would not call this CONTEXT").
bool denied_at(std::string_view text, std::size_t begin);

/// `line` without the markup that may stand before its words ("- **", "### ", "2. ") or after them.
std::string without_markup(std::string_view line);
/// Whether `text` holds nothing but markup and blanks, on any of its lines: a code fence, emphasis, a bullet.
bool holds_only_markup(std::string_view text);

/// Whether `mark` ("[NARRATIVE_COMPLETE]") closes the reply or stands alone on one of its lines, under any markup, as
/// a prompt asks a model to add it. A mark written inside a sentence ("I won't write [NARRATIVE_COMPLETE] yet")
/// doesn't count.
bool reply_closes_with(std::string_view reply, std::string_view mark);

/// The words that name each code of one place, by the code's position. Use `ReplyCodes`.
class ReplyCodeNames {
 public:
  explicit ReplyCodeNames(const std::vector<std::pair<std::size_t, std::string_view>>& names);

  std::optional<std::size_t> named_in(std::string_view place) const;
  std::optional<std::size_t> label_of(std::string_view place) const;
  std::optional<std::size_t> whole(std::string_view place) const;
  bool undenied_anywhere(std::string_view text) const;

 private:
  struct Name {
    std::size_t code;
    Regex anywhere;
    Regex leading;
    Regex whole;
  };
  std::vector<Name> names_;
};

/// The codes that one place may hold, each with a word or words that name it; a code may be given several names
/// ("SELF-DEFEATING", "CONTRADICTION IN CONCEPTION"). Case doesn't matter, nor whether words are joined by blanks,
/// hyphens or underscores ("principled conflict" names PRINCIPLED_CONFLICT), and a name counts only whole
/// ("CONTEXTUAL" does not name CONTEXT, nor "non-principled conflict" PRINCIPLED_CONFLICT). Build it once, as a
/// constant.
template <typename Code>
class ReplyCodes {
 public:
  ReplyCodes(std::initializer_list<std::pair<Code, std::string_view>> names)
      : codes_(codes_of(names)), names_(indexed(names, codes_)) {}

  /// The one code that `place` names. None when it names none, names two different codes, or names its code only in
  /// a denial or a doubt, anywhere before it in its clause ("not a PRINCIPLED_CONFLICT", "I would not call this
  /// CONTEXT", "perhaps CONTEXT") or just after it ("CONTEXT?").
  std::optional<Code> named_in(std::string_view place) const { return code_at(names_.named_in(place)); }

  /// The one code that each of `places` names, as `named_in` reads it: a reply that gives its answer twice, on two
  /// lines of one key, gives one only when both name it. None for no places.
  std::optional<Code> named_alike_in(const std::vector<std::string>& places) const {
    std::optional<Code> code;
    for (const std::string& place : places) {
      const std::optional<Code> named = named_in(place);
      if (!named || (code && code != named)) return std::nullopt;
      code = named;
    }
    return code;
  }

  /// The code of the label that `place` opens with, after any emphasis or quotation mark: a name followed by a colon
  /// or a dash ("**SELF-DEFEATING:**"). None when it opens with anything else, or when a doubt or another code's label
  /// follows it ("SELF-DEFEATING: or perhaps RATIONALLY UNACCEPTABLE:").
  std::optional<Code> label_of(std::string_view place) const { return code_at(names_.label_of(place)); }

  /// The code whose name is all that `place` holds, under any markup and closed by a full stop or not
  /// ("**SELF-DEFEATING.**"); none for anything else.
  std::optional<Code> whole_of(std::string_view place) const { return code_at(names_.whole(place)); }

  /// Whether `text` names any of the codes anywhere other than in a denial, be it in doubt: a reply that does so and
  /// gives no one code at its place is one that could not be read, not one that names none. Leave out the lines that
  /// quote the prompt first (`without_prompt_lines`).
  bool named_anywhere_in(std::string_view text) const { return names_.undenied_anywhere(text); }

 private:
  static std::vector<Code> codes_of(std::initializer_list<std::pair<Code, std::string_view>> names) {
    std::vector<Code> codes;
    for (const auto& [code, name] : names) {
      if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
    }
    return codes;
  }

  static ReplyCodeNames indexed(std::initializer_list<std::pair<Code, std::string_view>> names,
                                const std::vector<Code>& codes) {
    std::vector<std::pair<std::size_t, std::string_view>> by_index;
    for (const auto& [code, name] : names) {
      by_index.emplace_back(std::find(codes.begin(), codes.end(), code) - codes.begin(), name);
    }
    return ReplyCodeNames(by_index);
  }

  std::optional<Code> code_at(std::optional<std::size_t> index) const {
    return index ? std::optional(codes_[*index]) : std::nullopt;
  }

  std::vector<Code> codes_;
  ReplyCodeNames names_;
};

}  // namespace orrivane
