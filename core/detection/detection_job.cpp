/*
 * Turns one grey image into a list of described features, by either of two pairs of detector and
 * descriptor. Both sequences empty the caller's list first, run over the whole image and turn
 * exhausted memory into false with an empty list. The DHIP path keeps detection-image pixels up to
 * its last step, because the filter, the thinning and the descriptor all work in them.
 */
#include "core/detection/detection_job.h"

#include "core/detection/dhip_descriptor.h"
#include "core/detection/dhip_detector.h"
#include "core/detection/worb_detector.h"

#include <memory>
#include <new>

namespace orx::OxDetection {

bool detectDHIPFeatures(const byteImage* gray, const _REGISTRATION_CONFIG& config, double shrink,
                        void (*progress)(int, int), std::vector<Feature*>& features, FeatureFilter keep, void* user)
{
    clearFeatures(features);
    if (!gray)
        return false;
    try {
        DHIPDetector detector(gray, config.dhipThreshold, config.dhipStep, progress);
        _trect whole{0, 0, gray->width, gray->height};
        detector.detectAndAddFeatures(features, &whole, false);
        // Rejected features go before thinning, so they cannot take a grid cell's places from
        // features that stay.
        if (keep) {
            size_t n = 0;
            for (Feature* f : features) {
                if (keep(f, user))
                    features[n++] = f;
                else
                    delete f;
            }
            features.resize(n);
        }
        detector.filterKeypoints(features, config.gridCells, config.maxFeatures);
        DHIPDescriptor descriptor(detector.pyramid());
        descriptor.describeFeatures(&features, progress);
        // Scaling back comes last, since the descriptor reads the pyramid at these positions; with
        // shrink 0.5, x = 100 becomes 200.
        const double s = shrink > 0.0 ? shrink : 1.0;
        for (Feature* f : features) {
            f->x = static_cast<float>(f->x / s);
            f->y = static_cast<float>(f->y / s);
        }
        return true;
    } catch (const std::bad_alloc&) {
        clearFeatures(features);
        return false;
    }
}

bool detectWORBFeatures(const byteImage* gray, const _REGISTRATION_CONFIG& config, float detectionScale,
                        std::vector<Feature*>& features)
{
    clearFeatures(features);
    if (!gray)
        return false;
    try {
        WORBDetector detector(gray, config.maxFeatures, 1.33, 16, 24, 2, 0, 31);
        std::vector<_fKeypoint> keypoints;
        _trect whole{0, 0, gray->width, gray->height};
        if (!detector.detectAndAddFeatures(keypoints, &whole))
            return false;
        detector.describeFeaturesBRIEF(keypoints, &features, detectionScale);
        return true;
    } catch (const std::bad_alloc&) {
        clearFeatures(features);
        return false;
    }
}

} // namespace orx::OxDetection
