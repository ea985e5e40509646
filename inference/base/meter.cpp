#include "inference/base/meter.h"

#include <map>
#include <mutex>

#include "support/process_wide.h"

namespace orrivane {
namespace {

struct Meter {
  std::mutex mutex;
  std::map<Provider, Spend> totals;
};
ProcessWide<Meter> meter;

}  // namespace

Spend session_spend(Provider provider) { return add_spend(provider, {}); }

Spend add_spend(Provider provider, const Spend& spent) {
  const std::lock_guard held(meter->mutex);
  Spend& total = meter->totals[provider];
  total.calls += spent.calls;
  total.input += spent.input;
  total.output += spent.output;
  total.usd += spent.usd;
  return total;
}

}  // namespace orrivane
