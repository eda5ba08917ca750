// The multi-row stitch: start, feature detection, matching, bundle
// adjustment, control-point refinement and the driver that chains them.

#include "core/document/panorama_multirow.h"

#include "app/shell/host/config.h"
#include "core/detection/descriptor_matching.h"
#include "core/detection/detection_job.h"
#include "core/detection/image_match.h"
#include "core/detection/images/guided_matching.h"
#include "core/detection/images/matching_images.h"
#include "core/detection/registration_config.h"
#include "core/document/config/sensor_presets.h"
#include "core/document/detail/host.h"
#include "core/document/detail/temp_file.h"
#include "core/sourceimage/pano_image.h"
#include "core/image/thread_pool.h"
#include "core/image/timer.h"
#include "core/projection/overlap_info.h"
#include "core/projection/virtual_camera.h"
#include "core/registration/adjust/bundle_adjustment.h"
#include "core/registration/adjust/bundle_model.h"
#include "core/registration/image_distortion.h"
#include "core/registration/verify/alignment_verification.h"
#include "core/blending/disk_stream_image.h"

#include <cerrno>
#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <thread>

namespace orx {

// Progress callbacks of the stages (the host's setProgress, or only a
// keep-alive).
void regprocfunc(int a, int b) { detail::hostSetProgress(a, b); }
void expprocfunc(int a, int b) { detail::hostSetProgress(a, b); }
void blendprocfunc(int a, int b) { detail::hostSetProgress(a, b); }
void progress_update(int, int) { detail::hostSetProgress(-1, -1); }
// A total of -1 is no fraction to show, so it is passed on as the same -1, -1 keep-alive that
// progress_update sends.
void rearrange_progress(int done, int total)
{
    if (total == -1)
        detail::hostSetProgress(-1, -1);
    else
        detail::hostSetProgress(done, total);
}

namespace {

// The poses are kept in degrees; kRad turns them into the radians that VirtualCamera::normalizeYPR
// works on.
constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;

// Milliseconds spent in the per-image detection, added up over the pool's tasks, so with several
// threads the sum can exceed the time that really passed. Atomic because detection_loop runs on
// several threads at once.
std::atomic<long long> total_descriptor_time{0};

// What one detection run hands to its loop function and its progress function.
struct DetectionRecord {
    PanoramaMultiRow* doc = nullptr;
    bool redetect = false;
    bool useCropCircle = false;
    const _tprogress_info* range = nullptr;
};
// File-wide because detection_progress receives two counts and no data pointer. It is filled just
// before the loop and emptied right after it, so two detection runs must not overlap.
DetectionRecord detectionRecord;

void detection_progress(int done, int)
{
    const _tprogress_info* r = detectionRecord.range;
    // At least 1, since the value divides below; without a document the range counts as a single
    // image.
    const int n = detectionRecord.doc ? std::max(1, detectionRecord.doc->imageCount()) : 1;
    if (!r)
        return;
    // Maps the images done onto the stage's part of the whole bar. With a range of 0.05 to 0.40, a
    // scale of 1 and 5 of 10 images done, this is 0.05 + 0.5 * 0.35 = 0.225, shown as 22 of 100.
    detail::hostSetProgress(int((r->from + double(done) / n * (r->to - r->from)) * 100), int(r->scale * 100));
}

// One pool task: the features of image i. It writes to the working image's own list, so tasks for
// different images do not meet there.
void detection_loop(int i, void* data)
{
    auto* rec = static_cast<DetectionRecord*>(data);
    PanoramaMultiRow* doc = rec->doc;
    PanoImage* target = doc->image(i);
    // Emptying the list here is what gets a redetected image past the test below.
    if (rec->redetect)
        OxDetection::clearFeatures(target->features);
    // An image that already has features keeps them, so a repeated run fills gaps only. An image
    // that yielded none before is tried again.
    if (!target->features.empty())
        return;
    // limitScale is false here because detectionScale_ was settled for the whole set before the
    // loop; with true, the tasks would change that shared value while others read it.
    doc->FeatureExtractionAndDescription((*doc->getFullsizeImages())[size_t(i)], doc->fullsizeTmpFile(i), target,
                                         false, rec->useCropCircle);
}

// Keeps a DHIP feature inside 0.97 of the fisheye circle and away from its
// lowest point (the tripod shadow).
struct CircleFilter {
    // Centre and radius of the circle, already shrunk by 0.97, and its lowest point, in pixels of
    // the copy that is searched.
    double cx, cy, r, bx, by;
};
bool insideCircle(const OxDetection::Feature* f, void* user)
{
    const auto* c = static_cast<const CircleFilter*>(user);
    const double dc = std::hypot(f->x - c->cx, f->y - c->cy);
    const double db = std::hypot(f->x - c->bx, f->y - c->by);
    // With r = 1000 a feature must lie less than 1000 pixels from the centre and more than 180
    // from the lowest point. Both tests are strict, so a feature on either border is dropped.
    return dc < c->r && db > 0.18 * c->r;
}

// The matchers read their thresholds from the process-wide block; during a
// stitch it holds the document's copy.
class DocumentRegConfig {
public:
    // The old block is saved in the initializer list, before the body overwrites it. Guards can be
    // nested, as they end in reverse order and each puts back what it found.
    explicit DocumentRegConfig(const _REGISTRATION_CONFIG& c) : saved_(GlobalRegConfig) { GlobalRegConfig = c; }
    ~DocumentRegConfig() { GlobalRegConfig = saved_; }

private:
    _REGISTRATION_CONFIG saved_;
};

// The lens type stored with the image's distortion; an image without distortion counts as type 0.
int lensMode(const BaseImage* img)
{
    if (!img->distortion)
        return 0;
    double a, b, c, d;
    _tpointd s1, s2;
    int type = 0;
    img->distortion->getLensTypeAndDistortion(&a, &b, &c, &d, &s1, &s2, &type);
    return type;
}

// Takes the width from the full-size image but the angle of view and lens type from the working
// one, which gives a distance in full-size pixels, the unit of the features and control points.
double planeDistanceOf(const BaseImage* full, const BaseImage* working)
{
    return BaseImage::planeDistance(full->width, working->orientation.hfov, lensMode(working));
}

// The part of an image's placement that a failed or cancelled stitch puts back: the orientation
// and the eight values of its plane block.
struct SavedPose {
    _ImageOrientation o;
    double plane[8];
};

} // namespace

// ---- Stitch start and detection.

bool PanoramaMultiRow::saveStartFiles()
{
    // The old files are deleted while the list still names them; clearing it first would leave
    // them on disk.
    DelTmpFiles(&startedFiles_);
    startedFiles_.clear();
    const std::string prefix = tmpPrefix() + "_oi_";
    bool ok = true;
    for (int i = 0; i < imageCount(); ++i) {
        // A record is added for failed images too, with an empty path, so entry i of startedFiles_
        // stays the file of image i. One failure does not end the loop, but it makes the result
        // false.
        _TmpImgFile rec;
        rec.path = prefix + std::to_string(i) + ".bmp";
        // A file of that name left by an earlier run of this document.
        detail::removeFileQuiet(rec.path);
        if (!images_[size_t(i)]->hasStorage() || !detail::writeBmpToNewFile(images_[size_t(i)], rec.path)) {
            // Only a failed write has a file reason worth keeping. An image without pixels also
            // fails, but then the driver falls back on its general message.
            if (images_[size_t(i)]->hasStorage())
                noteTempWriteFailure(rec.path, errno);
            ok = false;
            rec.path.clear();
        }
        startedFiles_.push_back(rec);
    }
    return ok;
}

bool PanoramaMultiRow::StartStitch()
{
    const bool ok = saveStartFiles();
    // The status moves on even when a file could not be written, so the caller has to test the
    // result. StitchMultirow then goes back to the status it started with.
    status_ = 2;
    return ok;
}

// Detection for the whole document: it settles one scale for all photographs, then runs the
// per-image version on the pool.
bool PanoramaMultiRow::FeatureExtractionAndDescription(bool useCropCircle)
{
    total_descriptor_time = 0;
    detail::hostSetStatus(detail::tr("Bilder analysieren..."));
    detail::hostSetProgress(int(progress_.from * 100), int(progress_.scale * 100));
    const _REGISTRATION_CONFIG& rc = config_.registration;
    const int limit = rc.detector == 1 ? rc.worbImageSize : rc.dhipImageSize;
    detectionScale_ = 1.0;
    for (size_t i = 0; i < fullsize_.size(); ++i) {
        PanoImage* f = fullsize_[i];
        const int side = std::max(f->width, f->height);
        // The smallest factor wins and applies to the whole set. With a limit of 2000 and sides of
        // 4000 and 2500 the factors are 0.5 and 0.8, so both photographs are searched at 0.5. A
        // limit of 0 or less means no reduction.
        if (limit > 0 && side > limit)
            detectionScale_ = std::min(detectionScale_, double(limit) / side);
        // The crop circle is set on the working image, but the per-image step reads it from the
        // full-size one.
        if (i < images_.size())
            f->BaseImage::crop = images_[i]->BaseImage::crop;
    }
    // Enlarging is considered only when no photograph had to be reduced. smallImageScale_ is 1.0
    // outside the second detection pass of StitchMultirow, which makes this line neutral in a
    // normal run.
    if (detectionScale_ >= 1.0)
        detectionScale_ = smallImageScale_;
    detectionRecord = {this, redetect_, useCropCircle, &progress_};
    // The shorter list decides, because each task needs both the full-size image and its working
    // image.
    const int n = int(std::min(fullsize_.size(), images_.size()));
    multiThreadedLoop(detection_loop, &detectionRecord, 0, 0, n, detection_progress, 0, n, 1, -1);
    detectionRecord = {};
    // A request to redetect holds for one run; left set, the next call would throw away good
    // features.
    redetect_ = false;
    return true;
}

// Detection for one photograph. The pixels come from full, the features go to target. It returns
// true even when nothing was found, so the caller learns of a failure only from an empty feature
// list.
bool PanoramaMultiRow::FeatureExtractionAndDescription(PanoImage* full, _TmpImgFile tempFile, PanoImage* target,
                                                       bool limitScale, bool useCropCircle)
{
    if (!full || !target)
        return true;
    const _REGISTRATION_CONFIG& rc = config_.registration;
    // For a call outside the set-wide run: it can lower the shared scale for a photograph above
    // the limit, but never raises it.
    if (limitScale) {
        const int limit = rc.detector == 1 ? rc.worbImageSize : rc.dhipImageSize;
        const int side = std::max(full->width, full->height);
        if (limit > 0 && side > limit)
            detectionScale_ = std::min(detectionScale_, double(limit) / side);
    }
    const auto t0 = std::chrono::steady_clock::now();
    // Pixels that were not in memory are loaded for this step and freed again at the end, so a
    // large set need not be held in memory at once. Pixels that were already there are left alone.
    const bool reloaded = !full->hasStorage();
    OxDetection::clearFeatures(target->features);
    try {
        if (reloaded && !full->Reload(tempFile, nullptr, nullptr, cm_)) {
            full->freeMemory();
            return true; // an image without features stays unconnected
        }
        const double s = detectionScale_;
        std::unique_ptr<PanoImage> scaled;
        PanoImage* work = full;
        if (s != 1.0) {
            // Rounded to the nearest pixel and kept at 1 or more, so a very narrow image does not
            // shrink to nothing. A side of 3001 at 0.5 gives int(1501.0) = 1501.
            scaled.reset(full->scale(std::max(1, int(full->width * s + 0.5)), std::max(1, int(full->height * s + 0.5)),
                                     false, nullptr));
            work = scaled.get();
        }
        // If no scaled copy came back, detection is skipped and the feature list stays empty.
        if (work) {
            if (rc.detector == 1) {
                std::unique_ptr<OxDetection::byteImage> gray(work->tobyteImage(true));
                if (gray)
                    OxDetection::detectWORBFeatures(gray.get(), rc, float(s), target->features);
            } else {
                std::unique_ptr<OxDetection::byteImage> gray(work->tobyteImage(false));
                const _CircularCrop& c = full->BaseImage::crop;
                CircleFilter circle{};
                // A negative centre or a radius of 0 means that no circle was set; the whole
                // picture is then searched.
                const bool useCircle = useCropCircle && c.centreX >= 0 && c.radius > 0;
                if (useCircle) {
                    const double w = work->width, h = work->height;
                    // The centre is a fraction of width and height, the radius a fraction of half
                    // the shorter side. For a 4000 x 3000 copy with centre 0.5, 0.5 and radius 1
                    // this gives r = 1455 around (2000, 1500).
                    circle.r = c.radius * (std::min(w, h) * 0.5) * 0.97;
                    circle.cx = c.centreX * w;
                    circle.cy = c.centreY * h;
                    circle.bx = circle.cx;
                    // Rows count downwards, so adding the radius gives the bottom of the circle,
                    // here row 2955 in the same example.
                    circle.by = circle.cy + circle.r;
                }
                if (gray)
                    OxDetection::detectDHIPFeatures(gray.get(), rc, s, nullptr, target->features,
                                                    useCircle ? insideCircle : nullptr, &circle);
            }
        }
        // An enlarged copy's pixel x covers (x + 0.5) / s - 0.5 of the photograph.
        if (s > 1.0)
            for (OxDetection::Feature* f : target->features) {
                // The detector's positions are already divided by s, so only the half-pixel shift
                // is missing. At s = 2 it is 0.25: pixel 20 of the enlarged copy arrives as 10 and
                // becomes 9.75, which is (20 + 0.5) / 2 - 0.5.
                f->x = float(f->x - (0.5 - 0.5 / s));
                f->y = float(f->y - (0.5 - 0.5 / s));
            }
    } catch (const std::bad_alloc&) {
        // A half-filled list would be worse than none: the image counts as one without features
        // and the stitch goes on. Catching here also keeps the exception from leaving a pool
        // thread.
        OxDetection::clearFeatures(target->features);
    }
    if (reloaded)
        full->freeMemory();
    total_descriptor_time += std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - t0).count();
    return true;
}

