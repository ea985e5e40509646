#pragma once

#include <fmt/format.h>

#include "api/http/message.h"
#include "engine/core/gateway.h"
#include "engine/decide/assessment.h"
#include "inference/base/call.h"

namespace orrivane {

/// What `assess` returns, or an http::Error that says why the options were not rated: 400 when no model may be
/// called or it has no tool loop, 500 with the reason when no reply rated them or the model call failed.
template <typename Assess>
auto assessed(const Assess& assess) -> decltype(assess()) {
  try {
    return assess();
  } catch (const AgenticToolsUnavailable& error) {
    throw http::Error(400, error.what());
  } catch (const OptionsNotRated& error) {
    throw http::Error(500, error.what());
  } catch (const ProviderError& error) {
    throw http::Error(500, fmt::format("The options could not be rated: {}", error.what()));
  }
}

}  // namespace orrivane
