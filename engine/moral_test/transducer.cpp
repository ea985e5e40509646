/*
 * Asks the model to rate a maxim or a rule against the ends of its track and turns the reply into
 * signed impacts. The prompt is built first, with an extra call for a maxim that has the model
 * word its own frame, and then the rating call's reply is read into raw ratings. These are
 * narrowed to the track's ends before the impacts are computed. Failures inside the rating call
 * are gathered in a Reply, and the checks at the end turn them into one TransducerError with its
 * cause.
 */
#include "engine/moral_test/transducer.h"

#include "engine/core/ends.h"
#include "engine/core/gateway.h"
#include "engine/counsel/wording.h"
#include "engine/moral_test/prompts.h"
#include "engine/moral_test/ratings.h"
#include "support/clock.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::size_t MAXIM_LIMIT = 1000;
constexpr double CRITICAL_AMPLIFICATION = 1.3;

constexpr auto TRANSDUCER_EMPTY =
    "TRANSDUCER_EMPTY: The physics engine could not map the consequence report to any structural impact on the "
    "16-node manifold. The CI test cannot proceed. Please re-submit the maxim or rephrase it for clarity.";

constexpr LlmOptions FRAME_CALL{
    .call_type_override = CallType::SOCRATIC, .temperature = 0.0, .thinking = Thinking::NONE};
constexpr LlmOptions RATING_CALL{
    .call_type_override = CallType::TRANSDUCTION, .temperature = 0.0, .thinking = Thinking::NONE};

// All three messages open with the same prefix, so code that needs the cause must read it from the
// error's `why`.
constexpr auto TRANSDUCER_UNANSWERED =
    "TRANSDUCER_EMPTY: No ratings came back: the rating call failed or was refused, so the CI test cannot proceed. "
    "Nothing is wrong with its wording; try again once the model answers.";

constexpr auto TRANSDUCER_UNREADABLE =
    "TRANSDUCER_EMPTY: The model's reply held no ratings that could be read, so the CI test cannot proceed. Nothing "
    "is wrong with its wording; try again.";

const char* message_of(Unrated why) {
  switch (why) {
    case Unrated::UNANSWERED:
      return TRANSDUCER_UNANSWERED;
    case Unrated::UNREADABLE:
      return TRANSDUCER_UNREADABLE;
    default:
      return TRANSDUCER_EMPTY;
  }
}

// What is known after the rating call, even if it broke off halfway: fields that were not reached
// keep their defaults, and the checks in extract_impacted_ends rely on that.
struct Reply {
  std::vector<RawRating> ratings;
  bool listed = false;  ///< The reply held a list of ratings, whatever its entries.
  FormCheck form_check;
  std::optional<LlmErrorResult> failed_call;  ///< Set when no reply came at all, as opposed to one that can't be read.
};

/// The model's own words for the line between DESTROY and DEGRADE; it keeps to them better than to ours.
std::string _prime_structural_frame() try {
  console::line("[TIMER]: Starting structural frame prime (Call A)...");
  const clock::Seconds start = clock::monotonic();
  const std::string frame = call_llm_text(prompts::structural_frame.fill(), FRAME_CALL);
  console::line("[TIMER]: Frame prime completed in {:.2f}s", (clock::monotonic() - start).count());
  return text::strip(frame);
} catch (const std::exception& error) {
  console::line("[FRAME PRIME ERROR]: {} — proceeding without frame injection", error.what());
  // An empty frame makes optional_block leave the anchor out, so the rating goes ahead without it.
  return "";
}

/// Nothing for an empty text.
std::string optional_block(const Prompt& block, std::string_view text) {
  // The blank line belongs to the block, so an omitted one leaves no gap in the prompt.
  return text.empty() ? "" : block.fill({{"text", text}}) + "\n\n";
}

std::string rating_prompt(std::string_view maxim_text, const TransducerOptions& options) {
  // The cut comes first, so the limit applies to the text as it was given.
  const std::string maxim = curl_apostrophes(text::first(maxim_text, MAXIM_LIMIT));
  const std::string valid_ids = text::join(rated_ends(options.track), ", ");
  // Returning here also spares a rule the frame call, which is made only while the maxim prompt is
  // being filled.
  if (options.track == Track::ORGANIZATION) {
    return prompts::rule_rating.fill({{"rule", maxim}, {"valid_ids", valid_ids}});
  }
  return prompts::maxim_rating.fill({
      {"maxim", maxim},
      {"clarification", optional_block(prompts::user_clarification, curl_apostrophes(options.user_correction))},
      {"anchor", optional_block(prompts::methodological_anchor, _prime_structural_frame())},
      {"valid_ids", valid_ids},
  });
}

FormCheck form_check_of(const Json& reply) {
  const FormCheck check{json::says_yes(reply, "malformed_maxim"), text::strip(json::text(reply, "malformed_reason"))};
  if (check.malformed) console::line("[TRANSDUCER FORM]: Malformed maxim detected — {}", check.reason);
  return check;
}

