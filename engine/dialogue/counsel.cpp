/*
 * Runs a caller's counsel writer and turns any standard exception it throws into one sentence to
 * show in the counsel's place.
 */
#include "engine/dialogue/counsel.h"

#include <fmt/format.h>

#include "graph_store/connection.h"
#include "inference/authorization.h"

namespace orrivane {
namespace {

std::string no_counsel(std::string_view why) {
  return fmt::format("The verdict is recorded, but no counsel follows it: {}", why);
}

}  // namespace

std::string counsel_or_why_not(const std::function<std::string()>& give,
                               const std::function<void(std::string_view)>& failed) {
  try {
    return give();
  } catch (const UnpaidCall& unpaid) {
    // An unpaid call brings its own reason and is not reported to `failed`, unlike the two
    // failures below.
    return no_counsel(unpaid.reason);
  } catch (const GraphError& error) {
    // `failed` is empty by default, and calling an empty std::function would throw out of this
    // handler.
    if (failed) failed(error.what());
    return no_counsel("the past verdicts that it draws on could not be read from the graph just now.");
  } catch (const std::exception& error) {
    if (failed) failed(error.what());
    return no_counsel("it could not be written just now.");
  }
}

}  // namespace orrivane
