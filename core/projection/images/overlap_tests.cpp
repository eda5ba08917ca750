// Overlap tests between oriented source images and the exposure samples
// taken from their overlaps.

#include "core/projection/mapper.h"
#include "core/projection/overlap_info.h"
#include "core/projection/virtual_camera.h"
#include "core/sourceimage/base_image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace orx {

namespace {

// Decides whether oriented images cover each other by sending corner and centre directions of one
// into the pixel frame of the other, and collects pixel pairs from the area two images share.
// hitsImage is the basic test; hitsImageNearly repeats it with slightly turned directions. The
// pair searches use the exact test on corners, while hasOverlaps uses the tolerant one on corners
// and centres. The sampling maps each scanned pixel to a direction and on into the reference, then
// draws a random subset of the matches.
constexpr double kDeg = std::numbers::pi / 180.0;

tP4D rotate(const tmatrix4x4& m, const tP4D& v)
{
    return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z + m(0, 3) * v.w,
            m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z + m(1, 3) * v.w,
            m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z + m(2, 3) * v.w,
            m(3, 0) * v.x + m(3, 1) * v.y + m(3, 2) * v.z + m(3, 3) * v.w};
}

// Four corners and the centre.
void probes(const BaseImage* image, tP4D out[5])
{
    for (int i = 0; i < 5; ++i)
        out[i] = {};
    image->getVertices(&out[0], &out[1], &out[2], &out[3]);
    image->getImgCenter(&out[4]);
}

bool cornersHit(const BaseImage* a, const BaseImage* b)
{
    tP4D c[4] = {};
    a->getVertices(&c[0], &c[1], &c[2], &c[3]);
    double x, y;
    for (const tP4D& v : c)
        if (VirtualCamera::hitsImage(b, v, &x, &y))
            return true;
    return false;
}

// Both directions are needed: a small image lying wholly inside a large one has its corners in the
// large one, but not the reverse.
bool overlapPair(const BaseImage* a, const BaseImage* b)
{
    return a && b && (cornersHit(a, b) || cornersHit(b, a));
}

// Circular crop in pixels. A negative centre or a radius of zero or less means no crop, and
// outside() is then false everywhere.
struct CropTest {
    bool used = false;
    double cx = 0.0, cy = 0.0, r2 = 0.0;
    explicit CropTest(const BaseImage* image)
    {
        const _CircularCrop& c = image->crop;
        if (c.centreX >= 0.0 && c.radius > 0.0) {
            used = true;
            cx = c.centreX * image->width;
            cy = c.centreY * image->height;
            // The radius is a fraction of half the shorter side, drawn in by 4 percent to stay off
            // the rim. For 4000 x 3000 and a radius of 1 this is 0.96 * 3000 / 2 = 1440 pixels.
            const double r = c.radius * 0.96 * std::min(image->width, image->height) / 2.0;
            r2 = r * r;
        }
    }
    bool outside(double x, double y) const
    {
        return used && (x - cx) * (x - cx) + (y - cy) * (y - cy) > r2;
    }
};

// Distance from the image centre relative to the half diagonal: 0 at the centre, 1 at a corner,
// whatever the image size.
double relativeRadius(const BaseImage* image, double x, double y)
{
    const double hw = image->width / 2.0, hh = image->height / 2.0;
    return std::sqrt((x - hw) * (x - hw) + (y - hh) * (y - hh)) / std::sqrt(hw * hw + hh * hh);
}

uint32_t word(const unsigned char* bgra)
{
    return uint32_t(bgra[0]) | uint32_t(bgra[1]) << 8 | uint32_t(bgra[2]) << 16 | uint32_t(bgra[3]) << 24;
}

} // namespace

// The position is written even on a miss, so callers must go by the result. Only a null image
// leaves x and y untouched.
bool VirtualCamera::hitsImage(const BaseImage* image, tP4D direction, double* x, double* y)
{
    if (!image)
        return false;
    const OxRenderer::Mapper mapper(true, image->getInverseMapping(0.0, true), OxRenderer::mappingTransform());
    // The three fields carry a direction vector on the way in and the pixel position on the way
    // out.
    _t2DR p{direction.x, direction.y, direction.z};
    const bool ok = mapper.inverseTransform(p);
    if (x)
        *x = p.x;
    if (y)
        *y = p.y;
    return ok && p.x >= 0.0 && p.y >= 0.0 && p.x < image->width && p.y < image->height && p.z >= 0.0;
}

// t is in degrees. After the exact direction, eight copies turned by t about one or both axes are
// tried; zero means the exact test alone.
bool VirtualCamera::hitsImageNearly(const BaseImage* image, tP4D direction, double t)
{
    double x, y;
    if (hitsImage(image, direction, &x, &y))
        return true;
    if (t == 0.0 || !image)
        return false;
    const double r = t * kDeg;
    const double offsets[8][2] = {{r, r}, {r, -r}, {-r, r}, {-r, -r}, {r, 0}, {-r, 0}, {0, r}, {0, -r}};
    const tP4D origin{};
    for (const auto& o : offsets)
        if (hitsImage(image, rotate(getWorldTransform(&origin, o[0], o[1], 0.0), direction), &x, &y))
            return true;
    return false;
}

