#pragma once
// The per-image detection sequences shared by the document's detection job
// and the feature-based single-row aligner, on a grey image already reduced
// to the detection size: the plain channel mean for DHIP, the weighted
// luminance for WORB. Safe to run for different images on different
// worker threads at the same time; nothing is thrown (an exhausted memory
// gives false and an empty list).

#include "core/detection/detection_image.h"
#include "core/detection/feature.h"
#include "core/detection/registration_config.h"

#include <vector>

namespace orx::OxDetection {

// Optional filter between detection and thinning (the document drops features
// outside a fisheye crop circle); positions in detection-image pixels.
using FeatureFilter = bool (*)(const Feature* feature, void* user);

// DHIP detector with the block's threshold, step, grid and budget, then the
// float descriptor; coordinates are finally divided by shrink (the factor by
// which the image was reduced, 1 or below). features is replaced.
bool detectDHIPFeatures(const byteImage* gray, const _REGISTRATION_CONFIG& config, double shrink,
                        void (*progress)(int, int), std::vector<Feature*>& features,
                        FeatureFilter keep = nullptr, void* user = nullptr);

// WORB detector built with the block's feature budget, then the binary
// descriptor; coordinates in full-size pixels. features is replaced.
bool detectWORBFeatures(const byteImage* gray, const _REGISTRATION_CONFIG& config, float detectionScale,
                        std::vector<Feature*>& features);

} // namespace orx::OxDetection
