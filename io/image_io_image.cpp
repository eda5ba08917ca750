// The source-image forms of the registry's loads and saves, its size rules
// for images and documents, and the source-image path of a document.

#include "io/image_io.h"

#include "core/image/exif_info.h"
#include "core/image/source/pano_image.h"
#include "io/detail/exif_store.h"

namespace {

orx::LoadTarget targetOf(orx::PanoImage* image)
{
    orx::LoadTarget t;
    t.context = static_cast<orx::tbaseImageData*>(image);
    t.iccLength = &image->iccProfileLength;
    t.iccData = &image->iccProfile;
    return t;
}

} // namespace

// ---------------------------------------------------------------------------
// Loading into a source image

bool ImageIO::LoadImgRow(const char* file, orx::FormatLineProc line, orx::PanoImage* target, int width, int height,
                         bool deliver, orx::_PreviewStruct* preview, int batchPos, int batchSize,
                         orx::ExifInfo* exif, bool sixteenBit, const orx::RawImageSettings* raw)
{
    orx::detail::ExifInfoStore store(exif);
    orx::LoadTarget t;
    if (target)
        t = targetOf(target);
    return LoadImgRow(file, line, target ? &t : nullptr, width, height, deliver, preview, batchPos, batchSize,
                      exif ? &store : nullptr, sixteenBit, raw);
}

bool ImageIO::PreviewInfo(const char* file, orx::FormatLineProc line, orx::PanoImage* target, int width, int height,
                          bool deliver, orx::_PreviewStruct* preview, orx::ExifInfo* exif)
{
    orx::detail::ExifInfoStore store(exif);
    orx::LoadTarget t;
    if (target)
        t = targetOf(target);
    return PreviewInfo(file, line, target ? &t : nullptr, width, height, deliver, preview, exif ? &store : nullptr);
}

bool ImageIO::tryPreview(const char* file, orx::FormatLineProc line, orx::PanoImage* target, int width, int height,
                         bool deliver, int formatId, bool sixteenBit, const orx::RawImageSettings* raw)
{
    orx::LoadTarget t;
    if (target)
        t = targetOf(target);
    return tryPreview(file, line, target ? &t : nullptr, width, height, deliver, formatId, sixteenBit, raw);
}
