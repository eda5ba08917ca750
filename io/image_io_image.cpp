// The source-image forms of the registry's loads and saves, its size rules
// for images and documents, and the source-image path of a document.

#include "io/image_io.h"

#include "core/project/metadata/exif_info.h"
#include "core/sourceimage/pano_image.h"
#include "io/detail/exif_store.h"
#include "io/detail/wait_cursor.h"

namespace {

// Bridges a source image to the loaders: the result holds the addresses of the image's own profile
// fields, so a loader that stores through them changes the image directly, and the image must
// outlive the load. It dereferences the pointer, so callers test for null first. The cast to the
// base class comes before the conversion to void*, because a line procedure can only cast back to
// the type that was put in.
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
    // Built even for a null container, but then never passed on; it lives on the stack just for
    // this load.
    orx::detail::ExifInfoStore store(exif);
    orx::LoadTarget t;
    if (target)
        t = targetOf(target);
    // The conditional has the type LoadTarget*, which selects the LoadTarget overload, so this
    // call does not come back to the image form.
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

// Takes no EXIF container, so unlike the two forms above it needs no store.
bool ImageIO::tryPreview(const char* file, orx::FormatLineProc line, orx::PanoImage* target, int width, int height,
                         bool deliver, int formatId, bool sixteenBit, const orx::RawImageSettings* raw)
{
    orx::LoadTarget t;
    if (target)
        t = targetOf(target);
    return tryPreview(file, line, target ? &t : nullptr, width, height, deliver, formatId, sixteenBit, raw);
}

// ---------------------------------------------------------------------------
// Saving a source image

using orx::detail::WaitCursor;

// Runs the general set-up first and then lays the image's values over it; with a null image the
// general set-up stands alone. Savers that need other values must set them after this call.
void ImageIO::InitRecord(orx::PanoImage* image, const char* file, const char* xmp, void* colorTransform)
{
    InitRecord(file, xmp, colorTransform);
    if (!image)
        return;
    orx::_FormatRecord& r = fRecord;
    const bool is16 = image->bytesPerPixel == 8;
    r.bitDepth = is16 ? orx::kBitDepth16 : 0;
    r.width = image->width;
    r.height = image->height;
    // The resolution is stored as 16.16 in a signed 32-bit field: 300 dpi becomes 300 * 65536 =
    // 19660800, while 32768 would give 2^31 and overflow. Zero, negative, NaN and too large values
    // fall back to 72.
    const double dpi = image->dpi > 0.0 && image->dpi < 32768.0 ? image->dpi : 72.0;
    r.resX = r.resY = int32_t(dpi * 65536.0);
    r.reserved028 = r.tiffSave = 0;
    r.sourceLine = io_panoimg_line;
    r.sourceContext = static_cast<orx::tbaseImageData*>(image);
    r.cmsEnabled = host_.cmsEnabled;
    // The record points at the image's own profile; saving must not lose it,
    // so it is not released here.
    r.iccLength = &image->iccProfileLength;
    r.iccData = &image->iccProfile;
}

// Publishes the EXIF store, fills the record from the image, replaces its profile with the
// caller's and runs the format's write selector. The inner block ends the wait cursor before
// finishSave, which may show an error.
bool ImageIO::save(orx::PanoImage* image, orx::ExifInfo* exif, const char* file, int formatId, const char* xmp,
                   unsigned char* icc, int iccLength)
{
    if (!image || !image->hasStorage())
        return finishSave(false);
    orx::detail::ExifInfoStore store(exif);
    bool written;
    {
        WaitCursor cursor;
        Exif_Info = exif ? &store : nullptr;
        // Must precede the write, since it changes the raw block that the saver reads.
        if (exif)
            store.adjustSoftwareName();
        InitRecord(image, file, xmp, nullptr);
        fRecord.sixteenBit = image->bytesPerPixel == 8 ? 1 : 0;
        // Replaces the image's profile fields set by InitRecord. These are addresses of this
        // call's parameters, valid only until it returns.
        fRecord.iccLength = &iccLength;
        fRecord.iccData = icc ? &icc : nullptr;
        try {
            written = call(formatId, orx::kSelWrite, &fRecord) != 0;
        } catch (...) {
            // An exception from the module counts as a failed save, and control still reaches the
            // reset below.
            written = false;
        }
        // The store is a local object, so the process-wide pointer must not outlast it.
        Exif_Info = nullptr;
    }
    return finishSave(written, file);
}

// The transform reaches the module through the record, and the image's pixels stay as they are. No
// EXIF store is published here.
bool ImageIO::saveAsJPEG(orx::PanoImage* image, const char* file, void* colorTransform)
{
    if (!image || !image->hasStorage())
        return finishSave(false);
    bool written;
    {
        WaitCursor cursor;
        InitRecord(image, file, nullptr, colorTransform);
        // The lines are converted on their way into the file, so the image's
        // profile would no longer describe them.
        fRecord.iccLength = nullptr;
        fRecord.iccData = nullptr;
        try {
            written = call(jpegId, orx::kSelWrite, &fRecord) != 0;
        } catch (...) {
            written = false;
        }
    }
    return finishSave(written, file);
}

bool ImageIO::saveAsTIFF(orx::PanoImage* image, const char* file)
{
    if (!image || !image->hasStorage())
        return finishSave(false);
    bool written;
    {
        WaitCursor cursor;
        InitRecord(image, file, nullptr, nullptr);
        fRecord.sixteenBit = image->bytesPerPixel == 8 ? 1 : 0;
        // Set after InitRecord, which clears this field. The profile fields are left as InitRecord
        // set them, so the image's own profile is embedded.
        fRecord.tiffSave = 1;
        try {
            written = call(tiffId, orx::kSelWrite, &fRecord) != 0;
        } catch (...) {
            written = false;
        }
    }
    return finishSave(written, file);
}

// ---------------------------------------------------------------------------
// Size rules of an image

bool ImageIO::checkForLimitedOutputFormats(orx::PanoImage* image)
{
    // The image must not be null here or in the three forms below; 4 bytes per pixel means 8-bit
    // and 8 means 16-bit channels.
    return checkForLimitedOutputFormats(image->width, image->height, image->bytesPerPixel);
}

void ImageIO::SetupSaveFilter(orx::PanoImage* image)
{
    SetupSaveFilter(image->width, image->height, image->bytesPerPixel);
}

int ImageIO::saveIndexToID(orx::PanoImage* image, int position)
{
    return saveIndexToID(image->width, image->height, image->bytesPerPixel, position);
}

// The reverse of saveIndexToID: from a format id to its position for an image of this size and
// depth.
int ImageIO::saveIndex(orx::PanoImage* image, int id)
{
    return saveIndex(image->width, image->height, image->bytesPerPixel, id);
}
