/*
 * Splits a multipart form body held in memory into named parts. `Form::parse` takes the boundary
 * from the content type, cuts the body at each delimiter and hands every piece to `parse_part`,
 * which reads the names through `header_parameter`. Another content type gives a 422 and broken
 * framing a 400, never a partial form.
 */
#include "api/http/form.h"

#include "api/http/message.h"
#include "support/lists.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane::http {
namespace {

constexpr std::size_t MAX_PARTS = 1000;

[[noreturn]] void malformed() { throw Error(400, "The multipart body is malformed or incomplete"); }

/// The value of `name="..."` or `name=...` in a header.
std::string header_parameter(std::string_view header, std::string_view name) {
  // The branch reset `(?|` puts a quoted or a bare value in group 2 alike. Whole names are
  // compared, so `filename` never answers for `name`.
  static const Regex PARAMETER(R"re(;\s*([\w*-]+)=(?|"([^"]*)"|([^;\s]*)))re");
  for (const Match& parameter : PARAMETER.find_all(header)) {
    if (text::lower(parameter[1]) == name) return parameter[2];
  }
  return "";
}

/// What stands between two delimiters: the end of the first one's line, headers, an empty line and the content.
FormPart parse_part(std::string_view part) {
  // The leading line break matches even the first header, since a part still begins with the end
  // of its delimiter's line.
  static const Regex DISPOSITION(R"((?i)\r\ncontent-disposition:[^\r\n]*)");
  constexpr std::string_view EMPTY_LINE = "\r\n\r\n";
  const std::size_t headers_end = part.find(EMPTY_LINE);
  const std::optional<Match> disposition = DISPOSITION.search(part.substr(0, headers_end));
  if (headers_end == part.npos || !disposition) malformed();
  return {.name = header_parameter((*disposition)[0], "name"),
          .file_name = header_parameter((*disposition)[0], "filename"),
          .content = std::string(part.substr(headers_end + EMPTY_LINE.size()))};
}

}  // namespace

Form Form::parse(std::string_view content_type, std::string_view body) {
  if (!text::lower(content_type).starts_with("multipart/form-data"))
    throw Error(422, "The body must be a multipart form");
  const std::string opener = "--" + header_parameter(content_type, "boundary");
  const std::string delimiter = "\r\n" + opener;
  const std::size_t start = body.find(opener);
  if (opener == "--" || start == body.npos) malformed();

  Form form;
  for (body.remove_prefix(start + opener.size()); !body.starts_with("--");) {
    const std::size_t end = body.find(delimiter);
    // A 1001st part is refused before it is parsed; a closing `--` after the 1000th still ends the
    // loop.
    if (end == body.npos || form.parts.size() == MAX_PARTS) malformed();
    form.parts.push_back(parse_part(body.substr(0, end)));
    body.remove_prefix(end + delimiter.size());
  }
  return form;
}

std::vector<FormPart> Form::all(std::string_view name) const {
  return lists::filter(parts, [&](const FormPart& part) { return part.name == name; });
}

}  // namespace orrivane::http
