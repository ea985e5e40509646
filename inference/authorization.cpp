#include "inference/authorization.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <mutex>

#include "inference/base/request_context.h"
#include "inference/routing.h"
#include "support/clock.h"
#include "support/config.h"
#include "support/process_wide.h"
#include "support/text.h"

namespace orrivane {
namespace {

const InferencePermission NO_KEY{
    false,
    "No API key on file for this session. Add your own key in Settings to run the engine, or try the demo, which "
    "needs no key."};
// Where the demo can't run either, it isn't offered.
const InferencePermission NO_KEY_NO_DEMO{false,
                                         "No API key on file for this session. Add your own key in Settings to run "
                                         "the engine."};
// A demo that nobody pays for is refused without being sent to the demo.
const InferencePermission DEMO_NO_KEY{
    false,
    "This demo runs on a key saved on this machine, and none is saved yet. Leave the demo, add your own key in "
    "Settings, then try the demo again."};
// The demo runs on the operator's key; where there is none, nothing pays for it.
const InferencePermission DEMO_UNPAID{
    false,
    "This demo runs on the service's own key, and none is set up here. Add your own key in Settings to run the "
    "engine."};
// A caller that opened no request, the terminal program or a seeder, runs on the operator's key; without one set up,
// nothing pays for its calls.
const InferencePermission OPERATOR_UNPAID{
    false,
    "No API key is set up on this machine for the engine's provider. Add one to the configuration file or the "
    "environment (the README says how), then start again."};
const InferencePermission DAY_CAP{
    false,
    "The demo has reached its daily limit. Please try again tomorrow, or enter your own API key to run a full "
    "session."};
const InferencePermission BUCKET_CAP{
    false,
    "This demo session has reached its limit. Start a new demo, or enter your own API key to continue without one."};

class DemoQuota {
 public:
  InferencePermission spend(const std::string& bucket) {
    const std::lock_guard held(mutex_);
    InferencePermission permission = check(bucket);
    if (permission.allowed) {
      ++calls_by_key_[bucket];
      ++calls_today_;
    }
    return permission;
  }

  /// The same answer, with nothing spent.
  InferencePermission peek(const std::string& bucket) {
    const std::lock_guard held(mutex_);
    return check(bucket);
  }

 private:
  const std::int64_t cap_per_key_ = orrivane_config().integer("DEMO_CALL_CAP_PER_KEY").value_or(60);
  const std::int64_t cap_per_day_ = orrivane_config().integer("DEMO_CALL_CAP_PER_DAY").value_or(2000);

  /// Under the mutex.
  InferencePermission check(const std::string& bucket) {
    if (std::string today = clock::today(); today != day_) {
      day_ = std::move(today);
      calls_today_ = 0;
      calls_by_key_.clear();
    }
    if (calls_today_ >= cap_per_day_) return DAY_CAP;
    const auto found = calls_by_key_.find(bucket);
    if ((found == calls_by_key_.end() ? 0 : found->second) >= cap_per_key_) return BUCKET_CAP;
    return {};
  }

  std::mutex mutex_;
  std::string day_;
  std::int64_t calls_today_ = 0;
  std::map<std::string, std::int64_t> calls_by_key_;
};

ProcessWide<DemoQuota> demo_quota;

std::function<bool()> demo_runs_here;  // Bound once at start-up.

}  // namespace

namespace {

/// Whether the operator holds a key for a call of no request. A configuration that can't be read is no refusal: the
/// call fails where it reads the configuration, and says why.
bool operator_pays() try { return operator_can_pay(); } catch (const std::exception&) {
  return true;
}

InferencePermission permission(bool spending) {
  const auto& authorization = inference_context().authorization;
  if (!authorization) return operator_pays() ? InferencePermission{} : OPERATOR_UNPAID;
  switch (authorization->mode) {
    case InferenceAuthMode::BYOK:
    case InferenceAuthMode::OPERATOR:
      return {};
    case InferenceAuthMode::DEMO: {
      if (!operator_can_pay()) return DEMO_UNPAID;
      const std::string bucket = text::or_else(authorization->budget_key, "demo");
      return spending ? demo_quota->spend(bucket) : demo_quota->peek(bucket);
    }
    case InferenceAuthMode::DENIED:
      break;
  }
  if (!authorization->budget_key.empty()) return DEMO_NO_KEY;
  return !demo_runs_here || demo_runs_here() ? NO_KEY : NO_KEY_NO_DEMO;
}

}  // namespace

void offer_demo_when(std::function<bool()> demo_can_run) { demo_runs_here = std::move(demo_can_run); }

InferencePermission authorize_inference() { return permission(/*spending=*/true); }

void pay_for_call() {
  if (InferencePermission permission = authorize_inference(); !permission.allowed) {
    throw UnpaidCall{std::move(permission.reason)};
  }
}

InferencePermission inference_permission() { return permission(/*spending=*/false); }

bool is_inference_refusal(std::string_view text) {
  return std::ranges::any_of(
      std::array{&NO_KEY, &NO_KEY_NO_DEMO, &DEMO_NO_KEY, &DEMO_UNPAID, &OPERATOR_UNPAID, &DAY_CAP, &BUCKET_CAP},
      [&](const InferencePermission* refusal) { return refusal->reason == text; });
}

}  // namespace orrivane
