/*
 * Turns rows of the blended disk level into ordinary pixels and estimates whether the temporary
 * drive can hold a blend. Both conversion paths share convertColour: srdisk_render_get_line serves
 * a format writer one row at a time from global state, while DiskLevelToPanoImage builds a whole
 * image, in parallel if it is large enough. The globals must be set before a writer asks for its
 * first row, and they allow one such render at a time. The space check combines the blender's own
 * figure with the size of the working images.
 */
#include "core/blending/blenders/disk_blending_sr.h"
#include "core/blending/disk_stream_image.h"
#include "core/document/detail/host.h"
#include "core/document/disk_render_state.h"
#include "core/document/panorama_base.h"
#include "core/image/parallel_for.h"
#include "core/sourceimage/pano_image.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <cctype>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

namespace orx {

using OxRenderer::DiskStreamImage;

// Set by Render2Disk around the call of the writer. Image and line buffer are borrowed, not owned,
// and are null outside that call.
DiskStreamImage* srdisk_render_img = nullptr;
int srdisk_render_width = 0;
int srdisk_render_edge = 0;
bool srdisk_render_16bit = false;
unsigned char* srdisk_render_line = nullptr;

namespace {

// memcpy reads the value without requiring p to be aligned for 16-bit access.
inline uint16_t rd16(const unsigned char* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void wr16(unsigned char* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Pyramid colour (0..32767) to 8 bits; negative values read unsigned saturate.
inline uint8_t level15to8(uint16_t v) { return v > 32704 ? 255 : uint8_t((v + 63) >> 7); }
// The added 127 rounds, and the limit keeps the sum within 16 bits: 65408 + 127 = 65535 gives 255,
// while 65409 would reach 256 and wrap to 0 in a byte.
inline uint8_t level16to8(uint16_t v) { return v > 65408 ? 255 : uint8_t((v + 127) >> 8); }

// Colour of one disk pixel (bpp 3, 4, 6 or 8) into out[0..2] at the output depth.
void convertColour(const unsigned char* s, int bpp, bool sixteen, unsigned char* out)
{
    for (int c = 0; c < 3; ++c) {
        if (sixteen) {
            // A pixel size other than the four handled leaves the channel at 0. Six-byte pixels
            // hold 15-bit values and are doubled; eight-byte ones already use the full 16 bits.
            uint16_t v = 0;
            if (bpp == 6)
                v = uint16_t(rd16(s + 2 * c) * 2);
            else if (bpp == 8)
                v = rd16(s + 2 * c);
            else if (bpp == 3 || bpp == 4)
                v = uint16_t(s[c] << 8);
            wr16(out + 2 * c, v);
        } else {
            uint8_t v = 0;
            if (bpp == 6)
                v = level15to8(rd16(s + 2 * c));
            else if (bpp == 8)
                v = level16to8(rd16(s + 2 * c));
            else if (bpp == 3 || bpp == 4)
                v = s[c];
            out[c] = v;
        }
    }
}

} // namespace

// The void pointer must really be a DiskStreamImage. The row is fetched for writing, and a
// non-null one has to be given back through unlockLineDS.
unsigned char* PanoramaBase::getLineDSImage(void* img, int y)
{
    return img ? static_cast<DiskStreamImage*>(img)->getLine(y, false) : nullptr;
}

void PanoramaBase::unlockLineDS(void* img, int y)
{
    if (img)
        static_cast<DiskStreamImage*>(img)->unlockLine(y);
}

// The context argument is ignored. Each call overwrites the same buffer, so the writer must
// consume a row before asking for the next.
unsigned char* srdisk_render_get_line(void*, int y)
{
    DiskStreamImage* img = srdisk_render_img;
    unsigned char* out = srdisk_render_line;
    if (!img || !out || srdisk_render_width <= 0)
        return nullptr;
    const bool sixteen = srdisk_render_16bit;
    const int width = srdisk_render_width;
    const int outBpp = sixteen ? 8 : 4;
    // Clearing first leaves the fourth channel at 0, and also any columns beyond the image width.
    // A row that cannot be read is delivered as all zeros, not as an error.
    std::memset(out, 0, size_t(width) * size_t(outBpp));
    const int row = y + srdisk_render_edge;
    const unsigned char* src = img->getLine(row, true);
    if (!src)
        return out;
    const int bpp = img->bytesPerPixel;
    const int n = std::min(width, int(img->width));
    for (int x = 0; x < n; ++x)
        convertColour(src + size_t(x) * size_t(bpp), bpp, sixteen, out + size_t(x) * size_t(outBpp));
    img->unlockLine(row);
    return out;
}

// Copies rows first to first + rows - 1 into target, or into a new image that the caller then
// owns. shift moves the picture to the right with wrap-around. Returns null for an empty level or
// a target of the wrong depth, and rethrows what a row conversion throws.
PanoImage* PanoramaBase::DiskLevelToPanoImage(OxRenderer::_disk_pyramid_level* level, bool sixteen, int first,
                                              int rows, PanoImage* target, int shift, bool opaque)
{
    if (!level || !level->colour)
        return nullptr;
    DiskStreamImage* colour = level->colour;
    DiskStreamImage* mask = level->alpha;
    const int n = level->width > 0 ? std::min(level->width, int(colour->width)) : int(colour->width);
    if (n <= 0 || rows < 0)
        return nullptr;
    const int outBpp = sixteen ? 8 : 4;
    PanoImage* img = target;
    if (img) {
        if (!img->hasStorage())
            img->init();
        // An existing target is never converted; its pixel size has to match the requested depth.
        if (img->bytesPerPixel != outBpp)
            return nullptr;
    } else {
        img = new PanoImage(n, rows, sixteen ? PT_BGRA16 : PT_BGRA8);
    }
    const int bpp = colour->bytesPerPixel;
    const int outRows = std::min(rows, int(img->height));
    const int outCols = img->width;
    const bool maskUsable = mask && mask->bytesPerPixel == 1;
    // Brings any shift into 0..n-1, negative ones included. With n 1000 and shift -200 this gives
    // 800, and output column 0 then reads source column 200.
    const int s = ((shift % n) + n) % n;
    const auto convertRow = [&](int i) {
        unsigned char* dst = img->rows[i];
        const int srcRow = first + i;
        const unsigned char* src = colour->getLine(srcRow, true);
        if (!src) {
            // An unreadable source row becomes zeros, so no uninitialised pixels remain in a new
            // image.
            std::memset(dst, 0, size_t(outCols) * size_t(outBpp));
            return;
        }
        const unsigned char* m = maskUsable ? mask->getLine(srcRow, true) : nullptr;
        const int maskWidth = m ? int(mask->width) : 0;
        int sx = (n - s) % n; // (x - s + n) % n, stepped
        // sx wraps at n, which closes the ring for a shifted picture and repeats the source if the
        // target is wider.
        for (int x = 0; x < outCols; ++x, sx = sx + 1 == n ? 0 : sx + 1) {
            const unsigned char* p = src + size_t(sx) * size_t(bpp);
            unsigned char* o = dst + size_t(x) * size_t(outBpp);
            convertColour(p, bpp, sixteen, o);
            // Fourth channel as the source carries it.
            if (sixteen) {
                uint16_t t = 0;
                if (bpp == 8)
                    t = rd16(p + 6);
                else if (bpp == 4)
                    t = p[3] == 255 ? 0xFFFF : uint16_t(p[3] * 256);
                wr16(o + 6, t);
            } else {
                uint8_t t = 0;
                if (bpp == 8)
                    t = uint8_t(rd16(p + 6) >> 8);
                else if (bpp == 4)
                    t = p[3];
                o[3] = t;
            }
            // opaque takes precedence over the mask and over the source's own fourth channel: it
            // writes 0, the opposite of the mask's 255 for no data.
            if (opaque) {
                if (sixteen)
                    wr16(o + 6, 0);
                else
                    o[3] = 0;
            } else if (m) {
                // Columns to the right of a narrower mask count as no data.
                const uint8_t a = sx < maskWidth ? m[sx] : 255;
                if (sixteen)
                    wr16(o + 6, a == 255 ? 0xFFFF : uint16_t(a * 256));
                else
                    o[3] = a;
            }
        }
        if (m)
            mask->unlockLine(srcRow);
        colour->unlockLine(srcRow);
    };
    // Rows in parallel: each writes its own output row.
    const bool mt = FuncThread::isMulticore() && outRows >= 64;
    // The shared flag is saved here, since the rows are read from several threads only when mt is
    // set.
    const bool wasMT = OxRenderer::DiskStreamImgManager::allowMT.load();
    if (mt)
        OxRenderer::DiskStreamImgManager::allowMultithreaded(true);
    // The first failure of a row leaves on the calling thread, as it did
    // from the serial loop.
    std::atomic<bool> failed{false};
    // Exceptions are caught on the worker and carried over. The mutex protects the pointer so that
    // only the first is kept, and failed lets the remaining rows return early.
    std::exception_ptr failure;
    std::mutex failureMutex;
    parallelFor(
        0, outRows,
        [&](int i) {
            if (failed.load())
                return;
            try {
                convertRow(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureMutex);
                if (!failure)
                    failure = std::current_exception();
                failed = true;
            }
        },
        mt ? -1 : 1);
    // Put back before the rethrow below, so a failure does not leave the flag switched on.
    if (mt)
        OxRenderer::DiskStreamImgManager::allowMultithreaded(wasMT);
    if (failure) {
        // Only an image allocated here is deleted; a target still belongs to the caller.
        if (img != target)
            delete img;
        std::rethrow_exception(failure);
    }
    return img;
}

void PanoramaBase::expprocfunc_sr(int done, int total) { detail::hostSetProgress(done, total); }
void PanoramaBase::details_prog(int done, int total) { detail::hostSetProgress(done, total); }

// Returns -1 if the path is empty or cannot be queried. tempSpaceFigures treats that as no free
// space.
int64_t PanoramaBase::freeSpaceOnDrive(const char* path)
{
    if (!path || !*path)
        return -1;
    struct statvfs s {};
    if (::statvfs(path, &s) != 0)
        return -1;
    // Blocks an unprivileged process can write: the reserve of the super-user
    // is no room for the stitch.
    return int64_t(s.f_bavail) * int64_t(s.f_frsize);
}

PanoramaBase::TempSpace PanoramaBase::tempSpaceFigures(long long blenderBytes, long long imageBytes,
                                                       long long freeBytes)
{
    constexpr long long kMB = 1048576;
    const long long p = std::max(imageBytes, 0LL);
    // Adds 3.6 times the image size to the blender's need. With 100 MB of images and 500 MB for
    // the blender that is 500 + 60 + 300 = 860 MB.
    const long long need = (std::max(blenderBytes, 0LL) + p * 6 / 10 + 3 * p) / kMB;
    const long long free = std::max(freeBytes, 0LL) / kMB;
    TempSpace t;
    // The figures are capped to fit an int; the comparison below uses the uncapped values and is
    // strict, so exactly 860 MB free would not do.
    t.needMB = int(std::min<long long>(need, INT_MAX));
    t.freeMB = int(std::min<long long>(free, INT_MAX));
    t.enough = free > need;
    return t;
}

long long PanoramaBase::workingImageBytes() const
{
    long long p = 0;
    // The cast comes first, so the whole product is computed in 64 bits and large images do not
    // overflow an int.
    for (const PanoImage* img : images_)
        if (img)
            p += (long long)img->width * img->height * img->bytesPerPixel;
    return p;
}

bool PanoramaBase::checkTempDirSpace(int* needMB, int* freeMB, int* drive)
{
    const long long p = workingImageBytes();
    const uint64_t size = SizeUpdate();
    // SizeUpdate returns both sizes in one value, width in the lower 32 bits and height in the
    // upper.
    const int w = int(uint32_t(size));
    const int h = int(uint32_t(size >> 32));
    const std::string folder = detail::hostTempPath();
    long long blend = 0;
    try {
        // Built only to ask for its memory figure, with 60 percent of the panorama width: 10000
        // columns are estimated as 6000.
        OxRenderer::DiskBlendingSR blender(images_, previewScale_ < 1.0 ? &fullsize_ : nullptr, w * 60 / 100, h,
                                           false, folder);
        blend = blender.memoryNeeded();
    } catch (const std::bad_alloc&) {
        // A blender that cannot even be set up is a blend the disk cannot take.
        blend = LLONG_MAX / 2;
    } catch (const std::length_error&) {
        // Half the maximum is far beyond any real drive, yet leaves room for tempSpaceFigures to
        // add the image share without overflow.
        blend = LLONG_MAX / 2;
    }
    const TempSpace t = tempSpaceFigures(blend, p, freeSpaceOnDrive(folder.c_str()));
    if (needMB)
        *needMB = t.needMB;
    if (freeMB)
        *freeMB = t.freeMB;
    if (drive) {
        // The unsigned cast matters because isalpha must not be given a negative value. A path
        // starting with a slash yields that character's code, an empty one 0.
        const unsigned char c = folder.empty() ? 0 : static_cast<unsigned char>(folder[0]);
        *drive = std::isalpha(c) ? std::toupper(c) : c;
    }
    return t.enough;
}

} // namespace orx
