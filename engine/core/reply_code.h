#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/regex.h"

/// A prompt asks the model to put its answer in one place of the reply: a label at the start of a step, a field, a
/// line that begins with its key. A code is read from that place alone, and only in the one form that the prompt sets:
/// the value there is exactly one of the place's codes, or a form of none, or it is unread. What a reader cannot read
/// costs only what the place held: each reader has its road for that, never its default for a reply that names none.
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

/// Whether a value is a form of none: "None", "N/A", "(none)", "—" or "none yet", alone or before a dash or a colon
/// that gives a reason ("None — the positions cannot yet be bridged."), a placeholder left as the prompt wrote it
/// ("[the proposed principle, one sentence]"), or a sentence that opens by denying the place's own thing, as `own`
/// lists its openings ("No bridge", "No candidate", "I cannot offer one"). Nothing else is: a maxim that opens with
/// "Nothing", "No one" or "Unknown" is a maxim.
bool says_none(std::string_view value, std::span<const std::string_view> own = {});
/// Whether the value of `place` reads as one finished sentence, as a maxim or a principle is asked for: not a question
/// ("Should each household host in turn?"), and, where it is the last thing that `reply` holds, closed as a sentence
/// closes: a reply cut off within its last sentence ("Whoever hosted last") has not given it.
bool gives_a_sentence(const ReplyPlace& place, std::string_view reply);
/// `places` without those that echo the prompt: a place whose value is the value that `prompt` itself gives after the
/// same key ("CLASSIFICATION: PRINCIPLED_CONFLICT or CIRCUMSTANTIAL_CONSTRAINT"), or a placeholder.
std::vector<ReplyPlace> unechoed(std::vector<ReplyPlace> places, std::string_view prompt, std::string_view key);
/// `reply` with every line that repeats a line of `prompt` (of three words or more, under any markup) left blank: a
/// model that quotes its instructions before its answer names their codes, but not as its own.
std::string without_prompt_lines(std::string_view reply, std::string_view prompt);

/// Whether a sentence of `text` opens by taking back what was said before it: "Wait, re-reading it…", "On second
/// thought", "Scratch that", "Actually, no", "I take that back".
bool takes_back(std::string_view text);

/// Whether the words that begin at `begin` in `text` are denied by a word before them in their clause ("Don't move to
/// Lyon"), as Decide's pairing of entries and the guide's action blocks read them.
bool denied_at(std::string_view text, std::size_t begin);

/// `line` without the markup that may stand before its words ("- **", "### ", "2. ") or after them.
std::string without_markup(std::string_view line);
/// Whether `text` holds nothing but markup and blanks, on any of its lines: a code fence, emphasis, a bullet.
bool holds_only_markup(std::string_view text);

/// Whether `mark` ("[NARRATIVE_COMPLETE]") closes the reply, under any markup, as a prompt asks a model to add it: as
/// its last line, or at the end of the last line after its sentence has ended, with a full stop or not. A mark with
/// anything after it, or inside a sentence, closes nothing.
bool reply_closes_with(std::string_view reply, std::string_view mark);

/// What one place of a reply gives: one of its reader's codes, a form of none, or anything else, which is unread.
enum class Given { CODE, NONE, UNREAD };

/// A place as its reader reads it.
template <typename Code>
struct PlaceReading {
  Given given = Given::UNREAD;
  std::optional<Code> code;  ///< Set only where the place gives a code.

  /// The code; none for a place that gives none or could not be read.
  std::optional<Code> code_or_none() const { return given == Given::CODE ? code : std::nullopt; }
};

/// The words that name each code of one place, by the code's position. Use `ReplyCodes`.
class ReplyCodeNames {
 public:
  explicit ReplyCodeNames(const std::vector<std::pair<std::size_t, std::string_view>>& names);

  std::optional<std::size_t> label_of(std::string_view place) const;
  std::optional<std::size_t> whole(std::string_view place) const;
  /// The code that `place` opens with, followed by a separator and a reason that names no other code and does not
  /// take the code back (`takes_back`); none for anything else.
  std::optional<std::size_t> with_reason(std::string_view place) const;
  /// Each code that `text` names anywhere, in whatever sense, by position.
  std::vector<std::size_t> named_in(std::string_view text) const;
  /// Each place where `text` names a code, as the code's position and where the name begins, in the text's order.
  std::vector<std::pair<std::size_t, std::size_t>> mentions_in(std::string_view text) const;

