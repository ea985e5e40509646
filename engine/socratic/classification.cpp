/*
 * Sorts one line of talk into a type with a confidence, a reason and at most one concept. The line
 * is lowered once and offered to three recognisers in turn, and the first that matches ends the
 * matter. Otherwise the other pattern lists are counted into scores; when these hold no moral or
 * epistemic point, the model may be asked for a vote, which then takes their place. One function
 * turns the scores, from either source, into the result, so patterns and votes share one scale.
 * The lists are built once as constants and only read afterwards.
 */
#include "engine/socratic/classification.h"

#include <optional>

#include "engine/core/gateway.h"
#include "engine/core/model_output.h"
#include "engine/core/reply_code.h"
#include "engine/core/settings.h"
#include "engine/socratic/prompts.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

// The source is a view, not a copy, so the text must outlive the pattern. The lists below pass
// string literals, which last as long as the program.
struct Pattern {
  std::string_view source;
  Regex regex;
};
using Patterns = std::vector<Pattern>;

// The prefix (?i) goes into the expression alone, so a reason that quotes the source shows it as
// it is written below. It also lets an entry with capitals, such as the one for "CI test", match
// text that has been lowered.
Patterns compile(std::initializer_list<std::string_view> sources) {
  return lists::map(sources, [](std::string_view source) {
    return Pattern{source, Regex(fmt::format("(?i){}", source))};
  });
}

const Patterns STRUCTURAL_MARKERS = compile({
    R"(add\s+(?:a\s+)?node)",
    R"(create\s+(?:a\s+)?node)",
    R"(add\s+.+\s+to\s+(?:the\s+)?graph)",
    R"(add\s+to\s+(?:the\s+)?graph)",
    R"(create\s+(?:an?\s+)?edge)",
    R"(link\s+\w+\s+to\s+\w+)",
    R"(connect\s+\w+\s+(?:to|and)\s+\w+)",
    R"(track\s+.+\s+in\s+(?:the\s+)?graph)",
    R"(\bink\s+this\b)",
    R"(record\s+this\s+in\s+(?:the\s+)?graph)",
    R"(capture\s+this)",
    R"(let'?s\s+track)",
    R"(add\s+.*\s+as\s+(?:a\s+)?(?:node|end|project))",
});

// Order matters, from narrow to broad: "start a project on water sharing" gives the topic "water
// sharing" through the first entry, where the second would give "on water sharing". The last entry
// has no group and catches a bare "start a project".
const Patterns PROJECT_INITIATION_PATTERNS = compile({
    (R"((?:start|begin|launch|initiate|kick\s*off)\s+(?:a\s+)?(?:new\s+)?project\s+)"
     R"((?:for|on|about|called|named)\s+(.+))"),
    R"((?:start|begin|launch|initiate|kick\s*off)\s+(?:a\s+)?(?:new\s+)?project\s+(.+))",
    R"((?:new|create\s+a)\s+project\s+(?:for|on|about|called|named)\s+(.+))",
    R"(i\s+(?:want|need)\s+(?:a\s+)?(?:new\s+)?project\s+(?:for|on|about)\s+(.+))",
    R"((?:let'?s|can\s+we)\s+(?:start|begin|create)\s+(?:a\s+)?project\s+(?:for|on|about)\s+(.+))",
    R"((?:start|begin|launch|initiate|kick\s*off)\s+(?:a\s+)?(?:new\s+)?project)",
});

const Patterns TRUTH_CLAIM_MARKERS = compile({
    R"((?:my|someone|they|he|she)\s+(?:said|told|sent|showed|shared))",
    R"((?:heard|read|saw|watched)\s+(?:that|a|an)\s+(?:video|article|post|news))",
    R"((?:video|article|news|post|report)\s+(?:saying|claiming|about))",
    R"((?:is|are|will\s+be)\s+(?:moving|leaving|closing|shutting|opening|expanding))",
    R"((?:moving|relocating|transferring)\s+to)",
    R"(is\s+it\s+(?:true|false|real|accurate)\s+(?:that|about))",
    R"((?:really|actually|truly)\s+(?:happening|moving|closing))",
    R"((?:confirm|verify|check)\s+(?:if|that|whether))",
});

