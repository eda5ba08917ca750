// Rotated-BRIEF descriptors of WORB keypoints (Rublee et al., ORB, ICCV 2011).

#include "core/detection/detail/orb_pattern_31.h"
#include "core/detection/worb_detector.h"

#include <cmath>
#include <cstring>

namespace orx::OxDetection {

// Each descriptor bit compares the grey values of two pattern points, turned by the keypoint's
// angle around its rounded position. Pixels are read without a bounds check, so the caller must
// make sure that the turned pattern fits into the image, as describeFeaturesBRIEF does with
// readable.
void WORBDetector::computeOrbDescriptor(const _fKeypoint& kp, const byteImage* img, const int* pattern,
                                        uint8_t* descriptor, int dsize, int wtaK_)
{
    // The descriptor is left untouched in this case.
    if (wtaK_ != 2)
        return;
    const float s = std::sin(kp.angle);
    const float c = std::cos(kp.angle);
    const int cx = static_cast<int>(std::lrint(kp.x));
    const int cy = static_cast<int>(std::lrint(kp.y));
    const uint8_t* centre = img->line(cy) + cx;
    const int step = img->width;
    auto value = [&](int idx) {
        const float px = static_cast<float>(pattern[2 * idx]);
        const float py = static_cast<float>(pattern[2 * idx + 1]);
        // Rotates the point by the angle: (10, 0) at pi/2 has s = 1 and c = 0, giving row 10 and
        // column 0.
        const int row = static_cast<int>(std::lrint(px * s + py * c));
        const int col = static_cast<int>(std::lrint(px * c - py * s));
        return centre[row * step + col];
    };
    for (int i = 0; i < dsize; ++i) {
        int byte = 0;
        for (int k = 0; k < 8; ++k) {
            // Every bit uses its own two points, lowest bit first: byte 1, bit 2 is pair 10, made
            // of points 20 and 21. Equal values give 0.
            const int pair = 8 * i + k;
            if (value(2 * pair) < value(2 * pair + 1))
                byte |= 1 << k;
        }
        descriptor[i] = static_cast<uint8_t>(byte);
    }
}

void WORBDetector::describeFeaturesBRIEF(std::vector<_fKeypoint>& keypoints, std::vector<Feature*>* features,
                                         float detectionScale)
{
    if (!features || wtaK != 2 || patchSize != 31)
        return;
    features->reserve(features->size() + keypoints.size());
    const int* pattern = detail::bit_pattern_31_;
    // A shrink factor that is no factor (0, negative, NaN) is taken as 1.
    const float ds = detectionScale > 0.0f ? detectionScale : 1.0f;
    std::vector<float> factor(nLevels);
    // Leads from a level's pixels back to the image before shrinking: scaleFactor 1.2, level 2 and
    // a shrink of 0.5 give 1.44 / 0.5 = 2.88.
    for (int l = 0; l < nLevels; ++l)
        factor[l] = static_cast<float>(std::pow(scaleFactor, l)) / ds;

    // The levels are changed in place, so detection, which scores these same images, has to come
    // first.
    for (byteImage* g : grey)
        byteImage::gauss5x5(g);

    // Keypoints from detectAndAddFeatures always pass; the test keeps foreign
    // keypoints from reading outside the level.
    constexpr int reach = 19;
    auto readable = [&](const _fKeypoint& kp) {
        // The octave is tested before it indexes grey, and the position before lrint, which has no
        // defined result for NaN or infinity.
        if (kp.octave < 0 || kp.octave >= nLevels || !std::isfinite(kp.x) || !std::isfinite(kp.y))
            return false;
        const byteImage* g = grey[kp.octave];
        const long cx = std::lrint(kp.x);
        const long cy = std::lrint(kp.y);
        return cx >= reach && cy >= reach && cx < g->width - reach && cy < g->height - reach;
    };
    // Every keypoint gets a slot, even an unreadable one, so index i means the same in both loops.
    std::vector<uint8_t> desc(keypoints.size() * Feature::kBinaryLength);
    for (size_t i = 0; i < keypoints.size(); ++i)
        if (readable(keypoints[i]))
            computeOrbDescriptor(keypoints[i], grey[keypoints[i].octave], pattern,
                                 desc.data() + i * Feature::kBinaryLength, Feature::kBinaryLength, wtaK);

    for (size_t i = 0; i < keypoints.size(); ++i) {
        const _fKeypoint& kp = keypoints[i];
        if (!readable(kp))
            continue;
        // The feature and its descriptor array are allocated here and leave through the vector as
        // raw pointers, so releasing them falls to its owner.
        auto* f = new Feature();
        f->kind = 1;
        f->weight = 0.5f;
        f->binaryDescriptor = new uint8_t[Feature::kBinaryLength];
        std::memcpy(f->binaryDescriptor, desc.data() + i * Feature::kBinaryLength, Feature::kBinaryLength);
        f->level = kp.octave;
        // The border comes off before scaling because it has the same width on every level. With
        // border 32 and factor 2, x = 132 becomes 200.
        f->x = (kp.x - border) * factor[kp.octave];
        f->y = (kp.y - border) * factor[kp.octave];
        f->scale = kp.size;
        f->strength = kp.response;
        f->angle = kp.angle;
        features->push_back(f);
    }
}

} // namespace orx::OxDetection
