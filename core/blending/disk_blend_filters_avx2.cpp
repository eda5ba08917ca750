// The pyramid row kernels compiled for AVX2 (this file alone is built with
// -mavx2 and loop vectorisation); chosen at run time when the processor has it.

#include "core/blending/disk_blend_filters.h"

#if defined(ORX_HAVE_AVX2_KERNELS)
#define ORX_ROW_KERNELS_NS avx2_rows
#include "core/blending/disk_blend_filters_rows.h"
#undef ORX_ROW_KERNELS_NS

namespace orx::OxRenderer::detail {

const PyramidRowKernels* avx2KernelSet()
{
    return &avx2_rows::kernelSet();
}

} // namespace orx::OxRenderer::detail
#endif