// Each entry that matches is worth one point, and entries overlap: "is it permissible" matches two
// of them, which makes 2 points and a confidence of 0.5. A new entry therefore shifts the balance
// against the epistemic lists as well.
const Patterns MORAL_PATTERNS = compile({
    R"(\bmaxim\b)",
    R"(\bCI\s+test\b)",
    R"(\buniversaliz)",
    R"(should\s+i\s+)",
    R"(ought\s+(?:i|we)\s+)",
    R"(is\s+it\s+(?:right|wrong|okay|permissible|acceptable))",
    R"(may\s+i\s+)",
    R"(must\s+i\s+)",
    R"((?:moral|ethical)\s+(?:dilemma|question|issue))",
    R"(duty)",
    R"(obligation)",
    R"(permissible)",
    R"(forbidden)",
    R"(imperative)",
    R"(\bshall\b)",
    R"(\bsourced\s+exclusively\b)",
    R"(\breductions?\s+shall\b)",
    R"(\ballocation\s+rule\b)",
    R"(\bproposed\s+rule\b)",
    R"(\bpolicy\b)",
    R"(\baffected\s+(?:parties|members|contributors)\b)",
    R"(\bno\s+member\s+shall\b)",
    R"(\ball\s+members?\s+(?:must|shall|are\s+required)\b)",
    R"(\bexclusively\s+from\s+members\b)",
    R"(\bfor\s+the\s+duration\s+of\b)",
    R"(\bdefined\s+as\b.*\befficiency\b)",
    R"(\brule\s*:\s*\w)",
    R"(\blaw\s+of\b)",
    R"(\bright\s+of\b)",
    R"(\b(?:our|the)\s+(?:collective|organisation|organization|cooperative|co-?op|collective)\b)",
    R"(\b(?:members?|contributors?|stakeholders?)\s+(?:are|have|need|want|disagree|conflict)\b)",
    (R"(\bwe\s+(?:need\s+to\s+(?:decide|figure|work\s+out|address))"
     R"(|are\s+considering|are\s+facing|are\s+thinking\s+about)\b)"),
    R"(\b(?:allocat|distribut|restrict|limit|requir|mandat)\w*\s+(?:water|resource|access|usage|allocation)\b)",
    R"(\b(?:fairness|fair\s+allocation|equit|burden|shared\s+(?:cost|obligation|responsibility))\b)",
});

// Some of these share their wording with the moral list: "how should i decide" scores one point in
// each. `decide` settles such a tie for the epistemic side.
const Patterns COMMITTAL_EPISTEMIC_PATTERNS = compile({
    R"(how\s+should\s+(?:i|we)\s+decide)",
    R"(help\s+(?:me|us)\s+devise)",
    R"(should\s+(?:i|we)\s+(?:believe|adopt|pursue|publish|commit\s+to))",
    R"(which\s+(?:theory|view|position|belief)\s+should)",
    R"(how\s+(?:can|do)\s+(?:i|we)\s+know\s+(?:for\s+)?(?:certain|sure))",
    R"(what\s+should\s+(?:i|we)\s+believe\s+about)",
    R"(help\s+me\s+(?:choose|select)\s+(?:between|among))",
});

// These points add to the committal ones when weighed against the moral score, but compete with
// them for the tier.
const Patterns EXPLORATORY_EPISTEMIC_PATTERNS = compile({
    R"(i'?m?\s+thinking\s+(?:that|about))",
    R"(i\s+have\s+a\s+(?:theory|hypothesis|idea)\s+(?:that|about))",
    R"(what'?s?\s+the\s+(?:evidence|argument)\s+for)",
    R"(help\s+me\s+(?:understand|think\s+through))",
    R"(how\s+(?:would|could)\s+(?:you|we)\s+explain)",
    R"(working\s+on\s+a\s+(?:theory|hypothesis))",
    R"(it\s+seems\s+to\s+me\s+that)",
});

