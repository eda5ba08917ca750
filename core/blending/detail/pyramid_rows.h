#pragma once
// Scoped fetch of one row of a disk-streamed image: unlocked by the thread
// that fetched it when the guard ends. A null image gives a null row.

#include "core/blending/disk_stream_image.h"

namespace orx::OxRenderer::detail {

class RowLock {
public:
    RowLock() = default;
    RowLock(DiskStreamImage* image, int y, bool readOnly) { lock(image, y, readOnly); }
    RowLock(const RowLock&) = delete;
    RowLock& operator=(const RowLock&) = delete;
    ~RowLock() { release(); }

    void lock(DiskStreamImage* image, int y, bool readOnly)
    {
        release();
        if (!image)
            return;
        row_ = image->getLine(y, readOnly);
        if (row_) {
            image_ = image;
            y_ = y;
        }
    }
    void release()
    {
        if (image_)
            image_->unlockLine(y_);
        image_ = nullptr;
        row_ = nullptr;
    }
    unsigned char* data() const { return row_; }

private:
    DiskStreamImage* image_ = nullptr;
    unsigned char* row_ = nullptr;
    int y_ = 0;
};

} // namespace orx::OxRenderer::detail
