#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"

namespace orrivane {

struct UpayaOptions {
  std::string consequence_report;
  KuzuDriver* driver = nullptr;  ///< Lets the model look into the person's past ends.
  std::string personal_context;
};

/// Two sentences on a failed maxim: what collapses when it is universalized, and where a reformulation could go.
/// `strained_ends` are the ids of the distress report. The reply is not trimmed, and is empty when the model fails.
std::string generate_upaya_guidance(const std::vector<std::string>& strained_ends, std::string_view user_intent,
                                    const UpayaOptions& options = {});

}  // namespace orrivane
