#pragma once

#include "api/core/unanswered.h"
#include "api/http/message.h"
#include "engine/core/gateway.h"
#include "engine/decide/assessment.h"
#include "inference/authorization.h"
#include "inference/base/call.h"

namespace orrivane {

/// What `assess` returns, or an http::Error that says why the options were not rated: 400 when the provider has no
/// tool loop, as `model_unread` says when replies came but none rated an option, and as `model_unanswered` says when
/// no model may be called or every call failed.
template <typename Assess>
auto assessed(const Assess& assess) -> decltype(assess()) {
  try {
    return assess();
  } catch (const AgenticToolsUnavailable& error) {
    if (is_inference_refusal(error.what())) throw http::Error(502, error.what());
    throw http::Error(400, error.what());
  } catch (const OptionsNotRated& unrated) {
    if (unrated.unread) throw model_unread("The options could not be rated");
    throw model_unanswered("The options could not be rated");
  } catch (const ProviderError&) {
    throw model_unanswered("The options could not be rated");
  }
}

}  // namespace orrivane
