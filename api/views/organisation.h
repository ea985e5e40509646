#pragma once

#include <string>
#include <vector>

#include "physics/rights.h"
#include "session/session.h"
#include "support/json.h"

/// Who in an organisation is committed to what. Each view throws an http::Error with status 400 unless the session is
/// on the organisation or the test track, and is made of whatever could be read.
namespace orrivane {

/// Everyone to whom a Branch or a Leaf is attributed, sorted.
std::vector<std::string> org_participants(const OrrivaneSession& session);

struct CommitmentRow {
  std::string stakeholder;  ///< A Branch's `attributed_by`, but a Leaf's `contributor`.
  std::string name;
  std::string type;  ///< "Branch" or "Leaf".
  std::string bough_id;
  std::string bough_label;
};
ORRIVANE_TO_JSON(CommitmentRow, stakeholder, name, type, bough_id, bough_label)

/// Every named commitment under each Bough that it reaches, Branches first. No two rows are equal.
std::vector<CommitmentRow> org_commitments(const OrrivaneSession& session);

struct CoverageCell {
  int count = 0;
  std::vector<std::string> names;  ///< Distinct.
};
ORRIVANE_TO_JSON(CoverageCell, count, names)

struct CoverageRow {
  std::string bough_id;
  std::string label;
  OrderedMap<CoverageCell> cells;  ///< One for every participant.
};
ORRIVANE_TO_JSON(CoverageRow, bough_id, label, cells)

struct CoverageMatrix {
  std::vector<std::string> participants;  ///< Those who reach a Bough, sorted.
  std::vector<CoverageRow> matrix;        ///< All eight Boughs.
  OrderedMap<CoverageFlag> coverage_flags;
};
ORRIVANE_TO_JSON(CoverageMatrix, participants, matrix, coverage_flags)

CoverageMatrix org_coverage(const OrrivaneSession& session);

}  // namespace orrivane
