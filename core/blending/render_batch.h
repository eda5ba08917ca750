#pragma once
// One entry of a render batch: a photograph of the document, where it can be
// reloaded from, and its index in the document's image list. Batches are
// handed from the blenders to the image projection driver.

#include "core/image/image_records.h"

#include <vector>

namespace orx {

class PanoImage;

struct _ImgNFile {
    PanoImage* image = nullptr; // borrowed
    _TmpImgFile file;           // empty (empty path, false, 0) without a temporary-file list
    int index = 0;
};

using tRenderBatch = std::vector<_ImgNFile>;

} // namespace orx
