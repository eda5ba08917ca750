/*
 * Picks the single-row aligner from the legacy flag and hands it over as a caller-owned
 * GlobalAlign pointer.
 */
#include "core/document/detail/aligner_choice.h"

#include "core/registration/single_row/old_single_row_align.h"
#include "core/registration/single_row/single_row_align.h"

namespace orx::detail {

GlobalAlign* createSingleRowAligner(bool legacy)
{
    if (legacy)
        return new OldSingleRowAlign();
    return new SingleRowAlign();
}

} // namespace orx::detail
