/*
 * Files a proposed project end under a Bough by asking a model once, and checks the answer before
 * it is used. The caller's texts, the ratified ends and the domain table are set into one prompt;
 * the reply is then cut down to a JSON record and its id held against that same table. The table
 * thus serves both as what the model is offered and as what is accepted back. Each failure on the
 * way, whether a failed call, unreadable text or an unknown id, ends in the same fallback record,
 * so the caller gets a classification it can store.
 */
#include "engine/collective/end_classification.h"

#include "engine/collective/prompts.h"
#include "engine/core/gateway.h"
#include "support/console.h"
#include "support/text.h"

namespace orrivane {
namespace {

struct Domain {
  std::string_view id;
  std::string_view gloss;
};

// The order here is the order in which the model reads the domains. A new entry is offered and
// accepted with no other change in this file, since both uses walk the array.
constexpr std::array DOMAINS{
    Domain{"BOUGH_VITALITY", "the animating energy of a life — health, physical vitality, sustaining organized form"},
    Domain{"BOUGH_POLITEIA",
           "groups, institutions, and shared decisions — governance, proportionate burden, shared arrangements"},
    Domain{"BOUGH_CHARACTER", "acting from self-given principle — integrity, discipline, self-governance"},
    Domain{"BOUGH_DIALECTIC",
           "reasoned conversation toward truth — communication, resolving disagreement, coordinating ends"},
    Domain{"BOUGH_CARE", "attentive presence toward particular others — relationships, tending to specific people"},
    Domain{"BOUGH_MASTERY", "realizing chosen ends through developed capacity — skill, work, achievement"},
    Domain{"BOUGH_AESTHETICS", "creating and apprehending beauty — taste, craft, form"},
    Domain{"BOUGH_UNDERSTANDING", "uniting experience under concepts — knowledge, learning, comprehension"},
};

// Must stay the id of an entry of DOMAINS: the fallback is returned without passing `is_bough`, so
// a renamed entry would let an unknown id through here.
constexpr std::string_view FALLBACK_BOUGH = "BOUGH_UNDERSTANDING";
constexpr std::string_view FALLBACK_NOTE = "(automatic classification unavailable — review before ratifying)";

std::string ratified_block(const Json& ends) {
  std::vector<std::string> lines;
  for (const Json& end : ends) {
    const std::string branch = json::text(end, "branch_name");
    if (!branch.empty()) lines.push_back(fmt::format("  - {} ({})", branch, json::text(end, "bough_id")));
  }
  // With no named end the heading goes too, so that the prompt doesn't announce a list and then
  // show none.
  if (lines.empty()) return "";
  return "\nALREADY-RATIFIED ENDS FOR THIS PROJECT:\n" + text::join(lines, "\n") +
         "\nNote briefly whether the new end sits alongside these or creates tension (e.g., duplicates one, or pulls "
         "toward a conflicting priority).\n";
}

std::string domain_lines() {
  std::vector<std::string> lines;
  for (const Domain& domain : DOMAINS) lines.push_back(fmt::format("  {}: {}", domain.id, domain.gloss));
  return text::join(lines, "\n");
}

// Compares the whole id, case included: "CARE" or "bough_care" is no match for "BOUGH_CARE" and
// leads to the fallback.
bool is_bough(std::string_view id) {
  return std::ranges::any_of(DOMAINS, [&](const Domain& domain) { return domain.id == id; });
}

EndClassification fallback() { return {std::string(FALLBACK_BOUGH), std::string(FALLBACK_NOTE)}; }

/// The reply as a record; nothing when it holds no braces.
std::optional<Json> record_of(const Json& reply) {
  if (reply.is_object()) return reply;
  // A string is taken by its value, because its dump would escape the quotes inside it and the
  // cut-out record would no longer parse.
  const std::string reply_text = reply.is_string() ? reply.get<std::string>() : reply.dump();
  // Cutting from the first "{" to the last "}" drops prose around the record: 'Here: {"bough_id":
  // "BOUGH_CARE"} Done' leaves just the object. Text with two separate objects is cut as one piece
  // and fails to parse; that exception is caught in `classified`.
  const std::size_t first = reply_text.find('{');
  const std::size_t last = reply_text.rfind('}');
  if (first == std::string::npos || last == std::string::npos || last < first) return std::nullopt;
  return Json::parse(reply_text.substr(first, last - first + 1));
}

/// The model's filing of the end; the fallback when the call failed or its reply can't be used.
EndClassification classified(const std::string& prompt) try {
  const Json reply = call_llm(prompt, {.call_type_override = CallType::SCRIBE, .max_tokens = 300, .temperature = 0.1});
  // A refused or failed call was told by the gateway; it is no classification.
  if (llm_error(reply)) return fallback();
  const std::optional<Json> record = record_of(reply);
  // A reply without braces falls back with no console line, while one with braces that don't parse
  // is reported by the handler below.
  if (!record) return fallback();
  if (!record->is_object()) throw std::invalid_argument("the reply is not a JSON object");
  const Json& note = json::at(*record, "coherence_note");
  // A null note is let through, but a number or a list condemns the whole reply, even when its
  // Bough is a valid one.
  if (!note.is_null() && !note.is_string()) throw std::invalid_argument("the coherence note is not text");
  const std::string bough = json::text(*record, "bough_id");
  // A reply that names none of the eight filed nothing: the end is told as unclassified, to be reviewed.
  if (!is_bough(bough)) return fallback();
  return {bough, text::strip(json::text(*record, "coherence_note"))};
} catch (const std::exception& error) {
  console::line("[PROJECT END CLASSIFY ERROR]: {}", error.what());
  return fallback();
}

}  // namespace

EndClassification classify_project_end(std::string_view leaf_name, std::string_view leaf_desc,
                                       std::string_view branch_name, const Json& existing_ratified_ends,
                                       std::string_view project_brief) {
  // The brief and the ratified ends bring their own headings and line breaks, so an empty one adds
  // nothing to the prompt.
  const std::string prompt = prompts::project_end_classification.fill({
      {"leaf_name", leaf_name},
      {"leaf_desc", leaf_desc.empty() ? "(none provided)" : leaf_desc},
      {"branch_name", branch_name},
      {"brief_block", project_brief.empty() ? "" : fmt::format("\nPROJECT SITUATION BRIEF:\n{}\n", project_brief)},
      {"ratified_block", ratified_block(existing_ratified_ends)},
      {"domains", domain_lines()},
  });
  // A proposal is stored whoever pays: one that nobody pays for is filed as unclassified, with no call made.
  return unless_unpaid([&] { return classified(prompt); }, [](const std::string&) { return fallback(); });
}

}  // namespace orrivane
