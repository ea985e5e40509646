/*
 * Lays out a stored verdict as a boxed text report. `generate_mjr` reads one record, and
 * `report_of` hands it to the section writers in printed order, each adding lines to the same
 * `Box`. The header, maxim, verdict and finding are always printed, with fallbacks for what is
 * blank; the other sections appear only when their stored data is present and of the expected
 * shape. A forecast made close to the record's time may come last.
 */
#include "engine/counsel/justification_report.h"

#include "engine/core/ids.h"
#include "physics/impact.h"
#include "physics/verdict.h"
#include "support/clock.h"
#include "support/lists.h"
#include "support/text.h"
#include "support/wrap.h"

namespace orrivane {
namespace {

// Counts the columns between the side borders, not the borders themselves.
constexpr std::size_t WIDTH = 62;
constexpr std::size_t TEXT_WIDTH = WIDTH - 4;
// Also compared with stored excerpts in `add_words`: one that holds just this phrase gets no
// section.
constexpr std::string_view NOT_RECORDED = "(not recorded)";

// Of a trace and a full record written in the same millisecond, the record is the one with a maxim.
constexpr std::string_view NEWEST_POINT = R"(
    MATCH (p:ManifoldPoint) WHERE {}
    RETURN p.id AS id, coalesce(p.timestamp_ms, 0) AS stamp, p.contributor AS contributor, p.category AS category,
           p.formal_maxim AS formal_maxim, p.maxim AS maxim, coalesce(p.maxim, '') <> '' AS has_maxim,
           p.verdict AS verdict, p.ie_score AS ie_score, p.predictive_delta AS predictive_delta,
           p.peak_strain AS peak_strain, p.verdict_trigger AS verdict_trigger, p.graph_hash AS graph_hash,
           p.thresholds_json AS thresholds, p.impact_detail AS impacts, p.distress_detail AS distress,
           p.rights_detail AS rights, p.ci_analysis AS finding, p.counsel_text AS counsel, p.dialogue_excerpt AS excerpt
    ORDER BY stamp DESC, has_maxim DESC LIMIT 1)";

// The nearest forecast on either side of the record's time, strictly within a minute: one 59999 ms
// away counts, one 60000 ms away does not.
constexpr std::string_view NEAREST_FORECAST = R"(
    MATCH (f:ManifoldForecast) WHERE abs(f.timestamp_ms - $stamp) < 60000
    RETURN f.bisection_risk AS br, f.fault_line_a AS fa, f.fault_line_b AS fb, f.pca_axis AS pa, f.veto_count AS vn,
           f.pc1_variance AS pv
    ORDER BY abs(f.timestamp_ms - $stamp) LIMIT 1)";

/// The report's lines. A row is as wide as its content makes it, so the right edge is ragged.
class Box {
 public:
  // The first section opens the box with top corners, and later ones join on to it. A section must
  // therefore be added before any row, or the box would have no top.
  void section(std::string_view title) {
    if (lines_.empty()) {
      border("╔", "╗");
    } else {
      border("╠", "╣");
    }
    const std::string heading = fmt::format("  {}", title);
    // Centres the title together with its two leading spaces. "VERDICT" makes a heading of 9, so
    // the margin is (62 - 9) / 2 = 26 and the padding on the right takes the other 27. The
    // subtraction is unsigned, so a title must not exceed 60 characters.
    const std::string margin((WIDTH - text::length(heading)) / 2, ' ');
    lines_.push_back(fmt::format("║{}║", text::pad_right(margin + heading, WIDTH)));
    border("╠", "╣");
  }

  void row(std::string_view content) { lines_.push_back(fmt::format("║  {}║", content)); }

  void field(std::string_view label, std::string_view value, std::size_t width) {
    row(fmt::format("{}: {}", label, text::pad_right(value, width)));
  }

  /// A number, followed by a fixed run of spaces.
  void figure(std::string_view content, std::size_t spaces) { row(std::string(content) + std::string(spaces, ' ')); }

  void text_row(std::string_view content) { row(text::pad_right(content, TEXT_WIDTH)); }

