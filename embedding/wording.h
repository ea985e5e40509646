#pragma once

#include <span>
#include <string_view>

#include "embedding/embedding.h"

/// The stand-in for a machine without the model: texts lie close when they share words or parts of words.
namespace orrivane {

/// The same on every machine and in every run. Of unit length, or zero for a text without a letter or a digit.
Embedding wording_vector(std::string_view text);

/// A wording vector leaves its last place at exactly zero, which a model's never does.
bool is_wording_vector(std::span<const float> vector);

}  // namespace orrivane