// ---- Matching.

std::vector<OxMatching::MatchingImgPair*>* PanoramaMultiRow::getPairsList() { return &imageMatch_->getPairsList(); }

OxMatching::PairSet* PanoramaMultiRow::getLargestImgSet() { return imageMatch_->getLargestImgSet(); }

// Finds matching features between all images first, then turns them into image pairs and groups.
// Needs the features of the detection step.
bool PanoramaMultiRow::FeatureAndImageMatching()
{
    detail::hostSetStatus(detail::tr("Bilder ausrichten..."));
    matchImages_ = OxMatching::matchingImagesOf(images_);
    matchFullImages_ = OxMatching::matchingImagesOf(fullsize_);
    // The features are in full-size pixels; the working view keeps its rows
    // for the sky heuristic only.
    for (size_t i = 0; i < matchImages_.size() && i < fullsize_.size(); ++i) {
        // Detection stores its features with the working images, so the full-size view has to
        // borrow those lists. Both views point at the same features rather than at copies.
        matchFullImages_[i].features = &images_[i]->features;
        matchFullImages_[i].rows = nullptr;
    }
    const _tprogress_info& r = progress_;
    // Feature matching gets the first half of the stage's range and pairing the second: 0.40 to
    // 0.60 is split at 0.50.
    _tprogress_info info{r.from, r.from + (r.to - r.from) * 0.5, r.scale};
    OxMatching::FeatureMatch::cloudySkyHeuristic(&matchImages_, &matchFullImages_);
    featureMatch_->minChecks = config_.registration.kdMinChecks;
    featureMatch_->maxChecks = config_.registration.kdMaxChecks;
    featureMatch_->matchImageListFeatures(&matchImages_, nullptr, &info, regprocfunc);
    info = {r.from + (r.to - r.from) * 0.5, r.to, r.scale};
    // Pairs of an earlier run refer to the old feature links and must go before new ones are
    // built.
    imageMatch_->clearMatchingImgPairs();
    imageMatch_->matchImages(config_.registration.maxPairPoints, config_.mrLensType == 4, &info, regprocfunc);
    // A row that overlaps the next one in a thin band only would otherwise
    // form a group of its own, and the smaller group is left out.
    imageMatch_->joinGroups(config_.registration.maxPairPoints, config_.mrLensType == 4);
    status_ = 3;
    return true;
}

