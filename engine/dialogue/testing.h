#pragma once

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace orrivane
