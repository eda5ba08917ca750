#pragma once
// Synthetic grey scenes for detector tests: Gaussian blobs and rotated,
// anti-aliased rectangles on mid-grey, rendered analytically under any
// similarity transform (so a rotated or scaled view has no resampling error).

#include "core/detection/detection_image.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orx::test {

struct Blob {
    double x, y, sigma, amplitude;
};

struct Box {
    double x, y, halfW, halfH, angle, amplitude;
};

// p_view = scale * R(angle) * (p_scene - centre) + viewCentre.
struct Similarity {
    double scale = 1.0;
    double angle = 0.0; // radians
    double cx = 0.0, cy = 0.0;   // scene centre of the turn
    double vx = 0.0, vy = 0.0;   // where that centre lands in the view
    void apply(double x, double y, double& ox, double& oy) const;
    static Similarity identity() { return {}; }
};

struct Scene {
    std::vector<Blob> blobs;
    std::vector<Box> boxes;
    double background = 128.0;

    // Rich random texture over w x h scene pixels (fixed seed gives a fixed scene).
    static Scene texture(int w, int h, uint32_t seed, int blobCount = 0, int boxCount = 0);

    std::unique_ptr<OxDetection::byteImage> render(int w, int h, const Similarity& t = Similarity::identity()) const;
};

} // namespace orx::test