  // When wrapping yields no lines, `if_blank` decides what is seen: no value adds no row, an empty
  // string adds a blank row, and other text is shown in the paragraph's place.
  void paragraph(std::string_view content, std::optional<std::string_view> if_blank = std::nullopt) {
    const std::vector<std::string> wrapped = text::wrap(content, TEXT_WIDTH);
    for (const std::string& line : wrapped) text_row(line);
    if (wrapped.empty() && if_blank) text_row(*if_blank);
  }

  // Adds the bottom border as well as joining the lines, so it is to be called once, after the
  // last section.
  std::string close() {
    border("╚", "╝");
    return text::join(lines_, "\n");
  }

 private:
  void border(std::string_view left, std::string_view right) {
    lines_.push_back(fmt::format("{}{}{}", left, text::repeat("═", WIDTH), right));
  }

  std::vector<std::string> lines_;
};

std::optional<Row> read_record(Connection& conn, std::string_view record_id) {
  // Without an id, only points that have a verdict are considered. With one, the point is taken
  // whether or not it has a verdict, which is why `add_verdict` needs its "UNKNOWN". The id
  // travels as a parameter; only the fixed condition is formatted into the query.
  if (record_id.empty()) return conn.execute(fmt::format(NEWEST_POINT, "p.verdict <> ''")).single();
  return conn.execute(fmt::format(NEWEST_POINT, "p.id = $id"), {{"id", record_id}}).single();
}

std::string time_text(std::int64_t milliseconds) {
  const std::chrono::milliseconds stamp{milliseconds};
  // The furthest time that the clock's own unit can hold. A stamp beyond it would overflow in the
  // conversion below, so it is shown as "unknown"; a clock that counts nanoseconds reaches about
  // 292 years either side of its epoch.
  constexpr auto LATEST = std::chrono::duration_cast<std::chrono::milliseconds>(clock::Time::duration::max());
  if (stamp > LATEST || stamp < -LATEST) return "unknown";
  return clock::format_utc("%Y-%m-%d %H:%M UTC", clock::Time(stamp));
}

std::string member_text(const Json& record, std::string_view key, std::string_view fallback) {
  return json::has(record, key) ? json::plain_text(json::at(record, key)) : std::string(fallback);
}

void add_header(Box& box, const Row& record) {
  const auto shown = [&](std::string_view column, std::string_view fallback) {
    return text::first(text::or_else(record.text(column), fallback), 48);
  };
  box.section("MORAL JUSTIFICATION REPORT");
  box.field("Record ID  ", shown("id", "unknown"), 47);
  box.field("Timestamp  ", time_text(record.integer("stamp")), 47);
  // A record that names no contributor is put down to PERSON_ID.
  box.field("Author     ", shown("contributor", PERSON_ID), 47);
  box.field("Category   ", shown("category", "Uncategorized"), 47);
  box.section("MAXIM UNDER TEST");
  // The formal wording is preferred, then the maxim as entered, and the placeholder shows only
  // when both are blank.
  box.paragraph(text::or_else(record.text("formal_maxim"), record.text("maxim")), NOT_RECORDED);
}

void add_verdict(Box& box, const Row& record) {
  box.section("VERDICT");
  const std::string verdict = text::or_else(record.text("verdict"), "UNKNOWN");
  box.field("Result     ", verdict, 47);
  if (verdict == name_of(Verdict::TRANSDUCER_ERROR)) {
    // The model gave no rating, so there is no score to show: a zero would read as a harmless maxim.
    box.field("IE Score   ", "— (not rated)", 47);
  } else {
    box.figure(fmt::format("IE Score   : {:.4f}", record.number("ie_score")), 38);
    // The sign is printed for gains too, so 0.0312 appears as +0.0312 and can't be taken for a
    // level.
    box.figure(fmt::format("IE Delta   : {:+.4f}", record.number("predictive_delta")), 38);
    box.figure(fmt::format("Peak Strain: {:.4f}", record.number("peak_strain")), 38);
  }
  if (const std::string trigger = record.text("verdict_trigger"); !trigger.empty()) {
    box.field("Trigger    ", text::first(trigger, 47), 47);
  }
  if (const std::string hash = record.text("graph_hash"); !hash.empty()) box.field("Graph Hash ", hash, 47);
}

