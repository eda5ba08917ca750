#pragma once
// The single-row aligner a stitch or a replacement runs: the comparison-based
// one when the document keeps the legacy flag, else the feature-based one.

namespace orx {
class GlobalAlign;
}

namespace orx::detail {

// A new aligner (caller owns it).
GlobalAlign* createSingleRowAligner(bool legacy);

} // namespace orx::detail
