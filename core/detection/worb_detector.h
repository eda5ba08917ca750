#pragma once
// WORB: oriented FAST corners on an image pyramid with Harris scores and
// intensity-centroid orientation (after Rublee et al., ORB, ICCV 2011), with
// a FAST threshold per pixel taken from the local edge strength and two grid
// thinning passes instead of a per-level quota. The same object computes the
// 256-bit rotated-BRIEF descriptors of its keypoints.
//
// One detector serves one image on one thread. Detectors of different images
// may run at the same time; they share only the read-only threshold table,
// which init() fills (the constructor makes sure it is filled).

#include "core/detection/detection_image.h"
#include "core/detection/feature.h"
#include "core/image/geometry.h"

#include <cstdint>
#include <vector>

namespace orx::OxDetection {

// A keypoint in pixels of its bordered pyramid level (the mirrored border of
// `border` pixels included).
struct _fKeypoint {
    float x = 0.0f;
    float y = 0.0f;
    float angle = -1.0f;   // radians; -1 until the orientation is set
    float response = 0.0f;
    float size = 0.0f;
    int32_t octave = 0;    // pyramid level
    int32_t cellKey = 0;   // scratch of the thinning
};

class WORBDetector {
public:
    // threshold_tabs[t][d + 255] for d = neighbour - centre: 1 darker than
    // the centre by more than t, 2 brighter by more than t, else 0.
    static uint8_t threshold_tabs[256][512];
    // Fills threshold_tabs; idempotent and safe to call from any thread.
    static void init();

    // Builds the grey and threshold pyramids from gray (not kept). Throws
    // std::bad_alloc when memory runs out.
    WORBDetector(const byteImage* gray, int nFeatures, double scaleFactor = 1.33, int nLevels = 16,
                 int edgeThreshold = 24, int wtaK = 2, int scoreType = 0, int patchSize = 31);
    ~WORBDetector();
    WORBDetector(const WORBDetector&) = delete;
    WORBDetector& operator=(const WORBDetector&) = delete;

    // Keypoints of the whole image (rect is not consulted) into keypoints,
    // which the caller passes empty; thinned, with orientation. Smooths the
    // grey levels. False (and nothing done) when patchSize is below 2.
    bool detectAndAddFeatures(std::vector<_fKeypoint>& keypoints, _trect* rect);

    // Appends one binary-kind feature per keypoint, in keypoint order, with
    // coordinates in full-size pixels (detectionScale: the factor by which the
    // image was shrunk before detection, 1 or below). Smooths the grey levels
    // again, so it runs once per detector. Only wtaK 2 with patch size 31 is
    // built; other settings append nothing.
    void describeFeaturesBRIEF(std::vector<_fKeypoint>& keypoints, std::vector<Feature*>* features,
                               float detectionScale);

    // One rotated-BRIEF descriptor of dsize bytes (wtaK 2: 8 point pairs per
    // byte, least significant bit first). The caller keeps every rotated
    // pattern point inside img.
    static void computeOrbDescriptor(const _fKeypoint& kp, const byteImage* img, const int* pattern,
                                     uint8_t* descriptor, int dsize, int wtaK);

    // Grid thinning: cell of a keypoint from its level-0 position
    // ((x - border) * scaleFactor^octave / cellW, likewise y); keeps the
    // perCell strongest per cell (the strongest only when perCell < 2). out
    // receives the kept keypoints in key order; in is left sorted by key with
    // its cell keys set.
    void filterKeypoints(std::vector<_fKeypoint>& in, std::vector<_fKeypoint>& out, int border, int nLevels,
                         float cellW, float cellH, int perCell) const;

    int levelCount() const { return nLevels; }
    const byteImage* greyLevel(int l) const { return grey[l]; }
    const byteImage* thresholdLevel(int l) const { return thresholds[l]; }

    int nFeatures;
    double scaleFactor;
    int fastBorder;
    int wtaK;
    int scoreType;
    int patchSize;
    int border;
    int nLevels;

private:
    void buildPyramids(const byteImage* gray);
    void detectLevel(int level, std::vector<_fKeypoint>& out) const;
    void harrisResponses(const byteImage* img, std::vector<_fKeypoint>& kps, int begin, int end) const;

    std::vector<byteImage*> grey;
    std::vector<byteImage*> thresholds;
    int width0 = 0;  // grey image size before bordering
    int height0 = 0;
    int keepMargin = 0; // smallest distance of a kept keypoint from the bordered edge
};

} // namespace orx::OxDetection
