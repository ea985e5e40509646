#pragma once

#include "api/http/route.h"

namespace orrivane {

/// Think and Org Reflect: the Build tab's free conversations, from their opening to the Branches that they propose.
http::Routes think_routes();

/// The monthly check-in on what the person has finished or given up.
http::Routes checkin_routes();

/// The Reflect panel: what the person wrote about themselves, their ledger and their past conversations.
http::Routes reflect_routes();

/// The institutional seeder: a draft of an institution's projects, and its commit.
http::Routes seeder_routes();

}  // namespace orrivane
