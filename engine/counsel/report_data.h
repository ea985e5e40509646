#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/track.h"
#include "engine/counsel/last_verdict.h"
#include "graph_store/health.h"
#include "support/json.h"

namespace orrivane {

enum class ReportMode { SNAPSHOT, VERDICT };

/// Whether the last verdict is the live session's own, or was read back from the graph.
enum class VerdictSource { SESSION, HISTORY };

/// What a written report is told of one graph. Every list is shown in the order given.
struct ReportData {
  struct Fiedler {
    std::optional<double> lambda2;    ///< Absent when the graph is too sparse.
    std::vector<std::string> side_a;  ///< Contributors.
    std::vector<std::string> side_b;
  };
  struct OpposedPair {
    std::string a;
    std::string b;
  };
  struct Project {
    std::string name;
    std::string desc;
  };

  Track orrivane_mode = Track::ORGANIZATION;
  ReportMode mode = ReportMode::SNAPSHOT;
  std::string contributor;
  std::string group;
  std::string date;
  std::string concern;
  double ie_score = 0.0;
  OrderedMap<double> pillar_loading;
  std::int64_t hinders_total = 0;
  std::vector<OpposedPair> hinders_pairs;
  Fiedler fiedler;
  std::vector<std::string> history;  ///< The recent verdicts.
  LastVerdict last_verdict;          ///< As a session keeps it.
  VerdictSource verdict_source = VerdictSource::SESSION;
  std::vector<std::string> contested_claims;

  // Of a person's graph.
  std::vector<Project> projects;
  std::vector<std::string> zero_pillars;
  std::vector<std::string> fiedler_proj_a;
  std::vector<std::string> fiedler_proj_b;
  GraphHealthScore health_score;

  // Of an organisation's.
  OrderedMap<std::vector<std::string>> coverage_summary;  ///< The domains that each participant declared.
  std::vector<std::string> participants;

  bool reports_on_verdict() const { return mode == ReportMode::VERDICT && last_verdict.exists(); }
};

}  // namespace orrivane