// ---- Connected images and bundle adjustment.

void PanoramaMultiRow::UpdateConnectedImages(bool resetPoses)
{
    if (resetPoses)
        for (PanoImage* p : images_) {
            // Back to a neutral start: no rotation and an angle of view of 45 degrees. The
            // adjustment stages pass false, since they need the poses found so far.
            p->orientation.yaw = p->orientation.pitch = p->orientation.roll = 0.0;
            p->orientation.hfov = 45.0;
        }
    // Images are added in the order in which the pairs name them. The order matters:
    // BundleAdjustment reads the document's focal length from the first one.
    connected_.clear();
    const OxMatching::PairSet* set = imageMatch_->getLargestImgSet();
    if (set) {
        auto add = [&](int i) {
            if (i < 0 || i >= imageCount())
                return;
            PanoImage* p = images_[size_t(i)];
            // An image usually belongs to several pairs but may be listed once only.
            if (std::find(connected_.begin(), connected_.end(), p) == connected_.end())
                connected_.push_back(p);
        };
        for (const OxMatching::MatchingImgPair* p : set->pairs)
            if (p) {
                add(p->imgA);
                add(p->imgB);
            }
    } else if (!images_.empty()) {
        // Without any group the first image stands alone, so the list is empty only when there are
        // no images.
        connected_.push_back(images_[0]);
    }
}

// Copies pose, plane values and lens from the full-size images, which the adjustment changes, to
// the working ones. Run it after each change to the full-size poses, or the two sets drift apart.
void PanoramaMultiRow::mirrorFullsizePoses()
{
    for (size_t j = 0; j < images_.size() && j < fullsize_.size(); ++j) {
        PanoImage* f = fullsize_[j];
        PanoImage* w = images_[j];
        double y = f->orientation.yaw * kRad, p = f->orientation.pitch * kRad, r = f->orientation.roll * kRad;
        // The angles are normalized on the full-size image first, so that both images end up with
        // the same numbers.
        VirtualCamera::normalizeYPR(&y, &p, &r);
        f->orientation.yaw = y / kRad;
        f->orientation.pitch = p / kRad;
        f->orientation.roll = r / kRad;
        w->orientation = f->orientation;
        // The plane block is not part of the orientation and has to be copied separately.
        std::copy(f->planeBlock(), f->planeBlock() + 8, w->planeBlock());
        if (f->distortion) {
            double a, b, c, d;
            _tpointd s1, s2;
            int type = 0;
            f->distortion->getLensTypeAndDistortion(&a, &b, &c, &d, &s1, &s2, &type);
            w->setLensTypeAndDistortion(a, b, c, d, s1, s2, f->distortion->isLegacy(), type);
        } else {
            // A lens left from an earlier adjustment would otherwise stay on the working image
            // while the full-size one has none.
            w->copyDistortion(nullptr);
            w->hasDistortion = false;
        }
    }
}

// Sets up the focal length search in pixels, adjusts the largest group, then regroups the images
// and passes the results on to the working images. The status becomes 5 even when there was no
// pair to adjust.
bool PanoramaMultiRow::BundleAdjustment(bool quick, bool option, bool readjust)
{
    const bool mt = std::thread::hardware_concurrency() > 1;
    // Switched on for the length of this call only, and not at all on a machine with a single
    // hardware thread.
    if (mt)
        OxRenderer::DiskStreamImgManager::allowMultithreaded(true);
    _panoconfig& c = config_;
    applySensorPreset(c);
    double f = sconfig ? sconfig->FocalLength : 40.0;
    // Written as a negated test so that it catches a NaN as well as zero and negative values.
    if (!(f > 0))
        f = 40.0;
    // From 100 images on, the search starts at twice the focal length, for example 80 instead of
    // 40. A focal length given by the user in mode 1 or 2 replaces this.
    if (imageCount() > 99)
        f *= 2.0;
    // In the free search the lower bound is 3.7 and there is no upper bound: hi stays negative,
    // which the scaling below leaves untouched.
    double lo = 3.7, hi = -1.0;
    if (c.focalSearchMode == 1) {
        f = std::clamp(c.userFocalLength, 3.7, 1000.0);
        // The range is a percentage to either side. A user value of 50 with a range of 20 gives t
        // = 10 and a search from 40 to 60, cut off at 3.7 and 1000.
        const double t = c.focalSearchRange * f / 100.0;
        hi = std::min(1000.0, f + t);
        lo = std::max(3.7, f - t);
    } else if (c.focalSearchMode == 2) {
        f = std::clamp(c.userFocalLength, 3.7, 1000.0);
        // Equal bounds leave the search no room, so the focal length stays at the user's value.
        lo = hi = f;
    }
    double k = 1.0;
    // Pixels per film unit, taken along the diagonal of the first photograph. A 6000 x 4000 image
    // on 36 x 24 film gives 166.67, so a focal length of 40 becomes about 6667 pixels. Without
    // photographs the factor stays 1.
    if (!fullsize_.empty())
        k = std::hypot(double(fullsize_[0]->width), double(fullsize_[0]->height)) /
            std::hypot(c.filmWidth, c.filmHeight);
    if (lo > 0)
        lo *= k;
    if (hi > 0)
        hi *= k;
    if (f > 0)
        f *= k;
    {
        // These are pointers to the document's own images, so adj changes them in place. The list
        // is declared before adj because adj is given its address.
        std::vector<BaseImage*> full(fullsize_.begin(), fullsize_.end());
        OxRegistration::ImageAdjustment adj(&full, lo, hi, f, c.mrLensType, k);
        adj.setFocalFactors(focalFactors_);
        if (!focalFactors_.empty() && zoomGroups_.size() == fullsize_.size()) {
            // The group of the images at factor 1 is the shared focal length's.
            std::vector<int> groups = zoomGroups_;
            // Looks for the group of the first image whose factor is exactly 1.0. With groups {0,
            // 0, 1} and factors {1, 1, 2} the reference is 0 and the result is {-1, -1, 1}. If
            // none is found it stays -1 and the loop below changes nothing.
            int reference = -1;
            for (size_t i = 0; i < groups.size() && reference < 0; ++i)
                if (groups[i] >= 0 && focalFactors_.size() > i && focalFactors_[i] == 1.0)
                    reference = groups[i];
            for (int& g : groups)
                if (g == reference)
                    g = -1;
            adj.setFocalGroups(groups);
        }
        // Control points lie where photographs overlap, near their edges,
        // and on hand-held sets they carry parallax: the higher radial terms
        // and the centre shift then fit that, not the lens, and points
        // elsewhere in the frame come out worse. Of a regular lens only the
        // r^2 term is fitted.
        if (c.mrLensType == OxRegistration::ImageDistortion::kRegularSmallDistortion ||
            c.mrLensType == OxRegistration::ImageDistortion::kRegularStrongDistortion)
            adj.setFittedLensTerms(OxRegistration::kLensTermD);
        OxMatching::PairSet* set = imageMatch_->getLargestImgSet();
        if (set && set->pairCount >= 1) {
            // quick takes effect only if the configuration also has undoWorseSteps set; during a
            // stitch the global block holds the document's values.
            adj.bundleAdjust(set, &progress_, regprocfunc, imageMatch_, quick && GlobalRegConfig.undoWorseSteps,
                             c.detectionLevel > 1, option, true, readjust);
            // The pairs are grouped again after the adjustment and connected_ is rebuilt from the
            // new largest group. Keep this order, since UpdateConnectedImages reads the groups.
            imageMatch_->createSets(nullptr);
            UpdateConnectedImages(false);
        }
        // Read back while adj still exists; it ends with this block.
        if (!focalFactors_.empty())
            focalFactors_ = adj.focalFactors();
    }
    if (!connected_.empty() && !fullsize_.empty() && k > 0) {
        int i = getImageIndex(connected_[0]);
        // The cast turns a negative index into a huge one, so an image that was not found also
        // falls back to the first photograph.
        if (size_t(i) >= fullsize_.size())
            i = 0;
        // Undoes the zoom factor and the pixel scale to get the shared focal length in film units.
        // A plane distance of 13333 pixels at factor 2 and k = 166.67 gives 40.
        c.focalLength = fullsize_[size_t(i)]->planeDistance() / focalFactor(i) / k;
    }
    mirrorFullsizePoses();
    if (mt)
        OxRenderer::DiskStreamImgManager::allowMultithreaded(false);
    status_ = 5;
    return true;
}

