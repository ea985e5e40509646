#pragma once

#include <string>

#include "api/http/model.h"

namespace orrivane {

ORRIVANE_MODEL(ApiKeyStatusResponse,
               (bool, has_key),
               (std::string, provider, ""),
               (std::string, claude_model, ""),
               (std::string, openai_model, ""),
               (std::string, deepseek_model, ""),
               (int, model_attempts, 0));

ORRIVANE_MODEL(ApiKeySaveRequest,
               (std::string, owner),
               (std::string, api_key),
               (std::string, claude_model, ""),
               (std::string, openai_model, ""),
               (std::string, deepseek_model, ""));

/// Whether the owner's sessions have a payer, and which key pays when it is theirs. Never tells the key.
/// `model_attempts`: the most attempts that the provider answering those sessions makes at one call, 0 with no payer.
ApiKeyStatusResponse apikey_status(const std::string& owner);

/// Tries the key with one small call, and keeps it only when that works. It serves sessions opened afterwards.
Json apikey_save(const ApiKeySaveRequest& request);

}  // namespace orrivane
