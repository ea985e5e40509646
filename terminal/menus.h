#pragma once

#include <string>
#include <string_view>

#include "engine/core/track.h"
#include "graph_store/driver.h"

/// The questions before the conversation. Each throws EndOfInput.
namespace orrivane {

struct SessionChoice {
  Track track = Track::INDIVIDUAL;  ///< The sandbox is on the individual track too.
  std::string active_db;
  std::string contributor_tag;  ///< The sandbox's persona.
  std::string org_name;
};

/// The banner, the mode menu and the menu that the mode brings.
SessionChoice ask_for_session();

/// Which member of the organisation is speaking. Never empty.
std::string ask_for_contributor(KuzuDriver& driver, std::string_view org_name);

}  // namespace orrivane
