// The RAW module: camera RAW files developed with LibRaw. The record's RAW
// fields choose the development: brightness, camera white balance, automatic
// white balance and the output colour space (1 sRGB, 2 Adobe RGB, 4 ProPhoto);
// the 16-bit flag chooses 8 or 16 bits a channel.

#include "platform/formats/detail/common.h"

#include <libraw/libraw.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <sys/stat.h>

namespace orx::fmt {
namespace {

const char kName[] = "Camera RAW";
#define ORX_RAW_PATTERNS                                                                                        \
    "*.cr2;*.cr3;*.crw;*.nef;*.nrw;*.arw;*.srf;*.sr2;*.orf;*.rw2;*.raf;*.pef;*.dng;*.rwl;*.srw;*.3fr;*.erf;*.kdc;" \
    "*.mos;*.mrw;*.x3f;*.iiq"
// The description carries its patterns too: the file dialogs filter by them.
const char kFilter[] = "Camera RAW (" ORX_RAW_PATTERNS ")|" ORX_RAW_PATTERNS;
#undef ORX_RAW_PATTERNS

// The most sensor pixels a byte of the file may carry. Lossless RAW codes
// keep about a byte a pixel and lossy ones a few pixels a byte; a header
// that claims far more is refused before LibRaw allocates the raw buffer at
// the claimed size (a 1.4 KB file may otherwise claim a gigabyte).
constexpr unsigned long long kMaxRawPixelsPerByte = 32;

bool rawFitsFile(const char* path, const libraw_image_sizes_t& s)
{
    struct stat st {};
    if (::stat(path, &st) != 0 || st.st_size <= 0)
        return false;
    const unsigned long long pixels = (unsigned long long)s.raw_width * s.raw_height;
    return pixels <= kMaxRawPixelsPerByte * (unsigned long long)st.st_size;
}

void addTag(_FormatRecord* r, int tag, const char* name, const char* text, const unsigned* raw)
{
    static const unsigned zero[6] = {};
    if (r->addExifTag)
        r->addExifTag(tag, const_cast<char*>(name), const_cast<char*>(text), const_cast<unsigned*>(raw ? raw : zero));
}

void addRational(_FormatRecord* r, int tag, const char* name, double v, unsigned den)
{
    if (!(v > 0) || !std::isfinite(v))
        return;
    const unsigned raw[6] = {unsigned(std::lround(v * den)), den, 0, 0, 0, 0};
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    addTag(r, tag, name, text, raw);
}

void deliverTags(_FormatRecord* r, const libraw_data_t& d)
{
    if (d.idata.make[0])
        addTag(r, 271, "Make", d.idata.make, nullptr);
    if (d.idata.model[0])
        addTag(r, 272, "Model", d.idata.model, nullptr);
    if (d.other.iso_speed > 0) {
        const unsigned raw[6] = {unsigned(d.other.iso_speed), 0, 0, 0, 0, 0};
        char text[32];
        std::snprintf(text, sizeof text, "%u", raw[0]);
        addTag(r, 34855, "ISOSpeedRatings", text, raw);
    }
    if (d.other.shutter > 0) {
        const double s = d.other.shutter;
        if (s < 1)
            addRational(r, 33434, "ExposureTime", s, 1000000);
        else
            addRational(r, 33434, "ExposureTime", s, 1000);
    }
    addRational(r, 33437, "FNumber", d.other.aperture, 100);
    addRational(r, 37386, "FocalLength", d.other.focal_len, 100);
    if (d.other.timestamp > 0) {
        char text[32];
        const time_t t = d.other.timestamp;
        struct tm tmv {};
        if (gmtime_r(&t, &tmv) && std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &tmv))
            addTag(r, 36867, "DateTimeOriginal", text, nullptr);
    }
}

uint32_t readRaw(_FormatRecord* r)
{
    if (!r->fileName)
        return kFormatNotRead;
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
    libraw_output_params_t& p = raw->imgdata.params;
    const bool s16 = r->sixteenBit != 0;
    p.output_bps = s16 ? 16 : 8;
    p.use_camera_wb = r->rawCameraWB ? 1 : 0;
    p.use_auto_wb = r->rawAutoWB ? 1 : 0;
    const double bright = r->rawBrightness;
    p.bright = float(std::isfinite(bright) && bright > 0.05 && bright < 20 ? bright : 1.0);
    const int profile = r->rawColorProfile;
    p.output_color = profile == 2 || profile == 4 ? profile : 1;
    if (raw->open_file(r->fileName) != LIBRAW_SUCCESS)
        return kFormatRejected;
    const libraw_image_sizes_t& s = raw->imgdata.sizes;
    int w = s.width, h = s.height;
    if (s.flip & 4)
        std::swap(w, h);
    if (!sideOk(w, h, 65535) || !rawFitsFile(r->fileName, s))
        return kFormatNotRead;
    r->width = w;
    r->height = h;
    r->bitDepth = s16 ? kBitDepth16 : 0;
    r->resX = r->resY = kDpi72Fixed;
    deliverTags(r, raw->imgdata);
    Delivery probe(r, w, h);
    if (!probe.active())
        return 1;
    if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS)
        return kFormatNotRead;
    int err = 0;
    libraw_processed_image_t* img = raw->dcraw_make_mem_image(&err);
    if (!img)
        return kFormatNotRead;
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> guard(
        img, [](libraw_processed_image_t* i) { LibRaw::dcraw_clear_mem(i); });
    if (img->type != LIBRAW_IMAGE_BITMAP || (img->colors != 3 && img->colors != 1) ||
        (img->bits != 8 && img->bits != 16) || img->width < 1 || img->height < 1)
        return kFormatNotRead;
    // The developed picture is authoritative for the size.
    r->width = img->width;
    r->height = img->height;
    Delivery out(r, img->width, img->height);
    const size_t rowBytes = size_t(img->width) * img->colors * (img->bits / 8);
    if (size_t(img->data_size) < rowBytes * img->height)
        return kFormatNotRead;
    for (int y = 0; y < img->height; ++y) {
        if (!out.row(y, img->data + size_t(y) * rowBytes, img->colors, img->bits == 16))
            return kFormatNotRead;
        if (y % 64 == 0)
            progress(r, y, img->height);
    }
    return out.complete() ? 1 : kFormatNotRead;
}

long dispatch(int selector, _FormatRecord* r, uint64_t* slot)
{
    try {
        switch (selector) {
        case kSelCanRead: answer(slot, 1); break;
        case kSelFilter: answer(slot, reinterpret_cast<uint64_t>(kFilter)); break;
        case kSelName: answer(slot, reinterpret_cast<uint64_t>(kName)); break;
        case kSelRead: answer(slot, r ? readRaw(r) : kFormatNotRead); break;
        case kSelIsRaw: answer(slot, 1); break;
        case kSelInit: break;
        case kSelFreeJpegMemory: break;
        default: answer(slot, 0); break;
        }
    } catch (...) {
        answer(slot, 0); // nothing may cross the C entry point
    }
    return 0;
}

} // namespace
} // namespace orx::fmt

extern "C" __attribute__((visibility("default"))) long IOEntry(int selector, orx::_FormatRecord* record,
                                                               uint64_t* result)
{
    return orx::fmt::dispatch(selector, record, result);
}
