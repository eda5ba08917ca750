/*
 * Averages pixel blocks, converts between transparency and bit masks, and manages the edit
 * history, exposure correction and lens model that go with one photograph. The averages clip the
 * requested square to the image, sum the colours of the pixels that hold data, and fall back to
 * the last pixel read when none does. Mask, history records and both models are owned through raw
 * pointers, so replacing one here frees the old object first. The flags hasDistortion and
 * hasExposureCorrection decide whether a model exists; after a size change updateDistortion and
 * updateMRExposure bring the models in line with flags and size.
 */
#include "core/sourceimage/pano_image.h"

#include "core/blending/binary_image.h"
#include "core/image/alloc.h"
#include "core/image/parallel_for.h"
#include "core/image/raw_params.h"
#include "core/registration/exposure_correction.h"
#include "core/registration/image_distortion.h"
#include "core/registration/image_distortion_old.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <sstream>

namespace orx {

using OxRegistration::ImageDistortion;
using OxRegistration::ImageDistortionOld;
using OxRegistration::MRExposureCorrection;

PanoImage::PanoImage(int w, int h, tPixelType type) : BaseImage(w, h, type)
{
    selected = false;
    orientation = _ImageOrientation{};
}

PanoImage::PanoImage(PanoImage* other) : BaseImage(other)
{
    // Inside a constructor this virtual call reaches this class's own version, even when a
    // subclass overrides it. The mask is still null here, so the delete in it frees nothing.
    copyFromOther(other);
}

PanoImage::PanoImage(PanoImage* other, tPixelType type) : BaseImage(other, type)
{
    copyFromOther(other);
}

PanoImage::~PanoImage()
{
    delete exif;
    exif = nullptr;
    // The records come from new char[], so clearHistory has to free each one; destroying the
    // vector alone would leak them.
    clearHistory();
    delete mask;
    mask = nullptr;
}

void PanoImage::copyFromOther(PanoImage* other)
{
    // Without this check a self-copy would delete the mask and then clone from the freed object.
    if (other == this)
        return;
    expMatch = other->expMatch;
    fileName = other->fileName;
    formatId = other->formatId;
    exif = nullptr; // EXIF data is never copied
    dpi = other->dpi;
    rawSettings = other->rawSettings;
    srState = other->srState;
    maskOn = other->maskOn;
    delete mask;
    // A clone, not a shared pointer: each image deletes its own mask in the destructor.
    mask = other->mask ? new BinaryImage(other->mask) : nullptr;
}

// ---------------------------------------------------------------- averages

namespace {

// Half-open pixel ranges, x0 <= x < x1 and y0 <= y < y1. Clipping a square that lies outside the
// image gives a start at or past the end, which empty() reports.
struct Block {
    int x0, x1, y0, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Block clipBlock(const tbaseImageData& img, int x, int y, int n)
{
    // The ends are computed in 64 bits because x + n can pass the int range. With x = -2 and n = 4
    // the block keeps columns 0 and 1.
    const int64_t xe = int64_t(x) + n, ye = int64_t(y) + n;
    return Block{std::max(x, 0), int(std::min<int64_t>(xe, img.width)), std::max(y, 0),
                 int(std::min<int64_t>(ye, img.height))};
}

// The threshold covers exactly the values whose high byte is 255, so a pixel reduced to 8 bits by
// its high byte stays no data under the 8-bit test.
inline bool noData16(uint16_t t)
{
    return t >= 0xFF00;
}

} // namespace

// The mean is rounded to nearest and its transparency byte stays 0, which means opaque. If the
// whole block is no data, the last pixel read is returned unchanged, transparency included.
uint32_t PanoImage::pixels(int x, int y, int n) const
{
    const Block b = clipBlock(*this, x, y, n);
    if (b.empty() || !hasStorage())
        return 0xFFFFFFFFu;
    uint32_t sum[3] = {0, 0, 0}, count = 0, last = 0xFFFFFFFFu;
    for (int j = b.y0; j < b.y1; ++j) {
        const uint8_t* r = rows[j];
        for (int i = b.x0; i < b.x1; ++i) {
            const uint8_t* p = r + 4 * i;
            // Copied before the transparency test, so that a block without data still has a pixel
            // to return.
            std::memcpy(&last, p, 4);
            if (p[3] == 255)
                continue;
            sum[0] += p[0];
            sum[1] += p[1];
            sum[2] += p[2];
            ++count;
        }
    }
    if (count == 0)
        return last;
    uint32_t out = 0;
    // Adding half the count rounds to nearest: 10 and 11 give (21 + 1) / 2 = 11.
    for (int c = 0; c < 3; ++c)
        out |= ((sum[c] + count / 2) / count) << (8 * c);
    return out;
}

// Adds d to each colour value and clamps before summing, so a bright pixel saturates on its own.
// Unlike the version without d this one truncates: 10 and 11 with d = 0 give 10, not 11.
uint32_t PanoImage::pixels(int x, int y, int n, int d) const
{
    const Block b = clipBlock(*this, x, y, n);
    if (b.empty() || !hasStorage())
        return 0xFFFFFFFFu;
    uint32_t sum[3] = {0, 0, 0}, count = 0, last = 0xFFFFFFFFu;
    for (int j = b.y0; j < b.y1; ++j) {
        const uint8_t* r = rows[j];
        for (int i = b.x0; i < b.x1; ++i) {
            const uint8_t* p = r + 4 * i;
            std::memcpy(&last, p, 4);
            if (p[3] == 255)
                continue;
            for (int c = 0; c < 3; ++c)
                sum[c] += uint32_t(std::clamp(int(p[c]) + d, 0, 255));
            ++count;
        }
    }
    if (count == 0)
        return last;
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c)
        out |= (sum[c] / count) << (8 * c);
    return out;
}

namespace {

// Sums of one clipped block without branches on the transparency, so that
// the inner loop stays short; the same integer sums as pixels() adds.
template <bool Offset>
uint32_t blockAverage(const tbaseImageData& img, const Block& b, int d)
{
    uint32_t s0 = 0, s1 = 0, s2 = 0, count = 0;
    const auto shifted = [d](int v) { return uint32_t(Offset ? std::clamp(v + d, 0, 255) : v); };
    for (int j = b.y0; j < b.y1; ++j) {
        const uint8_t* p = img.rows[j] + 4 * size_t(b.x0);
        for (int i = b.x0; i < b.x1; ++i, p += 4) {
            // The factor is 1 for a pixel with data and 0 otherwise, so no-data pixels add nothing
            // to the sums or the count.
            const uint32_t m = p[3] != 255;
            s0 += m * shifted(p[0]);
            s1 += m * shifted(p[1]);
            s2 += m * shifted(p[2]);
            count += m;
        }
    }
    if (count == 0) {
        // The last pixel read, as pixels() leaves it.
        uint32_t last;
        std::memcpy(&last, img.rows[b.y1 - 1] + 4 * size_t(b.x1 - 1), 4);
        return last;
    }
    return (s0 / count) | (s1 / count) << 8 | (s2 / count) << 16;
}

} // namespace

void PanoImage::pixelsRow(int x, int y, int n, int d, int count, unsigned char* out) const
{
    const bool storage = hasStorage();
    for (int k = 0; k < count; ++k) {
        // The block start is computed in 64 bits and clamped, since x + k n can leave the int
        // range. A start clamped to the upper limit lies right of the image and gives an empty
        // block.
        const Block b = clipBlock(*this, int(std::clamp<int64_t>(int64_t(x) + int64_t(k) * n, INT32_MIN, INT32_MAX)),
                                  y, n);
        uint32_t v = 0xFFFFFFFFu;
        // With d = 0 the clamp changes nothing, so the variant without it gives the same result
        // with less work per pixel.
        if (!b.empty() && storage)
            v = d != 0 ? blockAverage<true>(*this, b, d) : blockAverage<false>(*this, b, d);
        // Copying bytes puts no alignment demand on out.
        std::memcpy(out + 4 * size_t(k), &v, 4);
    }
}

namespace {

// 16-bit block sums; shift 8 reduces to the high byte, maxV the clamp.
template <bool Offset>
bool sum16(const tbaseImageData& img, int x, int y, int n, int d, uint64_t sum[3], uint64_t& count,
           uint64_t& last)
{
    // False means the block is empty or there are no pixels; sum, count and last are then not
    // written, so callers must return before reading them. True with count 0 means that each pixel
    // in the block was no data.
    const Block b = clipBlock(img, x, y, n);
    if (b.empty() || !img.hasStorage())
        return false;
    count = 0;
    last = ~uint64_t(0);
    sum[0] = sum[1] = sum[2] = 0;
    for (int j = b.y0; j < b.y1; ++j) {
        const uint16_t* r = reinterpret_cast<const uint16_t*>(img.rows[j]);
        for (int i = b.x0; i < b.x1; ++i) {
            const uint16_t* p = r + 4 * i;
            std::memcpy(&last, p, 8);
            if (noData16(p[3]))
                continue;
            for (int c = 0; c < 3; ++c)
                sum[c] += Offset ? uint64_t(std::clamp(int(p[c]) + d, 0, 65535)) : p[c];
            ++count;
        }
    }
    return true;
}

} // namespace

uint64_t PanoImage::pixels_16(int x, int y, int n) const
{
    return pixels_16(x, y, n, 0);
}

// d counts in 8-bit steps and is scaled by 256 to the 16-bit range, so d = 10 adds 2560. The mean
// is truncated and its top 16 bits stay 0, opaque.
uint64_t PanoImage::pixels_16(int x, int y, int n, int d) const
{
    uint64_t sum[3], count, last;
    if (!sum16<true>(*this, x, y, n, d * 256, sum, count, last))
        return ~uint64_t(0);
    if (count == 0)
        return last;
    uint64_t out = 0;
    for (int c = 0; c < 3; ++c)
        out |= (sum[c] / count) << (16 * c);
    return out;
}

// Averages at full 16-bit precision and takes the high byte afterwards. Values 255 and 257 average
// to 256, which gives 1.
uint32_t PanoImage::pixels_16to8(int x, int y, int n) const
{
    uint64_t sum[3], count, last;
    if (!sum16<false>(*this, x, y, n, 0, sum, count, last))
        return 0xFFFFFFFFu;
    const auto hi = [](uint64_t v) { return uint32_t(v >> 8) & 0xFFu; };
    if (count == 0) {
        // The last pixel is reduced channel by channel, transparency too: 0xFF00 or more becomes
        // 255, the 8-bit no-data value.
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c)
            out |= hi(last >> (16 * c)) << (8 * c);
        return out;
    }
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c)
        out |= hi(sum[c] / count) << (8 * c);
    return out;
}

