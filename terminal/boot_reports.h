#pragma once

#include <string>
#include <vector>

#include "graph_store/driver.h"

/// What the terminal shows of a graph before the conversation. None of these throws for the store.
namespace orrivane {

/// Every basal end, Leaf and resource, by tier and weight.
void run_geometric_audit(KuzuDriver& driver);

/// Lists the Roots and Boughs and returns their ids; none when fewer than 16 were found.
std::vector<std::string> run_diagnostic(KuzuDriver& driver);

/// Every basal end and Leaf, by its structural weight.
void run_teleological_audit(KuzuDriver& driver);

/// The Leaves completed since the last start. Each is shown once: on the organisation track, to the member whose Leaf
/// it is (`member`), and to nobody else; with `member` empty, every one.
void display_victories(KuzuDriver& driver, const std::string& member = "");

/// Which provider and model will answer.
void print_startup_sanity_check();

}  // namespace orrivane
