/*
 * Parses the header once into views of the file's bytes, and copies a tensor's floats only when it
 * is read. The constructor proves that each tensor's range lies within the data; read() then
 * checks type, shape and size against that range before it allocates. Every check goes through one
 * helper that names the tensor or part at fault.
 */
#include "embedding/safetensors.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "embedding/embedding.h"
#include "support/json.h"
#include "support/lists.h"

namespace orrivane {
namespace {

static_assert(std::endian::native == std::endian::little, "the file's numbers are copied as they are");

constexpr std::uint64_t LONGEST_HEADER = 1 << 20;

void require(bool holds, std::string_view subject, std::string_view fault) {
  if (!holds) throw EmbeddingError(fmt::format("{} {}", subject, fault));
}

std::vector<std::size_t> sizes_in(const Json& list, std::string_view name) {
  return lists::map(list, [&](const Json& size) {
    require(size.is_number_unsigned(), name, "has a size that is no count");
    return size.get<std::size_t>();
  });
}

}  // namespace

Safetensors::Safetensors(std::string_view file) {
  std::uint64_t header_size = 0;
  require(file.size() >= sizeof header_size, "the file", "has no header");
  std::memcpy(&header_size, file.data(), sizeof header_size);
  file.remove_prefix(sizeof header_size);
  // Checked before the header is cut out, so a huge length can neither reach past the file nor
  // make the parser work through more than 1 MiB.
  require(header_size <= std::min<std::uint64_t>(file.size(), LONGEST_HEADER), "the header",
          "has an impossible length");
  // A header that can't be parsed becomes null, which the next check refuses like any other
  // non-object.
  const Json header = json::parse(file.substr(0, header_size)).value_or(nullptr);
  require(header.is_object(), "the header", "is not a JSON object");

  // Tensors that share their bytes could make a small file fill the memory.
  const std::string_view data = file.substr(header_size);
  // Counts down the bytes that tensors may still claim, so their sizes can't add up to more than
  // the data. With 100 bytes, a tensor of 60 leaves 40, and a second one of 60 is refused.
  std::size_t unclaimed = data.size();
  for (const auto& [name, entry] : header.items()) {
    if (name == "__metadata__") continue;
    const std::vector<std::size_t> span = sizes_in(json::list(entry, "data_offsets"), name);
    require(span.size() == 2 && span[0] <= span[1] && span[1] <= data.size(), name, "lies outside the file");
    const std::string_view bytes = data.substr(span[0], span[1] - span[0]);
    require(bytes.size() <= unclaimed, name, "overlaps another tensor");
    unclaimed -= bytes.size();
    entries_[name] = {json::text(entry, "dtype"), sizes_in(json::list(entry, "shape"), name), bytes};
  }
}

Safetensors::Tensor Safetensors::read(std::string_view name) const {
  require(has(name), name, "is missing");
  const auto& [type, shape, bytes] = entries_.find(name)->second;
  require(type == "F32" && (shape.size() == 1 || shape.size() == 2), name, "is not a vector or a matrix of floats");

  Tensor tensor{.rows = shape[0], .columns = shape.size() == 2 ? shape[1] : 1};
  // A shape of 2 by 3 needs 24 bytes: the count is 6, 6 % 2 is 0 and 6 / 2 is 3. Rows are tested
  // for zero before they divide.
  const std::size_t count = bytes.size() / sizeof(float);
  // By division, because a product of two sizes can wrap around.
  const bool fits = count > 0 && tensor.rows > 0 && count % tensor.rows == 0 && count / tensor.rows == tensor.columns;
  // The count rounds down, so 25 bytes would also give 6 floats. Refusing the remainder keeps the
  // copy below from writing past the 24 bytes allocated.
  require(fits && bytes.size() % sizeof(float) == 0, name, "does not have the size of its shape");

  tensor.values.resize(count);
  // Copied bytewise because a tensor may start at an offset that isn't aligned for a float.
  std::memcpy(tensor.values.data(), bytes.data(), bytes.size());
  require(std::ranges::all_of(tensor.values, [](float value) { return std::isfinite(value); }), name,
          "holds a value that is not finite");
  return tensor;
}

}  // namespace orrivane
