#include "core/document/detail/aligner_choice.h"

#include "core/registration/single_row/old_single_row_align.h"

// The feature-based aligner joins when its module is in the tree; until then
// the comparison-based aligner stands in for it. This is the only place that
// makes the choice.
#if __has_include("core/registration/single_row/single_row_align.h")
#include "core/registration/single_row/single_row_align.h"
#define ORX_FEATURE_ALIGNER 1
#endif

namespace orx::detail {

GlobalAlign* createSingleRowAligner(bool legacy)
{
#ifdef ORX_FEATURE_ALIGNER
    if (!legacy)
        return new SingleRowAlign();
#endif
    (void)legacy;
    return new OldSingleRowAlign();
}

} // namespace orx::detail
