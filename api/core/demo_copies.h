#pragma once

#include <vector>

#include "support/paths.h"

/// The copies of a demonstration's graph that its sessions made, as a record in the data folder. The sweeps delete
/// only what this record names: a file whose name merely begins as a copy's does is never taken for one. Safe to call
/// from any thread.
namespace orrivane {

/// Adds the copy, a file directly in the data folder, to the record. Throws std::system_error when the record can't
/// be written.
void record_demo_copy(const Path& copy);

/// Whether the record names this file.
bool is_recorded_demo_copy(const Path& path);

/// Deletes the copy with its log and what its session kept beside it (the entries whose names begin with its stem and
/// "_"), and takes it off the record; a copy that can't be deleted now stays on it. True when a copy was deleted; a
/// file that the record doesn't name is left alone.
bool delete_recorded_demo_copy(const Path& path);

/// The copies that the record names, in the order they were made.
std::vector<Path> recorded_demo_copies();

}  // namespace orrivane
