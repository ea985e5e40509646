/*
 * Builds the JSON, download and error replies; an Error prepares its whole reply when constructed,
 * so catching it only takes a copy.
 */
#include "api/http/message.h"

#include <fmt/format.h>

#include "support/http_client.h"

namespace orrivane::http {

Response json_reply(const Json& value, int status) {
  return {.status = status, .headers = {{"content-type", "application/json"}}, .body = json::compact(value)};
}

Download download(std::string bytes, std::string_view media_type, std::string_view file_name) {
  const std::string encoded = http_client::percent_encode(file_name);
  // A name that encoding leaves unchanged is quoted as it is. Any other takes the extended form,
  // so "my file.csv" is sent as my%20file.csv.
  const std::string disposition = encoded == file_name ? fmt::format("attachment; filename=\"{}\"", file_name)
                                                       : fmt::format("attachment; filename*=utf-8''{}", encoded);
  return {{.headers = {{"content-type", std::string(media_type)}, {"content-disposition", disposition}},
           .body = std::move(bytes)}};
}

Error::Error(int status, const Json& detail) : Error(status, detail, Json::object()) {}

// The assignment runs before `fields` is serialised, so `detail` replaces a "detail" already among
// them.
Error::Error(int status, const Json& detail, Json fields)
    : std::runtime_error(json::plain_text(detail)), reply_(json_reply((fields["detail"] = detail, fields), status)) {}

}  // namespace orrivane::http