// Reduces each value to its high byte before adding d, so d is in 8-bit units here. The early
// reduction can lower the result: 255 and 257 become 0 and 1, whose mean truncates to 0, where the
// version without d gives 1.
uint32_t PanoImage::pixels_16to8(int x, int y, int n, int d) const
{
    const Block b = clipBlock(*this, x, y, n);
    if (b.empty() || !hasStorage())
        return 0xFFFFFFFFu;
    uint32_t sum[3] = {0, 0, 0}, count = 0;
    uint64_t last = ~uint64_t(0);
    for (int j = b.y0; j < b.y1; ++j) {
        const uint16_t* r = reinterpret_cast<const uint16_t*>(rows[j]);
        for (int i = b.x0; i < b.x1; ++i) {
            const uint16_t* p = r + 4 * i;
            std::memcpy(&last, p, 8);
            if (noData16(p[3]))
                continue;
            for (int c = 0; c < 3; ++c)
                sum[c] += uint32_t(std::clamp(int(p[c] >> 8) + d, 0, 255));
            ++count;
        }
    }
    uint32_t out = 0;
    if (count == 0) {
        for (int c = 0; c < 4; ++c)
            out |= uint32_t((last >> (16 * c + 8)) & 0xFFu) << (8 * c);
        return out;
    }
    for (int c = 0; c < 3; ++c)
        out |= (sum[c] / count) << (8 * c);
    return out;
}

