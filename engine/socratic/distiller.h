#pragma once

#include <string>
#include <string_view>

namespace orrivane {

struct DistilledMaxim {
  /// Empty when the model gave none. It may still hold the template's "[action]" or "[condition]".
  std::string formal_maxim;
  std::string latent_end;  ///< The statement itself when the model named none.
};

/// The maxim behind one statement, in a single call and without a dialogue. Never fails.
DistilledMaxim call_distiller(std::string_view user_input);

}  // namespace orrivane
