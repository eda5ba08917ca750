/*
 * Reads image files through the global Formats registry and reports failure while that registry is
 * null. Properties come from a load without a target, pixels from a load into an image the caller
 * has already given storage, and metadata from a separate call. Tags reported during a pixel or
 * metadata read pass through TagCollector into the caller's ExifInfo. Its finish() must follow the
 * read, because a GPS position is put together from several tags.
 */
#include "core/document/detail/format_bridge.h"

#include "core/image/alloc.h"
#include "core/image/exif_info.h"
#include "core/image/image_buffer.h"
#include "io/image_io.h"

#include <cstring>

namespace orx::detail {
namespace {

// Collects the tags a format module reports into an ExifInfo.
class TagCollector : public ExifTagStore {
public:
    explicit TagCollector(ExifInfo* exif) : exif_(exif) {}
    ~TagCollector() override
    {
        // A block placed through rawExifBlockSlot() belongs to the collector and lives as long as
        // it does.
        if (block_)
            pfree(block_);
    }

    void addExifTag(int tag, const char* name, const char* text, const unsigned* raw) override
    {
        // Counted before the filter below, so exifTagCount() includes ignored tags and works with
        // a null ExifInfo.
        ++count_;
        if (!exif_ || tag < 0 || tag > 0xFFFF)
            return;
        const auto t = uint16_t(tag);
        if (tag < 256) { // GPS directory
            gps(t, text, raw);
            return;
        }
        switch (t) {
        case ExifInfo::kTagMake:
        case ExifInfo::kTagModel:
        case ExifInfo::kTagDateTimeOriginal:
            exif_->setText(t, text ? text : "");
            break;
        case ExifInfo::kTagFocalLength:
            // A zero denominator leaves the focal length unset; 350/10 is stored as 35.0.
            if (raw && raw[1] != 0)
                exif_->setValue(t, double(raw[0]) / double(raw[1]));
            break;
        case ExifInfo::kTagOrientation:
        case ExifInfo::kTagFocalLength35:
            if (raw)
                exif_->setTag(t, int64_t(raw[0]));
            break;
        default:
            if (raw)
                exif_->setTag(t, int64_t(raw[0]));
            break;
        }
    }
    bool getExifTag(int, char*, int, unsigned*) override { return false; }
    int exifTagCount() const override { return count_; }
    unsigned char** rawExifBlockSlot() override { return &block_; }

    void finish()
    {
        // The sign is applied here because the hemisphere letter may arrive before or after its
        // coordinate. Both coordinates are required: 33.5 with 'S' becomes -33.5, but a latitude
        // alone sets nothing.
        if (exif_ && haveLat_ && haveLon_)
            exif_->setGPS(latRef_ == 'S' ? -lat_ : lat_, lonRef_ == 'W' ? -lon_ : lon_);
    }

private:
    static double dms(const unsigned* r)
    {
        double v = 0.0, scale = 1.0;
        // Adds degrees, minutes/60 and seconds/3600: 48/1, 30/1, 36/1 gives 48 + 0.5 + 0.01 =
        // 48.51. A part with a zero denominator adds nothing, yet the scale still advances for the
        // next one.
        for (int i = 0; i < 3; ++i, scale *= 60.0)
            if (r[i * 2 + 1] != 0)
                v += double(r[i * 2]) / double(r[i * 2 + 1]) / scale;
        return v;
    }
    void gps(uint16_t tag, const char* text, const unsigned* raw)
    {
        switch (tag) {
        case 1: latRef_ = text && *text ? text[0] : 'N'; break;
        case 2: if (raw) { lat_ = dms(raw); haveLat_ = true; } break;
        case 3: lonRef_ = text && *text ? text[0] : 'E'; break;
        case 4: if (raw) { lon_ = dms(raw); haveLon_ = true; } break;
        default: break;
        }
    }

    ExifInfo* exif_;
    unsigned char* block_ = nullptr;
    int count_ = 0;
    char latRef_ = 'N', lonRef_ = 'E';
    double lat_ = 0.0, lon_ = 0.0;
    bool haveLat_ = false, haveLon_ = false;
};

} // namespace

bool registryPresent() { return Formats != nullptr; }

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

bool readFileProperties(const std::string& path, int index, int count, FileProperties* out)
{
    if (!Formats || !out)
        return false;
    _PreviewStruct info{};
    if (!Formats->LoadImgRow(path.c_str(), nullptr, nullptr, 1, 1, false, &info, index, count, nullptr, false,
                             nullptr))
        return false;
    out->width = info.width;
    out->height = info.height;
    out->bitsPerPixel = info.bitDepth;
    out->formatId = info.formatId;
    std::memcpy(out->raw, &info.raw16Bit, sizeof out->raw);
    // An empty size counts as failure even though out has been filled by then.
    return info.width > 0 && info.height > 0;
}

bool readFilePixels(const std::string& path, tbaseImageData* image, unsigned char** icc, int* iccLength,
                    int index, int count, ExifInfo* exif, bool sixteenBit)
{
    if (!Formats || !image || !image->hasStorage())
        return false;
    _PreviewStruct info{};
    unsigned char* profile = nullptr;
    int profileLength = 0;
    LoadTarget target;
    target.context = image;
    target.iccData = &profile;
    target.iccLength = &profileLength;
    TagCollector tags(exif);
    const bool ok = Formats->LoadImgRow(path.c_str(), panoimg_get_lineH, &target, image->width, image->height, true,
                                        &info, index, count, &tags, sixteenBit, nullptr);
    tags.finish();
    // The decoded size must equal the image's own. On a mismatch the profile is released here and
    // the caller's icc outputs stay untouched, but tags already collected remain in exif.
    if (ok && (info.width != image->width || info.height != image->height)) {
        if (profile)
            pfree(profile);
        return false;
    }
    // Ownership of the profile passes to the caller only if it is non-empty and both outputs were
    // supplied; otherwise it is freed below.
    if (profile && profileLength > 0 && icc && iccLength) {
        *icc = profile;
        *iccLength = profileLength;
    } else if (profile) {
        pfree(profile);
    }
    return ok;
}

bool readFileMetadata(const std::string& path, ExifInfo* exif)
{
    if (!Formats)
        return false;
    _PreviewStruct info{};
    TagCollector tags(exif);
    const bool ok = Formats->MetaDataInfo(path.c_str(), &info, &tags);
    tags.finish();
    return ok;
}

} // namespace orx::detail