// ---------------------------------------------------------------- masks

void PanoImage::setMask(BinaryImage* m)
{
    // Passing the mask already held must not free it. The image owns m from here on; null removes
    // the mask but, unlike deleteMask, leaves maskOn as it is.
    if (m != mask)
        delete mask;
    mask = m;
}

void PanoImage::deleteMask()
{
    delete mask;
    mask = nullptr;
    maskOn = false;
}

// Sets a bit for each no-data pixel and hands the new mask to the caller, who must delete it. Null
// means no such pixel was found, or that the image has no pixels or another format.
BinaryImage* PanoImage::extractMask() const
{
    if (!hasStorage() || (bytesPerPixel != 4 && bytesPerPixel != 8))
        return nullptr;
    BinaryImage* m = nullptr;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool transparent;
            if (bytesPerPixel == 4)
                transparent = rows[y][4 * x + 3] == 255;
            else
                transparent = noData16(reinterpret_cast<const uint16_t*>(rows[y])[4 * x + 3]);
            if (!transparent)
                continue;
            // Allocated at the first no-data pixel, so a fully opaque image costs no mask.
            if (!m)
                m = new BinaryImage(width, height);
            m->setPixel(x, y, true);
        }
    }
    return m;
}

// Overwrites the transparency of the whole image: set bits become no data and the others fully
// opaque, so earlier no-data pixels outside the mask become visible. The mask is only read and
// stays with the caller.
void PanoImage::applyMask(BinaryImage* m)
{
    if (!m || !hasStorage() || (bytesPerPixel != 4 && bytesPerPixel != 8))
        return;
    // The mask may differ in size from the image and is sampled at the truncated position. For a
    // mask 50 wide on an image 100 wide, x = 99 reads mask column 49.
    const double fx = double(m->getWidth()) / width;
    const double fy = double(m->getHeight()) / height;
    for (int y = 0; y < height; ++y) {
        const int my = int(fy * y);
        for (int x = 0; x < width; ++x) {
            const bool set = m->getPixel(int(x * fx), my) != 0;
            if (bytesPerPixel == 4)
                rows[y][4 * x + 3] = set ? 255 : 0;
            else
                reinterpret_cast<uint16_t*>(rows[y])[4 * x + 3] = set ? 0xFFFF : 0;
        }
    }
}

