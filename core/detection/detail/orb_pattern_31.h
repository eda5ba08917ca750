#pragma once
// The learned rotated-BRIEF pattern for 31 x 31 patches (see the source file
// for its origin and licence).

namespace orx::OxDetection::detail {

// 256 tests of four ints each: x1, y1, x2, y2 (column and row offsets).
extern const int bit_pattern_31_[256 * 4];

} // namespace orx::OxDetection::detail
