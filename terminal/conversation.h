#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/http/server.h"
#include "engine/audit/entity_suppression.h"
#include "engine/core/track.h"
#include "engine/socratic/phase_1.h"
#include "graph_store/manifold_map.h"
#include "terminal/candidate_accumulator.h"

namespace orrivane {

/// All that lasts from one turn of the terminal to the next.
struct Conversation {
  KuzuDriver& driver;
  const ManifoldMap& fen_embeddings;
  Track orrivane_mode;  ///< INDIVIDUAL or ORGANIZATION.
  const std::string contributor_tag;

  std::vector<std::string> context_buffer;
  std::string full_context;  ///< As of the last `refresh_context`.
  std::optional<std::string> personal_brief;
  std::string search_context;
  Json dialogue_state;
  SuppressedEntities suppressed_entities;
  CandidateBuffer candidate_buffer;
  std::deque<double> ie_history;
  std::unique_ptr<http::Server> graph_server;  ///< Once "/graph" has started it.
  /// What failed in the test of the maxim or rule whose extraction waits in the dialogue state, and what the next line
  /// may do.
  std::string untested_told;

  bool is_organisation() const { return orrivane_mode == Track::ORGANIZATION; }
  /// The contributor tag on the organisation track, else empty.
  std::string member() const { return is_organisation() ? contributor_tag : ""; }
  /// Makes `full_context` the last ten entries of the buffer.
  void refresh_context();
};

/// What the gates of one turn tell each other.
struct Turn {
  std::string raw_msg;
  std::string user_input;  ///< The cleaned utterance, once the commands have passed.

  UtteranceType utterance_type = UtteranceType::CASUAL;
  std::optional<EpistemicTier> epistemic_tier;
  std::string pillar;                     ///< The basal end that a casual remark lies close to.
  double baseline_ie = 0.0;               ///< The graph's incoherence before any test.
  std::string burden_report;              ///< The same reading, as the transducer is told it.
  std::optional<StoredFacts> gate_facts;  ///< Nothing once the dialogue has stored its facts.
  Json extraction = Json::object();       ///< The record of this turn's phase.
  std::string argument_audit;             ///< Of the rule that this turn confirmed.
  bool answered = false;                  ///< The line answered a question that waited: no later gate takes it.

  /// " (COMMITTAL)", or empty without a tier.
  std::string tier_label() const { return epistemic_tier ? fmt::format(" ({})", *epistemic_tier) : ""; }
};

enum class GateOutcome { PASS, END_TURN, LEAVE };

/// One stage of a turn. It prints its own reply and its own failures.
using Gate = GateOutcome (*)(Conversation&, Turn&);

}  // namespace orrivane
