#pragma once

#include <string>
#include <string_view>

#include "graph_store/driver.h"

namespace orrivane {

/// The Moral Justification Report of one recorded verdict, by default the newest: a box of text, built from what is
/// stored and without a model. A detail that can't be read is left out. With no such record, or when the graph can't
/// be read, one line says so. Never throws.
std::string generate_mjr(KuzuDriver& driver, std::string_view record_id = "");

}  // namespace orrivane