// Makes the pixels opaque; the mask object and maskOn are not touched.
void PanoImage::clear_mask()
{
    if (!hasStorage() || (bytesPerPixel != 4 && bytesPerPixel != 8))
        return;
    // Rows on the pool: a photograph's load runs this once over all its pixels.
    const bool wide = bytesPerPixel == 8;
    // Each call writes only its own row, so the rows need no locking.
    parallelFor(0, height, [&](int y) {
        if (wide) {
            auto* p = reinterpret_cast<uint16_t*>(rows[y]);
            for (int x = 0; x < width; ++x)
                p[4 * x + 3] = 0;
        } else {
            unsigned char* p = rows[y];
            for (int x = 0; x < width; ++x)
                p[4 * x + 3] = 0;
        }
    });
}

// ---------------------------------------------------------------- history

void PanoImage::appendHistory(const void* record, size_t size)
{
    char* r = new char[size];
    std::memcpy(r, record, size);
    history.push_back(r);
}

// Stores a copy in one block: type, payload length and batchId as 32-bit integers, then the
// payload. A payload of 5 bytes makes a record of 17. The caller keeps p.
void PanoImage::addToHistory(RawParams* p)
{
    if (!p)
        return;
    const int32_t n = int32_t(p->length);
    // A negative length, or a positive one without data, is dropped without a record; length 0 is
    // valid and stores the 12-byte head alone.
    if (n < 0 || (n > 0 && !p->data))
        return;
    const size_t size = 12 + size_t(n);
    char* r = new char[size];
    const int32_t type = kHistEffect;
    const int32_t id = int32_t(p->batchId);
    std::memcpy(r, &type, 4);
    std::memcpy(r + 4, &n, 4);
    std::memcpy(r + 8, &id, 4);
    if (n > 0)
        std::memcpy(r + 12, p->data, size_t(n));
    history.push_back(r);
}

void PanoImage::clearHistory()
{
    for (char* r : history)
        delete[] r;
    history.clear();
}

