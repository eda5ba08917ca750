// The feature-based focal and lens estimate of the single-row aligner, with
// the per-image feature extraction it runs on the worker pool.

#include "core/registration/single_row/single_row_align.h"

#include "core/detection/descriptor_matching.h"
#include "core/detection/detection_image.h"
#include "core/detection/dhip_descriptor.h"
#include "core/detection/dhip_detector.h"
#include "core/detection/feature.h"
#include "core/detection/image_match.h"
#include "core/detection/registration_config.h"
#include "core/document/config/pano_config.h"
#include "core/document/config/sensor_presets.h"
#include "core/sourceimage/pano_image.h"
#include "core/image/parallel_for.h"
#include "core/image/thread_pool.h"
#include "core/projection/overlap_info.h"
#include "core/projection/virtual_camera.h"
#include "core/registration/adjust/bundle_adjustment.h"
#include "core/registration/exposure_correction.h"
#include "core/registration/exposure_fit.h"
#include "core/registration/single_row/detail/host.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

namespace orx {

using namespace srdetail;
using OxMatching::ImageMatch;
using OxMatching::MatchingImage;
using OxRegistration::_ExposureSample;
using OxRegistration::_ImgExposureParams;

// Estimates focal length, lens and exposure values of an image row from matched features, and uses
// the same matching to find images that do not fit the row. RefineFocalLength extracts features
// from a few middle images, matches them, adjusts the bundle and falls back to OldSingleRowAlign
// if the result is weak. Feature lists sit in the images only until the pass clears them;
// FeatureStore can hold copies for a later run. The reduction scale below is shared state: it is
// set before the workers start, and they read it.
double sr_featureDetectionScale = 1.0;

namespace {

constexpr double kPi = 3.14159265358979323846;
// A feature result with this set RMS error or more is not trusted.
constexpr double kMaxSetRms = 0.8;

_ImgExposureParams defaultExposure()
{
    _ImgExposureParams p{};
    p.exposure = 1.0;
    return p;
}

// GlobalRegConfig at level 1 for the life of the object, whatever leaves.
class RegConfigAtLevelOne {
public:
    // The initialiser list copies the old configuration before the body overwrites it; the
    // destructor puts that copy back on early returns and exceptions too.
    RegConfigAtLevelOne() : saved_(GlobalRegConfig) { InitRegistrationConfig(&GlobalRegConfig, 1); }
    ~RegConfigAtLevelOne() { GlobalRegConfig = saved_; }
    // A copy would restore the saved configuration a second time, possibly after others had
    // changed it.
    RegConfigAtLevelOne(const RegConfigAtLevelOne&) = delete;
    RegConfigAtLevelOne& operator=(const RegConfigAtLevelOne&) = delete;

private:
    _REGISTRATION_CONFIG saved_;
};

std::vector<MatchingImage> matchingImages(const std::vector<PanoImage*>& images)
{
    std::vector<MatchingImage> out;
    for (PanoImage* img : images) {
        MatchingImage m;
        // A pointer, not a copy: callers build this list before extraction, and the features found
        // later show up through it. The images must outlive the list.
        m.features = &img->features;
        m.width = img->width;
        m.height = img->height;
        m.hfov = img->orientation.hfov;
        m.planeDistance = img->planeDistance();
        // Without storage the pixel fields keep their defaults, while size and geometry are still
        // filled in.
        if (img->hasStorage()) {
            m.rows = img->rows;
            m.bytesPerPixel = img->bytesPerPixel;
        }
        out.push_back(m);
    }
    return out;
}

void dropLensModels(std::vector<PanoImage*>* images)
{
    for (PanoImage* img : *images)
        if (img)
            img->copyDistortion(nullptr);
}

void dropExposureCorrections(std::vector<PanoImage*>* images)
{
    for (PanoImage* img : *images)
        if (img)
            img->setExposureParams(nullptr);
}

// A hash of every row's pixel bytes and of the image's size: a kept feature
// list holds only for the very pixels it was found on.
uint64_t pixelHash(const PanoImage* image)
{
    // The size goes into the start value, so a 200 x 100 and a 100 x 200 image with the same bytes
    // start from different states.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ (uint64_t(uint32_t(image->width)) << 32) ^ uint64_t(uint32_t(image->height))
                 ^ (uint64_t(image->bytesPerPixel) << 56);
    const size_t rowBytes = size_t(image->width) * size_t(image->bytesPerPixel);
    const auto mix = [&h](uint64_t w) {
        // The multiplication wraps, as unsigned arithmetic may, and carries changes upwards; the
        // shift folds the high bits back down for the next word.
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 31;
    };
    for (int y = 0; y < image->height; ++y) {
        const unsigned char* r = image->rows[y];
        size_t i = 0;
        for (; i + 8 <= rowBytes; i += 8) {
            uint64_t w;
            // memcpy because a row pointer need not be aligned for 64-bit reads.
            std::memcpy(&w, r + i, 8);
            mix(w);
        }
        // Takes the bytes left over after the full words: three pixels of 4 bytes make one word
        // and 4 tail bytes. Padding after rowBytes is not read. The row number is mixed in even
        // when the tail is empty.
        uint64_t tail = 0;
        std::memcpy(&tail, r + i, rowBytes - i);
        mix(tail ^ uint64_t(y));
    }
    return h;
}

// A copy of a feature list, scratch fields included, so that a taken list is
// the one detection would have left.
void copyFeatures(std::vector<OxDetection::Feature*>& dst, const std::vector<OxDetection::Feature*>& src)
{
    // Reserving first means that push_back cannot throw once a Feature has been allocated, so the
    // new object always reaches the list that owns it.
    dst.reserve(dst.size() + src.size());
    for (OxDetection::Feature* f : src) {
        if (!f) {
            // Null entries are kept so that positions in the copy match the source.
            dst.push_back(nullptr);
            continue;
        }
        auto* c = new OxDetection::Feature(f);
        c->cellKey = f->cellKey;
        dst.push_back(c);
    }
}

// What a worker needs, passed through the loop's void pointer. It lives on the caller's stack for
// the length of the loop; store may be null.
struct DetectionRun {
    std::vector<PanoImage*>* images;
    FeatureStore* store;
};

void sr_detection_run(int i, void* data)
{
    auto* run = static_cast<DetectionRun*>(data);
    PanoImage* image = (*run->images)[size_t(i)];
    // A hit in the store has already filled the image's list, so detection is skipped.
    if (run->store && run->store->take(image, sr_featureDetectionScale))
        return;
    featureExtractionAndDescription(image);
}

} // namespace

FeatureStore::~FeatureStore()
{
    // Entries own their features through raw pointers, so they must be released by hand.
    for (Entry& e : entries_)
        OxDetection::clearFeatures(e.features);
}

// Records what a kept list depends on: the pixels, the reduction scale and the detector settings
// in force now. take compares the same fields, so a setting that changes the features has to be
// added in both places. Hashing reads the whole image, which makes this the slow part of a lookup.
FeatureStore::Entry FeatureStore::describe(const PanoImage* image, double scale)
{
    Entry e;
    e.image = image;
    e.pixels = pixelHash(image);
    e.scale = scale;
    e.threshold = GlobalRegConfig.dhipThreshold;
    e.step = GlobalRegConfig.dhipStep;
    e.budget = GlobalRegConfig.maxFeatures;
    e.cells = GlobalRegConfig.gridCells;
    return e;
}

void FeatureStore::keep(const std::vector<PanoImage*>& images, double scale)
{
    std::vector<Entry> found(images.size());
    // char rather than bool: vector<bool> packs neighbours into one byte, and workers writing
    // different images would then race.
    std::vector<char> usable(images.size(), 0);
    // Hashing and copying run in parallel without the lock, each worker writing only its own
    // index.
    parallelFor(0, int(images.size()), [&](int i) {
        const PanoImage* img = images[size_t(i)];
        if (!img || !img->hasStorage() || img->features.empty())
            return;
        try {
            Entry e = describe(img, scale);
            copyFeatures(e.features, img->features);
            found[size_t(i)] = std::move(e);
            usable[size_t(i)] = 1;
        } catch (const std::bad_alloc&) {
        }
    });
    // Entries are appended in image order, whatever order the workers finished in.
    const std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < found.size(); ++i) {
        if (usable[i])
            entries_.push_back(std::move(found[i]));
        else
            OxDetection::clearFeatures(found[i].features);
    }
}

