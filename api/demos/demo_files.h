#pragma once

#include <string>
#include <string_view>

#include "support/paths.h"

/// Where the demonstrations keep their graphs.
namespace orrivane {

/// The program that makes the prepared graphs, beside the service's own.
Path seeder_program();

/// A character's prepared graph, "demo_" + `key` + ".db" in the data folder.
Path demo_graph(std::string_view key);

/// Whether the prepared graph of every character of the demonstrations is in the data folder: until the seeder has
/// made them, no page offers a demonstration.
bool demos_seeded();

/// Whether a graph of the data folder named `file_name` is one of the demonstrations': a prepared graph, or a copy
/// that a demo session or a collective run made. Nobody's graph: it opens only on the demonstrations' own roads.
bool is_demonstration_graph(std::string_view file_name);

/// The refusal of a demonstration's graph on every road that opens a person's or a group's.
inline constexpr std::string_view DEMONSTRATIONS_GRAPH =
    "That graph is a demonstration's: it opens only in the demonstration, on a copy of its own. Give your name to "
    "open a graph of yours.";

/// The first 8 hexadecimal digits of a random version 4 UUID: what a demo's copies are named by.
std::string run_tag();

/// A copy of the graph made as every copy of a graph is: under its lock, with every write acknowledged so far, keeping
/// its permission bits and time of change, and with an identity of its own. Throws std::filesystem::filesystem_error
/// when `to` exists, GraphError when the graph can't be read; where it throws, no copy is left.
void copy_demo_graph(const Path& from, const Path& to);

}  // namespace orrivane
