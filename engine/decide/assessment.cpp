/*
 * Rates the options of a decision against the ends and turns each rating into a score, a verdict
 * and a feasibility note. The main function checks permission, runs the feasibility checks, then
 * asks the model with graph tools until a reply rates at least one option. Replies are parsed
 * leniently but paired with options strictly, by name. An option without a usable rating stays
 * marked as unrated through scoring and in the JSON, so that its zero score is not read as
 * harmless.
 */
#include "engine/decide/assessment.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "engine/core/gateway.h"
#include "engine/decide/feasibility.h"
#include "engine/decide/graph_tools.h"
#include "engine/decide/option_names.h"
#include "engine/decide/prompts.h"
#include "inference/authorization.h"
#include "physics/impact.h"
#include "physics/incoherence.h"
#include "physics/verdict.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/number.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

// Three attempts have at most two waits between them, so the pauses add no more than six seconds.
constexpr int ATTEMPTS = 3;
constexpr clock::Seconds RETRY_WAIT{3};
constexpr std::size_t PREVIEW = 200;

/// The reply as JSON, from inside code fences or prose; the empty record when there is none.
Json _parse_agentic_json(std::string_view reply) {
  // Matches an opening fence at the start of a line, with or without "json", and a closing one at
  // the end of a line. It is static so that the pattern is compiled once.
  static const Regex FENCE(R"((?m)^```(?:json)?\s*|\s*```$)");
  const std::string cleaned = FENCE.replace(text::strip(reply), "");
  // The whole text is tried first, and only then the part inside the outermost braces, which
  // rescues a reply such as: Here it is: {"options": []} Done.
  if (std::optional<Json> whole = json::parse(cleaned)) return *whole;
  return json::parse_outermost(cleaned, '{').value_or(Json::object());
}

/// The records of the reply's "options" list.
std::vector<Json> parsed_options(const Json& reply) {
  // Entries of other types are dropped here, so later code can read fields from each one without
  // testing it.
  return lists::filter(json::list(reply, "options"), &Json::is_object);
}

std::string option_lines(const std::vector<DecideOption>& options) {
  std::string lines;
  for (std::size_t index = 0; index < options.size(); ++index) {
    lines += fmt::format("\n  Option {}: {}\n", index + 1, text::strip(options[index].name));
    if (const std::string desc = text::strip(options[index].desc); !desc.empty())
      lines += fmt::format("  Description: {}\n", desc);
  }
  return lines;
}

std::string situation_block(std::string_view situation) {
  if (text::is_blank(situation)) return "";
  return fmt::format("\nSITUATION (the decision context the person described):\n{}\n", text::strip(situation));
}

/// Each option's rating: the entry that names it, as `entries_for_options` pairs them. So never one option's ratings
/// for another: an option that the model left out, whose entries could not be told apart, or whose entry rates nothing
/// that can be read, has none.
struct MatchedRating {
  Rating rating;
  bool ambiguous = false;  ///< Two entries named the option, or one named it beside another.
};
std::vector<MatchedRating> match_ratings(const std::vector<DecideOption>& options, const std::vector<Json>& parsed) {
  // The entries are mapped one to one, an empty record becoming a missing name instead of being
  // removed. That keeps the positions equal to those in `parsed`, which `option.entry` is used to
  // index.
  const std::vector<OptionEntry> chosen =
      entries_for_options(lists::map(options, &DecideOption::name), lists::map(parsed, [](const Json& entry) {
                            return entry.empty() ? std::nullopt : std::optional(json::text(entry, "name"));
                          }));
  return lists::map(chosen, [&](const OptionEntry& option) {
    return MatchedRating{.rating = option.entry ? read_rating(json::at(parsed[*option.entry], "impacts"), BOUGH_RATINGS)
                                                : Rating::missing(),
                         .ambiguous = option.ambiguous};
  });
}

}  // namespace

// A word that is no known severity, or a severity without a number in the table, counts as 0.0.
double decide_severity_float(std::string_view rating) {
  const std::optional<Severity> severity = parse_severity(rating);
  const double* number = severity ? DECIDE_SEVERITY_FLOAT.find(name_of(*severity)) : nullptr;
  return number ? *number : 0.0;
}

