#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"
#include "physics/incoherence.h"
#include "support/paths.h"

/// Checks the current request's model against four maxims whose verdicts are known, one for each class of duty, and
/// remembers the outcome for each user. No graph is written to. Safe from many threads.
namespace orrivane {

struct CalibrationCase {
  std::string category_id;  ///< "perfect_self", "perfect_other", "imperfect_self" or "imperfect_other".
  std::string maxim;
  std::string expected = "HARD_VETO";
};

struct CalibrationCaseResult {
  std::optional<double> ie;  ///< Nothing when the maxim could not be rated.
  std::string verdict;       ///< "ERROR" in that case.
  std::string expected;
  bool pass = false;
  std::vector<Distress> top_impacts;
  std::optional<std::string> error;
  std::string category_id;
};
/// "error" and "category_id" are left out when there is none.
void to_json(Json& out, const CalibrationCaseResult& result);

/// Unlike in a moral test, a score exactly at a limit gets the harsher verdict.
CalibrationCaseResult run_calibration_case_web(std::string_view maxim_text, const std::string& expected,
                                               KuzuDriver& driver);

struct CalibrationRunResult {
  std::vector<CalibrationCaseResult> results;
  bool all_pass = false;
  std::int64_t node_count = 0;
  std::string llm_id;
};
ORRIVANE_TO_JSON(CalibrationRunResult, results, all_pass, node_count, llm_id)

/// Runs the four categories in order, each with the last of `cases` that names it or else with its canonical maxim,
/// then replaces the user's state file, unless a case could not be rated. Throws GraphError, before any case, when the
/// graph's nodes can't be counted, and std::system_error when the state file can't be written.
CalibrationRunResult run_web_calibration_all(KuzuDriver& driver, std::string_view user_name,
                                             const std::vector<CalibrationCase>& cases = {});

enum class CalibrationReason { FIRST_RUN, CORRUPT_STATE, LLM_MISMATCH, CURRENT };
constexpr auto names_of(CalibrationReason) {
  return std::array{"first_run", "corrupt_state", "llm_mismatch", "current"};
}

struct CalibrationStatus {
  bool needed = true;
  CalibrationReason reason = CalibrationReason::FIRST_RUN;
  std::int64_t grown_by = 0;  ///< Nodes added since the last run. It decides nothing.
  std::optional<std::string> last_date;
  std::optional<bool> last_result;
};
ORRIVANE_TO_JSON(CalibrationStatus, needed, reason, grown_by, last_date, last_result)

/// Whether a run is due. It only reads, and throws GraphError when the graph's nodes can't be counted.
CalibrationStatus get_calibration_status_web(KuzuDriver& driver, std::string_view user_name);

/// The user's state file. It lies in the data folder, wherever their graph is.
Path _user_calibration_path(std::string_view user_name);

}  // namespace orrivane