bool FeatureStore::take(PanoImage* image, double scale)
{
    if (!image || !image->hasStorage())
        return false;
    {
        // A quick test by pointer first, so that an image the store has never seen does not pay
        // for hashing.
        const std::lock_guard<std::mutex> lock(mutex_);
        bool any = false;
        for (const Entry& e : entries_)
            any = any || e.image == image;
        if (!any)
            return false;
    }
    // Hashed outside the lock so that workers do not wait for each other. entries_ may grow
    // meanwhile, so the search below starts afresh instead of reusing a position.
    const Entry now = describe(image, scale);
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_) {
        // The scale is compared exactly: the same sizes and limit yield the same double, and any
        // other value means differently placed features.
        if (e.image != image || e.pixels != now.pixels || e.scale != now.scale || e.threshold != now.threshold
            || e.step != now.step || e.budget != now.budget || e.cells != now.cells)
            continue;
        std::vector<OxDetection::Feature*> copy;
        try {
            // The copy is finished before the image's own list is cleared, so a failed allocation
            // leaves that list as it was and the caller falls back to detection.
            copyFeatures(copy, e.features);
        } catch (const std::bad_alloc&) {
            OxDetection::clearFeatures(copy);
            return false;
        }
        OxDetection::clearFeatures(image->features);
        image->features = std::move(copy);
        ++taken_;
        return true;
    }
    return false;
}

