#pragma once
// The format record's EXIF container over a source image's orx::ExifInfo:
// tags go into its tag list, the raw block slot is its raw-block pointer.

#include "core/project/metadata/exif_info.h"
#include "io/image_io_host.h"

namespace orx::detail {

class ExifInfoStore final : public ExifTagStore {
public:
    explicit ExifInfoStore(ExifInfo* exif) : exif_(exif) {}
    void addExifTag(int tag, const char* name, const char* text, const unsigned* raw) override
    {
        exif_->addExifTag(tag, name, text, raw);
    }
    bool getExifTag(int tag, char* buffer, int length, unsigned* raw) override
    {
        return exif_->getExifTag(tag, buffer, length, raw);
    }
    int exifTagCount() const override { return exif_->tagCount(); }
    unsigned char** rawExifBlockSlot() override { return &exif_->rawBlock; }
    void adjustSoftwareName() override { exif_->adjustSoftwareName(); }

private:
    ExifInfo* exif_;
};

} // namespace orx::detail
