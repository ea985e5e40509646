#pragma once

#include "api/http/route.h"

/// What a visitor without an identity can try on the prepared graphs of folklore characters: a session on Robin Hood's
/// graph, two collective decisions and the rights test on the Merry Men's graph. Every file that these routes read or
/// write in the data folder begins with "demo_"; the prepared graphs are only ever copied or read.
namespace orrivane {

http::Routes demo_routes();

/// The demo session and the two collective decisions.
http::Routes demo_decision_routes();
/// The rules of the Merry Men and their rights test.
http::Routes demo_rights_routes();

}  // namespace orrivane