void PanoImage::copyHistory(std::vector<char*>* src)
{
    // Clearing first would destroy the source when it is this image's own list.
    if (src == &history)
        return;
    clearHistory();
    if (!src)
        return;
    for (char* r : *src) {
        if (!r)
            continue;
        // The vector holds bare pointers, so the size has to be worked out from the record itself.
        // A record with size 0 is left out of the copy.
        const size_t size = historyRecordSize(r);
        if (size)
            appendHistory(r, size);
    }
}

// Merges a turn into the record before it when that is also a right-angle turn, so a run of turns
// takes one record of two 32-bit integers.
void PanoImage::recordRightAngle(int angle)
{
    if (!history.empty()) {
        char* last = history.back();
        int32_t type;
        std::memcpy(&type, last, 4);
        if (type == kHistRightAngle) {
            int32_t sum;
            std::memcpy(&sum, last + 4, 4);
            sum += angle;
            // Brings the sum back to at most 360: 270 + 180 = 450 is stored as 90.
            while (sum > 360)
                sum -= 360;
            // A full turn, such as 270 + 90, cancels out and the record disappears.
            if (sum == 360) {
                delete[] last;
                history.pop_back();
            } else {
                std::memcpy(last + 4, &sum, 4);
            }
            return;
        }
    }
    const int32_t rec[2] = {kHistRightAngle, angle};
    appendHistory(rec, sizeof rec);
}

// Two mirrors in a row undo each other, so the second removes the record of the first instead of
// adding one.
void PanoImage::recordMirror()
{
    if (!history.empty()) {
        int32_t type;
        std::memcpy(&type, history.back(), 4);
        if (type == kHistMirror) {
            delete[] history.back();
            history.pop_back();
            return;
        }
    }
    const int32_t rec = kHistMirror;
    appendHistory(&rec, 4);
}

// ---------------------------------------------------------------- models

void PanoImage::setExposureParams(OxRegistration::_ImgExposureParams* p)
{
    if (!p) {
        delete exposureCorrection;
        exposureCorrection = nullptr;
        hasExposureCorrection = false;
        return;
    }
    hasExposureCorrection = true;
    if (!exposureCorrection)
        exposureCorrection = new MRExposureCorrection(width, height);
    // An existing correction is reused and given new parameters; with vignettingOn unset it
    // receives null in place of the vignetting values.
    exposureCorrection->setParameters(p->vignettingOn ? p->vignetting : nullptr, p->response, p->exposure);
}

void PanoImage::setMRExposureCorrection(MRExposureCorrection* c)
{
    // Passing the correction already held would otherwise delete it before it is copied. Any other
    // c is cloned and stays with the caller.
    if (c == exposureCorrection)
        return;
    delete exposureCorrection;
    exposureCorrection = nullptr;
    hasExposureCorrection = c != nullptr;
    if (c)
        exposureCorrection = new MRExposureCorrection(c);
}

void PanoImage::copyDistortion(ImageDistortion* d)
{
    if (d == distortion)
        return;
    delete distortion;
    distortion = nullptr;
    hasDistortion = d != nullptr;
    if (!d)
        return;
    // The copy must have the same class as d, because the legacy model is a subclass; a plain
    // ImageDistortion would lose its behaviour.
    distortion = d->isLegacy() ? static_cast<ImageDistortion*>(new ImageDistortionOld(width, height))
                               : new ImageDistortion(width, height);
    distortion->copyDistortion(d);
}

// The flag decides and the pointer follows: a set flag without a model creates one, a cleared flag
// deletes the model.
void PanoImage::updateDistortion()
{
    if (hasDistortion) {
        if (!distortion)
            distortion = new ImageDistortion(width, height);
        distortion->updateImageSize(width, height);
    } else {
        delete distortion;
        distortion = nullptr;
    }
}

void PanoImage::updateMRExposure()
{
    if (hasExposureCorrection) {
        if (!exposureCorrection)
            exposureCorrection = new MRExposureCorrection(width, height);
        exposureCorrection->updateImageSize(width, height);
    } else {
        delete exposureCorrection;
        exposureCorrection = nullptr;
    }
}

bool PanoImage::writeExposureParams(std::ofstream* out)
{
    if (!out)
        return false;
    // The flag is written as 1 only when a correction object really exists, so a reader never
    // expects a record that does not follow.
    const int32_t present = (hasExposureCorrection && exposureCorrection) ? 1 : 0;
    out->write(reinterpret_cast<const char*>(&present), 4);
    if (present)
        exposureCorrection->writeParams(*out);
    return out->good();
}

