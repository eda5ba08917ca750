#include "core/blending/detail/seam_level_sample.h"

#include "core/blending/disk_blend_pyramid.h"

namespace orx::OxRenderer::detail {

// The pyramid's own validity-aware bilinear sampler, without wrap.
void seamLevelSample(const _disk_pyramid_level* l, double x, double y, int16_t out[3])
{
    DiskBlendPyramid::interpol(const_cast<_disk_pyramid_level*>(l), x, y, &out[0], &out[1], &out[2], false);
}

} // namespace orx::OxRenderer::detail