// Nothing skips the image itself, so a list that contains it also tests it against its own corners
// and centre.
bool VirtualCamera::hasOverlaps(const BaseImage* image, const std::vector<BaseImage*>& images, double t)
{
    if (!image)
        return false;
    tP4D own[5];
    probes(image, own);
    for (const BaseImage* other : images) {
        if (!other)
            continue;
        for (const tP4D& v : own)
            if (hitsImageNearly(other, v, t))
                return true;
        tP4D theirs[5];
        probes(other, theirs);
        for (const tP4D& v : theirs)
            if (hitsImageNearly(image, v, t))
                return true;
    }
    return false;
}

// Each pair is tested once with the smaller index first: three images give (0,1), (0,2) and (1,2)
// at most. Results are appended to what the list already holds, and null images keep their index
// but never pair.
void VirtualCamera::findOverlaps(const std::vector<BaseImage*>& images, std::vector<_OverlapInfo3D>* pairs)
{
    const int n = int(images.size());
    for (int i = 0; i + 1 < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (overlapPair(images[size_t(i)], images[size_t(j)]))
                pairs->push_back({i, j});
}

// The given index comes first in each pair, even before a smaller one: index 2 overlapping image 0
// gives (2,0).
void VirtualCamera::findOverlaps(int index, const std::vector<BaseImage*>& images,
                                 std::vector<_OverlapInfo3D>* pairs)
{
    if (index < 0 || size_t(index) >= images.size())
        throw std::out_of_range("findOverlaps: image index outside the list");
    for (int j = 0; j < int(images.size()); ++j)
        if (j != index && overlapPair(images[size_t(index)], images[size_t(j)]))
            pairs->push_back({index, j});
}

// Returns the number of all matches found, not of samples written; that goes to sampleCount. The
// samples array needs room for maxSamples records.
int VirtualCamera::img2imgSampleCompare(BaseImage* reference, BaseImage* scanned,
                                        OxRegistration::_ExposureSample* samples, int* sampleCount,
                                        int maxSamples, double fraction)
{
    if (sampleCount)
        *sampleCount = 0;
    if (!reference || !scanned || !reference->rows || !scanned->rows || reference->pixelType != PT_BGRA8 ||
        scanned->pixelType != PT_BGRA8)
        return 0;
    // More than all records cannot be drawn distinct.
    fraction = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);

    const CropTest scannedCrop(scanned), referenceCrop(reference);
    const OxRenderer::Mapper forward(false, scanned->getMapping(scanned->planeDistance(), true),
                                     OxRenderer::mappingTransform());
    const OxRenderer::Mapper inverse(true, reference->getInverseMapping(0.0, true), OxRenderer::mappingTransform());
    std::vector<OxRegistration::_ExposureSample> records;
    for (int y = 0; y < scanned->height; ++y) {
        const unsigned char* row = scanned->rows[y];
        for (int x = 0; x < scanned->width; ++x) {
            // Tested before the mapping, so cropped pixels cost no projection.
            if (scannedCrop.outside(x, y))
                continue;
            _t2DR p{double(x), double(y), 0.0};
            forward.transform(p);
            if (!inverse.inverseTransform(p))
                continue;
            if (referenceCrop.outside(p.x, p.y) || p.x < 0.0 || p.y < 0.0 || p.x >= reference->width ||
                p.y >= reference->height)
                continue;
            RGBA8 sample;
            reference->pixelBilinearRGBAi(p.x, p.y, sample);
            const unsigned char* own = row + 4 * x;
            // An alpha of 255 marks a transparent pixel, which has no exposure to compare.
            if (sample[3] == 255 || own[3] == 255)
                continue;
            OxRegistration::_ExposureSample r;
            r.radiusScanned = relativeRadius(scanned, x, y);
            r.radiusReference = relativeRadius(reference, p.x, p.y);
            r.pixelScanned = word(own);
            r.pixelReference = word(sample.v);
            records.push_back(r);
        }
    }
    const int count = int(records.size());
    // A draw of three or fewer counts as no overlap: 12 matches at 0.25 give 3 and return 0, 16
    // give 4 and go on.
    const int n = int(count * fraction);
    if (n <= 3)
        return 0;
    const int m = samples ? std::min(n, maxSamples) : 0;
    // Drawing without repetition, by trying again on a record already taken. The loop ends because
    // m never exceeds count, which rests on the fraction being limited to 1.
    std::vector<bool> taken(records.size(), false);
    for (int k = 0; k < m; ++k) {
        int pick;
        do
            pick = std::rand() % count;
        while (taken[size_t(pick)]);
        taken[size_t(pick)] = true;
        samples[k] = records[size_t(pick)];
    }
    // A negative maxSamples makes m negative; it is reported as zero.
    if (sampleCount)
        *sampleCount = std::max(0, m);
    return count;
}

} // namespace orx
