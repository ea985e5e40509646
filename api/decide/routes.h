#pragma once

#include "api/http/route.h"

/// A person's decision between options, weighed against their own graph. It lives in the session's dialogue state:
/// the assessed options under "ind_comparison_cache", the dialogue under "ind_comparison_history", the confirmed
/// arguments under "ind_comparison_restructured" and the situation under "ind_decide_situation". Each request holds its
/// session, so each change is whole and a second request on the session waits.
namespace orrivane {

http::Routes decide_routes();

/// The gates, the assessments and their cache.
http::Routes decide_assessment_routes();
/// The arguments, the dialogue over the assessed options, the narrative and the choice.
http::Routes decide_dialogue_routes();

}  // namespace orrivane