bool PanoImage::exposureRecordValid(const char* record)
{
    if (!record)
        return false;
    double d[11];
    // The eleven doubles start at byte 1 and are therefore unaligned, hence the copy. They end at
    // byte 88; the two level integers follow at 89 and 93, which completes the 97 bytes.
    std::memcpy(d, record + 1, sizeof d);
    for (double v : d)
        if (!std::isfinite(v))
            return false;
    const double exposure = d[0], manual = d[8], weight = d[9], global = d[10];
    if (!(exposure > 0.0 && exposure < 1.0e6 && manual >= 0.0 && manual < 1.0e6 && global >= 0.0 &&
          global < 1.0e6 && weight >= 0.0 && weight <= 1.0))
        return false;
    for (int i = 1; i < 8; ++i)
        if (std::fabs(d[i]) >= 1.0e3)
            return false;
    int32_t black, white;
    std::memcpy(&black, record + 89, 4);
    std::memcpy(&white, record + 93, 4);
    return black >= 0 && black <= 255 && white >= 0 && white <= 255;
}

bool PanoImage::readExposureRecord(const char* record)
{
    if (!exposureRecordValid(record))
        return false;
    // The explicit length keeps zero bytes inside the binary record from ending the string early.
    std::istringstream in(std::string(record, MRExposureCorrection::kRecordSize));
    delete exposureCorrection;
    exposureCorrection = new MRExposureCorrection(width, height, in);
    hasExposureCorrection = true;
    return true;
}

bool PanoImage::readExposureParams(std::ifstream* in)
{
    if (!in)
        return false;
    // Read whole before anything changes: a short or refused record must not
    // leave a half-read correction marked valid.
    int32_t present = 0;
    in->read(reinterpret_cast<char*>(&present), 4);
    // Checking the byte count tells a stored 0 from a failed read, which would also leave present
    // at 0.
    bool ok = in->gcount() == 4 && (present == 0 || present == 1);
    char record[MRExposureCorrection::kRecordSize];
    if (ok && present == 1) {
        in->read(record, sizeof record);
        ok = in->gcount() == std::streamsize(sizeof record) && readExposureRecord(record);
    }
    // A stored flag of 0 is a valid answer and clears the correction just as a failure does; only
    // the return value and stream state differ.
    if (!ok || present == 0) {
        delete exposureCorrection;
        exposureCorrection = nullptr;
        hasExposureCorrection = false;
    }
    // Marks the stream failed after refused content too, so that later reads do not continue from
    // a wrong position.
    if (!ok)
        in->setstate(std::ios::failbit);
    return ok && in->good();
}

// Resets placement, crop and orientation state only; pixels, mask, history, lens model and
// exposure correction stay.
void PanoImage::ResetAll()
{
    srState.posX = srState.posY = 0;
    srState.offsetX = srState.offsetY = 0;
    srState.corners = _cornerstruct{};
    srState.savedCorners = _cornerstruct{};
    srState.cropLeft = srState.cropRight = 0;
    srState.focalCorrected = srState.blended = srState.aligned = false;
    selected = false;
    orientation.yaw = orientation.pitch = orientation.roll = 0.0;
    orientation.hfov = 45.0;
}

void PanoImage::reallocTo(int w, int h)
{
    if (!hasStorage() || w != width || h != height) {
        // init() takes no size, so width and height must be set before it.
        width = w;
        height = h;
        tbaseImageData::init();
    }
    updateDistortion();
    updateMRExposure();
}

void PanoImage::takePixels(BaseImage* other)
{
    // Exchange storage and sizes with the temporary result; the caller deletes it.
    const uint32_t limit = blockLimit;
    // Assigns only the pixel-storage part of the object, so mask, history and the other
    // bookkeeping stay. Lens model and exposure correction are not resized here.
    static_cast<tbaseImageData&>(*this) = static_cast<const tbaseImageData&>(*other);
    if (blockLimit == 0)
        blockLimit = limit;
}

} // namespace orx
