#pragma once
// Results of feature matching: control points, image pairs with their
// candidate links and inliers, connected pair sets, and the owner of all pairs
// and sets of one document (ImageMatch, declared in image_match.h).
//
// Positions are pixels of the full-size images, origin top-left. Angles are
// radians.

#include "core/detection/feature.h"
#include "core/image/geometry.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

namespace orx::OxRegistration {
class ImageDistortion;
}

namespace orx::OxMatching {

// 72 bytes; the memory layout is the file layout of the matched-pairs block
// (little-endian).
struct _ControlPointPair {
    double xA = 0.0, yA = 0.0, xB = 0.0, yB = 0.0;
    double angleA = 0.0, angleB = 0.0;
    double error = 0.0;   // descriptor distance, later the adjustment error; -1 when placed by hand
    uint8_t flags = 0;    // bit 0 focused, bit 1 selected
    uint8_t hullMark = 0; // 1: corner of the convex hull of the inliers in image A
    uint8_t reserved[6] = {0, 0, 0, 0, 0, 0};
    double weight = 1.0;  // sum of the two features' weights
};
static_assert(sizeof(_ControlPointPair) == 72, "control point record must be 72 bytes");

// What matching needs of one image: its feature list (owned by the image),
// its size and focal distance, its fisheye crop circle and, for the sky
// heuristic only, its pixel rows.
struct MatchingImage {
    std::vector<OxDetection::Feature*>* features = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    double hfov = 45.0;        // degrees
    double planeDistance = 1.0; // focal distance in pixels
    double cropCentreX = 0.5;  // fisheye crop circle, fractions; radius <= 0: none
    double cropCentreY = 0.5;
    double cropRadius = -1.0;
    // Borrowed rows of B, G, R, T pixels (4 bytes, or 8 with 16-bit
    // channels, little-endian words); null when the pixels are not at hand.
    const uint8_t* const* rows = nullptr;
    int32_t bytesPerPixel = 4;
};

class MatchingImgPair {
public:
    using Lens = OxRegistration::ImageDistortion;

    // 1: sizes only, no points.
    MatchingImgPair(const std::vector<MatchingImage>* images, int a, int b, tpoint sizeA, tpoint sizeB,
                    double planeDistA, double planeDistB, const Lens* lensA, const Lens* lensB);
    // 2: candidates from the features' neighbour links; throws std::out_of_range
    // for an index outside the image list.
    MatchingImgPair(const std::vector<MatchingImage>* images, int a, int b, tpoint sizeA, tpoint sizeB,
                    double planeDistA, double planeDistB, int candidateCount, const Lens* lensA,
                    const Lens* lensB, bool weak);
    // 3: candidates copied from the given points (error -1, marks cleared).
    MatchingImgPair(int a, int b, tpoint sizeA, tpoint sizeB, double planeDistA, double planeDistB,
                    const std::vector<_ControlPointPair>& points, const Lens* lensA, const Lens* lensB);
    // 4: deep copy.
    explicit MatchingImgPair(const MatchingImgPair* other);
    // 5: one record of the matched-pairs block; `ok` is false when the record
    // is damaged (truncated, counts beyond the bytes left, bad indices).
    MatchingImgPair(std::istream& in, bool noAcceptedCount, bool wideControlPoints, bool hasLensByte,
                    int imageCount, std::streamoff bytesLeft, bool* ok);
    ~MatchingImgPair();
    MatchingImgPair(const MatchingImgPair&) = delete;
    MatchingImgPair& operator=(const MatchingImgPair&) = delete;

    void init(const std::vector<MatchingImage>* images, int a, int b, tpoint sizeA, tpoint sizeB,
              double planeDistA, double planeDistB, int candidateCount, const Lens* lensA, const Lens* lensB);

    int addInlier(double xA, double yA, double xB, double yB, bool selected, bool focused);
    void deleteInlier(int index);
    bool weak() const { return weak_; }
    void setWeak(bool weak) { weak_ = weak; }

    // Thins the inliers (area_filtration.h); rects may be null.
    void areaFiltration(int maxPoints, const _trect* rectA, const _trect* rectB);
    // Two-pass (or single-pass) RANSAC over the candidates into the inliers.
    void ransacFiltration(bool strict, bool loose);

    bool write(std::ostream& out) const;

    uint8_t inSet = 0;
    int32_t imgA = 0, imgB = 0;
    tpoint sizeA{0, 0}, sizeB{0, 0};
    double planeDistA = 1.0, planeDistB = 1.0;
    int32_t candidateCount = 0;
    _ControlPointPair* candidates = nullptr; // owned, new[]
    int32_t acceptedCount = 0;
    int32_t inlierCount = 0;
    _ControlPointPair* inliers = nullptr; // owned, new[]
    int32_t overlapCount = 0;
    double rmsError = -1.0;
    Lens* lensA = nullptr; // owned copies; both or neither
    Lens* lensB = nullptr;

private:
    void copyLenses(const Lens* a, const Lens* b);
    void freeAll();
    void fillCandidates(const std::vector<MatchingImage>* images);
    bool weak_ = false;
};

struct PairSet {
    PairSet() = default;
    explicit PairSet(const PairSet* other); // deep copy of every pair (owned by nobody afterwards)
    int32_t pairCount = 0;
    std::vector<MatchingImgPair*> pairs; // not owned
    double rmsError = 0.0;
};

} // namespace orx::OxMatching
