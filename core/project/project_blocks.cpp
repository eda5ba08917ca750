// The blocks shared by both project layouts: masks, crop circles, layers and
// hotspots, in their raw file records.

#include "core/project/project_blocks.h"

#include "core/blending/binary_image.h"
#include "core/blending/mask_rle.h"
#include "core/document/panorama_base.h"
#include "core/editing/hotspots/hotspots.h"
#include "core/project/detail/project_body.h"
#include "core/project/layers/layer_images.h"
#include "core/project/project_file.h"
#include "core/sourceimage/pano_image.h"
#include "io/image_io.h"
#include "shared/polygon.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace orx {

namespace {

// ---------------------------------------------------------------- records

struct LayerRecord {
    int32_t is3D;
    // Explicit padding that puts the doubles on an 8-byte boundary; zeroed on saving.
    uint8_t pad0[4];
    double yaw, pitch, roll, hfov;
    double x, y, scale, angle;
    double outX, outY, outScale, outAngle;
    // Path in the form storedPath produces, zero-terminated; loadLayerImages forces the terminator
    // again.
    char path[1024];
};
// The record is copied between memory and file byte for byte, so its layout is the file format. 8
// bytes of head, 12 doubles and the path make 8 + 96 + 1024 = 1128 bytes. Moving or resizing a
// field would make existing projects unreadable.
static_assert(sizeof(LayerRecord) == kLayerRecordSize);
static_assert(offsetof(LayerRecord, yaw) == 8);
static_assert(offsetof(LayerRecord, path) == 104);

struct HotspotRecord {
    char name[1024];
    char url[1024];
    char reserved[1024];
    int32_t type;
    // Aligns the doubles: 3 * 1024 + 4 + 4 = 3080, the offset asserted for x below.
    uint8_t pad0[4];
    double x, y, w, h;
    uint32_t link;
    uint32_t fillColor;
    int32_t embedded;
    float embeddedWidth;
    float rotation;
    uint8_t reserved2[52];
    char target[256];
    uint8_t drawing;
    // Brings lineColor to 3440 + 1 + 7 = 3448.
    uint8_t pad1[7];
    uint32_t lineColor;
    uint32_t transition;
    int32_t builtShape;
    char bitmapPath[1024];
    // Written as 0 and ignored on loading; a bitmap is found again through bitmapPath. It has to
    // stay, because it is part of the record's size.
    uint32_t bitmapPointer;
};
static_assert(sizeof(HotspotRecord) == kHotspotRecordSize);
static_assert(offsetof(HotspotRecord, type) == 3072);
static_assert(offsetof(HotspotRecord, x) == 3080);
static_assert(offsetof(HotspotRecord, link) == 3112);
static_assert(offsetof(HotspotRecord, fillColor) == 3116);
static_assert(offsetof(HotspotRecord, embedded) == 3120);
static_assert(offsetof(HotspotRecord, embeddedWidth) == 3124);
static_assert(offsetof(HotspotRecord, rotation) == 3128);
static_assert(offsetof(HotspotRecord, reserved2) == 3132);
static_assert(offsetof(HotspotRecord, target) == 3184);
static_assert(offsetof(HotspotRecord, drawing) == 3440);
static_assert(offsetof(HotspotRecord, lineColor) == 3448);
static_assert(offsetof(HotspotRecord, transition) == 3452);
static_assert(offsetof(HotspotRecord, builtShape) == 3456);
static_assert(offsetof(HotspotRecord, bitmapPath) == 3460);

// Versions 12 and below; versions 5 to 12 add 8 bytes that are skipped.
struct OldHotspotRecord {
    // Texts have 256 bytes here against 1024 in the newer record, so the two layouts share no text
    // offsets and need separate reading code.
    char name[256];
    char url[256];
    char reserved[256];
    int32_t type;
    uint8_t pad0[4];
    double x, y, w, h;
    uint32_t link;
    // The only colour of the old record; loadHotspots uses it for both the fill and the line.
    uint32_t colour;
    uint8_t ignored[64];
    char target[256];
};
static_assert(sizeof(OldHotspotRecord) == kHotspotRecordSizeV4);
static_assert(offsetof(OldHotspotRecord, type) == 768);
static_assert(offsetof(OldHotspotRecord, x) == 776);
static_assert(offsetof(OldHotspotRecord, colour) == 812);
static_assert(offsetof(OldHotspotRecord, target) == 880);

constexpr uint32_t kDefaultFillColour = 0xFFA040;
constexpr uint32_t kDefaultLineColour = 0xFFFF00;
constexpr uint32_t kDefaultTransition = 3;
constexpr float kDefaultEmbeddedWidth = 0.1f;

// ---------------------------------------------------------------- stream helpers

void damage(std::ifstream* in) { in->setstate(std::ios::failbit); }

// Bytes between the read position and the end of the file; -1 when the
// stream cannot tell (then nothing more is read).
long long bytesLeft(std::ifstream* in)
{
    if (!*in)
        return -1;
    // Measures by seeking to the end and back, so the read position is unchanged after a
    // successful call.
    const std::streampos here = in->tellg();
    if (here < 0)
        return -1;
    in->seekg(0, std::ios::end);
    const std::streampos end = in->tellg();
    in->seekg(here);
    if (end < 0 || !*in)
        return -1;
    return static_cast<long long>(end - here);
}

bool readRaw(std::ifstream* in, void* dst, std::size_t n)
{
    in->read(static_cast<char*>(dst), static_cast<std::streamsize>(n));
    // A short read counts as damage even if some bytes arrived. dst may then be partly filled and
    // must not be used.
    if (in->gcount() != static_cast<std::streamsize>(n) || !*in) {
        damage(in);
        return false;
    }
    return true;
}

bool readInt(std::ifstream* in, int32_t* v) { return readRaw(in, v, sizeof *v); }

// A count of records of recordSize bytes that fits into the rest of the file.
bool countFits(std::ifstream* in, int32_t n, long long recordSize)
{
    if (n < 0) {
        damage(in);
        return false;
    }
    // Multiplied in 64 bits, since a large count times a record of several kilobytes exceeds 32
    // bits. Checking against the file's rest first keeps a damaged count from driving a long loop
    // or a huge allocation.
    const long long left = bytesLeft(in);
    if (left < 0 || static_cast<long long>(n) * recordSize > left) {
        damage(in);
        return false;
    }
    return true;
}

void writeRaw(std::ofstream* out, const void* src, std::size_t n)
{
    // Nothing is returned; a failed write stays visible in the stream's state.
    out->write(static_cast<const char*>(src), static_cast<std::streamsize>(n));
}

void writeInt(std::ofstream* out, int32_t v) { writeRaw(out, &v, sizeof v); }

// The stored form of a path: backslashes turned into "/", relative to the
// project. False (the save fails) when it does not fit the 1024-byte field.
bool storedPath(const char* projectPath, const std::string& path, char* field)
{
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    return ProjectFile::getImgFileName(projectPath, p.c_str(), field);
}

std::string slashed(const char* field)
{
    // field must be zero-terminated, so callers set the last byte first. The length does not
    // change, which lets loadHotspots copy the result back into the same field.
    std::string p(field);
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

// Latin-1 into UTF-8, cut to at most maxBytes bytes without splitting a
// character; field holds maxBytes + 1 bytes.
void latin1ToUtf8(const char* src, std::size_t srcSize, char* field, std::size_t maxBytes)
{
    std::string s;
    for (std::size_t i = 0; i < srcSize && src[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(src[i]);
        // Latin-1 codes from 0x80 up take two bytes in UTF-8: 0xFC becomes 0xC3 0xBC. The size
        // test comes before either byte is added, so a character is kept whole or left out, and
        // the text ends there.
        const std::size_t need = c < 0x80 ? 1 : 2;
        if (s.size() + need > maxBytes)
            break;
        if (c < 0x80) {
            s += char(c);
        } else {
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        }
    }
    // Clearing the whole field supplies the terminator and leaves no old bytes behind the text.
    std::memset(field, 0, maxBytes + 1);
    std::memcpy(field, s.data(), s.size());
}

template <std::size_t N>
void copyText(char (&dst)[N], const char* src, std::size_t srcSize)
{
    // Copies as much as both fields hold and forces a terminator inside the copied part, so a
    // source without one is cut by a character. Bytes of dst past the copied part are not cleared,
    // except the last; the savers zero their records beforehand.
    const std::size_t n = std::min(N, srcSize);
    std::memcpy(dst, src, n);
    if (n > 0)
        dst[n - 1] = 0;
    dst[N - 1] = 0;
}

// ---------------------------------------------------------------- hotspot bitmaps

// The bitmap of a type-6 hotspot: its stored path found again, at most 512 x
// 512 pixels, four 8-bit channels. Null when any of that fails.
PanoImage* loadHotspotBitmap(const char* storedPath)
{
    if (!storedPath[0] || !Formats)
        return nullptr;
    // The stored path may no longer match this machine, so it is resolved first; an empty result
    // means the picture was not found.
    const std::string path = ProjectFile::checkExistence(slashed(storedPath), ProjectFile::altImagePath, true);
    if (path.empty())
        return nullptr;
    _PreviewStruct info{};
    // First pass without a row callback, made only to learn the picture's size. The limits are
    // checked on it before memory is allocated.
    if (!Formats->LoadImgRow(path.c_str(), nullptr, nullptr, 1, 1, false, &info, 0, 1, nullptr, false, nullptr))
        return nullptr;
    if (info.width <= 0 || info.height <= 0 || info.width > kHotspotBitmapMaxSide ||
        info.height > kHotspotBitmapMaxSide)
        return nullptr;
    std::unique_ptr<PanoImage> img;
    try {
        img = std::make_unique<PanoImage>(info.width, info.height, PT_BGRA8);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!img->hasStorage())
        return nullptr;
    _PreviewStruct got{};
    // Second pass delivers the rows into img. The reported size must equal the allocated one;
    // otherwise the picture is dropped, and the unique_ptr frees it on each failing path.
    if (!Formats->LoadImgRow(path.c_str(), io_panoimg_line, img.get(), img->width, img->height, true, &got, 0, 1,
                             nullptr, false, nullptr) ||
        got.width != img->width || got.height != img->height)
        return nullptr;
    return img.release();
}

struct RecordDeleter {
    // A record under construction owns its outline and bitmap. Freeing all three here lets
    // loadHotspots return or continue without cleaning up by hand.
    void operator()(myHotSpot* r) const
    {
        if (!r)
            return;
        delete r->poly;
        delete r->bitmap;
        delete r;
    }
};
using RecordPtr = std::unique_ptr<myHotSpot, RecordDeleter>;

} // namespace

// ---------------------------------------------------------------- masks

void writeMasks(std::ofstream* out, PanoramaBase* doc, int count)
{
    if (!out || !doc)
        return;
    // The images carry no index in the file: the n-th record belongs to the n-th image. readMasks
    // uses the same loop limits, and the two must stay alike.
    for (int i = 0; i < count && i < doc->imageCount(); ++i) {
        PanoImage* img = doc->image(i);
        BinaryImage* mask = img ? img->getMask() : nullptr;
        if (!img || !img->maskEnabled() || !mask || mask->getWidth() <= 0 || mask->getHeight() <= 0) {
            // An image without a usable mask still gets a length of 0, otherwise the following
            // masks would move to the wrong images.
            writeInt(out, 0);
            continue;
        }
        int length = 0;
        // rleCompress hands over an array and reports its size in length; the unique_ptr frees it
        // after writing.
        std::unique_ptr<unsigned char[]> code(
            rleCompress(mask->getData(), mask->getBytesPerLine() * mask->getHeight(), &length));
        // Length, width, height, code: readMasks expects exactly this order, and the last three
        // only after a nonzero length.
        writeInt(out, length);
        writeInt(out, mask->getWidth());
        writeInt(out, mask->getHeight());
        writeRaw(out, code.get(), std::size_t(length));
    }
}

void readMasks(std::ifstream* in, PanoramaBase* doc, int count)
{
    if (!in || !doc)
        return;
    for (int i = 0; i < count && i < doc->imageCount(); ++i) {
        PanoImage* img = doc->image(i);
        int32_t length = 0;
        if (!readInt(in, &length))
            return;
        if (length < 0) {
            damage(in);
            return;
        }
        // A zero length is the whole record; no size or code follows.
        if (length == 0) {
            if (img)
                img->setMaskEnabled(false);
            continue;
        }
        int32_t w = 0, h = 0;
        if (!readInt(in, &w) || !readInt(in, &h))
            return;
        // One bit a pixel, with rows padded to whole bytes: a width of 10 takes (10 + 7) / 8 = 2
        // bytes a row. The 64-bit arithmetic keeps large damaged sizes from overflowing before
        // they are checked.
        const long long bytes = (static_cast<long long>(w) + 7) / 8 * static_cast<long long>(h);
        // Size and length are checked before anything is allocated. bytesLeft returns -1 when it
        // cannot tell, which also ends up here as damage.
        if (!detail::maskFitsCode(w, h, length) || length > bytesLeft(in)) {
            damage(in);
            return;
        }
        std::unique_ptr<BinaryImage> mask;
        std::vector<unsigned char> code;
        try {
            mask = std::make_unique<BinaryImage>(w, h);
            code.resize(std::size_t(length));
        } catch (const std::exception&) {
            // A failed allocation is reported like a damaged file instead of leaving this function
            // as an exception.
            damage(in);
            return;
        }
        // The code is read even when the image is null, so the stream stands at the next record
        // either way.
        if (!readRaw(in, code.data(), code.size()))
            return;
        rleDecompress(code.data(), length, mask->getData(), int(bytes));
        if (img) {
            // The mask passes from the unique_ptr to the image here; one for a null image is freed
            // at the end of the round.
            img->setMask(mask.release());
            img->setMaskEnabled(true);
        }
    }
    // Applied in a second pass, after all records were read. A damaged record returns earlier, so
    // masks already attached are then not applied by this function.
    for (PanoImage* img : *doc->getImages())
        if (img && img->maskEnabled() && img->getMask())
            img->applyMask(img->getMask());
}

// ---------------------------------------------------------------- crop circles

void writeFisheyeCrops(std::ofstream* out, PanoramaBase* doc, int count)
{
    if (!out || !doc)
        return;
    for (int i = 0; i < count && i < doc->imageCount(); ++i) {
        const _CircularCrop& c = static_cast<BaseImage*>(doc->image(i))->crop;
        // Three doubles, 24 bytes an image, with no count and no marker; the reader must know how
        // many images there are.
        const double v[3] = {c.centreX, c.centreY, c.radius};
        writeRaw(out, v, sizeof v);
    }
}

void readFisheyeCrops(std::ifstream* in, PanoramaBase* doc, int count)
{
    if (!in || !doc)
        return;
    for (int i = 0; i < count && i < doc->imageCount(); ++i) {
        double v[3];
        // Read into a local first, so a short read leaves this image's circle unchanged. Circles
        // of earlier images have already been replaced.
        if (!readRaw(in, v, sizeof v))
            return;
        _CircularCrop& c = static_cast<BaseImage*>(doc->image(i))->crop;
        c.centreX = v[0];
        c.centreY = v[1];
        c.radius = v[2];
    }
}

// ---------------------------------------------------------------- layers

void saveLayerImages(std::ofstream* out, PanoramaBase* doc, const char* projectPath)
{
    if (!out || !doc)
        return;
    std::vector<_LayerImage>* list = doc->layers() ? doc->layers()->getImageList() : nullptr;
    // A document without a layer list writes a count of 0, since the reader always expects the
    // number.
    const int32_t n = list ? int32_t(list->size()) : 0;
    writeInt(out, n);
    for (int32_t i = 0; i < n; ++i) {
        const _LayerImage& l = (*list)[std::size_t(i)];
        LayerRecord r;
        // Zeroes the padding and the unused rest of the path, so no stray memory contents reach
        // the file.
        std::memset(&r, 0, sizeof r);
        r.is3D = l.is3D ? 1 : 0;
        r.yaw = l.yaw;
        r.pitch = l.pitch;
        r.roll = l.roll;
        r.hfov = l.hfov;
        r.x = l.x;
        r.y = l.y;
        r.scale = l.scale;
        r.angle = l.angle;
        r.outX = l.outX;
        r.outY = l.outY;
        r.outScale = l.outScale;
        r.outAngle = l.outAngle;
        if (!storedPath(projectPath, l.path, r.path)) {
            // The count and earlier records are already written at this point, so the file is
            // incomplete; the fail bit tells the caller that the save failed.
            out->setstate(std::ios::failbit);
            return;
        }
        writeRaw(out, &r, sizeof r);
    }
}

// The header parameter has no name because the layer record is the same for every version.
void loadLayerImages(std::ifstream* in, pano_header*, PanoramaBase* doc)
{
    if (!in || !doc)
        return;
    int32_t n = 0;
    if (!readInt(in, &n) || !countFits(in, n, kLayerRecordSize))
        return;
    for (int32_t i = 0; i < n; ++i) {
        LayerRecord r;
        if (!readRaw(in, &r, sizeof r))
            return;
        // A damaged record may lack the terminator that slashed relies on.
        r.path[sizeof r.path - 1] = 0;
        _LayerImage l;
        l.path = slashed(r.path);
        l.is3D = r.is3D != 0;
        l.yaw = r.yaw;
        l.pitch = r.pitch;
        l.roll = r.roll;
        l.hfov = r.hfov;
        l.x = r.x;
        l.y = r.y;
        l.scale = r.scale;
        l.angle = r.angle;
        l.outX = r.outX;
        l.outY = r.outY;
        l.outScale = r.outScale;
        l.outAngle = r.outAngle;
        const std::string found = ProjectFile::checkExistence(l.path, ProjectFile::altImagePath, true);
        // The record is already consumed, so a layer whose picture is missing can be left out
        // without disturbing the next one. The loaded list may therefore be shorter than the
        // stored count.
        if (found.empty() || !doc->layers())
            continue;
        l.image = LayerImages::loadLayerImage(found.c_str());
        if (!l.image)
            continue;
        try {
            // The list receives a copy of l with the same image pointer. If the list cannot grow,
            // nothing else holds the image, so it is deleted here.
            doc->layers()->getImageList()->push_back(l);
        } catch (const std::bad_alloc&) {
            delete l.image;
            damage(in);
            return;
        }
    }
}

// ---------------------------------------------------------------- hotspots

void saveHotspots(std::ofstream* out, PanoramaBase* doc, const char* projectPath)
{
    if (!out || !doc)
        return;
    Hotspots* list = doc->hotspots();
    const int32_t n = list ? list->size() : 0;
    writeInt(out, n);
    for (int32_t i = 0; i < n; ++i) {
        const myHotSpot* h = list->at(i);
        auto r = std::make_unique<HotspotRecord>();
        // Must come before the fields are filled: padding and fields without a source go to the
        // file as 0, and copyText does not clear what lies behind a text.
        std::memset(r.get(), 0, sizeof *r);
        copyText(r->name, h->name, sizeof h->name);
        copyText(r->url, h->url, sizeof h->url);
        copyText(r->reserved, h->reserved, sizeof h->reserved);
        r->type = h->type;
        r->x = h->x;
        r->y = h->y;
        r->w = h->w;
        r->h = h->h;
        r->fillColor = h->fillColor;
        r->embedded = h->embedded;
        r->embeddedWidth = h->embeddedWidth;
        r->rotation = h->rotation;
        copyText(r->target, h->target, sizeof h->target);
        r->drawing = h->drawing ? 1 : 0;
        r->lineColor = h->lineColor;
        r->transition = h->transition;
        r->builtShape = h->builtShape;
        // A terminated copy, because storedPath needs a proper string. An empty path is not
        // converted and leaves the field zeroed.
        char bitmap[sizeof h->bitmapPath];
        copyText(bitmap, h->bitmapPath, sizeof h->bitmapPath);
        if (bitmap[0] && !storedPath(projectPath, bitmap, r->bitmapPath)) {
            out->setstate(std::ios::failbit);
            return;
        }
        writeRaw(out, r.get(), sizeof *r);
        // Only free-form outlines are stored: a vertex count, then 16 bytes for each vertex. Other
        // types get their outline or bitmap back from the record on loading, so for them nothing
        // follows it.
        if (h->type == kHotspotFreeForm) {
            const int32_t p = h->poly ? h->poly->length() : 0;
            writeInt(out, p);
            int32_t k = 0;
            // The count is already in the file, so k stops the loop there even if the vertex list
            // goes on.
            for (const tVertex* v = h->poly ? h->poly->head : nullptr; v && k < p; v = v->next, ++k) {
                const double xy[2] = {v->x, v->y};
                writeRaw(out, xy, sizeof xy);
            }
        }
    }
}

void loadHotspots(std::ifstream* in, pano_header* header, PanoramaBase* doc)
{
    if (!in || !header || !doc)
        return;
    int32_t n = 0;
    if (!readInt(in, &n))
        return;
    if (n > kMaxStoredHotspots)
        return;
    const int version = header->version;
    // Three layouts by version: 13 and up, 5 to 12, and 4 and below. The middle one is the oldest
    // with 8 more bytes at its end.
    const std::size_t recordSize = version >= 13 ? kHotspotRecordSize
                                   : version >= 5 ? kHotspotRecordSizeV12
                                                  : kHotspotRecordSizeV4;
    // A lower bound only: outlines between the records need further room, which is checked for
    // each outline when it is reached.
    if (!countFits(in, n, static_cast<long long>(recordSize)))
        return;
    for (int32_t i = 0; i < n; ++i) {
        RecordPtr h(new (std::nothrow) myHotSpot());
        if (!h) {
            damage(in);
            return;
        }
        h->fillColor = kDefaultFillColour;
        h->lineColor = kDefaultLineColour;
        // Records of version 12 and below hold no transition, so this default stays in force for
        // them.
        h->transition = kDefaultTransition;
        if (version >= 13) {
            auto r = std::make_unique<HotspotRecord>();
            if (!readRaw(in, r.get(), sizeof *r))
                return;
            // Versions 13 and 14 have the new layout but still the old text encoding. A text of
            // non-ASCII characters doubles in length in UTF-8 and may be cut to fit the field.
            if (version <= 14) {
                // Latin-1 texts of their time.
                latin1ToUtf8(r->name, sizeof r->name, h->name, sizeof h->name - 1);
                latin1ToUtf8(r->url, sizeof r->url, h->url, sizeof h->url - 1);
                latin1ToUtf8(r->reserved, sizeof r->reserved, h->reserved, sizeof h->reserved - 1);
                latin1ToUtf8(r->target, sizeof r->target, h->target, sizeof h->target - 1);
            } else {
                // From version 15 on the bytes are copied without conversion.
                copyText(h->name, r->name, sizeof r->name);
                copyText(h->url, r->url, sizeof r->url);
                copyText(h->reserved, r->reserved, sizeof r->reserved);
                copyText(h->target, r->target, sizeof r->target);
            }
            h->type = r->type;
            h->x = r->x;
            h->y = r->y;
            h->w = r->w;
            h->h = r->h;
            h->fillColor = r->fillColor;
            if (version >= 24) {
                h->embedded = r->embedded;
                h->embeddedWidth = r->embeddedWidth;
                h->rotation = Hotspots::normalizeRotation(r->rotation);
            } else {
                // Versions 13 to 23 have these fields in the record, but their contents are not
                // used.
                h->embedded = 0;
                h->embeddedWidth = kDefaultEmbeddedWidth;
                h->rotation = 0.0f;
            }
            std::memcpy(h->reserved2, r->reserved2, sizeof h->reserved2);
            h->lineColor = r->lineColor;
            h->transition = r->transition;
            h->builtShape = r->builtShape;
            std::memcpy(h->bitmapPath, r->bitmapPath, sizeof h->bitmapPath);
        } else {
            OldHotspotRecord r;
            if (!readRaw(in, &r, sizeof r))
                return;
            if (version >= 5) {
                char skip[kHotspotRecordSizeV12 - kHotspotRecordSizeV4];
                // Read and discarded; leaving them in the stream would shift each following record
                // by 8 bytes.
                if (!readRaw(in, skip, sizeof skip))
                    return;
            }
            r.name[sizeof r.name - 1] = 0;
            r.url[sizeof r.url - 1] = 0;
            r.reserved[sizeof r.reserved - 1] = 0;
            r.target[sizeof r.target - 1] = 0;
            latin1ToUtf8(r.name, sizeof r.name, h->name, sizeof h->name - 1);
            latin1ToUtf8(r.url, sizeof r.url, h->url, sizeof h->url - 1);
            latin1ToUtf8(r.reserved, sizeof r.reserved, h->reserved, sizeof h->reserved - 1);
            latin1ToUtf8(r.target, sizeof r.target, h->target, sizeof h->target - 1);
            h->type = r.type;
            h->x = r.x;
            h->y = r.y;
            h->w = r.w;
            h->h = r.h;
            h->fillColor = r.colour;
            // The old record has a single colour, so outline and fill start out the same.
            h->lineColor = r.colour;
        }
        // Run-time state is not taken from the file: a loaded hotspot starts unlinked and not
        // being drawn, whatever the record says. Its outline or bitmap is made below according to
        // the type.
        h->drawing = false;
        h->next = nullptr;
        h->poly = nullptr;
        h->bitmap = nullptr;
        // slashed and loadHotspotBitmap treat the path as a string, so it must be terminated
        // before the bitmap branch.
        h->bitmapPath[sizeof h->bitmapPath - 1] = 0;

        // Types the program does not know have neither outline nor bitmap,
        // which nothing downstream expects: the record is dropped.
        if (h->type < kHotspotArrowUp || h->type > kHotspotFlareLast)
            continue;
        if (h->type == kHotspotFreeForm) {
            int32_t p = 0;
            // A vertex takes 16 bytes, so a count of 1000 needs 16000 bytes left in the file.
            // Without the check a damaged count could start a very long loop.
            if (!readInt(in, &p) || !countFits(in, p, 2 * sizeof(double)))
                return;
            auto poly = std::make_unique<tPolygon>();
            for (int32_t k = 0; k < p; ++k) {
                double xy[2];
                if (!readRaw(in, xy, sizeof xy))
                    return;
                poly->append(new tVertex(xy[0], xy[1]));
            }
            // The outline joins the record only when complete; until then the local pointer frees
            // it on an early return.
            h->poly = poly.release();
        } else if (h->type >= kHotspotFlareFirst) {
            // The range check above has already excluded types beyond the last flare, so this
            // branch covers only the flares, which all get the same kind of symbol.
            h->bitmap = Hotspots::createLensFlareSymbol();
        } else if (h->type == kHotspotBitmap) {
            std::string p = slashed(h->bitmapPath);
            std::memcpy(h->bitmapPath, p.c_str(), p.size() + 1);
            // The result may be null when the picture is missing, too large or unreadable. The
            // hotspot is kept with its path, so the next save writes the path again.
            h->bitmap = loadHotspotBitmap(h->bitmapPath);
        } else {
            // The remaining types store no outline. It is built from the record, so the fields
            // must be filled before this call.
            Hotspots::createStdPoly(h.get());
        }
        if (doc->hotspots())
            doc->hotspots()->addHotspot(h.release());
    }
}

} // namespace orx
