/*
 * Compares the domains that a project's ratified ends aim at with those that its stored
 * assessments strengthen, and reports the rest as gaps. One STRENGTHEN rating from any participant
 * on any option is enough to cover a domain. Without a project file, a project id or a ratified
 * end that names a domain, the default report is returned.
 */
#include "engine/collective/coverage.h"

#include <filesystem>
#include <set>

#include "engine/collective/project_files.h"
#include "engine/core/ends.h"
#include "project_store/driver.h"
#include "support/number.h"
#include "support/text.h"

namespace orrivane {

CoverageGapReport identify_coverage_gaps(std::size_t options, std::string_view project_name) {
  const std::string key = addressed_project_key(project_name);
  const Path path = project_file(key);
  if (!std::filesystem::exists(path)) return {};
  const ProjectDriver pd(path);
  const std::optional<std::string> pid = find_project_id(pd.conn(), key, key);
  if (!pid) return {};
  CoverageGapReport report;
  const Params of_project{{"pid", *pid}};
  for (std::string& bough : pd.conn()
                                .execute("MATCH (e:QrvProjectEnd) WHERE e.project_id = $pid AND e.status = 'ratified' "
                                         "RETURN DISTINCT e.bough_id AS bough_id",
                                         of_project)
                                .texts("bough_id")) {
    if (!bough.empty()) report.targeted_boughs.push_back(std::move(bough));
  }
  // Also keeps the fraction below from dividing by zero.
  if (report.targeted_boughs.empty()) return {};

  std::set<std::string> covered;
  for (const std::string& stored :
       pd.conn()
           .execute("MATCH (a:QrvAssessment) WHERE a.project_id = $pid RETURN a.ratings_json AS ratings_json",
                    of_project)
           .texts("ratings_json")) {
    // An empty field reads as no ratings, and text that is not a JSON array is skipped. Inside an
    // array the check is strict: an entry that is no object, or a severity that is neither null
    // nor text, throws.
    const std::optional<Json> ratings = json::parse(stored.empty() ? "[]" : stored);
    if (!ratings || !ratings->is_array()) continue;
    for (const Json& rating : *ratings) {
      if (!rating.is_object()) throw std::invalid_argument("A stored rating is not a record");
      const Json& severity = json::at(rating, "severity");
      if (!severity.is_null() && !severity.is_string()) throw std::invalid_argument("A stored severity is not text");
      if (text::upper(json::text(rating, "severity", "NEUTRAL")) == "STRENGTHEN")
        covered.insert(json::text(rating, "id"));
    }
  }
  for (const std::string& bough : report.targeted_boughs) {
    if (covered.contains(bough)) {
      report.covered_boughs.push_back(bough);
    } else {
      // The option count is only passed through to each gap; it plays no part in deciding
      // coverage.
      report.gaps.push_back({.bough_id = bough, .bough_label = bough_label(bough), .options_assessed = options});
    }
  }
  std::ranges::sort(report.covered_boughs);
  report.gap_count = report.gaps.size();
  // Two covered out of three targeted gives 0.667. The query returns distinct domains, so none is
  // counted twice.
  report.coverage_fraction =
      number::round(double(report.covered_boughs.size()) / double(report.targeted_boughs.size()), 3);
  report.graph_ready = true;
  return report;
}

}  // namespace orrivane
