/*
 * Passes file requests from the document to the `Formats` registry and turns its answers into
 * plain values. A load takes two passes: readFileProperties probes the file and checks its size,
 * the caller allocates an image of that size, then readFilePixels opens the file again and fills
 * it. Metadata takes a separate path that needs neither pass. Nothing is kept here between calls.
 */
#include "io/format_bridge.h"

#include "core/image/alloc.h"
#include "core/project/metadata/exif_info.h"
#include "core/sourceimage/pano_image.h"
#include "io/image_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orx::detail {
bool registryPresent() { return Formats != nullptr; }

// The four outputs stay untouched when there is no registry, so callers must preset them or test
// the result.
bool registryFormatIds(int* tiff, int* jpeg, int* psd, int* psb)
{
    if (!Formats)
        return false;
    *tiff = Formats->tiffId;
    *jpeg = Formats->jpegId;
    *psd = Formats->psdId;
    *psb = Formats->psbId;
    return true;
}

bool readFileProperties(const std::string& path, int index, int count, const RawImageSettings* raw,
                        FileProperties* out)
{
    if (!Formats || !out)
        return false;
    out->failure = LoadFailure::None;
    out->errorCode = 0;
    // A FIFO or device would block the loaders or feed them endlessly; a
    // file without read permission would pass for an unknown format.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        out->failure = LoadFailure::Unreadable;
        out->errorCode = errno;
        return false;
    }
    struct stat st{};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) {
        out->failure = LoadFailure::Unreadable;
        // If fstat itself failed, st is still zeroed, so S_ISDIR is false and the code becomes
        // EINVAL.
        out->errorCode = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    _PreviewStruct info{};
    // Null line procedure and context: this pass asks for the properties only and supplies no
    // place for pixels.
    if (!Formats->LoadImgRow(path.c_str(), nullptr, nullptr, 1, 1, false, &info, index, count, nullptr, false, raw)) {
        const ImageIO::LoadReport& r = Formats->lastLoad();
        out->failure = r.outcome == ImageIO::LoadOutcome::TooLarge  ? LoadFailure::TooLarge
                       : r.outcome == ImageIO::LoadOutcome::Damaged ? LoadFailure::Damaged
                                                                    : LoadFailure::UnknownFormat;
        // The size is passed on only here, so a message can name it; other load failures leave
        // width and height as the caller set them.
        if (out->failure == LoadFailure::TooLarge) {
            out->width = r.width;
            out->height = r.height;
        }
        return false;
    }
    out->width = info.width;
    out->height = info.height;
    out->bitsPerPixel = info.bitDepth;
    out->formatId = info.formatId;
    // Copies eight consecutive ints starting at raw16Bit, so the order of the fields in
    // _PreviewStruct matters.
    std::memcpy(out->raw, &info.raw16Bit, sizeof out->raw);
    if (info.width <= 0 || info.height <= 0) {
        out->failure = LoadFailure::Damaged;
        return false;
    }
    // Widened before multiplying, since 50000 × 50000 overflows an int. 20000 × 20000 is exactly
    // 400,000,000 and still passes.
    if (static_cast<long long>(info.width) * info.height > kMaxSourcePixels) {
        out->failure = LoadFailure::TooLarge;
        return false;
    }
    return true;
}

bool readFilePixels(const std::string& path, PanoImage* image, int index, int count, ExifInfo* exif,
                    bool sixteenBit, const RawImageSettings* raw)
{
    // The rows go straight into the image's own buffer, which must therefore exist already.
    if (!Formats || !image || !image->hasStorage())
        return false;
    _PreviewStruct info{};
    if (!Formats->LoadImgRow(path.c_str(), io_panoimg_line, image, image->width, image->height, true, &info, index,
                             count, exif, sixteenBit, raw))
        return false;
    // A file that changed between the two reads is not taken half.
    return info.width == image->width && info.height == image->height;
}

bool readFileMetadata(const std::string& path, ExifInfo* exif)
{
    if (!Formats)
        return false;
    _PreviewStruct info{};
    // The tags go through the container's own reader of module tags.
    struct Store : ExifTagStore {
        ExifInfo* e;
        unsigned char* block = nullptr;
        explicit Store(ExifInfo* e) : e(e) {}
        // Store owns whatever block the reader leaves in the slot, so it must come from the
        // allocator that pfree matches.
        ~Store() override { pfree(block); }
        void addExifTag(int tag, const char* name, const char* text, const unsigned* raw) override
        {
            if (e)
                e->addExifTag(tag, name, text, raw);
        }
        bool getExifTag(int, char*, int, unsigned*) override { return false; }
        int exifTagCount() const override { return e ? e->tagCount() : 0; }
        unsigned char** rawExifBlockSlot() override { return &block; }
    } store(exif);
    return Formats->MetaDataInfo(path.c_str(), &info, &store);
}

} // namespace orx::detail
