#pragma once
// The one libjpeg decoding routine behind BmpIO's JPEG functions.

#include "core/image/image_buffer.h"

#include <cstdint>
#include <cstdio>

namespace orx {
class BaseImage;
}

namespace orx::detail {

// img null: header only, the size goes to w and h. Else decodes f into img
// (4 bytes per pixel, exactly the JPEG's size). icc non-null registers the
// APP2 processor; a complete profile then replaces *icc (talloc'd) and
// *iccLength. owner is published as callback_img during the header read.
bool decodeJpeg(tbaseImageData* img, BaseImage* owner, FILE* f, unsigned char** icc, int32_t* iccLength, int* w,
                int* h);

} // namespace orx::detail
