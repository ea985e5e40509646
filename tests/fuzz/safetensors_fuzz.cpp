// A file of tensors, as the sentence model ships. The first line of the input names the tensor to read.

#include <cmath>
#include <cstdint>
#include <string_view>

#include "embedding/embedding.h"
#include "embedding/safetensors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t end = input.find('\n');
  if (end == input.npos) return 0;
  try {
    const orrivane::Safetensors file(input.substr(end + 1));
    const orrivane::Safetensors::Tensor tensor = file.read(input.substr(0, end));
    if (tensor.values.size() != tensor.rows * tensor.columns || tensor.values.empty()) __builtin_trap();
    for (const float value : tensor.values) {
      if (!std::isfinite(value)) __builtin_trap();
    }
  } catch (const orrivane::EmbeddingError&) {
  }
  return 0;
}
