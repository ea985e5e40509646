/*
 * Checks the form of a hand-entered Leaf and gathers a message for each rule it breaks, so that
 * the author sees them all at once. The checks are independent: one description can be too short
 * and also open with a forbidden phrase. Nothing is thrown or written here; the caller decides
 * what a non-empty list means.
 */
#include "api/editor/commitment.h"

#include "graph_store/manifold.h"
#include "support/lists.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

// "Delivering clean water to the valley" has six words and passes; with one word less it is
// refused.
constexpr std::size_t MIN_DESCRIPTION_WORDS = 6;

/// Whole words only: "Requirements gathering" doesn't open with "require".
Regex opening_with(std::initializer_list<std::string_view> phrases) {
  // The anchor ties the phrase to the start, and the lookahead refuses a letter or digit right
  // after it. In "requirements" the phrase "require" is followed by "m", so nothing matches, while
  // "require, ..." does. The doubled braces are how fmt writes single ones.
  return Regex(fmt::format(R"(^(?:{})(?![\p{{L}}\p{{N}}]))", text::join(phrases, "|")));
}

const Regex PRESCRIPTIVE_OPENERS = opening_with(
    {"one ought", "one should", "one must", "one is required", "it is required", "it is important", "it is necessary",
     "it is the duty", "we must", "we should", "everyone should", "all members", "members must", "members should",
     "agents should", "the collective should", "the board should", "the trustee should"});

const Regex ENFORCEMENT_OPENERS = opening_with({"enforce", "mandate", "require", "prohibit", "punish", "penalize",
                                                "compel", "coerce", "sanction", "treat as", "declare", "deem"});

bool is_no_bough(const Json& id) { return !lists::contains(BOUGH_IDS, json::plain_text(id)); }

}  // namespace

std::vector<std::string> _validate_commitment(std::string_view name, std::string_view description,
                                              std::string_view contributor, Track track,
                                              const ConnectionList& basal_connections) {
  // The phrases are in lower case and must stand at the very start, so capitals and leading spaces
  // would otherwise hide an opener.
  const std::string lowered = text::lower(text::strip(description));
  std::vector<std::string> errors;
  if (text::is_blank(name)) errors.emplace_back("Name is required.");
  if (text::words(description).size() < MIN_DESCRIPTION_WORDS) {
    errors.emplace_back(
        "Description is too short. It must name what the contributor is actively doing or building — a full phrase of "
        "at least six words.");
  }
  if (const std::optional<Match> opener = PRESCRIPTIVE_OPENERS.search(lowered)) {
    errors.push_back("Description opens with a universal prescription ('" + (*opener)[0] +
                     "…'). Rewrite as what this specific contributor is currently doing: e.g. 'Delivering…', "
                     "'Maintaining…', 'Preserving…'.");
  }
  if (const std::optional<Match> opener = ENFORCEMENT_OPENERS.search(lowered)) {
    errors.push_back("Description opens with an enforcement verb ('" + (*opener)[0] +
                     "…'). Enforcement mechanisms are not ends — write the goal the enforcement serves instead.");
  }
  if (track == Track::ORGANIZATION && text::is_blank(contributor)) {
    errors.emplace_back(
        "Contributor tag is required on the org track. Every end must be attributed to a specific agent.");
  }
  // `connection_id` takes both bare ids and records, so either form is checked. The offending ids
  // are named together in one message.
  if (const Json invalid = lists::filter(lists::map(basal_connections, connection_id), is_no_bough); !invalid.empty()) {
    errors.push_back("Invalid Bough connection(s): " + json::plain_text(invalid) +
                     ". Project nodes wire only to Bough nodes (BOUGH_*). Root nodes (ROOT_*) are reached "
                     "automatically via propagation — never wire to them directly.");
  }
  return errors;
}

}  // namespace orrivane
