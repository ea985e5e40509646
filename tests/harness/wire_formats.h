#pragma once

#include <optional>
#include <string>

#include "tests/harness/loopback_server.h"
#include "tests/harness/scripted_reply.h"

/// The servers' side of the six wire formats.
namespace orrivane::test {

/// Nothing when the path is none of a provider's.
std::optional<ProviderRequest> read_provider_request(const LoopbackServer::Request& request);

/// A model's answer reports 1000 input and 100 output tokens. A search's answer is the reply's text as it stands.
LoopbackServer::Response write_provider_response(const ProviderRequest& request, const Reply& reply);

}  // namespace orrivane::test
