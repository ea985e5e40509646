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

/// Runs a step that the caller can't do without. When it throws, prints `tag` with the message and throws that on.
template <class Step>
auto reported(std::string_view tag, Step&& step) {
  try {
    return std::forward<Step>(step)();
  } catch (const std::exception& error) {
    console::line("{}{}", tag, error.what());
    throw;
  }
}

}  // namespace orrivane