// A match here does not by itself keep the model out: the line must also be small talk as a whole.
const Patterns FACTUAL_PATTERNS = compile({
    R"(what\s+(?:do\s+you\s+know|is)\s+)",
    R"(tell\s+me\s+about)",
    R"(do\s+you\s+know\s+(?:anything\s+)?about)",
});

/// The whole lines that are small talk, each part of a line one of them: a greeting, a thanks, or a question about the
/// time, the day or the weather.
const AnswerWords CONTEXT_LINES{"hello",
                                "hello there",
                                "hello again",
                                "hi there",
                                "hi again",
                                "hey there",
                                "good morning",
                                "good afternoon",
                                "good evening",
                                "thanks",
                                "thank you",
                                "thanks so much",
                                "thank you so much",
                                "thank you very much",
                                "thanks a lot",
                                "many thanks",
                                "thanks for listening",
                                "thank you for listening",
                                "thanks for your help",
                                "thank you for your help",
                                "what time is it",
                                "what's the time",
                                "what is the time",
                                "what day is it",
                                "what day is it today",
                                "what's the date",
                                "what is the date",
                                "what's the date today",
                                "what is the date today",
                                "what's the weather",
                                "what is the weather",
                                "what's the weather like",
                                "what is the weather like",
                                "what's the weather today",
                                "what is the weather today",
                                "what's the weather like today",
                                "what is the weather like today",
                                "how's the weather",
                                "how is the weather"};