void sr_detection_progress(int done, int total) { setProgress(4 * done, total); }
void sr_focal_procfunc(int a, int b) { setProgress(a, b); }
void sr_expprocfunc(int a, int b) { setProgress(a, b); }

bool extractImageFeatures(std::vector<OxDetection::Feature*>& features, PanoImage* image, double scale,
                          _trect* rect)
{
    if (!image || !image->hasStorage())
        return false;
    std::unique_ptr<OxDetection::byteImage> gray(image->tobyteImage(false));
    if (!gray)
        return false;
    OxDetection::DHIPDetector detector(gray.get(), GlobalRegConfig.dhipThreshold, GlobalRegConfig.dhipStep,
                                       nullptr);
    // The list may already hold features; those before this index are in full-size coordinates and
    // must not be rescaled.
    const size_t first = features.size();
    detector.detectAndAddFeatures(features, rect, false);
    // Filtering comes before describing, so descriptors are computed only for features that stay.
    detector.filterKeypoints(features, GlobalRegConfig.gridCells, GlobalRegConfig.maxFeatures);
    // The descriptor works on the detector's pyramid, so the detector must stay alive until
    // describing is done.
    OxDetection::DHIPDescriptor descriptor(detector.pyramid());
    descriptor.describeFeatures(&features, nullptr);
    // Converts positions on the reduced image to the full one: x 120 at scale 0.5 becomes 240. The
    // std::min covers a filter that left fewer features than there were before, and a scale of 0
    // or less never reaches the division.
    if (scale < 1.0 && scale > 0.0)
        for (size_t k = std::min(first, features.size()); k < features.size(); ++k) {
            features[k]->x = float(features[k]->x / scale);
            features[k]->y = float(features[k]->y / scale);
        }
    return true;
}

bool featureExtractionAndDescription(PanoImage* image)
{
    if (!image)
        return false;
    const double s = sr_featureDetectionScale;
    // Cleared up front, so that a failure below leaves an empty list and not stale features.
    OxDetection::clearFeatures(image->features);
    try {
        std::unique_ptr<PanoImage> reduced;
        PanoImage* work = image;
        // Only a scale below 1 makes a reduced copy, 4000 pixels at 0.25 becoming 1000; otherwise
        // the image itself is searched. At least one pixel remains per side.
        if (s < 1.0) {
            reduced.reset(image->fastDownScale8bit(std::max(1, int(image->width * s)),
                                                   std::max(1, int(image->height * s))));
            if (!reduced)
                return false;
            work = reduced.get();
        }
        _trect r{0, 0, work->width, work->height};
        return extractImageFeatures(image->features, work, s, &r);
    } catch (const std::bad_alloc&) {
        // No exception leaves a worker; an image without features stays
        // unconnected, which rejects the feature result.
        OxDetection::clearFeatures(image->features);
        return false;
    }
}

