#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/http/form.h"
#include "api/http/model.h"
#include "session/session.h"

/// The institutional seeder: the model drafts an institution's projects and what they do to the manifold's ends, from a
/// description, documents and a web search; the person reviews the draft, and the commit writes it into the graph.
namespace orrivane {

ORRIVANE_MODEL(SeedGenerateResponse,
               (std::string, session_id),
               (Json, proposed),
               (std::string, search_summary, ""));

ORRIVANE_MODEL(SeedCommitResponse,
               (std::string, session_id),
               (int, nodes_written, 0),
               (std::vector<std::string>, errors, std::vector<std::string>()));

/// A draft from the form's `session_id`, `description`, `search` and `files`; it writes nothing. Only an
/// organisation's or the test track's session may seed. Throws an http::Error: 422 without the two required fields,
/// 400 on another track or for a blank description, 500 when the model gave no draft.
SeedGenerateResponse seed_generate(const http::Form& form);

/// Writes the reviewed draft: a Contributor for each stakeholder, a Project for each of their projects and its edges
/// to the manifold's ends. Writing it again duplicates nothing. A project that fails is listed in `errors` and the rest
/// go on. Throws an http::Error, having written nothing: 423 while an organisation's graph is locked, and 403 when a
/// member's draft holds another member's stakeholder (a tag to which a Leaf or Branch of the graph belongs).
SeedCommitResponse seed_commit(OrrivaneSession& session, const Json& seeding);

/// The whole prompt of a draft; the values go in as they are. A research or document block is there only when its text
/// is.
std::string _build_seed_prompt(std::string_view contributor_tag, std::string_view description,
                               std::string_view search_summary = "", std::string_view doc_text = "");

/// The text of the uploaded documents: a PDF's pages, anything else as UTF-8, each followed by a blank line.
std::string document_text(const std::vector<http::FormPart>& files);

}  // namespace orrivane
