#pragma once

#include <string>

#include "terminal/maxim_test.h"

namespace orrivane {

/// Keeps the whole determination as a new `ManifoldPoint`, traced from whoever asked, and returns its id. The
/// conversation must already end with the verdict's own lines. All or nothing; throws GraphError.
std::string write_verdict_record(Conversation& conversation, const Turn& turn, const TestedMaxim& test);

}  // namespace orrivane