namespace {

// A row to look at: two images or more, none missing.
bool rowToCheck(const std::vector<PanoImage*>* images)
{
    if (!images || images->size() < 2)
        return false;
    for (const PanoImage* img : *images)
        if (!img)
            return false;
    return true;
}

// The row check's one pass: every image's features at the focal estimate's
// size (kept in `keep` too, when given; counted in `features`) and the
// matching of every pair, which `visit` reads before the features go again.
// False when cancelled or out of memory.
bool matchRowOnce(std::vector<PanoImage*>* images, FeatureStore* keep, std::vector<size_t>& features,
                  const std::function<void(OxMatching::ImageMatch&)>& visit)
{
    const size_t n = images->size();
    features.assign(n, 0);
    bool ok = true;
    {
        // Must cover extraction, keeping and matching alike: keep records the settings in force,
        // and a later take matches only under the same ones.
        RegConfigAtLevelOne level;
        SingleRowAlign aligner;
        try {
            std::vector<MatchingImage> mi = matchingImages(*images);
            ImageMatch match(&mi, &mi);
            aligner.featureExtractionAndDescription(images, GlobalRegConfig.dhipImageSize);
            for (size_t i = 0; i < n; ++i)
                features[i] = (*images)[i]->features.size();
            // A cancelled extraction may have left lists unfilled, so they are not kept.
            if (keep && !canceled())
                keep->keep(*images, sr_featureDetectionScale);
            if (!canceled()) {
                aligner.featureAndImageMatching(images, &match);
                // The match and its pairs end with this block; a visitor has to copy out what it
                // needs.
                visit(match);
            }
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        // Placed after the catch, so the features are released when memory ran out as well.
        for (PanoImage* img : *images)
            OxDetection::clearFeatures(img->features);
    }
    return ok && !canceled();
}

} // namespace

bool findUnrelatedImages(std::vector<PanoImage*>* images, RelatedImages* out, FeatureStore* keep)
{
    *out = RelatedImages{};
    // Too short a row, or one with a missing image, counts as checked with nothing found.
    if (!rowToCheck(images))
        return true;
    const size_t n = images->size();
    std::vector<size_t> features;
    std::vector<bool> paired(n, false);
    const bool done = matchRowOnce(images, keep, features, [&](OxMatching::ImageMatch& match) {
        // Collects which images occur in any pair at all, neighbours or not; one pair is enough to
        // count as related.
        for (const OxMatching::MatchingImgPair* p : match.getPairsList())
            if (p && p->imgA >= 0 && p->imgB >= 0 && size_t(p->imgA) < n && size_t(p->imgB) < n) {
                paired[size_t(p->imgA)] = paired[size_t(p->imgB)] = true;
                ++out->pairs;
            }
    });
    // Pairs counted before a cancel are thrown away, so a caller never sees half a result.
    if (!done) {
        *out = RelatedImages{};
        return false;
    }
    // A row neighbour of a plain picture may overlap only its plain part.
    const auto telling = [&](size_t i) { return features[i] >= size_t(RelatedImages::kTellingFeatures); };
    // In a row of five, image 2 without a pair is reported only if images 1, 2 and 3 all have
    // enough features. At the row's ends the missing neighbour is not asked for.
    for (size_t i = 0; i < n; ++i)
        if (!paired[i] && telling(i) && (i == 0 || telling(i - 1)) && (i + 1 == n || telling(i + 1)))
            out->unrelated.push_back(int(i));
    return true;
}

bool findNeighboursApart(std::vector<PanoImage*>* images, std::vector<int>* apart)
{
    apart->clear();
    if (!rowToCheck(images))
        return true;
    const size_t n = images->size();
    std::vector<size_t> features;
    // One flag per gap: index i stands for images i and i + 1, and the same index is what lands in
    // apart.
    std::vector<char> sideBySide(n - 1, 0);
    const bool done = matchRowOnce(images, nullptr, features, [&](OxMatching::ImageMatch& match) {
        for (const OxMatching::MatchingImgPair* p : match.getPairsList()) {
            // Only direct neighbours with inliers count. The inlier test also guarantees that the
            // medians below have at least one value.
            if (!p || p->inlierCount <= 0 || p->imgA < 0 || p->imgB < 0 || size_t(p->imgA) >= n
                || size_t(p->imgB) >= n || std::abs(p->imgA - p->imgB) != 1)
                continue;
            const int left = std::min(p->imgA, p->imgB);
            // A pair may be stored in either order; the sign is turned so that the result is
            // always left minus right. A point at x 900 in the left image and 100 in the right
            // gives 800.
            const bool forward = p->imgA == left;
            // Where the right image's origin lies in the left one's pixels.
            std::vector<double> dx, dy;
            for (int k = 0; k < p->inlierCount; ++k) {
                const OxMatching::_ControlPointPair& q = p->inliers[k];
                dx.push_back(forward ? q.xA - q.xB : q.xB - q.xA);
                dy.push_back(forward ? q.yA - q.yB : q.yB - q.yA);
            }
            // The median keeps a few wrong matches from moving the result. nth_element puts just
            // the middle value in place, reordering the vector; an even count yields the upper of
            // the two middle values.
            const auto median = [](std::vector<double>& v) {
                std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
                return v[v.size() / 2];
            };
            const double mx = median(dx), my = median(dy);
            // The right image must lie to the right by more than it lies up or down: (800, 20)
            // qualifies, (30, 200) and (-800, 20) do not.
            if (mx > 0 && mx > std::abs(my))
                sideBySide[size_t(left)] = 1;
        }
    });
    if (!done)
        return false;
    const auto telling = [&](size_t i) { return features[i] >= size_t(RelatedImages::kTellingFeatures); };
    // A gap is reported only when both sides have enough features, since a plain picture can fail
    // to match a true neighbour.
    for (size_t i = 0; i + 1 < n; ++i)
        if (!sideBySide[i] && telling(i) && telling(i + 1))
            apart->push_back(int(i));
    return true;
}

bool SingleRowAlign::align(std::vector<PanoImage*>* images, bool quiet)
{
    return OldSingleRowAlign::align(images, quiet);
}

bool SingleRowAlign::allEqualSized(const std::vector<PanoImage*>* images)
{
    // With fewer than two images there is nothing to differ, so the answer is true; a null image
    // in a longer list makes it false.
    if (!images || images->size() < 2)
        return true;
    const PanoImage* f = (*images)[0];
    for (const PanoImage* img : *images)
        if (!f || !img || img->width != f->width || img->height != f->height)
            return false;
    return true;
}

void SingleRowAlign::featureExtractionAndDescription(std::vector<PanoImage*>* images, int limit)
{
    if (!images || images->empty())
        return;
    // One scale for the whole list, set by its largest image: limit 1000 with longest sides 2000
    // and 4000 gives 0.25 for both. A limit of 0 or less means no reduction.
    double s = 1.0;
    for (PanoImage* img : *images)
        if (img && limit > 0 && std::max(img->width, img->height) > limit)
            s = std::min(s, double(limit) / std::max(img->width, img->height));
    // Written before the loop starts, because the workers read it both for detection and for the
    // lookup in the store.
    sr_featureDetectionScale = s;
    const int n = int(images->size());
    DetectionRun run{images, reuse_};
    multiThreadedLoop(sr_detection_run, &run, 0, 0, n, sr_detection_progress, 0, n, 1, -1);
}

bool SingleRowAlign::featureAndImageMatching(std::vector<PanoImage*>* images, ImageMatch* match)
{
    if (!images || !match)
        return false;
    // A separate list from the one match was built on, but both point at the same feature vectors
    // in the images.
    std::vector<MatchingImage> mi = matchingImages(*images);
    {
        _tprogress_info range{25.0, 50.0, 100.0};
        OxMatching::FeatureMatch fm(GlobalRegConfig.kdMinChecks, GlobalRegConfig.kdMaxChecks);
        fm.matchImageListFeatures(&mi, nullptr, &range, sr_focal_procfunc);
    }
    _tprogress_info range{50.0, 70.0, 100.0};
    match->matchImages(GlobalRegConfig.maxPairPoints, false, &range, sr_focal_procfunc);
    return true;
}

void SingleRowAlign::updateConnectedImages(std::vector<PanoImage*>* images, std::vector<PanoImage*>* connected,
                                           ImageMatch* match, bool reset)
{
    if (!images || !connected)
        return;
    // The reset gives the adjustment a neutral start; it must not run after the adjustment, whose
    // orientations it would wipe out.
    if (reset)
        for (PanoImage* img : *images) {
            img->orientation.yaw = img->orientation.pitch = img->orientation.roll = 0.0;
            img->orientation.hfov = 45.0;
        }
    connected->clear();
    const OxMatching::PairSet* set = match ? match->getLargestImgSet() : nullptr;
    // Adds each image once, in the order the pairs name it: pairs (0,1) and (1,2) give 0, 1, 2.
    // Indices outside the list are ignored.
    const auto add = [&](int index) {
        if (index < 0 || size_t(index) >= images->size())
            return;
        PanoImage* img = (*images)[size_t(index)];
        if (std::find(connected->begin(), connected->end(), img) == connected->end())
            connected->push_back(img);
    };
    if (set) {
        for (const OxMatching::MatchingImgPair* p : set->pairs)
            if (p) {
                add(p->imgA);
                add(p->imgB);
            }
    } else if (!images->empty()) {
        // Without a set the first image stands alone, so the list is not empty but falls short of
        // a row of two or more.
        connected->push_back((*images)[0]);
    }
}

bool SingleRowAlign::bundleAdjustment_LensParams(std::vector<PanoImage*>* images,
                                                 std::vector<PanoImage*>* connected, ImageMatch* match,
                                                 _panoconfig* cfg, int lensType, bool rollback, bool clean)
{
    if (!images || images->empty() || !connected || !cfg)
        return false;
    _tprogress_info range{70.0, 85.0, 100.0};
    applySensorPreset(*cfg);

    // Mode 1 searches around the user's focal length: 50 with a range of 20 gives 40 to 60, held
    // within 10 to 1000. Mode 2 closes the interval to one value. Otherwise the search starts from
    // the default, with a lower bound of 8 and -1 in place of an upper one.
    double start = cfg->focalSearchMode != 0 ? cfg->userFocalLength : alignSettings().defaultFocal;
    double lower = 8.0, upper = -1.0;
    if (cfg->focalSearchMode == 1) {
        start = std::clamp(start, 10.0, 1000.0);
        const double t = cfg->focalSearchRange * start / 100.0;
        lower = std::max(10.0, start - t);
        upper = std::min(1000.0, start + t);
    } else if (cfg->focalSearchMode == 2) {
        start = std::clamp(start, 10.0, 1000.0);
        lower = upper = start;
    }
    const PanoImage* first = (*images)[0];
    // Pixels per film unit, from the two diagonals: 6000 x 4000 pixels on a 36 x 24 film give
    // about 166.7, so a focal length of 50 becomes about 8333 pixels.
    const double p = std::hypot(double(first->width), double(first->height))
                     / std::hypot(cfg->filmWidth, cfg->filmHeight);
    if (lower > 0)
        lower *= p;
    // The test keeps the -1 unscaled.
    if (upper > 0)
        upper *= p;
    if (start > 0)
        start *= p;

    std::vector<BaseImage*> base(images->begin(), images->end());
    {
        OxRegistration::ImageAdjustment adj(&base, lower, upper, start, lensType, p);
        OxMatching::PairSet* set = match ? match->getLargestImgSet() : nullptr;
        if (set && set->pairCount >= 1) {
            adj.bundleAdjust(set, &range, sr_focal_procfunc, match, rollback, false, clean, false, false);
            // Taken again because the adjustment works on the set; without reset, as the
            // orientations it found must survive.
            updateConnectedImages(images, connected, match, false);
        }
    }
    if (!connected->empty()) {
        const PanoImage* c0 = (*connected)[0];
        // Reverses the conversion above: width 6000 at a field of view of 39.6 degrees gives about
        // 8333 pixels, and dividing by p returns 50.
        const double hfov = c0->orientation.hfov * kPi / 180.0;
        const double t = std::tan(hfov / 2.0);
        // A degenerate field of view leaves the focal length as it was.
        if (t > 0.0 && std::isfinite(t) && p > 0.0) {
            const double f = c0->width / (2.0 * t) / p;
            if (std::isfinite(f) && f > 0.0)
                cfg->focalLength = f;
        }
    }
    for (PanoImage* img : *images) {
        double y = img->orientation.yaw * kPi / 180.0, pi = img->orientation.pitch * kPi / 180.0,
               r = img->orientation.roll * kPi / 180.0;
        // normalizeYPR works in radians, the images store degrees, hence the conversion both ways.
        VirtualCamera::normalizeYPR(&y, &pi, &r);
        img->orientation.yaw = y * 180.0 / kPi;
        img->orientation.pitch = pi * 180.0 / kPi;
        img->orientation.roll = r * 180.0 / kPi;
    }
    return true;
}

_ImgExposureParams SingleRowAlign::exposureMatch(std::vector<PanoImage*>* images, bool vignetting)
{
    _ImgExposureParams result = defaultExposure();
    if (!images || images->empty() || !panoConfig)
        return result;
    _tprogress_info range{85.0, 98.0, 100.0};
    const _REGISTRATION_CONFIG& rc = panoConfig->registration;
    std::vector<BaseImage*> base(images->begin(), images->end());
    std::vector<_OverlapInfo3D> pairs;
    VirtualCamera::findOverlaps(base, &pairs);

    int smallest = 0;
    for (PanoImage* img : *images)
        smallest = smallest == 0 ? std::min(img->width, img->height)
                                 : std::min({smallest, img->width, img->height});
    // Also keeps the division below away from zero.
    if (smallest <= 0)
        return result;
    // Scales the smallest side in the row to the configured size: 200 against 4000 gives 0.05, so
    // 6000 x 4000 becomes 300 x 200. All copies share this factor.
    const double s = double(std::max(rc.exposureImageSize, 1)) / smallest;

    std::vector<std::unique_ptr<PanoImage>> copies;
    int reference = 0;
    double bestDistance = 255.0;
    for (PanoImage* img : *images) {
        const int w = std::max(1, int(img->width * s + 0.5)), h = std::max(1, int(img->height * s + 0.5));
        std::unique_ptr<PanoImage> c(img->fastDownScale8bit(w, h));
        if (!c)
            return result;
        // The overlap sampler compares the reduced copies, so they must carry the originals'
        // orientation, plane, lens model, exposure correction and crop.
        c->orientation = img->orientation;
        std::copy(img->planeBlock(), img->planeBlock() + 8, c->planeBlock());
        c->planar = img->planar;
        c->copyDistortion(img->hasDistortion ? img->distortion : nullptr);
        if (img->hasExposureCorrection && img->exposureCorrection)
            c->setMRExposureCorrection(img->exposureCorrection);
        c->BaseImage::crop = img->BaseImage::crop;
        c->do_histogram(nullptr);
        // The image whose mean lies nearest to 128 becomes the reference; the strict comparison
        // keeps the first one on a tie.
        const double d = std::fabs(c->hist.channel[3].mean - 128.0);
        if (d < bestDistance) {
            bestDistance = d;
            reference = int(copies.size());
        }
        copies.push_back(std::move(c));
    }

    const int maxSamples = std::max(rc.maxExposureSamples, 0);
    // Full size up front, because the sampler writes straight into the memory. counts holds how
    // many entries are valid.
    std::vector<std::vector<_ExposureSample>> buffers(pairs.size(), std::vector<_ExposureSample>(size_t(maxSamples)));
    std::vector<int> counts(pairs.size(), 0);
    // The sampler draws from the C library's generator: seeded per run so the
    // fit does not depend on what ran before.
    std::srand(unsigned(pairs.size()));
    for (size_t k = 0; k < pairs.size(); ++k) {
        const int a = pairs[k].imageA, b = pairs[k].imageB;
        PanoImage fresh(copies[size_t(a)].get());
        fresh.copyFromOther(static_cast<BaseImage*>(copies[size_t(a)].get()));
        int n = 0;
        VirtualCamera::img2imgSampleCompare(copies[size_t(b)].get(), &fresh, buffers[k].data(), &n, maxSamples,
                                            rc.exposureSampleFraction);
        n = std::clamp(n, 0, maxSamples);
        for (int j = 0; j < n; ++j) {
            // The sampler's images are known here by their position in the row, and the fit needs
            // those indices to tell whose parameters a sample belongs to.
            buffers[k][size_t(j)].imageScanned = a;
            buffers[k][size_t(j)].imageReference = b;
        }
        counts[k] = n;
    }

    int d = 4;
    long e = 0;
    // Picks the smallest step that fits the limit. Counts 1000 and 501 with a limit of 800 give
    // 1501 at step 1 and 500 + 251 = 751 at step 2, so step 2 is taken. Rounding up matches the
    // loop below, which starts at sample 0. Step 4 is accepted even if it is still too many.
    for (int cand : {1, 2, 4}) {
        long sum = 0;
        for (int n : counts)
            sum += (n + cand - 1) / cand;
        if (sum <= rc.maxTotalExposureSamples || cand == 4) {
            d = cand;
            e = sum;
            if (sum <= rc.maxTotalExposureSamples)
                break;
        }
    }
    const int count = int(images->size());
    // With too few samples for the number of images no fit is tried, and the images get neutral
    // values instead.
    if (e > count + 7) {
        std::vector<_ExposureSample> samples;
        samples.reserve(size_t(e));
        for (size_t k = 0; k < pairs.size(); ++k)
            for (int j = 0; j < counts[k]; j += d)
                samples.push_back(buffers[k][size_t(j)]);
        std::vector<_ImgExposureParams> params(size_t(count), defaultExposure());
        // Samples compare images with each other, so one exposure must be held fixed to anchor the
        // rest.
        params[size_t(reference)].exposureFixed = 1;
        OxRegistration::MRExposureCorrection::minimizeParameters(samples.data(), int(samples.size()),
                                                                 params.data(), count, vignetting && count > 2,
                                                                 &range, false, true, sr_expprocfunc);
        result = params[0];
        // Exposure itself is put back to 1, here and for each image; only the other fitted values,
        // such as vignetting, are passed on.
        result.exposure = 1.0;
        for (int k = 0; k < count; ++k) {
            params[size_t(k)].exposure = 1.0;
            (*images)[size_t(k)]->setExposureParams(&params[size_t(k)]);
        }
    } else {
        _ImgExposureParams def = defaultExposure();
        for (PanoImage* img : *images)
            img->setExposureParams(&def);
    }
    return result;
}

bool SingleRowAlign::RefineFocalLength(std::vector<PanoImage*>* images, int first, int last)
{
    if (!images || !panoConfig)
        return false;
    // Success without touching the images or the focal length.
    if (keepOffsets)
        return true;
    _panoconfig& pc = *panoConfig;
    // A search range of 0 amounts to a fixed focal length. Even then falloff mode 1 goes on,
    // because the vignetting estimate needs the matched images.
    const bool fixed = pc.focalSearchMode == 2 || (pc.focalSearchMode == 1 && pc.focalSearchRange == 0);
    if (fixed && pc.srFalloffMode != 1) {
        pc.focalLength = pc.userFocalLength;
        return true;
    }
    first = std::max(first, 0);
    last = std::min(last, int(images->size()) - 1);
    for (PanoImage* img : *images)
        if (!img)
            return false;
    if (last < first)
        return true;
    int subFirst = first, subLast = last;
    // Long ranges are cut to the five images in the middle: 0 to 9 gives 0 + (9 - 4) / 2 = 2, so 2
    // to 6.
    if (last - first + 1 > 5) {
        subFirst = first + (last - first - 4) / 2;
        subLast = subFirst + 4;
    }
    std::vector<PanoImage*> sub(images->begin() + subFirst, images->begin() + subLast + 1);

    // Tests the whole row, not just the chosen images, because the lens model found on these is
    // later copied to the others.
    bool useFeatures = allEqualSized(images);
    if (useFeatures) {
        setStatus(tr("Brennweite abschätzen..."));
        RegConfigAtLevelOne level;
        std::vector<PanoImage*> connected;
        // Stays this high when no set is found, so the limit below rejects the result.
        double rms = 10000.0;
        try {
            std::vector<MatchingImage> mi = matchingImages(sub);
            ImageMatch match(&mi, &mi);
            featureExtractionAndDescription(&sub, GlobalRegConfig.dhipImageSize);
            featureAndImageMatching(&sub, &match);
            // Reset, so that the adjustment does not start from orientations of an earlier run.
            updateConnectedImages(&sub, &connected, &match, true);
            int lensType = 0;
            if (pc.srBarrelMode == 1 || pc.srBarrelMode == 2)
                lensType = 1;
            else if (pc.srBarrelMode == 3)
                lensType = 2;
            bundleAdjustment_LensParams(&sub, &connected, &match, &pc, lensType, false, false);
            if (const OxMatching::PairSet* set = match.getLargestImgSet())
                rms = set->rmsError;
        } catch (const std::bad_alloc&) {
            // An empty list fails the size test below and leads to the fallback.
            connected.clear();
        }
        for (PanoImage* img : sub)
            OxDetection::clearFeatures(img->features);
        // Every chosen image must be connected. The negated comparison also rejects an RMS error
        // that is not a number.
        if (connected.size() != sub.size() || !(rms < kMaxSetRms))
            useFeatures = false;
        // Asked after the features are cleared, so a cancel leaves none behind.
        if (canceled())
            return false;
        if (useFeatures && pc.srFalloffMode == 1) {
            setStatus(tr("Vignettierung abschätzen..."));
            // One camera is assumed for the row: the first connected image's values replace those
            // exposureMatch set per image, and they reach images outside the chosen five too.
            _ImgExposureParams r = exposureMatch(&connected, true);
            for (PanoImage* img : *images)
                img->setExposureParams(&r);
        } else {
            // Reached also when the feature result was rejected, so that no older correction stays
            // on the images.
            dropExposureCorrections(images);
        }
    }
    if (useFeatures) {
        // The adjustment saw only the chosen images; the first one's lens model is spread over the
        // row. The lead is left out, since it would be copied onto itself.
        PanoImage* lead = sub[0];
        if (lead->hasDistortion && lead->distortion)
            for (PanoImage* img : *images)
                if (img != lead)
                    img->copyDistortion(lead->distortion);
        return true;
    }
    // Removes lens models a rejected adjustment may have left, before the fallback runs on the
    // same chosen images.
    dropLensModels(images);
    return OldSingleRowAlign::RefineFocalLength(images, subFirst, subLast);
}

} // namespace orx