// True when there are photographs and none has a side longer than kSmallImageSide. One larger
// photograph is enough for false, as the enlarged detection would apply to the whole set.
bool PanoramaMultiRow::smallPhotographs() const
{
    if (fullsize_.empty())
        return false;
    for (const PanoImage* f : fullsize_)
        if (std::max(f->width, f->height) > kSmallImageSide)
            return false;
    return true;
}

// Pools the inliers of the whole largest group, so a pair with many points weighs more than one
// with few. Each output pointer may be null. Without points the outputs are 0 and the result is
// false.
bool PanoramaMultiRow::controlPointResidual(double* rms, double* maximum, int* points)
{
    const OxMatching::PairSet* set = imageMatch_->getLargestImgSet();
    double sum = 0, mx = 0;
    int n = 0;
    if (set)
        for (const OxMatching::MatchingImgPair* p : set->pairs) {
            // The casts also reject negative indices.
            if (!p || size_t(p->imgA) >= fullsize_.size() || size_t(p->imgB) >= fullsize_.size())
                continue;
            for (int k = 0; k < p->inlierCount; ++k) {
                const double e = OxRegistration::residualPixels(fullsize_[size_t(p->imgA)], fullsize_[size_t(p->imgB)], p->inliers[k]);
                sum += e * e;
                mx = std::max(mx, e);
                ++n;
            }
        }
    if (rms)
        *rms = n ? std::sqrt(sum / n) : 0.0;
    if (maximum)
        *maximum = mx;
    if (points)
        *points = n;
    return set && n > 0;
}

// The same error as in controlPointResidual, but kept apart for each pair.
std::vector<PanoramaMultiRow::PairResidual> PanoramaMultiRow::pairResiduals()
{
    std::vector<PairResidual> out;
    const OxMatching::PairSet* set = imageMatch_->getLargestImgSet();
    if (!set)
        return out;
    for (const OxMatching::MatchingImgPair* p : set->pairs) {
        if (!p || size_t(p->imgA) >= fullsize_.size() || size_t(p->imgB) >= fullsize_.size())
            continue;
        PairResidual r;
        r.imgA = p->imgA;
        r.imgB = p->imgB;
        double sum = 0;
        for (int k = 0; k < p->inlierCount; ++k) {
            const double e = OxRegistration::residualPixels(fullsize_[size_t(p->imgA)], fullsize_[size_t(p->imgB)], p->inliers[k]);
            sum += e * e;
            r.maximum = std::max(r.maximum, e);
            ++r.points;
        }
        r.rms = r.points ? std::sqrt(sum / r.points) : 0.0;
        // A pair without points is listed too, with an rms of 0; summarizeResiduals knows it by
        // its point count.
        out.push_back(r);
    }
    return out;
}

// Turns the per-pair errors into one report: the overall rms, the worst pair, the median pair and
// the pairs that stand out.
PanoramaMultiRow::AlignmentReport PanoramaMultiRow::summarizeResiduals(std::vector<PairResidual> pairs)
{
    AlignmentReport r;
    r.pairs = std::move(pairs);
    double sum = 0;
    std::vector<double> each;
    for (size_t i = 0; i < r.pairs.size(); ++i) {
        const PairResidual& p = r.pairs[i];
        // Squared rms times points gives back the pair's sum of squares, so the total is that of
        // all points pooled. 10 points at 1 and 30 at 3 give sqrt(280 / 40) = 2.65, not the mean
        // of 2.
        sum += p.rms * p.rms * p.points;
        r.points += p.points;
        // Empty pairs have an rms of 0 and would pull the median down.
        if (p.points == 0)
            continue;
        each.push_back(p.rms);
        // worst is an index into r.pairs and stays negative when no pair has points. Of equal
        // pairs the first is kept.
        if (r.worst < 0 || p.rms > r.pairs[size_t(r.worst)].rms)
            r.worst = int(i);
    }
    r.rms = r.points ? std::sqrt(sum / r.points) : 0.0;
    if (each.empty())
        return r;
    std::sort(each.begin(), each.end());
    // For an even count this is the upper of the two middle values: 1, 2, 3, 8 gives 3.
    r.medianPair = each[each.size() / 2];
    // A pair must exceed both a multiple of the median and a fixed floor. The multiple alone would
    // list harmless pairs in a very exact set, the floor alone would list most pairs of a loose
    // one.
    for (size_t i = 0; i < r.pairs.size(); ++i)
        if (r.pairs[i].points > 0 && r.pairs[i].rms > kFarPairFactor * r.medianPair && r.pairs[i].rms > kFarPairFloor)
            r.far.push_back(i);
    // far holds indices into r.pairs, worst first; pairs with equal errors stay in list order.
    std::stable_sort(r.far.begin(), r.far.end(), [&](size_t a, size_t b) { return r.pairs[a].rms > r.pairs[b].rms; });
    return r;
}

PanoramaMultiRow::AlignmentReport PanoramaMultiRow::alignmentReport() { return summarizeResiduals(pairResiduals()); }

// ---- The verification stage's view of the document.