void add_thresholds(Box& box, const Json& limits) {
  // These limits are the ones stored with the record. A limit that is missing among them shows as
  // a dash.
  if (!limits.is_object()) return;
  box.section("THRESHOLDS APPLIED");
  box.field("IE Veto Limit  ", member_text(limits, "IE_VETO_LIMIT", "—"), 42);
  box.field("IE Soft Limit  ", member_text(limits, "IE_SOFT_LIMIT", "—"), 42);
  box.field("Delta Crit     ", member_text(limits, "DELTA_CRIT", "—"), 42);
  box.field("Peak Strain Max", member_text(limits, "PEAK_STRAIN_MAX", "—"), 42);
}

// The rank is the severity's position in its enum. A name that the enum lacks ranks 99 and sorts
// to the end, and a missing severity ranks as NEUTRAL.
int severity_rank(const Json& impact) {
  const auto severity = named<Severity>(json::text(impact, "severity", "NEUTRAL"));
  return severity ? static_cast<int>(*severity) : 99;
}

void add_impacts(Box& box, const Json& detail) {
  // A single element that isn't an object drops the whole section, since the sort and the rows
  // read named members from every element.
  if (!detail.is_array() || detail.empty() || !std::ranges::all_of(detail, &Json::is_object)) return;
  auto impacts = detail.get<std::vector<Json>>();
  // A stable sort keeps the stored order among impacts of equal severity.
  std::ranges::stable_sort(impacts, {}, severity_rank);
  box.section("STRUCTURAL IMPACT BY DIMENSION");
  for (const Json& impact : impacts) {
    box.row(fmt::format("{} {} {}", text::pad_right(json::text(impact, "severity", "?"), 10),
                        text::pad_right(text::first(json::text(impact, "id", "?"), 24), 24),
                        text::pad_right(text::first(json::text(impact, "reason"), 28), 24)));
  }
}

void add_distress(Box& box, const Json& distress) {
  if (!distress.is_object() || distress.empty()) return;
  box.section("DISTRESS NODES (exceeded threshold)");
  for (const auto& [node, stored] : lists::first(distress.get_ref<const Json::object_t&>(), 8)) {
    const auto change = json::as_number(stored);
    // A value that isn't a number ends the list at that point; the rows already added stay.
    if (!change) return;
    box.figure(fmt::format("{} Δ = {:+.4f}", text::pad_right(node, 30), *change), 19);
  }
}

void add_rights(Box& box, const Json& rights) {
  const std::string verdict = json::text(rights, "verdict");
  // Only these four verdicts have a detail to show. Any other, or none, leaves the section out.
  if (!text::is_one_of(verdict, {"RIGHTS_CONFLICT", "STRUCTURAL_EXCLUSION", "DISPROPORTIONATE", "ASYMMETRIC"})) return;
  box.section("RIGHTS DETAIL: " + verdict);
  // The heading is already in the box by now, so a `ks_delta` that is present but not a number
  // leaves the section with its heading alone.
  if (json::has(rights, "ks_delta") && !json::at(rights, "ks_delta").is_number()) return;
  box.figure(fmt::format("KS δ : {:.4f}", json::number(rights, "ks_delta")), 46);
  for (const Json& conflict : lists::first(json::list(rights, "conflicts"), 5)) {
    box.text_row(text::first(json::plain_text(conflict), TEXT_WIDTH));
  }
}

