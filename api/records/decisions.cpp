/*
 * Scores how far a person's recent choices strayed from the best-rated option of each decision.
 * For an entry of the log, gap_of measures how much worse the choice was and weight_of fades that
 * with age; the weighted gaps are summed, scaled and capped, and the label puts the score into
 * words. Nothing is cached, so a call reads the log afresh.
 */
#include "api/records/decisions.h"

#include <chrono>
#include <cmath>

#include "api/records/records.h"
#include "support/clock.h"
#include "support/lists.h"
#include "support/number.h"
#include "support/regex.h"

namespace orrivane {
namespace {

constexpr std::size_t WINDOW = 20;
constexpr double DECAY_PER_DAY = 0.01;
// Weighted gaps that add up to 10 or more reach the top score of 1.
constexpr double SCALE = 10.0;

const Regex ISO_DATE(R"(^([0-9]{4})-?([0-9]{2})-?([0-9]{2})(?:[T ][0-9]{2}[-+:.,0-9]*Z?)?\z)");

std::optional<std::chrono::sys_days> calendar_day(std::string_view iso_date) {
  const std::optional<Match> parts = ISO_DATE.search(iso_date);
  if (!parts) return std::nullopt;
  // The pattern guarantees digits but not a real day: 2023-02-30 matches, and ok() then turns it
  // down.
  const auto date = std::chrono::year(std::stoi((*parts)[1])) / std::stoi((*parts)[2]) / std::stoi((*parts)[3]);
  return date.ok() ? std::optional<std::chrono::sys_days>(date) : std::nullopt;
}

/// A date that is unreadable or in the future weighs as today's does.
double weight_of(const Json& entry, std::chrono::sys_days today) {
  // Capping the day at today keeps the exponent from turning positive, so no entry weighs more
  // than 1.
  const std::chrono::sys_days day = std::min(calendar_day(json::text(entry, "date")).value_or(today), today);
  return std::exp(-DECAY_PER_DAY * static_cast<double>((today - day).count()));
}

double incoherence_of(const Json& option) {
  const Json ie = option.value("ie", Json());
  return ie.is_null() ? 0.0 : ie.get<double>();
}

/// An option that the assessment could not rate has no score to be better or worse than another's.
bool unrated(const Json& option) { return option.value("verdict", Json()) == "UNKNOWN"; }

/// By how much the chosen option was worse than the best of those rated.
double gap_of(const Json& entry) {
  const Json* chosen = chosen_option(entry);
  if (!chosen || unrated(*chosen)) return 0.0;
  double gap = 0.0;
  for (const Json& option : json::list(entry, "options")) {
    // With a chosen `ie` of 6 against 2 and 5, the gap is 4. Two infinite scores differ by NaN,
    // which fmax ignores.
    if (!unrated(option)) gap = std::fmax(gap, incoherence_of(*chosen) - incoherence_of(option));
  }
  return gap;
}

}  // namespace

std::vector<Json> recent_decisions(std::string_view db_path) { return lists::last(_read_decide_log(db_path), WINDOW); }

const Json* chosen_option(const Json& entry) {
  const Json chosen = entry.value("chosen", Json());
  for (const Json& option : json::list(entry, "options")) {
    if (option.value("name", Json()) == chosen) return &option;
  }
  return nullptr;
}

double calculate_decide_divergence(std::string_view db_path) {
  const std::chrono::sys_days today = calendar_day(clock::today()).value();
  double total = 0.0;
  for (const Json& entry : recent_decisions(db_path)) total += gap_of(entry) * weight_of(entry, today);
  // A gap of 4 from today and one of 3 from 69 days ago give (4 + 3 * 0.50) / 10, about 0.55.
  return number::round(std::fmin(total / SCALE, 1.0), 4);
}

std::string _decide_divergence_label(std::string_view db_path) {
  // Without this check an empty log would score 0 and be described as consistent choosing.
  if (_read_decide_log(db_path).empty()) return "";
  const double score = calculate_decide_divergence(db_path);
  if (score <= 0.0) return "consistently chooses the option their own trade-off analysis recommends";
  if (score <= 0.1) return "mostly chooses the option their own trade-off analysis recommends, with rare exceptions";
  if (score <= 0.3) return "sometimes chooses an option their own trade-off analysis had advised against";
  return "often chooses differently than what their own trade-off analysis recommends";
}

}  // namespace orrivane
