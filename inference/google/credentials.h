#pragma once

#include <mutex>
#include <string>

#include "support/clock.h"

namespace orrivane::google {

/// The operator's access to Google Cloud. Safe from many threads.
/// Whether the operator has given any way to reach Vertex AI: a token, or a credentials file to renew one from. It
/// doesn't tell whether that way works.
bool holds_vertex_credentials();

class Credentials {
 public:
  /// `VERTEX_ACCESS_TOKEN`, else a token for the service account or the authorised user in the application-default
  /// credentials file, which is renewed shortly before it expires. Throws when there is neither, saying what to do.
  std::string access_token();

 private:
  std::mutex mutex_;
  std::string token_;
  clock::Time renew_at_;
};

}  // namespace orrivane::google