class PanoramaMultiRow::Verifier : public OxRegistration::VerificationHost {
public:
    // Holds a reference to the document that creates it, so it must not outlive that document.
    explicit Verifier(PanoramaMultiRow& doc) : doc_(doc) {}
    int imageCount() const override { return doc_.imageCount(); }
    int fullImageCount() const override { return int(doc_.fullsize_.size()); }
    BaseImage* fullImage(int i) const override
    {
        return i >= 0 && size_t(i) < doc_.fullsize_.size() ? doc_.fullsize_[size_t(i)] : nullptr;
    }
    OxMatching::ImageMatch* pairs() const override { return doc_.imageMatch_; }
    std::vector<OxMatching::MatchingImage>* matchingImages() const override { return &doc_.matchImages_; }
    bool connected(int i) const override
    {
        // Connection is looked up by the working image, because connected_ lists those and not the
        // full-size ones.
        return i >= 0 && i < doc_.imageCount() && doc_.getConnectedImageIndex(doc_.images_[size_t(i)]) >= 0;
    }
    // false keeps the poses: the verification changes links in the middle of the adjustment work.
    void relink() override { doc_.UpdateConnectedImages(false); }
    void adjust(bool quick, bool option, bool readjust) override { doc_.BundleAdjustment(quick, option, readjust); }
    void posesChanged() override { doc_.mirrorFullsizePoses(); }
    bool cancelled() const override { return detail::hostCanceled(); }
    double focalFactor(int i) const override { return doc_.focalFactor(i); }
    int maxPairPoints() const override { return doc_.config_.registration.maxPairPoints; }
    bool looseModel() const override { return doc_.config_.mrLensType == 4; }
    void progressRange(double from, double to) override { doc_.progress_ = {from, to, 1.0}; }
    // Searches the existing pairs again at the places the present poses predict, then adds links
    // between overlapping images that have none.
    void refinePairs() override
    {
        OxMatching::PairSet* set = doc_.imageMatch_->getLargestImgSet();
        if (set) {
            // The list is a copy but the pairs are not, so the new points land directly in the
            // group's pairs.
            std::vector<OxMatching::MatchingImgPair*> pairs(set->pairs.begin(), set->pairs.end());
            doc_.GeometricRearrangeControlPoints(&pairs, nullptr, int(pairs.size()));
        }
        std::vector<OxMatching::MatchingImgPair*> added;
        doc_.AddMissingLinks(&added, rearrange_progress);
        // AddMissingLinks gave up ownership of these pairs; from here on the image match is their
        // only holder.
        for (OxMatching::MatchingImgPair* p : added)
            doc_.imageMatch_->addMatchingImgPair(p);
        // The added pairs count towards the groups only after this, and connected_ follows from
        // the groups.
        doc_.imageMatch_->createSets(nullptr);
        doc_.UpdateConnectedImages(false);
    }
    // A grey copy with its longer side at maxSide or less; a smaller photograph is never enlarged.
    // The result is null for a bad index, for pixels that cannot be loaded or when memory runs
    // out.
    std::unique_ptr<OxDetection::byteImage> greyImage(int i, int maxSide) const override
    {
        if (i < 0 || size_t(i) >= doc_.fullsize_.size() || maxSide < 1)
            return nullptr;
        PanoImage* full = doc_.fullsize_[size_t(i)];
        const bool reloaded = !full->hasStorage();
        std::unique_ptr<OxDetection::byteImage> out;
        try {
            if (!reloaded || full->Reload(doc_.fullsizeTmpFile(i), nullptr, nullptr, doc_.cm_)) {
                const int side = std::max(full->width, full->height);
                std::unique_ptr<PanoImage> scaled;
                PanoImage* work = full;
                if (side > maxSide) {
                    // For a 6000 x 4000 photograph and a maxSide of 1500 the factor is 0.25 and
                    // the copy is 1500 x 1000.
                    const double s = double(maxSide) / side;
                    scaled.reset(full->scale(std::max(1, int(full->width * s + 0.5)),
                                             std::max(1, int(full->height * s + 0.5)), false, nullptr));
                    work = scaled.get();
                }
                if (work)
                    out.reset(work->tobyteImage(false));
            }
        } catch (const std::bad_alloc&) {
            out.reset();
        }
        // Leaves the photograph as it was found: pixels loaded for this call are dropped, others
        // stay.
        if (reloaded)
            full->freeMemory();
        return out;
    }

private:
    PanoramaMultiRow& doc_;
};

// Created on first use and then kept, because the lists of misplaced, regrouped and left-out
// images are read from it after the stitch. The verifier comes first, since the verification is
// built on it.
OxRegistration::AlignmentVerification& PanoramaMultiRow::verification()
{
    if (!verification_) {
        verifier_ = std::make_unique<Verifier>(*this);
        verification_ = std::make_unique<OxRegistration::AlignmentVerification>(*verifier_);
    }
    return *verification_;
}

const std::vector<int>& PanoramaMultiRow::misplacedImages() const
{
    // The function returns a reference, so the empty answer needs an object that outlives the
    // call.
    static const std::vector<int> none;
    return verification_ ? verification_->misplaced() : none;
}

const std::vector<int>& PanoramaMultiRow::regroupedImages() const
{
    static const std::vector<int> none;
    return verification_ ? verification_->regrouped() : none;
}

const std::vector<int>& PanoramaMultiRow::leftOutImages() const
{
    static const std::vector<int> none;
    return verification_ ? verification_->leftOut() : none;
}

// ---- Control-point refinement and missing links.

bool PanoramaMultiRow::GeometricRearrangeControlPoints(OxMatching::MatchingImgPair* pair, _trect* areaA,
                                                       _trect* areaB, bool merge, bool filter,
                                                       void (*progress)(int, int), double tolerance)
{
    // concurrent is false: this call may start a detection run itself, so it does not belong
    // inside a pool task.
    return rearrangePairGeometric(pair, areaA, areaB, merge, filter, progress, tolerance, false);
}

