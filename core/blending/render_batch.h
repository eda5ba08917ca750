#pragma once
// One entry of a render batch: a photograph of the document, where it can be
// reloaded from, and its index in the document's image list. Batches are
// handed from the blenders to the image projection driver.

#include "core/image/image_records.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace orx {

class PanoImage;

struct _ImgNFile {
    PanoImage* image = nullptr; // borrowed
    _TmpImgFile file;           // empty (empty path, false, 0) without a temporary-file list
    int index = 0;
};

using tRenderBatch = std::vector<_ImgNFile>;

// Thrown by a render when a photograph cannot be read back at page-in (its
// file gone, damaged or unreadable): the render stops instead of leaving a
// hole where the photograph belongs.
struct UnreadablePhotograph : std::runtime_error {
    explicit UnreadablePhotograph(const std::string& file)
        : std::runtime_error("photograph cannot be read: " + file), fileName(file)
    {
    }
    std::string fileName;
};

} // namespace orx
