#pragma once

#include <optional>
#include <string>

#include "engine/graph_building/transcript.h"
#include "support/json.h"

/// Once a Think conversation has reached something that can be tested or decided, these name it. Each makes one light
/// model call, touches nothing else and never throws: a failure gives the "none" intent or no offer.
namespace orrivane {

/// The model's record as it wrote it, with `intent` "test", "decide" or "none" and a one-line `summary`.
using RoutingIntent = Json;

RoutingIntent _detect_routing_intent(const Transcript& history);

/// A first-person maxim, and the philosopher's words that state it and offer to test it. Both are never empty.
struct TestOffer {
  std::string maxim;
  std::string offer_text;
};

std::optional<TestOffer> _formulate_test_offer(const Transcript& history);

/// The newest `count` turns, one "Philosopher: …" or "Person: …" line each.
std::string think_excerpt(const Transcript& history, std::size_t count);

}  // namespace orrivane