// Group 1 is what stands between "add" and "to", without quotation marks around it: "add 'fair
// trade' to the graph" gives "fair trade".
const Regex ENTITY(R"((?i)add\s+['"]?([^'"]+)['"]?\s+to)");
// Takes one or two words before the verb and a single word after it, so the claim is a short
// excerpt and not the full sentence.
const Regex CLAIM(R"((?i)(?:that\s+)?(\w+(?:\s+\w+)?)\s+(?:is|are|will)\s+(\w+))");

// The pointer leads into the list that was passed in, so it is good only as long as that list;
// null means no match.
const Pattern* first_found(const Patterns& patterns, std::string_view said) {
  const auto found = std::ranges::find_if(patterns, [&](const Pattern& each) { return each.regex.found_in(said); });
  return found == patterns.end() ? nullptr : &*found;
}

// Counts the patterns that match, not their occurrences: "duty" said three times is still 1. The
// result is a double because a model's weight can stand in the same field.
double count_found(const Patterns& patterns, std::string_view said) {
  return static_cast<double>(
      std::ranges::count_if(patterns, [&](const Pattern& each) { return each.regex.found_in(said); }));
}

// One marker anywhere in the line is enough, and no score is weighed against it. The concept stays
// empty for a command such as "create node", which has no "add … to".
std::optional<UtteranceClassification> as_graph_command(std::string_view said) {
  const Pattern* marker = first_found(STRUCTURAL_MARKERS, said);
  if (!marker) return std::nullopt;
  UtteranceClassification result{
      .classification = UtteranceType::STRUCTURAL,
      .confidence = 0.95,
      .reasoning = fmt::format("Explicit graph command detected: pattern '{}'", marker->source)};
  if (const auto entity = ENTITY.search(said)) result.extracted_concepts = {(*entity)[1]};
  return result;
}

// The first entry that matches decides, even if its topic turns out blank; later entries are not
// tried for a better one.
std::optional<UtteranceClassification> as_project_start(std::string_view said) {
  for (const Pattern& pattern : PROJECT_INITIATION_PATTERNS) {
    const auto match = pattern.regex.search(said);
    if (!match) continue;
    UtteranceClassification result{.classification = UtteranceType::PROJECT_INITIATION,
                                   .confidence = 0.95,
                                   .reasoning = "Project initiation detected — routes through Metabolic Promotion"};
    // The entry without a group yields only the whole match, so the size is checked before group 1
    // is read.
    const std::string topic = match->groups.size() > 1 ? text::strip((*match)[1]) : "";
    if (!topic.empty()) result.extracted_concepts = {topic};
    return result;
  }
  return std::nullopt;
}

// The markers decide whether there is a claim, and CLAIM only words it. "Is it true that the
// factory is closing" gives "that the factory is closing"; "my brother told me" has no such verb
// phrase, so the fixed words become both the quoted claim and the concept.
std::optional<UtteranceClassification> as_truth_claim(std::string_view said) {
  if (!first_found(TRUTH_CLAIM_MARKERS, said)) return std::nullopt;
  const auto match = CLAIM.search(said);
  const std::string claim = match ? (*match)[0] : "unspecified claim";
  return UtteranceClassification{
      .classification = UtteranceType::EPISTEMIC_FACTUAL_CLAIM,
      .confidence = 0.9,
      .reasoning = fmt::format("Truth-claim detected requiring external verification: '{}'", claim),
      .extracted_concepts = {claim},
      .epistemic_tier = EpistemicTier::FACTUAL_CLAIM};
}

// Holds either points from the patterns or the weight of a vote, not a sum of both. Only the
// factual points are carried over from the first to the second.
struct Scores {
  double moral = 0.0;
  double committal = 0.0;
  double exploratory = 0.0;
  double factual = 0.0;
  bool llm_invoked = false;
  bool vote_unread = false;  ///< The model was asked and gave no vote that could be read.

  double epistemic() const { return committal + exploratory; }
};

// There is no vote for a request for facts; that finding comes from the patterns alone.
enum class Vote { MORAL, COMMITTAL, EXPLORATORY, CASUAL };
const ReplyCodes<Vote> VOTES{{Vote::MORAL, "MORAL"},
                             {Vote::COMMITTAL, "EPISTEMIC_COMMITTAL"},
                             {Vote::EXPLORATORY, "EPISTEMIC_EXPLORATORY"},
                             {Vote::CASUAL, "CASUAL"}};

/// Nothing when the model gave no vote, or one that can't be read, its type among them: then it has no say, and why
/// is for whoever debugs.
std::optional<Scores> model_vote(std::string_view user_input) {
  const Json vote = safe_atomic_parse(
      call_llm(prompts::classification.fill({{"input", user_input}}), {.max_tokens = 150, .temperature = 0.1}));
  // The shape is checked first, because the later checks look up keys in an object. A confidence
  // that is absent passes, while one given as a word, such as "high", makes the vote unusable.
  const char* unusable = nullptr;
  if (!vote.is_object() || vote.empty()) {
    unusable = vote.is_null() ? "no vote came back from the model, so the wording alone decides"
                              : "the model's vote could not be read, so the wording alone decides";
  } else if (json::has(vote, "confidence") && !json::at(vote, "confidence").is_number()) {
    unusable = "the vote's confidence is not a number, so the wording alone decides";
  } else if (!VOTES.read(json::text(vote, "type")).code_or_none()) {
    unusable = "the vote's type is none of the four, so the wording alone decides";
  }
  if (unusable) {
    if (engine_settings().orrivane_debug) console::line("[CLASSIFICATION LLM ERROR]: {}", unusable);
    return std::nullopt;
  }
  // A type that does not read has already returned above, so there is a value to dereference here.
  const Vote type = *VOTES.read(json::text(vote, "type")).code_or_none();
  // Brings the vote to the scale of pattern points, where full confidence counts as three
  // patterns. A confidence of 0.8 weighs 2.4, which `decide` turns into 0.6.
  const double weight = json::number(vote, "confidence") * 3;
  // A casual vote sets none of the three scores, so `decide` falls through to its later branches.
  return Scores{.moral = type == Vote::MORAL ? weight : 0.0,
                .committal = type == Vote::COMMITTAL ? weight : 0.0,
                .exploratory = type == Vote::EXPLORATORY ? weight : 0.0,
                .llm_invoked = true};
}

// The branches run in order of precedence, and the first whose condition holds returns.
UtteranceClassification decide(const Scores& scores) {
  const auto scored = [&](UtteranceType type, std::string_view finding, double score,
                          std::optional<EpistemicTier> tier = std::nullopt) {
    const std::string_view source = scores.llm_invoked ? " via LLM" : " via pattern matching";
    // A quarter for each point, capped at 0.9: three points give 0.75, while four would give 1.0
    // and are cut to 0.9.
    return UtteranceClassification{.classification = type,
                                   .confidence = std::min(score * 0.25, 0.9),
                                   .reasoning = fmt::format("{} (score: {:.2f}){}", finding, score, source),
                                   .epistemic_tier = tier};
  };
  if (scores.moral > 0 && scores.moral > scores.epistemic()) {
    return scored(UtteranceType::MORAL, "Moral decision-making detected", scores.moral);
  }
  // A tie between the two tiers goes to the exploratory one. The score passed on is their sum, so
  // 2 committal and 1 exploratory points give the committal tier at 0.75.
  if (scores.committal > 0 && scores.committal > scores.exploratory) {
    return scored(UtteranceType::EPISTEMIC, "Committal epistemic (moving toward belief adoption)", scores.epistemic(),
                  EpistemicTier::COMMITTAL);
  }
  if (scores.exploratory > 0) {
    return scored(UtteranceType::EPISTEMIC, "Exploratory epistemic (theoretical inquiry)", scores.epistemic(),
                  EpistemicTier::EXPLORATORY);
  }
  // The type is left at its default, CASUAL. This must stay ahead of the test for an unread vote,
  // or a request for facts would go to the moral dialogue whenever the model failed to answer.
  if (scores.factual > 0) {
    return {.confidence = 0.85,
            .reasoning = fmt::format("Factual information request (score: {:.0f}) - routes to casual", scores.factual)};
  }
  // A vote that was asked for and could not be read is no class: the line goes to the moral dialogue, which loses
  // nothing of it, as the triage sends it there.
  if (scores.vote_unread) {
    return {.classification = UtteranceType::MORAL,
            .confidence = 0.0,
            .reasoning = "The model's vote could not be read, so the line goes to the moral dialogue"};
  }
  // Reached, for example, after a casual vote on a line without factual points, or for small talk
  // whose vote could not be read.
  return {.confidence = 0.5, .reasoning = "No structural, moral, or epistemic indicators detected"};
}

}  // namespace

