#include "engine/decide/assessment.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "engine/core/gateway.h"
#include "engine/decide/feasibility.h"
#include "engine/decide/graph_tools.h"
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

constexpr int ATTEMPTS = 3;
constexpr clock::Seconds RETRY_WAIT{3};
constexpr std::size_t PREVIEW = 200;

/// The reply as JSON, from inside code fences or prose; the empty record when there is none.
Json _parse_agentic_json(std::string_view reply) {
  static const Regex FENCE(R"((?m)^```(?:json)?\s*|\s*```$)");
  const std::string cleaned = FENCE.replace(text::strip(reply), "");
  if (std::optional<Json> whole = json::parse(cleaned)) return *whole;
  return json::parse_outermost(cleaned, '{').value_or(Json::object());
}

/// "Option 2: Stay" and " stay" both give "stay".
std::string _norm_opt_name(std::string_view name) {
  static const Regex NUMBERED(R"(^option\s*\d+\s*[:.\-]?\s*)");
  return NUMBERED.replace(text::lower(text::strip(name)), "");
}

/// The records of the reply's "options" list.
std::vector<Json> parsed_options(const Json& reply) {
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

/// An option's name as the reply may write it: in any case, with any blanks, numbered as the prompt lists it or not.
std::string name_key(std::string_view name) { return text::join(text::words(_norm_opt_name(name)), " "); }

/// Whether `key` is a whole-word part of `name`: "stay" of "stay in paris", not of "stayed".
bool is_part_of(std::string_view key, std::string_view name) {
  const Regex part(fmt::format(R"((?<![\p{{L}}\p{{N}}]){}(?![\p{{L}}\p{{N}}]))", Regex::escape(key)));
  return part.found_in(name);
}

/// The given options that a reply entry of this name rates: those of its very name; else the one whose name is a
/// whole-word part of it, when no other option's is. None for a name that no given option has.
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

/// Each option's rating: the entry that names it, the later of two. An entry that names nothing rates the option at
/// its own place, if no entry names that one; an entry under a name that no option has rates none of them. So never
/// one option's ratings for another: an option that the model left out, or whose entry rates nothing that can be
/// read, has none.
std::vector<Rating> match_ratings(const std::vector<DecideOption>& options, const std::vector<Json>& parsed) {
  const std::vector<std::string> keys =
      lists::map(options, [](const DecideOption& option) { return name_key(option.name); });
  std::vector<std::optional<std::size_t>> chosen(options.size());
  for (std::size_t entry = 0; entry < parsed.size(); ++entry) {
    if (parsed[entry].empty()) continue;
    for (const std::size_t option : options_named(name_key(json::text(parsed[entry], "name")), keys))
      chosen[option] = entry;
  }
  for (std::size_t index = 0; index < options.size() && index < parsed.size(); ++index) {
    const bool nameless = name_key(json::text(parsed[index], "name")).empty();
    if (!chosen[index] && nameless && !parsed[index].empty()) chosen[index] = index;
  }
  return lists::map(chosen, [&](const std::optional<std::size_t>& index) {
    return index ? read_rating(json::at(parsed[*index], "impacts"), BOUGH_RATINGS) : Rating::missing();
  });
}

}  // namespace

double decide_severity_float(std::string_view rating) {
  const std::optional<Severity> severity = parse_severity(rating);
  const double* number = severity ? DECIDE_SEVERITY_FLOAT.find(name_of(*severity)) : nullptr;
  return number ? *number : 0.0;
}

DecideVerdict decide_verdict(double ie) {
  if (ie >= IE_VETO_LIMIT) return DecideVerdict::HARD_VETO;
  return ie >= IE_SOFT_LIMIT ? DecideVerdict::SOFT_FAIL : DecideVerdict::APPROVED;
}

Rating OptionAssessment::rating() const {
  if (!rated()) return Rating::missing(unreadable_ratings);
  const Rating read = read_rating(impact_list.is_null() ? Json::array() : impact_list, BOUGH_RATINGS);
  if (!read.rated()) return read;
  return Rating::of(read.entries(), read.impacts(), read.left_out() + unreadable_ratings);
}

