#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/track.h"
#include "graph_store/driver.h"
#include "physics/rights.h"

namespace orrivane {

/// What goes into a moral test and what is made of its outcome, in a dialogue or by "/test".

/// The end of a maxim for which the dialogue found none.
inline constexpr std::string_view UNSTATED_END = "resolve this situation";

/// The record for `run_orrivane_session`: a copy of Phase 3's, with the maxim and the end that it serves.
Json physics_extraction_of(const Json& phase_3_result);

enum class TestMode { VIRTUE, RIGHTS };

struct TestArgument {
  TestMode mode = TestMode::VIRTUE;
  std::string maxim;  ///< May be empty.
};

/// What follows "/test": a maxim, after "virtue" or "rights" or by itself.
TestArgument parse_test_argument(std::string_view argument);

/// What Phase 3 is given of a maxim that no dialogue led to.
Json direct_test_analysis(std::string_view maxim);

struct RightsTest {
  ImpactList impact_list;
  RightsResult rights;
};

/// Rates the rule, unless its `ratings` are given, and tests it for all but its proposer. Writes nothing. Throws when
/// either step fails: an untested rule has no verdict.
RightsTest test_rule(std::string_view rule, std::string_view proposer_id, KuzuDriver& driver,
                     std::optional<ImpactList> ratings = std::nullopt);

enum class CounselKind { NONE, ADJUDICATION, RIGHTS, VETO };

/// ADJUDICATION is the question that opens the search for an alternative.
CounselKind counsel_for(Verdict decision, const RightsResult& rights);

/// The `pillar_strain` of an organisation's pulse.
OrderedMap<double> org_strain_map(const RightsResult& rights);

/// What the pulse of a test that reached a verdict keeps of it.
struct VerdictPulse {
  Verdict decision = Verdict::TRANSDUCER_ERROR;
  std::string maxim;
  std::string contributor;
  ImpactList impact_list;
  double ie_score = 0.0;                 ///< A maxim's. A rule's pulse keeps its δ in its place.
  const RightsResult* rights = nullptr;  ///< The rights test of a rule.
  std::vector<std::string> attributed_end_ids;
  std::string argument_audit;
};

/// Records the pulse of a test alike from the terminal and the service, so that the health view, the chart and the
/// report read every test with its maxim, its proposer and its score. A maxim's strain is that of the ends on `track`;
/// a rule's is `org_strain_map`. Throws what `log_metabolic_pulse` throws.
void log_verdict_pulse(KuzuDriver& driver, Track track, const VerdictPulse& pulse);

}  // namespace orrivane
