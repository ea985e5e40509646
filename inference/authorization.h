#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orrivane {

struct InferencePermission {
  bool allowed = true;
  std::string reason;  ///< Why not, in words for the person.
};

/// Whether the current request may make one model call. A demo request that may has thereby spent a call of its
/// bucket's quota and of the day's; days follow the local date. Safe from many threads.
InferencePermission authorize_inference();

/// A model call that nobody pays for, refused before anything was sent. It derives from no standard exception on
/// purpose: a step answers a failed call with a stand-in (a fixed question, all eight domains, an empty draft), and
/// such a step catches `std::exception`. This one passes every such step and reaches whoever serves the request, who
/// tells the person `reason`. A caller that keeps its own answer for a refusal catches it by name.
struct UnpaidCall {
  std::string reason;
};

/// Spends what `authorize_inference` spends, and throws UnpaidCall with its reason when the call may not be made.
void pay_for_call();

/// What `authorize_inference` would answer now, with nothing spent: how a request that got no answer from the model
/// tells a refusal from a failure.
InferencePermission inference_permission();

/// Whether `text` is a reason that `authorize_inference` gives for a refusal, which a tool-calling reply carries in
/// place of the model's words.
bool is_inference_refusal(std::string_view text);

/// Whether a request that nobody pays for may be pointed to the demo: only where the demo can run. Bound once at
/// start-up; unbound, the demo is offered.
void offer_demo_when(std::function<bool()> demo_can_run);

}  // namespace orrivane