// Searches a pair's control points again where the poses predict them and replaces the old ones if
// enough agree. The result says whether matches were found, not whether the pair was changed.
// hits, if given, points to two lists: A into B and B into A.
bool PanoramaMultiRow::rearrangePairGeometric(OxMatching::MatchingImgPair* pair, _trect* areaA, _trect* areaB,
                                              bool merge, bool filter, void (*progress)(int, int),
                                              double tolerance, bool concurrent,
                                              const std::vector<OxMatching::GuidedHit>* hits)
{
    if (!pair || pair->imgA < 0 || pair->imgB < 0 || pair->imgA >= imageCount() || pair->imgB >= imageCount())
        return false;
    PanoImage* a = images_[size_t(pair->imgA)];
    PanoImage* b = images_[size_t(pair->imgB)];
    // Without a complete full-size set the working images stand in for both roles.
    const bool haveFull = fullsize_.size() == images_.size();
    PanoImage* fa = haveFull ? fullsize_[size_t(pair->imgA)] : a;
    PanoImage* fb = haveFull ? fullsize_[size_t(pair->imgB)] : b;
    // Detection runs a pool loop of its own and uses the shared record, so pool tasks must not
    // start it. Callers that pass concurrent = true check for missing features beforehand.
    if (!concurrent && (a->features.empty() || b->features.empty()))
        FeatureExtractionAndDescription(true);
    if (progress)
        progress(0, 2);
    std::vector<OxMatching::_ControlPointPair> matches;
    // The prepared hits hold one entry per feature. If a list's size no longer fits, the indices
    // would be wrong, and the search is done here instead.
    if (hits && hits[0].size() == a->features.size() && hits[1].size() == b->features.size())
        OxMatching::guidedMatchesFromHits(a, fa, b, fb, areaA, areaB, hits[0].data(), hits[1].data(), matches);
    else
        OxMatching::findMostSimilarFeatureListProjection(a, fa, b, fb, areaA, areaB, tolerance, matches,
                                                         !concurrent);
    if (matches.empty())
        return false;
    const double dA = planeDistanceOf(fa, a), dB = planeDistanceOf(fb, b);
    // A scratch pair with local image numbers 0 and 1; the real pair stays untouched until the new
    // points have passed the checks.
    OxMatching::MatchingImgPair tmp(0, 1, tpoint{fa->width, fa->height}, tpoint{fb->width, fb->height}, dA, dB,
                                    matches, fa->distortion, fb->distortion);
    // A search limited to an area finds nothing outside it, so the old points have to be carried
    // over even when merge is false.
    if (merge || areaA) {
        std::vector<OxMatching::_ControlPointPair> all(tmp.candidates, tmp.candidates + tmp.candidateCount);
        for (int k = 0; k < pair->inlierCount; ++k) {
            const OxMatching::_ControlPointPair& o = pair->inliers[k];
            bool same = false;
            for (const auto& m : matches)
                if ((m.xA == o.xA && m.yA == o.yA) || (m.xB == o.xB && m.yB == o.yB)) {
                    same = true;
                    break;
                }
            if (!same)
                all.push_back(o);
        }
        // The pair holds plain arrays, so the replacement has to be allocated with new[] as well.
        delete[] tmp.candidates;
        tmp.candidates = new OxMatching::_ControlPointPair[all.size()];
        std::copy(all.begin(), all.end(), tmp.candidates);
        tmp.candidateCount = int(all.size());
    }
    if (progress)
        progress(1, 2);
    delete[] tmp.inliers;
    // Every candidate starts as an inlier and the tight pass below narrows them down. The array
    // has room for one entry even when there is no candidate.
    tmp.inliers = new OxMatching::_ControlPointPair[size_t(std::max(1, tmp.candidateCount))];
    std::copy(tmp.candidates, tmp.candidates + tmp.candidateCount, tmp.inliers);
    tmp.inlierCount = tmp.acceptedCount = tmp.candidateCount;
    // The projection search takes every similar feature near its predicted
    // place; the tight pass keeps those that agree on one mapping.
    OxMatching::tightenPairInliers(&tmp, OxMatching::kTightInlierFraction, OxMatching::kTightInlierFloor,
                                   OxMatching::kTightInlierMinimum);
    // Taken between the two passes: it counts what the tight pass kept, before the area filter
    // thins the points.
    tmp.acceptedCount = tmp.inlierCount;
    if (filter)
        tmp.areaFiltration(config_.registration.maxPairPoints, nullptr, nullptr);
    // With fewer than four points left the pair keeps its old points, and the function still
    // returns true.
    if (tmp.inlierCount >= 4) {
        // Swapping exchanges the arrays between the two pairs, so each array still has exactly one
        // owner.
        std::swap(pair->candidates, tmp.candidates);
        std::swap(pair->inliers, tmp.inliers);
        pair->candidateCount = tmp.candidateCount;
        pair->inlierCount = tmp.inlierCount;
        pair->acceptedCount = tmp.acceptedCount;
        // The stored error belonged to the replaced points; -1 marks it as not known.
        pair->rmsError = -1.0;
    }
    return true;
}

namespace {
// The guided searches of a list of pairs: a task is one way of one pair over
// a range of its source features.
struct GuidedSearchTask {
    size_t pair;
    int side; // 0: A into B, 1: B into A
    // The range includes from and excludes to, so neighbouring tasks share no feature.
    int from, to;
};
struct GuidedSearchRecord {
    const std::vector<GuidedSearchTask>* tasks;
    const std::vector<std::array<const BaseImage*, 4>>* views; // working A, full A, working B, full B
    // One result per source feature, by pair and direction. The lists get their full size before
    // the loop starts, so tasks can write to them without a lock.
    std::vector<std::array<std::vector<OxMatching::GuidedHit>, 2>>* hits;
    double tolerance;
};
void guided_search_loop(int i, void* data)
{
    auto* r = static_cast<GuidedSearchRecord*>(data);
    const GuidedSearchTask& t = (*r->tasks)[size_t(i)];
    const auto& v = (*r->views)[t.pair];
    OxMatching::GuidedHit* out = (*r->hits)[t.pair][size_t(t.side)].data();
    // The way back is the same search with the two images exchanged.
    if (t.side == 0)
        OxMatching::guidedHits(v[0], v[1], v[2], v[3], nullptr, r->tolerance, t.from, t.to, out, false);
    else
        OxMatching::guidedHits(v[2], v[3], v[0], v[1], nullptr, r->tolerance, t.from, t.to, out, false);
}

// What the second loop needs: the pairs, the finished hits and an optional array for the results.
struct RearrangeRecord {
    PanoramaMultiRow* doc;
    std::vector<OxMatching::MatchingImgPair*>* pairs;
    bool* results;
    double tolerance;
    const std::vector<std::array<std::vector<OxMatching::GuidedHit>, 2>>* hits;
};
void rearrange_loop(int i, void* data)
{
    auto* r = static_cast<RearrangeRecord*>(data);
    if (i < 0 || size_t(i) >= r->pairs->size())
        return;
    // Whole images, merging and filtering on, no progress from inside the pair, and concurrent set
    // because this runs on the pool.
    const bool ok = r->doc->rearrangePairGeometric((*r->pairs)[size_t(i)], nullptr, nullptr, true, true, nullptr,
                                                   r->tolerance, true, (*r->hits)[size_t(i)].data());
    if (r->results)
        r->results[i] = ok;
}
} // namespace

// Works in two loops: first all guided searches in small pieces, then the merging and filtering of
// each pair. The second loop reads the hits of the first, so they cannot run together. The images
// need their features beforehand.
void PanoramaMultiRow::rearrangePairsGeometric(std::vector<OxMatching::MatchingImgPair*>& pairs, double tolerance,
                                               bool* results, void (*progress)(int, int), int progressTotal)
{
    // Small ranges: a pair's two searches are most of its work, and a list
    // of a few pairs would otherwise leave threads idle for a whole pair.
    constexpr int kRange = 64;
    const bool haveFull = fullsize_.size() == images_.size();
    std::vector<std::array<const BaseImage*, 4>> views(pairs.size());
    std::vector<std::array<std::vector<OxMatching::GuidedHit>, 2>> hits(pairs.size());
    std::vector<GuidedSearchTask> tasks;
    for (size_t k = 0; k < pairs.size(); ++k) {
        const OxMatching::MatchingImgPair* p = pairs[k];
        // An invalid pair gets no search tasks; rearrangePairGeometric rejects it later and
        // reports false.
        if (!p || p->imgA < 0 || p->imgB < 0 || p->imgA >= imageCount() || p->imgB >= imageCount())
            continue;
        PanoImage* a = images_[size_t(p->imgA)];
        PanoImage* b = images_[size_t(p->imgB)];
        views[k] = {a, haveFull ? fullsize_[size_t(p->imgA)] : a, b, haveFull ? fullsize_[size_t(p->imgB)] : b};
        const int n[2] = {int(a->features.size()), int(b->features.size())};
        for (int side = 0; side < 2; ++side) {
            hits[k][size_t(side)].resize(size_t(n[side]));
            // 150 features become the ranges 0 to 64, 64 to 128 and 128 to 150. An image without
            // features adds no task.
            for (int from = 0; from < n[side]; from += kRange)
                tasks.push_back({k, side, from, std::min(n[side], from + kRange)});
        }
    }
    GuidedSearchRecord search{&tasks, &views, &hits, tolerance};
    multiThreadedLoop(guided_search_loop, &search, 0, 0, int(tasks.size()), nullptr, 0, 1, 1, -1);
    RearrangeRecord rec{this, &pairs, results, tolerance, &hits};
    // Only this second loop reports progress; a positive progressTotal replaces the number of
    // pairs as its end value.
    multiThreadedLoop(rearrange_loop, &rec, 0, 0, int(pairs.size()), progress, 0,
                      progressTotal > 0 ? progressTotal : int(pairs.size()), 1, -1);
}

