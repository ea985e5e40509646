#pragma once

#include <string_view>

namespace orrivane {

/// Ratcliff and Obershelp's similarity of two texts, from 0 to 1: the share of their characters that lie in the longest
/// common block, or in the blocks found the same way on either side of it.
///
/// It is not symmetric. Of equally long blocks the one earliest in `first` wins. And once `second` has 200 characters,
/// one that makes up more than a hundredth of it starts no block, though a block may grow over it.
double gestalt_ratio(std::string_view first, std::string_view second);

}  // namespace orrivane
