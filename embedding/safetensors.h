#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orrivane {

/// A file of named tensors: the length of a JSON header in eight bytes, that header, then the data. Nothing in it is
/// trusted; whatever doesn't add up is an EmbeddingError.
class Safetensors {
 public:
  /// Row by row. A vector has one column.
  struct Tensor {
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<float> values;
  };

  /// `file` must outlive this.
  explicit Safetensors(std::string_view file);

  bool has(std::string_view name) const { return entries_.contains(name); }
  /// A vector or a matrix of finite 32-bit floats, with at least one.
  Tensor read(std::string_view name) const;

 private:
  struct Entry {
    std::string type;
    std::vector<std::size_t> shape;
    std::string_view bytes;
  };

  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace orrivane