// Both limits are inclusive, so a score that equals one takes the harsher verdict. The veto limit
// has to be tested first, or a vetoed score would come out as a soft fail.
DecideVerdict decide_verdict(double ie) {
  if (ie >= IE_VETO_LIMIT) return DecideVerdict::HARD_VETO;
  return ie >= IE_SOFT_LIMIT ? DecideVerdict::SOFT_FAIL : DecideVerdict::APPROVED;
}

// Reads the stored list again. Entries that could not be read the first time are known only by
// their count, so that count is added back: two left out earlier and none now still makes two.
Rating OptionAssessment::rating() const {
  if (!rated()) return Rating::missing(unreadable_ratings);
  const Rating read = read_rating(impact_list.is_null() ? Json::array() : impact_list, BOUGH_RATINGS);
  if (!read.rated()) return read;
  return Rating::of(read.entries(), read.impacts(), read.left_out() + unreadable_ratings);
}

void to_json(Json& out, const OptionAssessment& assessment) {
  // An unrated option has a shorter shape, without description or coverage gaps. Its "ie" of 0.0
  // is a filler, so readers must go by the verdict.
  if (!assessment.rated()) {
    out = {{"name", assessment.name},
           {"ie", 0.0},
           {"verdict", assessment.verdict},
           {"impact_list", Json::array()},
           {"pc_personal", Json::object()}};
  } else {
    out = {{"name", assessment.name},
           {"description", assessment.description},
           {"ie", assessment.ie},
           {"verdict", assessment.verdict},
           {"impact_list", assessment.impact_list},
           {"pc_personal", assessment.pc_personal},
           {"coverage_gaps", assessment.coverage_gaps}};
  }
  // These keys are added after the record above is assigned, since that assignment replaces the
  // whole object. They appear only when there is something to report.
  if (assessment.unreadable_ratings > 0) out["unreadable_ratings"] = assessment.unreadable_ratings;
  if (assessment.ambiguous_entries) out["ambiguous_entries"] = true;
  // Three outcomes stay apart: not asked writes no key, not checked writes null with
  // "feasibility_checked" false, and a finished check writes true or false.
  switch (assessment.feasibility) {
    case FeasibilityCheck::NOT_ASKED:
      break;
    case FeasibilityCheck::NOT_CHECKED:
      out["feasible"] = nullptr;
      out["feasibility_checked"] = false;
      out["feasibility_note"] = assessment.feasibility_note;
      break;
    // Whatever is not FLAGGED comes out as feasible here, so a new state needs its own case above.
    default:
      out["feasible"] = assessment.feasibility != FeasibilityCheck::FLAGGED;
      out["feasibility_note"] = assessment.feasibility_note;
  }
}

OptionAssessment score_option(std::string name, std::string description, const Rating& rating, KuzuDriver* driver) {
  OptionAssessment assessment{.name = std::move(name), .description = std::move(description)};
  // Set before the early return, so that an option whose entries were all unreadable still reports
  // how many there were.
  assessment.unreadable_ratings = rating.left_out();
  if (!rating.rated()) return assessment;
  assessment.impact_list = rating.entries();
  ImpactMap impact_map;
  // A set, so that each end is listed once and the gaps come out in sorted order.
  std::set<std::string> damaged;
  for (const ImpactItem& item : rating.impacts()) {
    impact_map[item.id] = DECIDE_SEVERITY_FLOAT.value_or(name_of(item.severity), 0.0);
    // Damage is judged by the sign of `impact_of`, not by the number stored in the map above,
    // which comes from a separate table.
    if (impact_of(item.severity) < 0.0) damaged.insert(item.id);
  }
  const double ie = compute_executive_incoherence(impact_map, driver).score;
  // Only the stored score is rounded; the verdict uses the exact one. Were a limit 0.4, a score of
  // 0.39996 would be shown as 0.4 and still fall below it.
  assessment.ie = number::round(ie, 4);
  assessment.verdict = decide_verdict(ie);
  if (driver) assessment.pc_personal = compute_pc_personal(driver, rating.impacts());
  // A coverage gap is a damaged end that none of the person's furthered ends covers: damage to A
  // and B with B furthered leaves A. Without a driver nothing is computed to subtract.
  for (const ExposedEnd& end : assessment.pc_personal.furthered_ends) damaged.erase(end.bough);
  assessment.coverage_gaps.assign(damaged.begin(), damaged.end());
  return assessment;
}

