#pragma once

#include <optional>
#include <string_view>

#include "engine/core/track.h"
#include "graph_store/driver.h"

/// Where a graph stands, apart from any maxim under test. These only read, and throw the store's GraphError when they
/// can't: a graph that could not be read never measures like an empty one.
namespace orrivane {

/// From 0 to 1. Without a session: the 20 newest failed tests, each once whatever it left in the graph, a veto
/// counting double and each fading with a half-life of 69 days. With one: the weight of the ends that the session's
/// shadow edges hinder.
double calculate_system_ie(KuzuDriver& driver, std::optional<std::string_view> session_id = std::nullopt);

/// From 0 to 1: how strongly an organisation's basal ends are opposed, by the HINDERS edges that point at them.
double calculate_widerstreit(KuzuDriver& driver);

/// The strained ends by id, strongest first, to 4 places.
using PillarStrain = OrderedMap<double>;

/// A person's ends are strained by their own Leaves, through STRAINS and HINDERS; an organisation's by whatever
/// HINDERS them.
PillarStrain calculate_pillar_strain(KuzuDriver& driver, Track track = Track::INDIVIDUAL);

}  // namespace orrivane