const AnswerWords& context_lines() { return CONTEXT_LINES; }

bool is_small_talk(std::string_view line) {
  // A question mark closes a question about the time as a full stop closes a greeting.
  return says_only(text::replace(line, "?", "."), CONTEXT_LINES);
}

UtteranceClassification classify_utterance_type(std::string_view user_input) {
  const std::string said = text::lower(user_input);
  // The order settles lines that fit more than one: "start a project on moving to the coast" also
  // holds the truth-claim marker "moving to", yet is a project start. All three get the lowered
  // text, which is why the concepts come out in lower case.
  for (const auto recognise : {as_graph_command, as_project_start, as_truth_claim}) {
    if (const auto result = recognise(said)) return *result;
  }

  // "What is the weather?" scores 1 factual point and is small talk, so it ends as CASUAL at 0.85
  // without a model call. "Hello" scores nothing at all, so it does go to the vote.
  Scores scores{.moral = count_found(MORAL_PATTERNS, said),
                .committal = count_found(COMMITTAL_EPISTEMIC_PATTERNS, said),
                .exploratory = count_found(EXPLORATORY_EPISTEMIC_PATTERNS, said),
                .factual = count_found(FACTUAL_PATTERNS, said)};
  // A request for facts decides alone only in a line that is small talk as a whole: "What is fair when my sister asks
  // me for money every day?" opens as one and is for the vote, which a casual or a missing vote leaves a request.
  if (scores.moral + scores.epistemic() == 0 && (scores.factual == 0 || !is_small_talk(user_input))) {
    // Small talk as a whole stays talk even where the vote on it cannot be read.
    scores.vote_unread = !is_small_talk(user_input);
    // The flag has to be set before the call: if the call throws or gives no vote, the scores stay
    // as they are, flag included. A vote that was read replaces them whole, and its own flag is
    // false.
    guarded("[CLASSIFICATION LLM ERROR]: ", [&] {
      if (std::optional<Scores> vote = model_vote(user_input)) {
        // The vote knows nothing of factual points, and the assignment below would lose them.
        vote->factual = scores.factual;
        scores = *vote;
      }
    });
  }
  return decide(scores);
}

}  // namespace orrivane
