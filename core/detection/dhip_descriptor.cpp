/*
 * Turns each feature into an angle and 64 floats that can be compared between images. The
 * constructor lays out the Gaussian weights and the pixel lists of the polar regions once;
 * describeFeatures then cuts a patch per feature, measures its angle, turns the patch by it and
 * averages weighted gradients over those lists. The patch size follows the feature's scale and the
 * turn takes out its direction, so the result depends little on either. Each describeFeature call
 * overwrites the shared gradient images.
 */
#include "core/detection/dhip_descriptor.h"

#include "core/detection/intensity_centroid.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace orx::OxDetection {

namespace {

constexpr int kCentre = 16;

// Patch turned by angle about its centre, bilinear, 0 where the source
// position leaves the patch.
void rotatebyteImage(const byteImage* in, byteImage* out, float angle)
{
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const int n = in->width;
    for (int i = 0; i < n; ++i) {
        uint8_t* o = out->line(i);
        const float dy = static_cast<float>(i - kCentre);
        for (int k = 0; k < n; ++k) {
            const float dx = static_cast<float>(k - kCentre);
            // Each output pixel fetches its source by turning its offset forward, so content lying
            // in direction angle ends up along +x. With angle = pi / 2, output (26, 16) reads
            // source (16, 26).
            const float px = dx * c - dy * s + kCentre;
            const float py = dx * s + dy * c + kCentre;
            const float fx0 = std::floor(px);
            const float fy0 = std::floor(py);
            const int xi = static_cast<int>(fx0);
            const int yi = static_cast<int>(fy0);
            // The blend needs a right and a lower neighbour, so the last source row and column
            // give 0 as well. The regions and the neighbours their gradients read stay within 12.5
            // pixels of the centre, so these zeros do not reach the descriptor.
            if (xi < 0 || yi < 0 || xi >= n - 1 || yi >= n - 1) {
                o[k] = 0;
                continue;
            }
            const float fx = px - fx0;
            const float fy = py - fy0;
            const uint8_t* r0 = in->line(yi);
            const uint8_t* r1 = in->line(yi + 1);
            const float v = r0[xi] * (1 - fx) * (1 - fy) + r0[xi + 1] * fx * (1 - fy) + r1[xi] * (1 - fx) * fy
                            + r1[xi + 1] * fx * fy;
            o[k] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
        }
    }
}

struct RegionShape {
    float rMin, rMax;
    float startDeg, endDeg;
    float margin;
};

} // namespace

DHIPDescriptor::DHIPDescriptor(DHIPPyramid* pyramid)
    : pyr(pyramid)
    , umax(circleRowExtents(R))
{
    // The images stay in smart pointers until the constructor is done, since a constructor that
    // throws never runs the destructor.
    std::unique_ptr<floatImage> gx(new floatImage(N, N));
    std::unique_ptr<floatImage> gy(new floatImage(N, N));
    std::unique_ptr<floatImage> wt(new floatImage(N, N));
    gx->fill(0.0f);
    gy->fill(0.0f);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            wt->at(x, y) = static_cast<float>(
                std::exp(-((x - kCentre) * (x - kCentre) + (y - kCentre) * (y - kCentre)) / 158.42));

    RegionShape shapes[kRegions];
    const float pi = std::numbers::pi_v<float>;
    for (int i = 0; i < 6; ++i)
        shapes[i] = {1.0f, 8.0f, -150.0f + 60.0f * i, -90.0f + 60.0f * i, pi / 24};
    for (int i = 0; i < 10; ++i)
        shapes[6 + i] = {6.0f, 11.5f, -162.0f + 36.0f * i, -126.0f + 36.0f * i, pi / 30};
    for (int r = 0; r < kRegions; ++r) {
        const RegionShape& shape = shapes[r];
        const float lo = shape.startDeg * pi / 180.0f - shape.margin;
        const float hi = shape.endDeg * pi / 180.0f + shape.margin;
        const int ext = static_cast<int>(std::ceil(shape.rMax));
        for (int y = -ext; y <= ext; ++y) {
            for (int x = -ext; x <= ext; ++x) {
                const float rad = std::sqrt(static_cast<float>(x * x + y * y));
                if (rad < shape.rMin || rad > shape.rMax)
                    continue;
                const float a = std::atan2(static_cast<float>(y), static_cast<float>(x));
                // atan2 ends at 180 degrees but the last sector of each ring runs past it, so the
                // angle is also tried a full turn away: a pixel at -170 degrees matches the 150 to
                // 210 sector as 190.
                const float cand[3] = {a, a + 2 * pi, a - 2 * pi};
                bool in = false;
                for (float t : cand)
                    in = in || (t >= lo && t < hi);
                if (in)
                    regions[r].push_back((y + kCentre) * N + (x + kCentre));
            }
        }
    }
    gradX = gx.release();
    gradY = gy.release();
    weights = wt.release();
}

DHIPDescriptor::~DHIPDescriptor()
{
    delete gradX;
    delete gradY;
    delete weights;
}

