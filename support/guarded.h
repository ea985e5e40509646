#pragma once

#include <exception>
#include <string_view>
#include <utility>

#include "support/console.h"

namespace orrivane {

/// Runs a step that the caller can do without. When it throws, prints `tag` with the message and returns false.
template <class Step>
bool guarded(std::string_view tag, Step&& step) {
  try {
    std::forward<Step>(step)();
    return true;
  } catch (const std::exception& error) {
    console::line("{}{}", tag, error.what());
    return false;
  }
}

}  // namespace orrivane
