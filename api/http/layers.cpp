/*
 * Wraps handlers in further handlers, so a request travels inward through the layers while its
 * reply, or an exception in its place, comes back outward. The static layer throws its refusals
 * instead of building replies, so with_error_replies has to sit somewhere outside it. An exception
 * that crosses with_cors leaves no response to put the header on, so error replies carry it only
 * when with_cors wraps the error layer.
 */
#include "api/http/layers.h"

#include <span>

#include "api/http/target.h"
#include "support/console.h"
#include "support/files.h"
#include "support/text.h"

namespace orrivane::http {
namespace {

std::string media_type_of(const Path& path) {
  static const OrderedMap<std::string> BY_EXTENSION{
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
  };
  return BY_EXTENSION.value_or(path.extension().string(), "application/octet-stream");
}

Path file_inside(const Path& folder, std::span<const std::string> segments) {
  std::error_code missing;
  // The "./" keeps the joined text relative. An empty first segment would otherwise yield "/etc",
  // and joining an absolute path discards `folder`.
  const Path path = std::filesystem::canonical(folder / ("./" + text::join(segments, "/")), missing);
  // The prefix test runs on the path with links and ".." already resolved, so `folder` must be
  // resolved too. Its trailing separator keeps "/srv/web-old" from counting as inside "/srv/web".
  if (missing || !path.string().starts_with((folder / "").string()) || !std::filesystem::is_regular_file(path)) {
    throw Error(404, "Not Found");
  }
  return path;
}

Response preflight_reply(const Request& request) {
  return {.headers = {
              {"access-control-allow-methods", request.header("access-control-request-method")},
              {"access-control-allow-headers", text::or_else(request.header("access-control-request-headers"), "*")},
              {"access-control-max-age", "600"}}};
}

}  // namespace

Handler with_error_replies(Handler next) {
  return [next = std::move(next)](const Request& request) {
    try {
      return next(request);
    } catch (const Error& error) {
      return error.reply();
    } catch (const std::exception& error) {
      // The address stays out of the log: it can hold a credential.
      console::line("[API ERROR]: A {} request failed: {}", request.method, error.what());
      return Error(500, "Internal Server Error").reply();
    }
  };
}

Handler with_cors(Handler next) {
  return [next = std::move(next)](const Request& request) {
    // An OPTIONS request without this header is no preflight and goes on to the next handler.
    const bool preflight = request.method == "OPTIONS" && request.headers.contains("access-control-request-method");
    Response response = preflight ? preflight_reply(request) : next(request);
    response.headers["access-control-allow-origin"] = "*";
    return response;
  };
}

Handler with_static_files(std::string segment, const Path& folder, Handler next) {
  if (!std::filesystem::is_directory(folder)) {
    throw std::runtime_error(fmt::format("The folder {} is missing", folder.string()));
  }
  return [segment = std::move(segment), root = paths::resolve(folder), next = std::move(next)](const Request& request) {
    const Target target = Target::parse(request.target);
    if (target.segments.front() != segment) return next(request);
    // A matching first segment claims the request: other methods end here and never reach `next`.
    if (request.method != "GET" && request.method != "HEAD") throw Error(405, "Method Not Allowed");
    return file_reply(file_inside(root, std::span(target.segments).subspan(1)));
  };
}

Response file_reply(const Path& path) {
  // A failed read is a plain exception, so the error layer answers 500, where file_inside gives
  // 404.
  std::optional<std::string> content = files::read(path);
  if (!content) throw std::runtime_error(fmt::format("The file {} is missing", path.string()));
  return {.headers = {{"content-type", media_type_of(path)}, {"cache-control", "no-cache"}},
          .body = std::move(*content)};
}

}  // namespace orrivane::http
