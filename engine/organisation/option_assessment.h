#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/organisation/deliberation_lock.h"
#include "physics/rights.h"

namespace orrivane {

/// The model gave no rating of an option, or one that names Boughs but no severity that is ours.
struct OptionNotRated : std::runtime_error {
  OptionNotRated() : std::runtime_error("The option could not be rated.") {}
};

/// What an option does to the Boughs of those subject to it: the model's own records that name a Bough and a severity
/// of the scale, the others counted as left out. An empty list means no harm. Throws OptionNotRated when there is no
/// rating: the call failed, or the reply holds no list of which an entry can be read.
Rating _rate_org_bough_impact(std::string_view option_name, std::string_view option_desc);

struct OrgOptionAssessment {
  std::string name;
  Verdict verdict = Verdict::COEXISTS;
  bool iis_found = false;
  std::vector<std::string> affected_agents;
  double ks_delta = 0.0;
  OrderedMap<double> ks_fractions;
  Json impact_list = Json::array();  ///< The entries of the model's rating that could be read, as it wrote them.
  OrderedMap<CoverageFlag> coverage_flags;
  bool revealed = false;               ///< This assessment lifted its context's lock.
  RecentEdits recent_edits;            ///< Only then.
  std::size_t unreadable_ratings = 0;  ///< Entries of the rating that could not be read and were not weighed.
};
ORRIVANE_TO_JSON(OrgOptionAssessment, name, verdict, iis_found, affected_agents, ks_delta, ks_fractions, impact_list,
                 coverage_flags, revealed, recent_edits, unreadable_ratings)

/// Rates one option and puts it through the rights test. Within a context, it reveals the context if its cutoff has
/// passed, and keeps the option there under its name: VETOED for a structural exclusion, else PERMITTED.
///
/// Throws OptionNotRated when the option can't be rated, and others when it can't be tested, and then nothing is kept
/// or revealed; also when it can't be kept.
OrgOptionAssessment assess_org_option_impact(std::string_view option_name, std::string_view option_desc,
                                             std::string_view proposer_id, KuzuDriver& driver,
                                             std::string_view context_id = "");

}  // namespace orrivane