// Tells whether a valid pair has an image without features. It is asked before the pool starts, as
// detection is not possible from inside it.
bool PanoramaMultiRow::lackFeatures(const std::vector<OxMatching::MatchingImgPair*>& pairs) const
{
    for (const OxMatching::MatchingImgPair* p : pairs)
        if (p && p->imgA >= 0 && p->imgB >= 0 && p->imgA < imageCount() && p->imgB < imageCount() &&
            (images_[size_t(p->imgA)]->features.empty() || images_[size_t(p->imgB)]->features.empty()))
            return true;
    return false;
}

void PanoramaMultiRow::GeometricRearrangeControlPoints(std::vector<OxMatching::MatchingImgPair*>* pairs,
                                                       bool* results, int total)
{
    if (!pairs || pairs->empty())
        return;
    if (lackFeatures(*pairs))
        FeatureExtractionAndDescription(true);
    // Each task writes its own pair only (the guided search leaves the
    // features' marks alone here), so pairs that share an image run at once.
    const int n = int(pairs->size());
    // A plain bool array, because several threads write to it. std::vector<bool> packs its entries
    // into shared bytes, and neighbouring writes would collide.
    std::unique_ptr<bool[]> r(new bool[size_t(n)]());
    rearrangePairsGeometric(*pairs, 0.018, r.get(), rearrange_progress, total > 0 ? total : n);
    if (results)
        std::copy(r.get(), r.get() + n, results);
}

// Matches images that overlap by their poses but have no pair yet. Accepted pairs go to newPairs,
// and the caller takes ownership of them.
int PanoramaMultiRow::AddMissingLinks(std::vector<OxMatching::MatchingImgPair*>* newPairs,
                                      void (*progress)(int, int))
{
    const OxMatching::PairSet* set = imageMatch_->getLargestImgSet();
    // The candidates come from the present poses, so a group whose error is above 2.0 is too
    // inexact to search from.
    if (!newPairs || !set || set->pairs.empty() || set->rmsError > 2.0 || images_.empty())
        return 0;
    std::vector<BaseImage*> conn(connected_.begin(), connected_.end());
    std::vector<_OverlapInfo3D> overlaps;
    VirtualCamera::findOverlaps(conn, &overlaps);
    // Number of pairs each image already has, by image index.
    std::vector<int> links(images_.size(), 0);
    for (const OxMatching::MatchingImgPair* p : set->pairs)
        if (p && size_t(p->imgA) < links.size() && size_t(p->imgB) < links.size()) {
            ++links[size_t(p->imgA)];
            ++links[size_t(p->imgB)];
        }
    std::vector<std::pair<int, int>> cand;
    for (const _OverlapInfo3D& o : overlaps) {
        // The overlaps number the images by their place in connected_, while pairs use the
        // document's image index.
        const int i = getImageIndex(connected_[size_t(o.imageA)]);
        const int j = getImageIndex(connected_[size_t(o.imageB)]);
        bool linked = false;
        // A pair can name its images in either order, so both are compared.
        for (const OxMatching::MatchingImgPair* p : set->pairs)
            if (p && ((p->imgA == i && p->imgB == j) || (p->imgA == j && p->imgB == i)))
                linked = true;
        if (!linked)
            cand.push_back({i, j});
    }
    const bool haveFull = fullsize_.size() == images_.size();
    // Links only grow, so a candidate whose image has 8 links now never gets
    // its turn. The others are matched on the pool at once, and then taken
    // in order while both their images have fewer than 8 links.
    std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> made;
    std::vector<size_t> madeFrom;
    for (size_t k = 0; k < cand.size(); ++k) {
        const int i = cand[k].first, j = cand[k].second;
        if (links[size_t(i)] >= 8 || links[size_t(j)] >= 8)
            continue;
        PanoImage* fi = haveFull ? fullsize_[size_t(i)] : images_[size_t(i)];
        PanoImage* fj = haveFull ? fullsize_[size_t(j)] : images_[size_t(j)];
        made.push_back(std::make_unique<OxMatching::MatchingImgPair>(
            &matchImages_, i, j, tpoint{fi->width, fi->height}, tpoint{fj->width, fj->height},
            planeDistanceOf(fi, images_[size_t(i)]), planeDistanceOf(fj, images_[size_t(j)]), 0,
            images_[size_t(i)]->distortion, images_[size_t(j)]->distortion, true));
        // Remembers which candidate each pair was made from, since skipped candidates leave gaps
        // between the two lists.
        madeFrom.push_back(k);
    }
    std::vector<OxMatching::MatchingImgPair*> list;
    for (auto& p : made)
        list.push_back(p.get());
    if (lackFeatures(list))
        FeatureExtractionAndDescription(true);
    std::unique_ptr<bool[]> ok(new bool[list.size() + 1]());
    rearrangePairsGeometric(list, 0.018, ok.get(), nullptr, 1);
    int added = 0;
    for (size_t m = 0; m < made.size(); ++m) {
        const size_t k = madeFrom[m];
        const int i = cand[k].first, j = cand[k].second;
        // Checked again because the counts have grown in this loop. An image with 7 links may have
        // two matched candidates: the first brings it to 8, the second is then passed over and
        // freed with made.
        if (links[size_t(i)] >= 8 || links[size_t(j)] >= 8)
            continue;
        // ok only says that matches were found, so the number of points is tested too. A new link
        // needs 6, more than the 4 that suffice to refresh an existing pair.
        if (ok[m] && made[m]->inlierCount >= 6) {
            newPairs->push_back(made[m].release());
            ++links[size_t(i)];
            ++links[size_t(j)];
            ++added;
        }
        if (progress)
            progress(int(k), int(cand.size()));
    }
    return added;
}