void to_json(Json& out, const OptionAssessment& assessment) {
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
  if (assessment.unreadable_ratings > 0) out["unreadable_ratings"] = assessment.unreadable_ratings;
  switch (assessment.feasibility) {
    case FeasibilityCheck::NOT_ASKED:
      break;
    case FeasibilityCheck::NOT_CHECKED:
      out["feasible"] = nullptr;
      out["feasibility_checked"] = false;
      out["feasibility_note"] = assessment.feasibility_note;
      break;
    default:
      out["feasible"] = assessment.feasibility != FeasibilityCheck::FLAGGED;
      out["feasibility_note"] = assessment.feasibility_note;
  }
}

OptionAssessment score_option(std::string name, std::string description, const Rating& rating, KuzuDriver* driver) {
  OptionAssessment assessment{.name = std::move(name), .description = std::move(description)};
  assessment.unreadable_ratings = rating.left_out();
  if (!rating.rated()) return assessment;
  assessment.impact_list = rating.entries();
  ImpactMap impact_map;
  std::set<std::string> damaged;
  for (const ImpactItem& item : rating.impacts()) {
    impact_map[item.id] = DECIDE_SEVERITY_FLOAT.value_or(name_of(item.severity), 0.0);
    if (impact_of(item.severity) < 0.0) damaged.insert(item.id);
  }
  const double ie = compute_executive_incoherence(impact_map, driver).score;
  assessment.ie = number::round(ie, 4);
  assessment.verdict = decide_verdict(ie);
  if (driver) assessment.pc_personal = compute_pc_personal(driver, rating.impacts());
  for (const ExposedEnd& end : assessment.pc_personal.furthered_ends) damaged.erase(end.bough);
  assessment.coverage_gaps.assign(damaged.begin(), damaged.end());
  return assessment;
}

std::vector<OptionAssessment> assess_options_agentic(const std::vector<DecideOption>& options, KuzuDriver* driver,
                                                     std::string_view situation) {
  if (const InferencePermission permission = authorize_inference(); !permission.allowed)
    throw AgenticToolsUnavailable(permission.reason);
  const DecideGraphTools tools = decide_graph_tools(driver);
  const std::string prompt = prompts::agentic_assessment.fill({
      {"options", option_lines(options)},
      {"situation", situation_block(situation)},
  });

  std::map<std::string, FeasibilityFlag> feasibility;
  if (!text::is_blank(situation)) {
    for (const DecideOption& option : options) {
      const std::string name = text::strip(option.name);
      if (!name.empty()) feasibility[name] = check_option_feasibility(name, text::strip(option.desc), situation);
    }
  }

  std::vector<Json> parsed;
  std::vector<Rating> ratings;
  // A reply whose entries rate none of the options, as one with no entries, rated nothing.
  const auto rates_any = [&] {
    return options.empty() ? !parsed.empty() : std::ranges::any_of(ratings, &Rating::rated);
  };
  for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
    const std::string reply =
        call_llm_with_tools(prompt, tools.specs, tools.tool_executor, {.max_tokens = 3000, .max_iterations = 14});
    parsed = parsed_options(_parse_agentic_json(reply));
    ratings = match_ratings(options, parsed);
    console::line("[DECIDE] attempt={}  raw_len={}  options_parsed={}  preview={}", attempt, text::length(reply),
                  parsed.size(), text::quoted(text::first(reply, PREVIEW)));
    if (rates_any()) break;
    if (attempt < ATTEMPTS) {
      console::line("[DECIDE] {} — retrying in 3s", parsed.empty() ? "parse yielded 0 options" : "no option was rated");
      clock::sleep(RETRY_WAIT);
    }
  }
  if (!rates_any() && !options.empty()) throw OptionsNotRated();

  std::vector<OptionAssessment> assessments;
  for (std::size_t index = 0; index < options.size(); ++index) {
    // One that the model left out, or rated in no way that can be read, stays unrated, which is no sign that it is
    // harmless.
    OptionAssessment assessment =
        score_option(text::strip(options[index].name), text::strip(options[index].desc), ratings[index], driver);
    // With no situation, or no name, there was nothing to check it against.
    const auto checked = feasibility.find(assessment.name);
    const FeasibilityFlag flag = checked == feasibility.end() ? FeasibilityFlag{} : checked->second;
    assessment.feasibility = !flag.checked                       ? FeasibilityCheck::NOT_CHECKED
                             : flag.flag == Feasibility::FLAGGED ? FeasibilityCheck::FLAGGED
                                                                 : FeasibilityCheck::FEASIBLE;
    assessment.feasibility_note = flag.issue.value_or("");
    assessments.push_back(std::move(assessment));
  }
  return assessments;
}

}  // namespace orrivane
