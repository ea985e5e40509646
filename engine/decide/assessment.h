#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/moral_test/exposure.h"
#include "graph_store/driver.h"
#include "physics/impact.h"
#include "support/json.h"

/// How a person's options are rated against their own graph: each on the eight Boughs, scored, given a verdict and
/// traced to the person's ends that it touches. Nothing here writes to the graph or keeps anything between calls.
namespace orrivane {

/// One option of a decision. Both texts are trimmed wherever they are used.
struct DecideOption {
  std::string name;
  std::string desc;
};
ORRIVANE_TO_JSON(DecideOption, name, desc)

/// UNKNOWN is an option that could not be rated: no finding, never a harmless one.
enum class DecideVerdict { HARD_VETO, SOFT_FAIL, APPROVED, UNKNOWN };
constexpr auto names_of(DecideVerdict) { return std::array{"HARD_VETO", "SOFT_FAIL", "APPROVED", "UNKNOWN"}; }

/// What a rating word adds to the incoherence of an option, looked up upper-cased: Decide's own scale, shared with the
/// collective trade-off matrix. A word outside it counts 0.0.
inline const OrderedMap<double> DECIDE_SEVERITY_FLOAT{
    {"DESTROY", -1.0}, {"DEGRADE", -0.6}, {"STRAIN", -0.25}, {"STRENGTHEN", 0.4}, {"NEUTRAL", 0.0},
};
double decide_severity_float(std::string_view rating);

/// By the limits of physics, at or above each, on the unrounded score.
DecideVerdict decide_verdict(double ie);

/// What became of the feasibility check of an option.
enum class FeasibilityCheck {
  NOT_ASKED,    ///< No check belongs to this assessment: the record has no feasibility fields.
  FEASIBLE,     ///< Checked and clean, or no situation was given to check it against.
  FLAGGED,      ///< The check found a contradiction.
  NOT_CHECKED,  ///< The check got no answer that could be read: nothing is known, so `feasible` is null.
};

struct OptionAssessment {
  std::string name;
  std::string description;
  double ie = 0.0;  ///< Rounded to 4 places.
  DecideVerdict verdict = DecideVerdict::UNKNOWN;
  /// The model's entries that could be read, for exact Bough ids, as it wrote them and in its order.
  Json impact_list = Json::array();
  /// Entries of the model's that could not be read (no record, no Bough, no severity of the scale) and are not
  /// weighed; an option none of whose entries could be read is unrated.
  std::size_t unreadable_ratings = 0;
  /// The model's entries for the option could not be told apart (two named it, or one named it beside another), so
  /// it is unrated.
  bool ambiguous_entries = false;
  PersonalExposure pc_personal;
  std::vector<std::string> coverage_gaps;  ///< Boughs rated as damaged that none of the person's ends furthers.
  FeasibilityCheck feasibility = FeasibilityCheck::NOT_ASKED;
  std::string feasibility_note;

  bool rated() const { return verdict != DecideVerdict::UNKNOWN; }
  /// The rating as every reader of ratings takes it: missing when the option is unrated.
  Rating rating() const;
};
/// An unrated option is the short record {"name", "ie": 0.0, "verdict": "UNKNOWN", "impact_list": [],
/// "pc_personal": {}}. "unreadable_ratings" appears only when entries were left out, "ambiguous_entries" (true) only
/// when the option's entries could not be told apart. The feasibility fields appear only where a check belongs:
/// "feasible" (null when not checked, with "feasibility_checked": false) and "feasibility_note".
void to_json(Json& out, const OptionAssessment& assessment);

/// Scores one option's rating: through physics, traced into the graph (when there is one), with the coverage gaps.
/// A missing rating gives the unrated record. Throws what physics or the exposure throws.
OptionAssessment score_option(std::string name, std::string description, const Rating& rating, KuzuDriver* driver);

/// No reply of the model rated any option. `unread`: a reply came, but none rated an option in a form that can be
/// read; else every call failed.
struct OptionsNotRated : std::runtime_error {
  explicit OptionsNotRated(bool unread = false)
      : std::runtime_error("The options could not be rated."), unread(unread) {}
  bool unread;
};

/// Rates every option at once with a model that reads the graph through tools, and checks each named option for
/// feasibility first when a situation is given. Returns one record per option, in their order; one that the model
/// left out is unrated.
///
/// Throws AgenticToolsUnavailable when inference is not authorised (before anything else) or the provider has no tool
/// loop; OptionsNotRated when three replies in a row rated none of the options; and any
/// failure of the model call unchanged. No options gives an empty list.
std::vector<OptionAssessment> assess_options_agentic(const std::vector<DecideOption>& options, KuzuDriver* driver,
                                                     std::string_view situation = "");

}  // namespace orrivane
