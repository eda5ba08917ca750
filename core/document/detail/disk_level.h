#pragma once
// Frees a disk-streamed level's colour and mask images and leaves it empty.

#include "core/blending/disk_stream_image.h"

namespace orx::detail {

inline void deleteLevel(OxRenderer::_disk_pyramid_level* level)
{
    delete level->colour;
    delete level->alpha;
    *level = {};
}

} // namespace orx::detail