// Matches one pair again from its features alone, without using the poses, unlike the geometric
// version. It can therefore help a pair whose images are badly placed.
void PanoramaMultiRow::RearrangeControlPoints(OxMatching::MatchingImgPair* pair, void (*progress)(int, int))
{
    if (!pair || pair->imgA < 0 || pair->imgB < 0 || pair->imgA >= imageCount() || pair->imgB >= imageCount())
        return;
    if (progress)
        progress(0, 3);
    PanoImage* a = images_[size_t(pair->imgA)];
    PanoImage* b = images_[size_t(pair->imgB)];
    const bool haveFull = fullsize_.size() == images_.size();
    PanoImage* fa = haveFull ? fullsize_[size_t(pair->imgA)] : a;
    PanoImage* fb = haveFull ? fullsize_[size_t(pair->imgB)] : b;
    if (a->features.empty() || b->features.empty())
        FeatureExtractionAndDescription(true);
    std::vector<OxMatching::MatchingImage> two = {OxMatching::matchingImageOf(*fa), OxMatching::matchingImageOf(*fb)};
    // Sizes and lens come from the full-size images, the features from the working ones, where
    // detection puts them.
    two[0].features = &a->features;
    two[1].features = &b->features;
    // Both rectangles cover the whole image, so the search is not limited to an area.
    _trect ra{0, 0, pair->sizeA.x, pair->sizeA.y}, rb{0, 0, pair->sizeB.x, pair->sizeB.y};
    std::vector<const _trect*> rects = {&ra, &rb};
    {
        DocumentRegConfig cfg(config_.registration);
        OxMatching::FeatureMatch fm(config_.registration.kdMinChecks, config_.registration.kdMaxChecks);
        fm.matchImageListFeatures(&two, &rects, nullptr, nullptr);
        if (progress)
            progress(1, 3);
        const int common = OxMatching::ImageMatch::countCommonFeatures(&two, 0, 1);
        OxMatching::MatchingImgPair tmp(&two, 0, 1, pair->sizeA, pair->sizeB, fa->planeDistance(),
                                        fb->planeDistance(), common, a->distortion, b->distortion, false);
        tmp.ransacFiltration(true, config_.mrLensType == 4);
        tmp.acceptedCount = tmp.inlierCount;
        if (progress)
            progress(2, 3);
        tmp.areaFiltration(config_.registration.maxPairPoints, nullptr, nullptr);
        // As in the geometric version, at least four points are needed; otherwise the pair keeps
        // what it had.
        if (tmp.inlierCount > 3) {
            std::swap(pair->candidates, tmp.candidates);
            std::swap(pair->inliers, tmp.inliers);
            pair->candidateCount = tmp.candidateCount;
            pair->inlierCount = tmp.inlierCount;
            pair->acceptedCount = tmp.acceptedCount;
            pair->rmsError = -1.0;
        }
    }
    // The pair-local matching relinked the features; the document's next
    // matching run links them anew.
}

// ---- The driver.

bool PanoramaMultiRow::StitchMultirow(bool refine, bool vignetting, bool quick, bool readjust)
{
    stitchCancelled_ = false;
    if (images_.empty())
        return false;
    tempWriteFailure_.clear();
    // The state on entry is copied before the first stage changes it, so that rollBack can return
    // to it.
    const int entryStatus = status_;
    std::vector<SavedPose> saved;
    for (PanoImage* p : images_) {
        SavedPose s{p->orientation, {}};
        std::copy(p->planeBlock(), p->planeBlock() + 8, s.plane);
        saved.push_back(s);
    }
    std::vector<PanoImage*> savedConnected = connected_;
    const std::vector<double> savedFactors = focalFactors_;
    const std::vector<int> savedGroups = zoomGroups_;
    DocumentRegConfig cfg(config_.registration);

    // Puts the saved state back and returns false, so a stage can leave with a single return. The
    // argument lets the caller tell a cancelled run from a failed one.
    auto rollBack = [&](bool cancelled) {
        stitchCancelled_ = cancelled;
        for (size_t i = 0; i < images_.size() && i < saved.size(); ++i) {
            images_[i]->orientation = saved[i].o;
            std::copy(saved[i].plane, saved[i].plane + 8, images_[i]->planeBlock());
            if (i < fullsize_.size()) {
                fullsize_[i]->orientation = saved[i].o;
                std::copy(saved[i].plane, saved[i].plane + 8, fullsize_[i]->planeBlock());
            }
        }
        connected_ = savedConnected;
        focalFactors_ = savedFactors;
        zoomGroups_ = savedGroups;
        // The document had not been started before this run, so the run's files, pairs and
        // connections go too. This comes after the restore, since it empties connected_ again.
        if (entryStatus < 2) {
            DelTmpFiles(&startedFiles_);
            startedFiles_.clear();
            imageMatch_->clearMatchingImgPairs();
            connected_.clear();
        }
        status_ = entryStatus;
        SizeUpdate();
        return false;
    };
    auto setRange = [&](double from, double to) { progress_ = {from, to, 1.0}; };
    auto cancelled = [&]() { return detail::hostCanceled(); };

    // The document has matches but no zoom factors: they are recovered before the verification,
    // which is handed both lists.
    if (status_ >= 3 && focalFactors_.empty())
        verification().recoverZoomFactors(&focalFactors_, &zoomGroups_);
    if (status_ < 3) {
        // New matches: every image starts again from the shared focal length.
        focalFactors_.clear();
        zoomGroups_.clear();
        setRange(0.0, 0.05);
        if (!StartStitch()) {
            // The file that could not be written, and why, where it is known.
            detail::hostError(tempWriteFailure_.empty()
                                  ? detail::tr("Die Bilder konnten nicht zwischengespeichert werden.")
                                  : tempWriteFailure_,
                              detail::tr("Fehler"));
            return rollBack(false);
        }
        if (cancelled())
            return rollBack(true);
        setRange(0.05, 0.40);
        FeatureExtractionAndDescription(true);
        if (cancelled())
            return rollBack(true);
        setRange(0.40, 0.60);
        FeatureAndImageMatching();
        if (cancelled())
            return rollBack(true);
        // Small photographs overlap in strips a few pixels high, inside the
        // margin where the detector finds nothing. When they do not all
        // connect at their own size, they are detected again enlarged.
        if (!imageMatch_->allImagesConnected() && smallPhotographs()) {
            smallImageScale_ = kSmallImageScale;
            // Without this, detection_loop would skip the images that already have features from
            // the first pass.
            redetect_ = true;
            setRange(0.05, 0.40);
            FeatureExtractionAndDescription(true);
            // Back to 1.0 at once, before the cancel test can leave the function, so that later
            // detection runs are not enlarged.
            smallImageScale_ = 1.0;
            if (cancelled())
                return rollBack(true);
            setRange(0.40, 0.60);
            FeatureAndImageMatching();
            if (cancelled())
                return rollBack(true);
        }
        // The matches are new, so there is no earlier adjustment to continue from.
        readjust = false;
    }

    // Link checks, tightened points, the refinement, robust rounds and the
    // placement check.
    if (!verification().run({refine, quick, readjust}, &focalFactors_, &zoomGroups_))
        return rollBack(true);

    const OxMatching::PairSet* set = imageMatch_->getLargestImgSet();
    // The verification may have taken pairs away, so the group is fetched again here. A panorama
    // needs at least one pair and two connected images.
    if (!set || set->pairCount < 1 || connected_.size() < 2) {
        detail::hostError(detail::tr("Keine Bilder verbunden."), detail::tr("Fehler"));
        return rollBack(false);
    }

    setRange(0.85, 0.97);
    ExposureCorrection(vignetting);
    if (cancelled())
        return rollBack(true);
    horizon_heuristic_3d();
    // The horizon step turns the working images, so here the copy goes from working to full-size.
    // Calling mirrorFullsizePoses instead would overwrite the levelled poses with the old ones.
    for (size_t i = 0; i < images_.size() && i < fullsize_.size(); ++i) {
        fullsize_[i]->orientation = images_[i]->orientation;
        std::copy(images_[i]->planeBlock(), images_[i]->planeBlock() + 8, fullsize_[i]->planeBlock());
    }
    // The crop depends on the final poses and therefore comes after the horizon step.
    CalcCrop(false);
    detail::hostSetProgress(100, 100);
    alignChanged_ = true;
    modified_ = true;
    SizeUpdate();
    return true;
}

} // namespace orx