// A missing severity is not equal to NEUTRAL, so an unread rating counts as non-neutral. Callers
// that need a real severity must test for one separately.
bool is_neutral(const RawRating& rating) { return rating.severity == Severity::NEUTRAL; }

/// A severity that can't be read could be the worst of them, unless the worst there is has been read already.
bool may_hide_a_veto(const std::vector<RawRating>& ratings) {
  // One unread rating beside a DEGRADE gives true; beside a DESTROY it gives false. Ends with
  // contradictory ratings arrive from of_track without a severity and count as unread here.
  const auto severities = lists::map(ratings, &RawRating::severity);
  return lists::contains(severities, std::nullopt) && !lists::contains(severities, Severity::DESTROY);
}

void print_ratings(const std::vector<RawRating>& ratings) {
  const auto pairs = lists::map(lists::filter(ratings, std::not_fn(is_neutral)), [](const RawRating& rating) {
    // Shows the severity as the model wrote it, so that a word outside the scale can be seen in
    // the log.
    return fmt::format("({}, {})", rating.id, json::plain_text(json::at(rating.entry, "severity")));
  });
  console::line("[TRANSDUCER DEBUG]: total_ratings={}, non_neutral={}", ratings.size(), pairs.size());
  console::line("[TRANSDUCER OUTPUT]: [{}]", text::join(pairs, ", "));
}

Reply ask_for_ratings(const std::string& prompt, Track track) {
  Reply reply;
  guarded("[TRANSDUCER ERROR]: JSON Parse failed - ", [&] {
    console::line("[TIMER]: Starting impact transduction (consequence -> JSON)...");
    const clock::Seconds start = clock::monotonic();
    const Json answer = call_llm(prompt, RATING_CALL);
    console::line("[TIMER]: Transduction completed in {:.2f}s", (clock::monotonic() - start).count());
    // An error marked unreadable means that a reply did come, so it goes on to be read like any
    // other and is not recorded as a failed call.
    if (std::optional<LlmErrorResult> error = llm_error(answer); error && !error->unreadable) {
      reply.failed_call = std::move(error);
      return;
    }
    if (track == Track::INDIVIDUAL) reply.form_check = form_check_of(answer);
    reply.ratings = read_raw_ratings(answer);
    // A reply without "impacts" and one with an empty list both give no ratings; this flag tells
    // them apart. It is set after the reading, so a list with a broken entry, which throws, stays
    // unlisted.
    reply.listed = json::at(answer, "impacts").is_array();
    print_ratings(reply.ratings);
  });
  return reply;
}

ImpactList impacts_of(const std::vector<RawRating>& ratings, bool amplified) {
  ImpactList impacts;
  for (const RawRating& rating : ratings) {
    // An unread severity is dropped here, and the caller accepts the result only if a DESTROY
    // stands among the ratings.
    if (!rating.severity || is_neutral(rating)) continue;
    const double impact = impact_of(*rating.severity);
    // Only harms are amplified: an impact of -0.5 would become -0.65, while 0.5 would stay. The
    // severity is passed on unchanged.
    impacts.push_back({rating.id, amplified && impact < 0 ? impact * CRITICAL_AMPLIFICATION : impact, *rating.severity,
                       json::text(rating.entry, "reason", DEFAULT_REASON)});
  }
  return impacts;
}

}  // namespace

Transduction extract_impacted_ends(std::string_view maxim_text, const TransducerOptions& options) {
  const Reply reply = ask_for_ratings(rating_prompt(maxim_text, options), options.track);
  const std::vector<RawRating> ratings = of_track(reply.ratings, options.track);
  const ImpactList impacts = impacts_of(ratings, text::contains(options.burden_report, "CRITICAL"));
  // Why nothing was rated is told once, by the caller, from the error's kind.
  if (reply.failed_call) throw TransducerError(Unrated::UNANSWERED);
  // The last test needs the unfiltered ratings, because of_track has already removed the entries
  // that name no end of the track.
  if (!reply.listed || may_hide_a_veto(ratings) || strikes_an_unnamed_end(reply.ratings, options.track)) {
    throw TransducerError(Unrated::UNREADABLE);
  }
  // An empty list gets this far, as does one whose entries all name other ends and are NEUTRAL.
  if (ratings.empty()) throw TransducerError(Unrated::NOTHING_MAPPED);
  // Every remaining rating is NEUTRAL at this point: an unread one is let through only beside a
  // DESTROY, which would have given an impact.
  if (impacts.empty()) {
    console::line("[TRANSDUCER]: All {} rated nodes are NEUTRAL — genuine structural approval.", ratings.size());
  }
  return {impacts, reply.form_check};
}

TransducerError::TransducerError(Unrated why) : std::runtime_error(message_of(why)), why(why) {}

}  // namespace orrivane
