#pragma once

#include <string>

#include "physics/verdict.h"

namespace orrivane {

/// An empty text leaves its section out of the prompt.
struct VetoRequest {
  std::string formal_maxim;
  std::string latent_end;
  std::string ci_finding;          ///< Not shown for a soft fail.
  std::string consequence_report;  ///< Not shown for a soft fail.
  std::string user_input;
  std::string topological_brief;
  std::string history_digest;
  Verdict verdict = Verdict::HARD_VETO;  ///< Anything but SOFT_FAIL is counselled as a veto.
  std::string context_block;
  std::string ledger_context;
  std::string personal_context;
};

/// The counsel after a failed maxim. Never empty: a failed call gives a fixed sentence.
std::string generate_veto_response(const VetoRequest& request);

}  // namespace orrivane
