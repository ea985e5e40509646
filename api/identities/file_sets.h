#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/organisation/person_name.h"
#include "support/paths.h"

/// Which entries of the data folder belong to one identity or group.
namespace orrivane {

/// The side files that a copy of a graph takes along, in the order in which it copies them.
inline constexpr std::string_view COPIED_SIDE_FILES[]{"_onboarded",  "_reflect.json",     "_think_openings.json",
                                                      "_context.md", "_calibration.json", "_precedents.md",
                                                      "_usage.json"};

/// The entries of the data folder whose names begin with `name` + "_", by path: the owner's side files and folders.
/// Left out are those of another owner: a graph M.db whose name begins with `name` + "_" keeps M.db, what continues
/// that name and every entry beginning with M + "_"; and an entry that ends in a known side-file suffix belongs to the
/// name before that suffix. The calibration records that `name` reaches, by its `calibration_name` and by `name` in
/// lower case, are among them unless another graph reaches one too. A folder that can't be listed has none.
std::vector<Path> owned_side_entries(std::string_view name);

/// The files of a graph beside its name: the database, its log, the shadow pages of a checkpoint and the digests of its
/// pages.
inline constexpr std::string_view DATABASE_SUFFIXES[]{".db", ".db.wal", ".db.shadow", ".db.pages"};

/// Those of `name`'s `DATABASE_SUFFIXES` that exist, by path; never an entry that only begins with `name`.db, which
/// may be another owner's (a graph "board.db2" is not the group "board"'s).
std::vector<Path> database_entries(std::string_view name);

}  // namespace orrivane