std::vector<OptionAssessment> assess_options_agentic(const std::vector<DecideOption>& options, KuzuDriver* driver,
                                                     std::string_view situation) {
  // Comes before everything else, so that no feasibility check or model call is made without
  // permission.
  if (const InferencePermission permission = authorize_inference(); !permission.allowed)
    throw AgenticToolsUnavailable(permission.reason);
  const DecideGraphTools tools = decide_graph_tools(driver);
  const std::string prompt = prompts::agentic_assessment.fill({
      {"options", option_lines(options)},
      {"situation", situation_block(situation)},
  });

  // Filled once, ahead of the retry loop, so that new attempts do not repeat the checks. The key
  // is the stripped name, which the lookup at the end must match; options that share a name share
  // the later result.
  std::map<std::string, FeasibilityFlag> feasibility;
  if (!text::is_blank(situation)) {
    for (const DecideOption& option : options) {
      const std::string name = text::strip(option.name);
      if (!name.empty()) feasibility[name] = check_option_feasibility(name, text::strip(option.desc), situation);
    }
  }

  // Both live outside the loop because `rates_any` reads them by reference and the last attempt's
  // values are used after it.
  std::vector<Json> parsed;
  std::vector<MatchedRating> ratings;
  // A reply whose entries rate none of the options, as one with no entries, rated nothing.
  const auto rates_any = [&] {
    // With no options there is nothing to pair, so a single parsed entry is enough to end the
    // attempts.
    return options.empty()
               ? !parsed.empty()
               : std::ranges::any_of(ratings, [](const MatchedRating& each) { return each.rating.rated(); });
  };
  // Remembers whether any attempt brought text. The exception carries it, so its handler can tell
  // a silent model from one whose answers rated nothing.
  bool replied = false;
  for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
    const std::string reply =
        call_llm_with_tools(prompt, tools.specs, tools.tool_executor, {.max_tokens = 3000, .max_iterations = 14});
    replied = replied || !text::is_blank(reply);
    parsed = parsed_options(_parse_agentic_json(reply));
    // Each attempt replaces the one before; ratings are not merged across replies. One rated
    // option is enough to stop, and the rest of that reply's options then stay unrated.
    ratings = match_ratings(options, parsed);
    console::line("[DECIDE] attempt={}  raw_len={}  options_parsed={}  preview={}", attempt, text::length(reply),
                  parsed.size(), text::quoted(text::first(reply, PREVIEW)));
    if (rates_any()) break;
    if (attempt < ATTEMPTS) {
      console::line("[DECIDE] {} — retrying in 3s", parsed.empty() ? "parse yielded 0 options" : "no option was rated");
      clock::sleep(RETRY_WAIT);
    }
  }
  // An empty list of options does not throw, even after three fruitless attempts; it gives an
  // empty result.
  if (!rates_any() && !options.empty()) throw OptionsNotRated(replied);

  std::vector<OptionAssessment> assessments;
  // `ratings` has one element for each option in the same order, so a shared index is enough here.
  for (std::size_t index = 0; index < options.size(); ++index) {
    // One that the model left out, or rated in no way that can be read, stays unrated, which is no sign that it is
    // harmless.
    OptionAssessment assessment =
        score_option(text::strip(options[index].name), text::strip(options[index].desc), ratings[index].rating, driver);
    assessment.ambiguous_entries = ratings[index].ambiguous;
    // With no situation, or no name, there was nothing to check it against.
    const auto checked = feasibility.find(assessment.name);
    const FeasibilityFlag flag = checked == feasibility.end() ? FeasibilityFlag{} : checked->second;
    // Whether the check was completed is asked first, because the flag of an unchecked option is
    // no finding. Every assessment built here gets one of these three states, so NOT_ASKED does
    // not come from this function.
    assessment.feasibility = !flag.checked                       ? FeasibilityCheck::NOT_CHECKED
                             : flag.flag == Feasibility::FLAGGED ? FeasibilityCheck::FLAGGED
                                                                 : FeasibilityCheck::FEASIBLE;
    assessment.feasibility_note = flag.issue.value_or("");
    assessments.push_back(std::move(assessment));
  }
  return assessments;
}

}  // namespace orrivane
