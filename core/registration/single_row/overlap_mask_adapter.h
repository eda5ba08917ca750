#pragma once
// An overlap's seam mask as the single-row disk blender reads it.

#include "core/blending/single_row_services.h"

namespace orx {

class Overlap;

class OverlapMaskAdapter : public OxRenderer::OverlapMask {
public:
    explicit OverlapMaskAdapter(Overlap* overlap) : overlap(overlap) {}

    BinaryImage* getBinaryMask() override;
    // The mask covers the blend zone: it starts at the zone's first column.
    int maskOffset() const override;
    // The strip's top-left corner in the left image (working-image pixels).
    _tpointd originInLeft() const override;
    PanoImage* left() const override;
    int width() const override;
    int height() const override;

private:
    Overlap* overlap;
};

} // namespace orx