 private:
  struct Name {
    std::size_t code;
    Regex anywhere;
    Regex leading;
    Regex whole;
    Regex reasoned;
  };
  std::vector<Name> names_;
};

/// The codes that one place may hold, each with a word or words that name it; a code may be given several names
/// ("SELF-DEFEATING", "CONTRADICTION IN CONCEPTION"). Case doesn't matter, nor whether words are joined by blanks,
/// hyphens or underscores ("principled conflict" names PRINCIPLED_CONFLICT), and a name counts only whole
/// ("CONTEXTUAL" does not name CONTEXT, nor "non-principled conflict" PRINCIPLED_CONFLICT). Build it once, as a
/// constant.
///
/// A place is read as a table of forms: once its markup is set aside (emphasis, a heading or list mark, quotation
/// marks, code ticks, a closing full stop), its value is exactly one code's name, that name with its reason after a
/// separator (a dash, a colon, a full stop, a comma or a bracket: "Clear — no fallacy", "SUGGEST_ADVANCE (the phase is
/// done)") where the reason names no other code and does not take the code back, or a form of none (`says_none`), or
/// it is unread: a hedge ("arguably CONTEXT"), a clause, two codes or a code in another language give no code. No word
/// of denial or doubt decides anything.
template <typename Code>
class ReplyCodes {
 public:
  ReplyCodes(std::initializer_list<std::pair<Code, std::string_view>> names)
      : codes_(codes_of(names)), names_(indexed(names, codes_)) {}

  /// What the value of one place gives, by the table of forms above. `own` lists the openings of a sentence that
  /// denies the place's own thing, as `says_none` reads them.
  PlaceReading<Code> read(std::string_view value, std::span<const std::string_view> own = {}) const {
    if (const auto code = code_at(names_.whole(value))) return {Given::CODE, code};
    if (const auto code = code_at(names_.with_reason(value))) return {Given::CODE, code};
    return {says_none(value, own) ? Given::NONE : Given::UNREAD, std::nullopt};
  }

  /// What a reply that gives its answer at several places (two lines of one key) gives: the one reading of them all,
  /// else unread. No places are unread.
  PlaceReading<Code> read_alike(const std::vector<std::string>& values,
                                std::span<const std::string_view> own = {}) const {
    if (values.empty()) return {};
    PlaceReading<Code> reading = read(values.front(), own);
    for (const std::string& value : values) {
      const PlaceReading<Code> each = read(value, own);
      if (each.given != reading.given || each.code != reading.code) return {};
    }
    return reading;
  }

  /// `reading`, unless `text` names another code than the one it gives, anywhere and in whatever sense ("On a second
  /// reading, INTENT"), or takes its answer back ("Wait, re-reading it…"): a reply that names two codes has given no
  /// one of them. Leave out the lines that quote the prompt first (`without_prompt_lines`).
  PlaceReading<Code> alone_in(PlaceReading<Code> reading, std::string_view text) const {
    if (reading.given != Given::CODE) return reading;
    if (takes_back(text)) return {};
    for (const std::size_t named : names_.named_in(text)) {
      if (codes_[named] != *reading.code) return {};
    }
    return reading;
  }

  /// The code of the label that `place` opens with, after any emphasis or quotation mark: a name followed by a colon
  /// or a dash ("**SELF-DEFEATING:**"). None when it opens with anything else.
  std::optional<Code> label_of(std::string_view place) const { return code_at(names_.label_of(place)); }

  /// The code whose name is all that `place` holds, under any markup and closed by a full stop or not
  /// ("**SELF-DEFEATING.**"); none for anything else.
  std::optional<Code> whole_of(std::string_view place) const { return code_at(names_.whole(place)); }

  /// Each place where `text` names a code, in whatever sense, with where the name begins.
  std::vector<std::pair<Code, std::size_t>> mentions_in(std::string_view text) const {
    std::vector<std::pair<Code, std::size_t>> mentions;
    for (const auto& [index, begin] : names_.mentions_in(text)) mentions.emplace_back(codes_[index], begin);
    return mentions;
  }

  /// Whether `text` names any of the codes anywhere, in whatever sense: "not self-defeating" names SELF-DEFEATING.
  /// Leave out the lines that quote the prompt first (`without_prompt_lines`).
  bool named_anywhere_in(std::string_view text) const { return !names_.named_in(text).empty(); }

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
