#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orrivane {

/// The counsel that `give` writes on a verdict that is recorded by now, or, in its place, the one sentence that says
/// why none follows it: nobody pays for its call, the graph's past verdicts could not be read, or another step of it
/// failed. The verdict stands either way, in both programs. Never throws for `give`; `failed`, when given, hears what
/// went wrong in the words of the step that failed, for a log that no person reads.
std::string counsel_or_why_not(const std::function<std::string()>& give,
                               const std::function<void(std::string_view)>& failed = {});

}  // namespace orrivane