// Samples the inclusive rectangle by nearest pixel, from the first octave where a patch pixel
// spans at most two octave pixels across, or else the last. A width of 100 gives 100 / 33 = 3.03,
// halved once to 1.52, so octave 1 is read with left and top halved.
byteImage* DHIPDescriptor::getRegionChar(int left, int top, int right, int bottom) const
{
    float cw = (right - left + 1) / static_cast<float>(N);
    float ch = (bottom - top + 1) / static_cast<float>(N);
    int o = 0;
    int e = 1;
    while (cw > 2 && o < DHIPPyramid::kOctaves - 1) {
        cw /= 2;
        ch /= 2;
        ++o;
        e *= 2;
    }
    const byteImage* img = pyr->octaves[o].image;
    auto* patch = new byteImage(N, N);
    const float l = static_cast<float>(left) / e;
    const float t = static_cast<float>(top) / e;
    for (int j = 0; j < N; ++j) {
        const int row = std::min(img->height - 1, static_cast<int>(j * ch + 0.5f + t));
        const uint8_t* src = img->line(row);
        uint8_t* dst = patch->line(j);
        for (int k = 0; k < N; ++k)
            dst[k] = src[std::min(img->width - 1, static_cast<int>(k * cw + 0.5f + l))];
    }
    return patch;
}

byteImage* DHIPDescriptor::findOrientation(Feature* feature) const
{
    feature->angle = 0.0f;
    const int W = pyr->octaves[0].image->width;
    const int H = pyr->octaves[0].image->height;
    // Half the patch side: scale 2 at x = 100 gives h = 17 and columns 83 to 117.
    const double h = 8.5 * feature->scale;
    const double lf = feature->x - h + 0.5;
    const double rf = feature->x + h + 0.5;
    const double tf = feature->y - h + 0.5;
    const double bf = feature->y + h + 0.5;
    // Range test before truncation; also rejects NaN positions and sizes.
    if (!(lf > -1.0 && tf > -1.0 && rf < W && bf < H))
        return nullptr;
    const int left = static_cast<int>(lf);
    const int top = static_cast<int>(tf);
    const int right = static_cast<int>(rf);
    const int bottom = static_cast<int>(bf);
    if (left < 0 || top < 0 || right >= W || bottom >= H)
        return nullptr;
    auto* patch = getRegionChar(left, top, right, bottom);
    feature->angle = IC_Angle(patch, R, kCentre, kCentre, umax);
    return patch;
}

void DHIPDescriptor::describeFeature(Feature* feature, const byteImage* patch)
{
    byteImage turned(N, N);
    rotatebyteImage(patch, &turned, feature->angle);

    delete[] feature->vectorDescriptor;
    feature->vectorDescriptor = new float[Feature::kVectorLength]();
    float* d = feature->vectorDescriptor;

    for (int y = 1; y < N - 1; ++y) {
        const uint8_t* p = turned.line(y);
        const uint8_t* up = turned.line(y - 1);
        const uint8_t* dn = turned.line(y + 1);
        const float* w = weights->line(y);
        float* gx = gradX->line(y);
        float* gy = gradY->line(y);
        for (int x = 1; x < N - 1; ++x) {
            gx[x] = (p[x + 1] - p[x - 1]) * w[x];
            gy[x] = (dn[x] - up[x]) * w[x];
        }
    }
    for (int r = 0; r < kRegions; ++r) {
        const std::vector<int>& idx = regions[r];
        if (idx.empty())
            continue;
        float sx = 0, sy = 0, ax = 0, ay = 0;
        for (int i : idx) {
            const float vx = gradX->pixels[i];
            const float vy = gradY->pixels[i];
            sx += vx;
            sy += vy;
            // Signed sums cancel where absolute ones do not: gradients +10 and -10 give means 0
            // and 10, which tells a stripe from a flat area.
            ax += std::fabs(vx);
            ay += std::fabs(vy);
        }
        const float inv = 1.0f / static_cast<float>(idx.size());
        d[4 * r] = sx * inv;
        d[4 * r + 1] = sy * inv;
        d[4 * r + 2] = ax * inv;
        d[4 * r + 3] = ay * inv;
    }
    double sum = 0.0;
    for (int i = 0; i < Feature::kVectorLength; ++i)
        sum += static_cast<double>(d[i]) * d[i];
    const double norm = std::sqrt(sum);
    // Dividing by the length cancels a uniform change of contrast; a patch without gradients keeps
    // its zeros instead of being divided by zero.
    if (norm >= 1e-7)
        for (int i = 0; i < Feature::kVectorLength; ++i)
            d[i] = static_cast<float>(d[i] / norm);
}

void DHIPDescriptor::describeFeatures(std::vector<Feature*>* features, void (*progress)(int, int))
{
    if (!features)
        return;
    std::vector<Feature*>& list = *features;
    try {
        for (size_t i = 0; i < list.size(); ++i) {
            if (i % 30 == 0 && progress)
                progress(-1, -1);
            Feature* f = list[i];
            if (!f)
                continue;
            std::unique_ptr<byteImage> patch(findOrientation(f));
            if (patch) {
                describeFeature(f, patch.get());
            } else {
                delete f;
                list[i] = nullptr;
            }
        }
    } catch (...) {
        // The list may hold nulls from features dropped so far; they are removed before the
        // exception goes on.
        list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
        throw;
    }
    list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
}

} // namespace orx::OxDetection