void add_words(Box& box, const Row& record) {
  box.section("CI FINDING");
  // The finding keeps its section even when blank, unlike the counsel and the excerpt below.
  box.paragraph(record.text("finding"), NOT_RECORDED);
  if (const std::string counsel = record.text("counsel"); !counsel.empty()) {
    box.section("COUNSEL");
    box.paragraph(counsel);
  }
  if (const std::string excerpt = record.text("excerpt"); !excerpt.empty() && excerpt != NOT_RECORDED) {
    box.section("DIALOGUE EXCERPT (last turns)");
    // The limit of 8 counts the excerpt's own lines, before wrapping: one of 100 characters takes
    // at least two rows. The empty fallback keeps blank lines between turns as blank rows.
    for (const std::string& line : lists::first(text::split(excerpt, "\n"), 8)) box.paragraph(line, "");
  }
}

std::optional<Row> read_forecast(Connection& conn, std::int64_t stamp) {
  // The forecast is an extra, so a failed query costs only its section. Other exceptions still
  // travel up to `generate_mjr`.
  try {
    return conn.execute(NEAREST_FORECAST, {{"stamp", stamp}}).single();
  } catch (const GraphError&) {
    return std::nullopt;
  }
}

/// The first `count` names of a stored list, cut to fit their row.
std::string leading_names(const GraphValue& stored, std::size_t count) {
  const Json names = kuzu_safe_json_loads(stored);
  if (!names.is_array()) return "";
  // The cut comes after the joining, so the last name shown may be incomplete.
  return text::first(text::join(lists::map(lists::first(names, count), json::plain_text), ", "), 36);
}

void add_forecast(Box& box, const Row& forecast) {
  const std::string risk = text::or_else(forecast.text("br"), "STABLE");
  const std::string axis = leading_names(forecast["pa"], 2);
  // A forecast is worth a section when it has an axis or its risk is FRAGILE or CRITICAL. A STABLE
  // one without an axis is passed over, and a blank risk counts as STABLE.
  if (axis.empty() && !text::is_one_of(risk, {"FRAGILE", "CRITICAL"})) return;
  box.section("STRUCTURAL FORECAST (at time of verdict)");
  box.field("Fragmentation Risk ", risk, 38);
  const std::string side_a = leading_names(forecast["fa"], 3);
  const std::string side_b = leading_names(forecast["fb"], 3);
  // One named side is enough to show both lines; the other then has a dash.
  if (!side_a.empty() || !side_b.empty()) {
    box.field("Fault Line A       ", text::or_else(side_a, "—"), 36);
    box.field("Fault Line B       ", text::or_else(side_b, "—"), 36);
  }
  // An axis counts as recurring only from three vetoes on. With two, the section may still stand,
  // but without these rows.
  if (!axis.empty() && forecast.integer("vn") >= 3) {
    box.field("Recurring Axis     ", axis, 36);
    box.field("Past Vetoes        ", std::to_string(forecast.integer("vn")), 38);
    // The stored variance is a share, so 0.425 is printed as 42.5%.
    box.figure(fmt::format("PC1 Variance       : {:.1f}%", forecast.number("pv") * 100), 32);
  }
}

std::string report_of(Connection& conn, const Row& record) {
  Box box;
  add_header(box, record);
  add_verdict(box, record);
  add_thresholds(box, kuzu_safe_json_loads(record["thresholds"]));
  add_impacts(box, kuzu_safe_json_loads(record["impacts"]));
  add_distress(box, kuzu_safe_json_loads(record["distress"]));
  add_rights(box, kuzu_safe_json_loads(record["rights"]));
  add_words(box, record);
  // Sought by the record's own stamp, so that the forecast belongs to the time of the verdict and
  // not to the time of the report.
  if (const auto forecast = read_forecast(conn, record.integer("stamp"))) add_forecast(box, *forecast);
  return box.close();
}

}  // namespace

std::string generate_mjr(KuzuDriver& driver, std::string_view record_id) {
  try {
    const auto record = read_record(driver.conn(), record_id);
    // An id that matches nothing gets the same message as a graph without verdicts.
    return record ? report_of(driver.conn(), *record) : "[MJR]: No verdict records found. Run a maxim test first.";
  } catch (const std::exception& error) {
    // Failures in reading or layout come back as text in the report's place, so a caller that must
    // tell them apart has to look at how the string begins.
    return fmt::format("[MJR ERROR]: {}", error.what());
  }
}

}  // namespace orrivane
