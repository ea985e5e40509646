#pragma once

#include <optional>
#include <string>

#include "api/http/model.h"

namespace orrivane {

ORRIVANE_MODEL(SessionCreateRequest,
               (std::string, orrivane_mode, "individual"),
               (std::string, contributor_tag, ""),
               (std::string, active_db, ""),
               (bool, is_public_authority, false),
               (std::string, name, ""));

ORRIVANE_MODEL(SessionCreateResponse,
               (std::string, session_id),
               (std::string, orrivane_mode),
               (std::string, contributor_tag),
               (std::string, active_db),
               (bool, is_public_authority, false),
               (std::string, brief, ""),
               (std::string, suggestion, ""),
               (bool, first_login, false),
               (std::optional<std::string>, refusal, std::nullopt),
               (std::string, person_key, ""));

/// Opens a new session on a graph, which it creates and seeds as needed, and says under which key a page keeps what
/// its person typed (`person_key`: the key of the member tag, else of the name; empty for neither). A failure to
/// compose the opening texts costs only those texts.
SessionCreateResponse create_session(const SessionCreateRequest& request);

}  // namespace orrivane
