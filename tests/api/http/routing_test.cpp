/*
 * Sends requests through the full stack of HTTP layers in memory, with no socket, and checks the
 * replies as well as the API description made from the same table. ROUTES binds small functions to
 * paths, and serve() wraps the router in the static-file, error and CORS layers before handing it
 * one request. The Description tests give the same table to describe_api() and hold real replies
 * against the result, so a change to a model or a row shows in both halves. Files that the static
 * layer serves are laid under paths::home() by the tests themselves.
 */
#include <gmock/gmock.h>

#include "api/http/layers.h"
#include "api/http/openapi.h"
#include "support/files.h"
#include "tests/harness/described_reply.h"
#include "tests/harness/sandbox.h"

namespace orrivane::http {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Only title has no default, which makes it the one required field. An absent key takes its
// default: a body with just title and hours comes back with depth 2, links [] and pinned true, and
// a key the model doesn't know, such as "other", is dropped.
ORRIVANE_MODEL(Note, (std::string, title), (int, depth, 2), (std::optional<double>, hours, std::nullopt),
               (std::vector<Json>, links, std::vector<Json>()), (bool, pinned, true));

// The names below stand in the enumerators' order: OVERCAST is 1, and "overcast" is at index 1. A
// new enumerator needs its name at the same place.
enum class Sky { CLEAR, OVERCAST };
constexpr auto names_of(Sky) { return std::array{"clear", "overcast"}; }
ORRIVANE_MODEL(Weather, (Sky, sky));

// Returns the bound model as it came in, so the reply shows what binding made of the body,
// defaults included.
Note echo(const Note& note) { return note; }
Weather weather() { return {.sky = Sky::OVERCAST}; }
// An optional body lets an empty request through: /maybe answers false where /notes, whose model
// is not optional, answers 422.
bool has_body(const std::optional<Note>& note) { return note.has_value(); }
// The arguments follow the order of the row's pattern: name from the path, then owner and limit
// from the query. The reply lists them as an array, so a test sees each one after decoding and
// with its type.
Json find(const std::string& name, const std::string& owner, int limit) { return {name, owner, limit}; }
std::string groups() { return "the list"; }
Json refuse(const std::string& name) { throw Error(409, name); }
// The message of an exception that is not an Error must stay out of the reply: the /fail case
// expects a bare "Internal Server Error".
Json fail() { throw std::runtime_error("private reason"); }
Download save(const std::string& name) { return download(name, "application/octet-stream", name + ".db"); }

Json upload(const Form& form) {
  Json files = Json::array();
  for (const FormPart& part : form.all("files")) files.push_back(part.file_name + '=' + part.content);
  return files;
}

// GET /notes/groups also fits the {name} pattern, yet must reach its own handler; DELETE
// /notes/groups has no fixed row and goes to refuse with "groups" as the name. The {409} adds a
// refusal to the description, and HIDDEN keeps a row out of the description while it is still
// served.
const Routes ROUTES{
    {"POST", "/notes", echo},
    {"POST", "/maybe", has_body},
    {"GET", "/notes/groups", groups},
    {"GET", "/weather", weather},
    {"GET", "/notes/{name}?owner&limit=20", find},
    {"DELETE", "/notes/{name}", refuse, {409}},
    {"GET", "/saved/{name}", save},
    {"POST", "/upload", upload},
    {"GET", "/fail", fail, Route::HIDDEN},
};

// Writes app.js before each request, so /static has a file whichever test runs first. The order of
// the layers matters: errors thrown by the router or the static layer become replies inside
// with_cors, which is how a refusal too carries the CORS header that the cases check.
Response serve(const Request& request) {
  files::replace(paths::home() / "pages/app.js", "script");
  return with_cors(with_error_replies(with_static_files("static", paths::home() / "pages", router(ROUTES))))(request);
}

TEST(Routing, BindsValidatesAndRefuses) {
  // The reply column is a part of the expected body, not the whole. In the path a plus stays a
  // plus and in the query it is a blank, so a+b%20%C3%A9 with owner=x+y%26 gives "a+b é" and "x
  // y&", and the missing limit gives 20.
  const struct {
    const char *method, *target;
    std::string body;
    int status;
    const char* reply;
  } CASES[] = {
      {"POST", "/notes", R"({"title": "é", "hours": 3, "other": 1})", 200,
       R"({"title":"é","depth":2,"hours":3.0,"links":[],"pinned":true})"},
      {"POST", "/notes", "{}", 422, R"({"loc":["body","title"],"msg":"Field required"})"},
      {"POST", "/notes", R"({"title": null})", 422, "valid string"},
      {"POST", "/notes", R"({"title": "", "depth": "sk-secret"})", 422, "valid integer"},
      {"POST", "/notes", R"({"title": "", "depth": 99999999999})", 422, "valid integer"},
      {"POST", "/notes", R"({"title": "", "links": {}})", 422, "valid list"},
      {"POST", "/notes", "{\"title\": \"sk-secret\xFF\"}", 422, "not valid JSON"},
      {"POST", "/notes", std::string(100'000, '[') + std::string(100'000, ']'), 422, "nested too deeply"},
      {"POST", "/notes", "", 422, "JSON object"},
      {"POST", "/maybe", "", 200, "false"},
      {"GET", "/notes/groups", "", 200, "the list"},
      {"GET", "/notes/a+b%20%C3%A9?owner=x+y%26", "", 200, R"(["a+b é","x y&",20])"},
      {"GET", "/notes/a", "", 422, R"(["query","owner"])"},
      {"GET", "/notes/a?owner=&limit=ten", "", 422, "valid integer"},
      {"GET", "/notes/..%2Fa?owner=", "", 404, "Not Found"},
      {"GET", "/notes/a%00?owner=", "", 400, "NUL"},
      {"GET", "/notes/a?owner=%FF", "", 400, "UTF-8"},
      {"GET", "/notes/a%zz", "", 400, "percent"},
      {"DELETE", "/notes/groups", "", 409, R"({"detail":"groups"})"},
      {"PATCH", "/notes/a", "", 405, "Method Not Allowed"},
      {"GET", "/fail", "", 500, R"({"detail":"Internal Server Error"})"},
      {"GET", "/static/app.js", "", 200, "script"},
  };
  for (const auto& [method, target, body, status, reply] : CASES) {
    Response response = serve({.method = method, .target = target, .body = body});
    EXPECT_EQ(response.status, status) << target << ' ' << response.body;
    // Some cases put "sk-secret" in a bad value or in unreadable JSON; a refusal must say what is
    // wrong without repeating what was sent.
    EXPECT_THAT(response.body, AllOf(HasSubstr(reply), Not(HasSubstr("secret"))));
    EXPECT_EQ(response.headers["access-control-allow-origin"], "*");
  }
  // find takes three arguments and this pattern names one. The mismatch is caught when the row is
  // built, not when a request arrives.
  EXPECT_THROW(Route("GET", "/notes/{name}", find), std::logic_error);
}

TEST(Routing, APreflightIsAnsweredBeforeRouting) {
  // No row has the path /any or the method PATCH, so the 200 can't come from the router. The
  // method that was asked for is named back in the reply.
  Response response =
      serve({.method = "OPTIONS", .target = "/any", .headers = {{"access-control-request-method", "PATCH"}}});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers["access-control-allow-methods"], "PATCH");
  EXPECT_FALSE(response.headers.contains("access-control-allow-credentials"));
}

TEST(Routing, NothingOutsideTheStaticFolderIsServed) {
  // The folder's name begins with "pages", so comparing paths as plain text would take it for a
  // part of the static folder.
  files::replace(paths::home() / "pages-private/key", "secret");
  // The link needs its folder now, as serve() has not yet run and made it.
  std::filesystem::create_directories(paths::home() / "pages");
  std::filesystem::create_symlink(paths::home() / "pages-private/key", paths::home() / "pages/link");
  // The targets climb out with plain and with encoded dots, follow a link that leads outside, give
  // an absolute path after the double slash, and ask for the folder itself.
  for (const char* target : {"/static/../pages-private/key", "/static/%2e%2e/pages-private/key", "/static/link",
                             "/static//etc/passwd", "/static/", "/static"}) {
    EXPECT_EQ(serve({.method = "GET", .target = target}).status, 404) << target;
  }
}

TEST(Routing, AFormYieldsItsFilesOnlyWhenItIsWhole) {
  // The first file's content ends in "--a", which starts like the delimiter "--b" but must stay
  // content, and its quoted name holds a semicolon. The second file has lower-case headers, an
  // unquoted name and no content. The search field is no file of the list and is left out.
  const std::string body =
      "--b\r\nContent-Disposition: form-data; name=\"search\"\r\n\r\nyes\r\n"
      "--b\r\nContent-Disposition: form-data; filename=\"a; b.txt\"; name=\"files\"\r\nContent-Type: text/plain\r\n\r\n"
      "one\r\n\r\n--a\r\n--b\r\ncontent-disposition: form-data; name=files; filename=c\r\n\r\n\r\n--b--";
  const auto post = [](const std::string& bytes) {
    return serve({"POST", "/upload", {{"content-type", "multipart/form-data; boundary=b"}}, bytes});
  };
  EXPECT_EQ(post(body).body, R"(["a; b.txt=one\r\n\r\n--a","c="])");
  // Each cut loses at least the last byte of the closing "--b--", so no prefix is a whole form,
  // the empty one at 0 included.
  for (std::size_t cut = 0; cut < body.size(); cut += 7) EXPECT_EQ(post(body.substr(0, cut)).status, 400) << cut;
}

TEST(Description, ComesFromTheRowsAndTheModels) {
  const Json api = describe_api({"Notes", "1", ""}, ROUTES);
  EXPECT_FALSE(api["paths"].contains("/fail"));
  // Index 2 is limit: name from the path is first, then owner. Its default makes it optional, and
  // 20 is written as an integer because find takes an int.
  EXPECT_EQ(json::compact(api["paths"]["/notes/{name}"]["get"]["parameters"][2]),
            R"({"name":"limit","in":"query","required":false,"schema":{"type":"integer","default":20}})");
  EXPECT_THAT(json::compact(api["paths"]["/notes"]["post"]["requestBody"]), HasSubstr("#/components/schemas/Note"));
  EXPECT_EQ(api["components"]["schemas"]["Note"]["required"], Json::array({"title"}));
  EXPECT_EQ(json::compact(api["components"]["schemas"]["Weather"]["properties"]["sky"]),
            R"({"type":"string","enum":["clear","overcast"]})");
  EXPECT_EQ(json::compact(api["paths"]["/saved/{name}"]["get"]["responses"]["200"]["content"]),
            R"({"application/octet-stream":{"schema":{"type":"string","format":"binary"}}})");
}

TEST(Description, ListsEachStatusThatAnOperationAnswersWithItsBody) {
  const Json api = describe_api({"Notes", "1", ""}, ROUTES);
  // Several requests go to one operation so that its different statuses are met: /notes answers a
  // good body, a missing field and broken JSON in turn. For /nowhere, which is no operation, the
  // router's own refusal must pass as well.
  const struct {
    const char *method, *target, *body;
  } DESCRIBED[] = {
      {"POST", "/notes", R"({"title": "a"})"},
      {"POST", "/notes", "{}"},
      {"POST", "/notes", "["},
      {"GET", "/notes/a?owner=b&limit=x", ""},
      {"GET", "/notes/a?owner=b", ""},
      {"DELETE", "/notes/a", ""},
      {"GET", "/saved/a", ""},
      {"GET", "/weather", ""},
      {"GET", "/weather?at=%00", ""},
      {"GET", "/notes/%FF?owner=b", ""},
      {"GET", "/notes/a%2Fb?owner=b", ""},
      {"DELETE", "/notes/%00", ""},
      {"GET", "/nowhere", ""},
  };
  for (const auto& [method, target, body] : DESCRIBED) {
    EXPECT_THAT(test::undescribed(api, method, target, serve({method, target, {}, body})), testing::IsEmpty())
        << target;
  }
  // What the server answers before any handler, on every operation.
  for (const auto& [status, detail] : std::vector<std::pair<int, std::string>>{
           {400, "The request is not valid HTTP"},
           {413, "The request's body is too large"},
           {431, "The request's headers are too large"},
           {503, "The service is too busy, or is shutting down"},
       }) {
    for (const auto& [method, target, body] : DESCRIBED) {
      // With no operation at this path, there is no description that could list these statuses.
      if (std::string_view(target) == "/nowhere") continue;
      EXPECT_THAT(test::undescribed(api, method, target, Error(status, detail).reply()), testing::IsEmpty())
          << method << ' ' << target << ' ' << status;
    }
  }

  // A refusal that its row leaves out, and a reply of another shape than its model's, are caught.
  const Json silent = describe_api({"Notes", "1", ""}, {{"DELETE", "/notes/{name}", refuse}, {"POST", "/notes", echo}});
  EXPECT_THAT(test::undescribed(silent, "DELETE", "/notes/a", serve({"DELETE", "/notes/a"})),
              ElementsAre(HasSubstr("answered 409, which its description doesn't list")));
  EXPECT_THAT(test::undescribed(silent, "POST", "/notes", json_reply({{"title", 1}})),
              ElementsAre(HasSubstr("body.title: 1 is not of type \"string\"")));
  EXPECT_THAT(test::undescribed(silent, "GET", "/other", json_reply({})), ElementsAre(HasSubstr("no operation")));
}

TEST(Description, SchemasAreCheckedAsTheFrameworkWritesThem) {
  const Json api = describe_api({"Notes", "1", ""}, ROUTES);
  const Json note = {{"$ref", "#/components/schemas/Note"}};
  // fits says only whether mismatches were found, not which. For an integer, 2.0 passes since it
  // has no fraction and 2.5 does not; a null passes for the optional hours. A reference to a
  // schema that isn't there must count as a mismatch, or a misspelt one would pass everything.
  const struct {
    Json value, schema;
    bool fits;
  } CASES[] = {
      {{{"title", "a"}, {"depth", 2.0}, {"hours", nullptr}}, note, true},
      {{{"title", "a"}, {"depth", 2.5}}, note, false},
      {{{"depth", 2}}, note, false},
      {{{"title", "a"}, {"links", {1, "b", nullptr}}}, note, true},
      {Json::array({{{"title", "a"}}, {{"title", 3}}}), {{"type", "array"}, {"items", note}}, false},
      {{{"a", 1}, {"b", "2"}}, {{"type", "object"}, {"additionalProperties", {{"type", "integer"}}}}, false},
      {"x", {{"anyOf", {{{"type", "integer"}}, {{"type", "null"}}}}}, false},
      {nullptr, {{"$ref", "#/components/schemas/Missing"}}, false},
  };
  for (const auto& [value, schema, fits] : CASES) {
    EXPECT_EQ(test::schema_mismatches(value, schema, api).empty(), fits) << value << " against " << schema;
  }
}

}  // namespace
}  // namespace orrivane::http
