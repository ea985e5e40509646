#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orrivane::http {

struct FormPart {
  std::string name;
  std::string file_name;  ///< As the client gave it, so never a path to use. Empty for a plain field.
  std::string content;
};

/// A multipart/form-data body.
struct Form {
  std::vector<FormPart> parts;

  /// Throws an Error with status 400 when it is malformed or cut off, and 422 when it is of another media type.
  static Form parse(std::string_view content_type, std::string_view body);

  /// The parts of this name, in their order.
  std::vector<FormPart> all(std::string_view name) const;
};

}  // namespace orrivane::http
