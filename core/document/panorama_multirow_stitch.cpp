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
#include "core/registration/adjust/link_check.h"
#include "core/registration/image_distortion.h"
#include "core/blending/disk_stream_image.h"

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
void rearrange_progress(int done, int total)
{
    if (total == -1)
        detail::hostSetProgress(-1, -1);
    else
        detail::hostSetProgress(done, total);
}

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;

std::atomic<long long> total_descriptor_time{0};

struct DetectionRecord {
    PanoramaMultiRow* doc = nullptr;
    bool redetect = false;
    bool useCropCircle = false;
    const _tprogress_info* range = nullptr;
};
DetectionRecord detectionRecord;

void detection_progress(int done, int)
{
    const _tprogress_info* r = detectionRecord.range;
    const int n = detectionRecord.doc ? std::max(1, detectionRecord.doc->imageCount()) : 1;
    if (!r)
        return;
    detail::hostSetProgress(int((r->from + double(done) / n * (r->to - r->from)) * 100), int(r->scale * 100));
}

void detection_loop(int i, void* data)
{
    auto* rec = static_cast<DetectionRecord*>(data);
    PanoramaMultiRow* doc = rec->doc;
    PanoImage* target = doc->image(i);
    if (rec->redetect)
        OxDetection::clearFeatures(target->features);
    if (!target->features.empty())
        return;
    doc->FeatureExtractionAndDescription((*doc->getFullsizeImages())[size_t(i)], doc->fullsizeTmpFile(i), target,
                                         false, rec->useCropCircle);
}

// Keeps a DHIP feature inside 0.97 of the fisheye circle and away from its
// lowest point (the tripod shadow).
struct CircleFilter {
    double cx, cy, r, bx, by;
};
bool insideCircle(const OxDetection::Feature* f, void* user)
{
    const auto* c = static_cast<const CircleFilter*>(user);
    const double dc = std::hypot(f->x - c->cx, f->y - c->cy);
    const double db = std::hypot(f->x - c->bx, f->y - c->by);
    return dc < c->r && db > 0.18 * c->r;
}

// The matchers read their thresholds from the process-wide block; during a
// stitch it holds the document's copy.
class DocumentRegConfig {
public:
    explicit DocumentRegConfig(const _REGISTRATION_CONFIG& c) : saved_(GlobalRegConfig) { GlobalRegConfig = c; }
    ~DocumentRegConfig() { GlobalRegConfig = saved_; }

private:
    _REGISTRATION_CONFIG saved_;
};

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

double planeDistanceOf(const BaseImage* full, const BaseImage* working)
{
    return BaseImage::planeDistance(full->width, working->orientation.hfov, lensMode(working));
}

// Angle between the rays of an inlier's two ends under the present cameras,
// in pixels of image B's focal distance.
double residualPixels(const BaseImage* a, const BaseImage* b, const OxMatching::_ControlPointPair& p)
{
    const tP4D va = a->imgPixelToWorldVector(p.xA - a->width / 2.0, p.yA - a->height / 2.0);
    const tP4D vb = b->imgPixelToWorldVector(p.xB - b->width / 2.0, p.yB - b->height / 2.0);
    const double la = std::sqrt(va.x * va.x + va.y * va.y + va.z * va.z);
    const double lb = std::sqrt(vb.x * vb.x + vb.y * vb.y + vb.z * vb.z);
    if (!(la > 0) || !(lb > 0))
        return 1e9;
    const double c = std::clamp((va.x * vb.x + va.y * vb.y + va.z * vb.z) / (la * lb), -1.0, 1.0);
    return std::acos(c) * b->planeDistance();
}

// The rotation taking an image's camera rays (x right, y down from the
// centre, the focal distance along z; as the pairs' own rotations use them)
// to world directions under its present pose, read off its own mapping.
void cameraToWorld(const BaseImage* img, double M[9])
{
    const double d = 0.05 * img->planeDistance();
    auto unit = [](tP4D v) {
        const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return std::array<double, 3>{v.x / l, v.y / l, v.z / l};
    };
    auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    const auto z = unit(img->imgPixelToWorldVector(0, 0));
    auto x = unit(img->imgPixelToWorldVector(d, 0));
    auto y = unit(img->imgPixelToWorldVector(0, d));
    const double xz = dot(x, z);
    for (int k = 0; k < 3; ++k)
        x[k] -= xz * z[k];
    const double lx = std::sqrt(dot(x, x));
    for (int k = 0; k < 3; ++k)
        x[k] /= lx;
    const double yz = dot(y, z), yx = dot(y, x);
    for (int k = 0; k < 3; ++k)
        y[k] -= yz * z[k] + yx * x[k];
    const double ly = std::sqrt(dot(y, y));
    for (int k = 0; k < 3; ++k) {
        M[3 * k] = x[k];
        M[3 * k + 1] = y[k] / ly;
        M[3 * k + 2] = z[k];
    }
}

void mul3(const double a[9], const double b[9], double out[9], bool transposeB = false)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double v = 0;
            for (int k = 0; k < 3; ++k)
                v += a[3 * r + k] * (transposeB ? b[3 * c + k] : b[3 * k + c]);
            out[3 * r + c] = v;
        }
}

// Turns image `image` of the pair so that the pair's own rotation holds
// between it and its partner, the partner staying. False when the pair
// gives no rotation or the pose cannot express the turn.
bool placeByPair(BaseImage* img, const BaseImage* partner, const OxMatching::MatchingImgPair& pair, bool isA)
{
    double R[9];
    if (!OxRegistration::pairRotation(pair, isA ? img->planeDistance() : partner->planeDistance(),
                                      isA ? partner->planeDistance() : img->planeDistance(), R))
        return false;
    double Mp[9], Mi[9], target[9];
    cameraToWorld(partner, Mp);
    cameraToWorld(img, Mi);
    // b = R a for the pair's rays: M_A = M_B R, M_B = M_A R^T.
    mul3(Mp, R, target, !isA);
    // The pose's world transform W relates to the camera frame by a fixed C:
    // M = W C, so the new W is target C^T with C = W^T M of the image now.
    const tP4D origin{};
    const double k = M_PI / 180.0;
    const tmatrix4x4 W = VirtualCamera::getWorldTransform(&origin, img->orientation.yaw * k,
                                                          img->orientation.pitch * k, img->orientation.roll * k);
    double W3[9], C[9], Wn[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            W3[3 * r + c] = W(c, r); // transposed
    mul3(W3, Mi, C);
    mul3(target, C, Wn, true);
    tmatrix4x4 w4 = W;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            w4(r, c) = Wn[3 * r + c];
    const _ImageOrientation kept = img->orientation;
    double y = 0, p = 0, r = 0;
    VirtualCamera::getWorldAngles(&w4, &y, &p, &r);
    VirtualCamera::normalizeYPR(&y, &p, &r);
    img->orientation.yaw = y / k;
    img->orientation.pitch = p / k;
    img->orientation.roll = r / k;
    double check[9], t[9];
    cameraToWorld(img, check);
    mul3(check, target, t, true);
    if (t[0] + t[4] + t[8] < 3.0 - 1e-4) { // more than about half a degree apart
        img->orientation = kept;
        return false;
    }
    return true;
}

struct SavedPose {
    _ImageOrientation o;
    double plane[8];
};

} // namespace

// ---- Stitch start and detection.

bool PanoramaMultiRow::saveStartFiles()
{
    DelTmpFiles(&startedFiles_);
    startedFiles_.clear();
    const std::string prefix = tmpPrefix() + "_oi_";
    bool ok = true;
    for (int i = 0; i < imageCount(); ++i) {
        _TmpImgFile rec;
        rec.path = prefix + std::to_string(i) + ".bmp";
        // A file of that name left by an earlier run of this document.
        detail::removeFileQuiet(rec.path);
        if (!images_[size_t(i)]->hasStorage() || !detail::writeBmpToNewFile(images_[size_t(i)], rec.path)) {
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
    status_ = 2;
    return ok;
}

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
        if (limit > 0 && side > limit)
            detectionScale_ = std::min(detectionScale_, double(limit) / side);
        if (i < images_.size())
            f->BaseImage::crop = images_[i]->BaseImage::crop;
    }
    if (detectionScale_ >= 1.0)
        detectionScale_ = smallImageScale_;
    detectionRecord = {this, redetect_, useCropCircle, &progress_};
    const int n = int(std::min(fullsize_.size(), images_.size()));
    multiThreadedLoop(detection_loop, &detectionRecord, 0, 0, n, detection_progress, 0, n, 1, -1);
    detectionRecord = {};
    redetect_ = false;
    return true;
}

bool PanoramaMultiRow::FeatureExtractionAndDescription(PanoImage* full, _TmpImgFile tempFile, PanoImage* target,
                                                       bool limitScale, bool useCropCircle)
{
    if (!full || !target)
        return true;
    const _REGISTRATION_CONFIG& rc = config_.registration;
    if (limitScale) {
        const int limit = rc.detector == 1 ? rc.worbImageSize : rc.dhipImageSize;
        const int side = std::max(full->width, full->height);
        if (limit > 0 && side > limit)
            detectionScale_ = std::min(detectionScale_, double(limit) / side);
    }
    const auto t0 = std::chrono::steady_clock::now();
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
            scaled.reset(full->scale(std::max(1, int(full->width * s + 0.5)), std::max(1, int(full->height * s + 0.5)),
                                     false, nullptr));
            work = scaled.get();
        }
        if (work) {
            if (rc.detector == 1) {
                std::unique_ptr<OxDetection::byteImage> gray(work->tobyteImage(true));
                if (gray)
                    OxDetection::detectWORBFeatures(gray.get(), rc, float(s), target->features);
            } else {
                std::unique_ptr<OxDetection::byteImage> gray(work->tobyteImage(false));
                const _CircularCrop& c = full->BaseImage::crop;
                CircleFilter circle{};
                const bool useCircle = useCropCircle && c.centreX >= 0 && c.radius > 0;
                if (useCircle) {
                    const double w = work->width, h = work->height;
                    circle.r = c.radius * (std::min(w, h) * 0.5) * 0.97;
                    circle.cx = c.centreX * w;
                    circle.cy = c.centreY * h;
                    circle.bx = circle.cx;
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
                f->x = float(f->x - (0.5 - 0.5 / s));
                f->y = float(f->y - (0.5 - 0.5 / s));
            }
    } catch (const std::bad_alloc&) {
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

bool PanoramaMultiRow::FeatureAndImageMatching()
{
    detail::hostSetStatus(detail::tr("Bilder ausrichten..."));
    matchImages_ = OxMatching::matchingImagesOf(images_);
    matchFullImages_ = OxMatching::matchingImagesOf(fullsize_);
    // The features are in full-size pixels; the working view keeps its rows
    // for the sky heuristic only.
    for (size_t i = 0; i < matchImages_.size() && i < fullsize_.size(); ++i) {
        matchFullImages_[i].features = &images_[i]->features;
        matchFullImages_[i].rows = nullptr;
    }
    const _tprogress_info& r = progress_;
    _tprogress_info info{r.from, r.from + (r.to - r.from) * 0.5, r.scale};
    OxMatching::FeatureMatch::cloudySkyHeuristic(&matchImages_, &matchFullImages_);
    featureMatch_->minChecks = config_.registration.kdMinChecks;
    featureMatch_->maxChecks = config_.registration.kdMaxChecks;
    featureMatch_->matchImageListFeatures(&matchImages_, nullptr, &info, regprocfunc);
    info = {r.from + (r.to - r.from) * 0.5, r.to, r.scale};
    imageMatch_->clearMatchingImgPairs();
    imageMatch_->matchImages(config_.registration.maxPairPoints, config_.mrLensType == 4, &info, regprocfunc);
    status_ = 3;
    return true;
}

// ---- Connected images and bundle adjustment.

void PanoramaMultiRow::UpdateConnectedImages(bool resetPoses)
{
    if (resetPoses)
        for (PanoImage* p : images_) {
            p->orientation.yaw = p->orientation.pitch = p->orientation.roll = 0.0;
            p->orientation.hfov = 45.0;
        }
    connected_.clear();
    const OxMatching::PairSet* set = imageMatch_->getLargestImgSet();
    if (set) {
        auto add = [&](int i) {
            if (i < 0 || i >= imageCount())
                return;
            PanoImage* p = images_[size_t(i)];
            if (std::find(connected_.begin(), connected_.end(), p) == connected_.end())
                connected_.push_back(p);
        };
        for (const OxMatching::MatchingImgPair* p : set->pairs)
            if (p) {
                add(p->imgA);
                add(p->imgB);
            }
    } else if (!images_.empty()) {
        connected_.push_back(images_[0]);
    }
}

void PanoramaMultiRow::mirrorFullsizePoses()
{
    for (size_t j = 0; j < images_.size() && j < fullsize_.size(); ++j) {
        PanoImage* f = fullsize_[j];
        PanoImage* w = images_[j];
        double y = f->orientation.yaw * kRad, p = f->orientation.pitch * kRad, r = f->orientation.roll * kRad;
        VirtualCamera::normalizeYPR(&y, &p, &r);
        f->orientation.yaw = y / kRad;
        f->orientation.pitch = p / kRad;
        f->orientation.roll = r / kRad;
        w->orientation = f->orientation;
        std::copy(f->planeBlock(), f->planeBlock() + 8, w->planeBlock());
        if (f->distortion) {
            double a, b, c, d;
            _tpointd s1, s2;
            int type = 0;
            f->distortion->getLensTypeAndDistortion(&a, &b, &c, &d, &s1, &s2, &type);
            w->setLensTypeAndDistortion(a, b, c, d, s1, s2, f->distortion->isLegacy(), type);
        } else {
            w->copyDistortion(nullptr);
            w->hasDistortion = false;
        }
    }
}

bool PanoramaMultiRow::BundleAdjustment(bool quick, bool option, bool readjust)
{
    const bool mt = std::thread::hardware_concurrency() > 1;
    if (mt)
        OxRenderer::DiskStreamImgManager::allowMultithreaded(true);
    _panoconfig& c = config_;
    applySensorPreset(c);
    double f = sconfig ? sconfig->FocalLength : 40.0;
    if (!(f > 0))
        f = 40.0;
    if (imageCount() > 99)
        f *= 2.0;
    double lo = 3.7, hi = -1.0;
    if (c.focalSearchMode == 1) {
        f = std::clamp(c.userFocalLength, 3.7, 1000.0);
        const double t = c.focalSearchRange * f / 100.0;
        hi = std::min(1000.0, f + t);
        lo = std::max(3.7, f - t);
    } else if (c.focalSearchMode == 2) {
        f = std::clamp(c.userFocalLength, 3.7, 1000.0);
        lo = hi = f;
    }
    double k = 1.0;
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
        std::vector<BaseImage*> full(fullsize_.begin(), fullsize_.end());
        OxRegistration::ImageAdjustment adj(&full, lo, hi, f, c.mrLensType, k);
        adj.setFocalFactors(focalFactors_);
        if (!focalFactors_.empty() && zoomGroups_.size() == fullsize_.size()) {
            // The group of the images at factor 1 is the shared focal length's.
            std::vector<int> groups = zoomGroups_;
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
            adj.bundleAdjust(set, &progress_, regprocfunc, imageMatch_, quick && GlobalRegConfig.undoWorseSteps,
                             c.detectionLevel > 1, option, true, readjust);
            imageMatch_->createSets(nullptr);
            UpdateConnectedImages(false);
        }
        if (!focalFactors_.empty())
            focalFactors_ = adj.focalFactors();
    }
    if (!connected_.empty() && !fullsize_.empty() && k > 0) {
        int i = getImageIndex(connected_[0]);
        if (size_t(i) >= fullsize_.size())
            i = 0;
        c.focalLength = fullsize_[size_t(i)]->planeDistance() / focalFactor(i) / k;
    }
    mirrorFullsizePoses();
    if (mt)
        OxRenderer::DiskStreamImgManager::allowMultithreaded(false);
    status_ = 5;
    return true;
}

bool PanoramaMultiRow::smallPhotographs() const
{
    if (fullsize_.empty())
        return false;
    for (const PanoImage* f : fullsize_)
        if (std::max(f->width, f->height) > kSmallImageSide)
            return false;
    return true;
}

bool PanoramaMultiRow::controlPointResidual(double* rms, double* maximum, int* points)
{
    const OxMatching::PairSet* set = imageMatch_->getLargestImgSet();
    double sum = 0, mx = 0;
    int n = 0;
    if (set)
        for (const OxMatching::MatchingImgPair* p : set->pairs) {
            if (!p || size_t(p->imgA) >= fullsize_.size() || size_t(p->imgB) >= fullsize_.size())
                continue;
            for (int k = 0; k < p->inlierCount; ++k) {
                const double e = residualPixels(fullsize_[size_t(p->imgA)], fullsize_[size_t(p->imgB)], p->inliers[k]);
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
            const double e = residualPixels(fullsize_[size_t(p->imgA)], fullsize_[size_t(p->imgB)], p->inliers[k]);
            sum += e * e;
            r.maximum = std::max(r.maximum, e);
            ++r.points;
        }
        r.rms = r.points ? std::sqrt(sum / r.points) : 0.0;
        out.push_back(r);
    }
    return out;
}

PanoramaMultiRow::AlignmentReport PanoramaMultiRow::summarizeResiduals(std::vector<PairResidual> pairs)
{
    AlignmentReport r;
    r.pairs = std::move(pairs);
    double sum = 0;
    std::vector<double> each;
    for (size_t i = 0; i < r.pairs.size(); ++i) {
        const PairResidual& p = r.pairs[i];
        sum += p.rms * p.rms * p.points;
        r.points += p.points;
        if (p.points == 0)
            continue;
        each.push_back(p.rms);
        if (r.worst < 0 || p.rms > r.pairs[size_t(r.worst)].rms)
            r.worst = int(i);
    }
    r.rms = r.points ? std::sqrt(sum / r.points) : 0.0;
    if (each.empty())
        return r;
    std::sort(each.begin(), each.end());
    r.medianPair = each[each.size() / 2];
    for (size_t i = 0; i < r.pairs.size(); ++i)
        if (r.pairs[i].points > 0 && r.pairs[i].rms > kFarPairFactor * r.medianPair && r.pairs[i].rms > kFarPairFloor)
            r.far.push_back(i);
    std::stable_sort(r.far.begin(), r.far.end(), [&](size_t a, size_t b) { return r.pairs[a].rms > r.pairs[b].rms; });
    return r;
}

PanoramaMultiRow::AlignmentReport PanoramaMultiRow::alignmentReport() { return summarizeResiduals(pairResiduals()); }

int PanoramaMultiRow::dropGrossLinks()
{
    std::vector<OxMatching::MatchingImgPair*> list = imageMatch_->getPairsList();
    const double c = OxRegistration::pairFitFocalFactor(list, imageCount(), kPairFitFocalLow, kPairFitFocalHigh,
                                                        kPairFitCapPixels);
    if (!(c > 0))
        return 0;
    std::vector<double> focal;
    for (size_t i = 0; i < fullsize_.size(); ++i)
        focal.push_back(c * fullsize_[i]->width * focalFactor(int(i)));
    int dropped = 0;
    for (const OxRegistration::LinkDisagreement& d : OxRegistration::linkDisagreements(list, focal))
        if (d.degrees > kGrossLinkFactor * (kLinkDisagreementLimit + kLinkDisagreementPerLink * d.treeLinks)) {
            imageMatch_->deletePair(list[d.pair]);
            ++dropped;
        }
    if (dropped)
        imageMatch_->createSets(nullptr);
    return dropped;
}

bool PanoramaMultiRow::assignZoomFactors()
{
    focalFactors_.clear();
    zoomGroups_.clear();
    std::vector<OxMatching::MatchingImgPair*> list = imageMatch_->getPairsList();
    const double c = OxRegistration::pairFitFocalFactor(list, imageCount(), kPairFitFocalLow, kPairFitFocalHigh,
                                                        kPairFitCapPixels);
    if (!(c > 0) || fullsize_.size() != images_.size())
        return false;
    std::vector<double> focal;
    for (const PanoImage* f : fullsize_)
        focal.push_back(c * f->width);
    focalFactors_ = OxRegistration::zoomFactors(list, focal, kZoomRules, &zoomGroups_);
    if (focalFactors_.empty())
        zoomGroups_.clear();
    return !focalFactors_.empty();
}

bool PanoramaMultiRow::recoverZoomFactors()
{
    // Equal focal lengths (to rounding) are one group; the most common one is
    // the shared focal length.
    std::vector<std::pair<double, int>> values; // (focal length, images)
    std::vector<int> group(fullsize_.size(), -1);
    for (size_t i = 0; i < fullsize_.size(); ++i) {
        if (getConnectedImageIndex(images_[i]) < 0)
            continue;
        const double f = fullsize_[i]->planeDistance();
        if (!(f > 0))
            continue;
        size_t g = 0;
        while (g < values.size() && std::fabs(values[g].first - f) > 1e-6 * f)
            ++g;
        if (g == values.size())
            values.push_back({f, 0});
        ++values[g].second;
        group[i] = int(g);
    }
    if (values.size() < 2)
        return false;
    size_t reference = 0;
    for (size_t g = 1; g < values.size(); ++g)
        if (values[g].second > values[reference].second)
            reference = g;
    focalFactors_.assign(fullsize_.size(), 1.0);
    for (size_t i = 0; i < fullsize_.size(); ++i)
        if (group[i] >= 0 && size_t(group[i]) != reference)
            focalFactors_[i] = fullsize_[i]->planeDistance() / values[reference].first;
    zoomGroups_ = group;
    return true;
}

int PanoramaMultiRow::dropDisagreeingLinks(std::vector<std::unique_ptr<OxMatching::MatchingImgPair>>* pairs)
{
    std::vector<double> focal;
    for (const PanoImage* f : fullsize_)
        focal.push_back(f->planeDistance());
    std::vector<OxMatching::MatchingImgPair*> list;
    for (auto& p : *pairs)
        list.push_back(p.get());
    int dropped = 0;
    for (const OxRegistration::LinkDisagreement& d : OxRegistration::linkDisagreements(list, focal)) {
        if (d.degrees > kLinkDisagreementLimit + kLinkDisagreementPerLink * d.treeLinks) {
            (*pairs)[d.pair].reset();
            ++dropped;
        }
    }
    return dropped;
}

namespace {
// Whether images a and b stay linked through the pairs not marked gone.
bool linkedWithout(const std::vector<OxMatching::MatchingImgPair*>& pairs, const std::vector<bool>& gone, int a,
                   int b, int imageCount)
{
    std::vector<bool> seen(size_t(std::max(imageCount, 1)), false);
    std::vector<int> todo{a};
    if (a < 0 || a >= imageCount || b < 0 || b >= imageCount)
        return false;
    seen[size_t(a)] = true;
    while (!todo.empty()) {
        const int v = todo.back();
        todo.pop_back();
        if (v == b)
            return true;
        for (size_t i = 0; i < pairs.size(); ++i) {
            const OxMatching::MatchingImgPair* p = pairs[i];
            if (!p || gone[i] || (p->imgA != v && p->imgB != v))
                continue;
            const int w = p->imgA == v ? p->imgB : p->imgA;
            if (w >= 0 && w < imageCount && !seen[size_t(w)]) {
                seen[size_t(w)] = true;
                todo.push_back(w);
            }
        }
    }
    return false;
}
} // namespace

int PanoramaMultiRow::tightenInliers(double limit)
{
    OxMatching::PairSet* set = imageMatch_->getLargestImgSet();
    if (!set)
        return 0;
    const std::vector<OxMatching::MatchingImgPair*> pairs(set->pairs.begin(), set->pairs.end());
    std::vector<std::vector<double>> residuals(pairs.size());
    std::vector<double> all, medians(pairs.size(), 0.0);
    for (size_t i = 0; i < pairs.size(); ++i) {
        const OxMatching::MatchingImgPair* p = pairs[i];
        if (!p || size_t(p->imgA) >= fullsize_.size() || size_t(p->imgB) >= fullsize_.size())
            continue;
        for (int k = 0; k < p->inlierCount; ++k)
            residuals[i].push_back(residualPixels(fullsize_[size_t(p->imgA)], fullsize_[size_t(p->imgB)], p->inliers[k]));
        all.insert(all.end(), residuals[i].begin(), residuals[i].end());
        std::vector<double> sorted = residuals[i];
        std::sort(sorted.begin(), sorted.end());
        if (!sorted.empty())
            medians[i] = sorted[sorted.size() / 2];
    }
    if (all.empty())
        return 0;
    // Points are judged against a scale from the median, not the RMS: the
    // points that are to go would otherwise widen their own limit (1.4826 x
    // median is sigma for a normal spread).
    std::nth_element(all.begin(), all.begin() + long(all.size() / 2), all.end());
    const double cut = std::max(limit, 3.0 * 1.4826 * all[all.size() / 2]);

    // A pair that agrees with the others nowhere (its median far over the
    // cut) is a wrong link and goes whole, worst first, but only while its
    // images stay connected through the other pairs: under a poor first
    // placement a needed link can look wrong too.
    std::vector<bool> gone(pairs.size(), false);
    std::vector<size_t> order(pairs.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return medians[x] > medians[y]; });
    int dropped = 0;
    for (size_t i : order) {
        const OxMatching::MatchingImgPair* p = pairs[i];
        if (!p || medians[i] <= 4.0 * cut)
            continue;
        gone[i] = true;
        if (linkedWithout(pairs, gone, p->imgA, p->imgB, imageCount()))
            dropped += p->inlierCount;
        else
            gone[i] = false;
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
        OxMatching::MatchingImgPair* p = pairs[i];
        if (!p || gone[i] || residuals[i].size() != size_t(std::max(0, p->inlierCount)))
            continue;
        std::vector<double>& e = residuals[i];
        // Worst first, and never below half of a matched pair (at least 4):
        // a pair that is off as a whole speaks about the placement as much
        // as about its points. An added link joins images that were
        // connected before: it keeps only its points under the cut, and
        // goes with fewer than 6 while its images stay connected without it.
        const int floor = p->weak() ? 0 : std::max(4, (p->inlierCount + 1) / 2);
        while (p->inlierCount > floor) {
            const auto worst = std::max_element(e.begin(), e.end());
            if (*worst <= cut)
                break;
            p->deleteInlier(int(worst - e.begin()));
            e.erase(worst);
            ++dropped;
        }
        p->acceptedCount = std::min(p->acceptedCount, p->inlierCount);
        if (p->weak() && p->inlierCount < 6) {
            gone[i] = true;
            if (!linkedWithout(pairs, gone, p->imgA, p->imgB, imageCount()) && p->inlierCount >= 4)
                gone[i] = false;
        }
    }
    for (size_t i = 0; i < pairs.size(); ++i)
        if (gone[i])
            imageMatch_->deletePair(pairs[i]);
    if (dropped)
        imageMatch_->createSets(nullptr);
    return dropped;
}

namespace {

// Every inlier's residual in the set, pair by pair in the set's order.
std::vector<double> setResiduals(const OxMatching::PairSet* set, const std::vector<PanoImage*>& full)
{
    std::vector<double> all;
    if (set)
        for (const OxMatching::MatchingImgPair* p : set->pairs) {
            if (!p || size_t(p->imgA) >= full.size() || size_t(p->imgB) >= full.size())
                continue;
            for (int k = 0; k < p->inlierCount; ++k)
                all.push_back(residualPixels(full[size_t(p->imgA)], full[size_t(p->imgB)], p->inliers[k]));
        }
    return all;
}

double medianOf(std::vector<double> all)
{
    if (all.empty())
        return 0.0;
    std::nth_element(all.begin(), all.begin() + long(all.size() / 2), all.end());
    return all[all.size() / 2];
}

double medianResidual(const OxMatching::PairSet* set, const std::vector<PanoImage*>& full)
{
    return medianOf(setResiduals(set, full));
}

} // namespace

bool PanoramaMultiRow::showsParallax()
{
    if (connected_.size() < 3)
        return false;
    double lo = 1e9, hi = -1e9, hfov = 0.0;
    for (const PanoImage* p : connected_) {
        double pitch = std::fmod(p->orientation.pitch + 540.0, 360.0) - 180.0;
        lo = std::min(lo, pitch);
        hi = std::max(hi, pitch);
        hfov = std::max(hfov, p->orientation.hfov);
    }
    if (hi - lo <= 0.5 * hfov)
        return false;
    return medianResidual(imageMatch_->getLargestImgSet(), fullsize_) > kParallaxFloor;
}

bool PanoramaMultiRow::reweightRobustly(bool quick)
{
    bool ran = false;
    for (int round = 0; round < kRobustRounds; ++round) {
        OxMatching::PairSet* set = imageMatch_->getLargestImgSet();
        // One pass of residuals serves both the median and the weights.
        const std::vector<double> res = setResiduals(set, fullsize_);
        const double median = medianOf(res);
        if (!set || median <= 0.0)
            break;
        const double c = kRobustScale * std::max(median, kParallaxFloor);
        size_t at = 0;
        for (OxMatching::MatchingImgPair* p : set->pairs) {
            if (!p || size_t(p->imgA) >= fullsize_.size() || size_t(p->imgB) >= fullsize_.size())
                continue;
            for (int k = 0; k < p->inlierCount; ++k, ++at)
                p->inliers[k].weight = 1.0 / std::sqrt(1.0 + (res[at] / c) * (res[at] / c));
        }
        BundleAdjustment(quick, false, true);
        ran = true;
        if (detail::hostCanceled())
            break;
    }
    return ran;
}

std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> PanoramaMultiRow::verifyFurtherPartners(
    int image, const std::vector<const OxMatching::MatchingImgPair*>& known)
{
    std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> out;
    const int n = int(std::min(matchImages_.size(), fullsize_.size()));
    if (image < 0 || image >= n)
        return out;
    std::vector<std::pair<int, int>> ranked; // (links, partner)
    for (int j = 0; j < n; ++j) {
        if (j == image || getConnectedImageIndex(images_[size_t(j)]) < 0)
            continue;
        bool seen = false;
        for (const OxMatching::MatchingImgPair* p : known)
            seen = seen || (std::min(p->imgA, p->imgB) == std::min(image, j) && std::max(p->imgA, p->imgB) == std::max(image, j));
        if (seen)
            continue;
        const int a = std::min(image, j), b = std::max(image, j);
        const int c = OxMatching::ImageMatch::countCommonFeatures(&matchImages_, a, b);
        if (c > 0)
            ranked.push_back({c, j});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    if (ranked.size() > size_t(kFurtherPartners))
        ranked.resize(size_t(kFurtherPartners));
    for (const auto& [count, j] : ranked) {
        const int a = std::min(image, j), b = std::max(image, j);
        PanoImage* fa = fullsize_[size_t(a)];
        PanoImage* fb = fullsize_[size_t(b)];
        auto pair = std::make_unique<OxMatching::MatchingImgPair>(
            &matchImages_, a, b, tpoint{fa->width, fa->height}, tpoint{fb->width, fb->height}, fa->planeDistance(),
            fb->planeDistance(), count, nullptr, nullptr, false);
        // The matching's own verification and acceptance.
        pair->ransacFiltration(true, config_.mrLensType == 4);
        if (!(pair->inlierCount >= 0.22 * pair->overlapCount + 5) ||
            !OxMatching::ImageMatch::sufficientInlierDistribution(pair.get()))
            continue;
        OxMatching::tightenPairInliers(pair.get(), OxMatching::kTightInlierFraction, OxMatching::kTightInlierFloor,
                                       OxMatching::kTightInlierMinimum);
        pair->acceptedCount = pair->inlierCount;
        pair->areaFiltration(config_.registration.maxPairPoints, nullptr, nullptr);
        out.push_back(std::move(pair));
    }
    return out;
}

std::vector<int> PanoramaMultiRow::checkPlacements(
    const std::vector<std::unique_ptr<OxMatching::MatchingImgPair>>& verified, bool quick)
{
    misplaced_.clear();
    if (!imageMatch_->getLargestImgSet() || verified.empty() || fullsize_.size() != images_.size())
        return misplaced_;
    const double miss = std::max(kPlacementMissFloor, kPlacementMissFactor * alignmentReport().medianPair);
    auto median = [&](const OxMatching::MatchingImgPair* p) {
        std::vector<double> e;
        for (int k = 0; k < p->inlierCount; ++k)
            e.push_back(residualPixels(fullsize_[size_t(p->imgA)], fullsize_[size_t(p->imgB)], p->inliers[k]));
        if (e.empty())
            return 0.0;
        std::nth_element(e.begin(), e.begin() + long(e.size() / 2), e.end());
        return e[e.size() / 2];
    };
    auto connected = [&](int i) { return i >= 0 && i < imageCount() && getConnectedImageIndex(images_[size_t(i)]) >= 0; };
    auto fitCount = [&](const std::vector<const OxMatching::MatchingImgPair*>& pairs) {
        int fit = 0;
        for (const OxMatching::MatchingImgPair* w : pairs)
            fit += median(w) <= miss;
        return fit;
    };
    std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> further; // owned here, pointed to below
    // Each vote costs one re-adjustment per pair; a set with many doubtful
    // images is reported rather than voted on for minutes.
    int adjustments = 0;
    for (int i = 0; i < imageCount(); ++i) {
        if (!connected(i) || detail::hostCanceled())
            continue;
        std::vector<const OxMatching::MatchingImgPair*> mine;
        for (const auto& v : verified)
            if (v && (v->imgA == i || v->imgB == i) && connected(v->imgA) && connected(v->imgB))
                mine.push_back(v.get());
        for (const auto& v : further)
            if (v->imgA == i || v->imgB == i)
                mine.push_back(v.get());
        const int fit = fitCount(mine), missed = int(mine.size()) - fit;
        if (missed < kPlacementMissPartners || missed <= fit)
            continue;
        if (adjustments >= kPlacementAdjustments) {
            misplaced_.push_back(i);
            continue;
        }
        std::vector<SavedPose> poses;
        for (size_t k = 0; k < fullsize_.size(); ++k) {
            SavedPose p{fullsize_[k]->orientation, {}};
            std::copy(fullsize_[k]->planeBlock(), fullsize_[k]->planeBlock() + 8, p.plane);
            poses.push_back(p);
        }
        std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> own;
        for (const OxMatching::MatchingImgPair* p : imageMatch_->getPairsList())
            if (p->imgA == i || p->imgB == i)
                own.push_back(std::make_unique<OxMatching::MatchingImgPair>(p));
        auto setLinks = [&](const std::vector<const OxMatching::MatchingImgPair*>& links) {
            std::vector<OxMatching::MatchingImgPair*> gone;
            for (OxMatching::MatchingImgPair* p : imageMatch_->getPairsList())
                if (p->imgA == i || p->imgB == i)
                    gone.push_back(p);
            for (OxMatching::MatchingImgPair* p : gone)
                imageMatch_->deletePair(p);
            for (const OxMatching::MatchingImgPair* p : links)
                imageMatch_->addMatchingImgPair(new OxMatching::MatchingImgPair(p));
            imageMatch_->createSets(nullptr);
            UpdateConnectedImages(false);
        };
        auto restorePoses = [&]() {
            for (size_t k = 0; k < fullsize_.size(); ++k) {
                fullsize_[k]->orientation = poses[k].o;
                std::copy(poses[k].plane, poses[k].plane + 8, fullsize_[k]->planeBlock());
            }
            mirrorFullsizePoses();
        };
        // Which of its verified pairs are right? Each one in turn places the
        // image alone (its other pairs out of the set); the one under which
        // most verified pairs fit wins, and the image keeps those. When none
        // does better than the present placement, the image's next partners
        // by common links are verified too (its six first ones may all be
        // look-alikes) and the vote is taken again with them.
        auto vote = [&](const std::vector<const OxMatching::MatchingImgPair*>& pairs, const int present) {
            int toBeat = present;
            std::vector<const OxMatching::MatchingImgPair*> best;
            for (const OxMatching::MatchingImgPair* v : pairs) {
                if (adjustments >= kPlacementAdjustments || detail::hostCanceled())
                    break;
                ++adjustments;
                setLinks({v});
                // The adjustment alone moves one image of many only a
                // little: its points weigh little in the total.
                const int j = v->imgA == i ? v->imgB : v->imgA;
                if (placeByPair(fullsize_[size_t(i)], fullsize_[size_t(j)], *v, v->imgA == i))
                    mirrorFullsizePoses();
                BundleAdjustment(quick, false, true);
                std::vector<const OxMatching::MatchingImgPair*> fitting;
                for (const OxMatching::MatchingImgPair* w : pairs)
                    if (median(w) <= miss)
                        fitting.push_back(w);
                if (int(fitting.size()) > toBeat) {
                    toBeat = int(fitting.size());
                    best = fitting;
                }
                restorePoses();
            }
            if (best.empty())
                return false;
            setLinks(best);
            BundleAdjustment(quick, false, true);
            if (fitCount(pairs) > present)
                return true;
            restorePoses();
            return false;
        };
        if (vote(mine, fit))
            continue;
        std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> more = verifyFurtherPartners(i, mine);
        std::vector<const OxMatching::MatchingImgPair*> all = mine;
        for (const auto& p : more)
            all.push_back(p.get());
        const int fitAll = fitCount(all);
        for (auto& p : more)
            further.push_back(std::move(p));
        if (all.size() > mine.size() && vote(all, fitAll))
            continue;
        std::vector<const OxMatching::MatchingImgPair*> back;
        for (const auto& p : own)
            back.push_back(p.get());
        setLinks(back);
        restorePoses();
        misplaced_.push_back(i);
    }
    return misplaced_;
}

// ---- Control-point refinement and missing links.

bool PanoramaMultiRow::GeometricRearrangeControlPoints(OxMatching::MatchingImgPair* pair, _trect* areaA,
                                                       _trect* areaB, bool merge, bool filter,
                                                       void (*progress)(int, int), double tolerance)
{
    return rearrangePairGeometric(pair, areaA, areaB, merge, filter, progress, tolerance, false);
}

bool PanoramaMultiRow::rearrangePairGeometric(OxMatching::MatchingImgPair* pair, _trect* areaA, _trect* areaB,
                                              bool merge, bool filter, void (*progress)(int, int),
                                              double tolerance, bool concurrent,
                                              const std::vector<OxMatching::GuidedHit>* hits)
{
    if (!pair || pair->imgA < 0 || pair->imgB < 0 || pair->imgA >= imageCount() || pair->imgB >= imageCount())
        return false;
    PanoImage* a = images_[size_t(pair->imgA)];
    PanoImage* b = images_[size_t(pair->imgB)];
    const bool haveFull = fullsize_.size() == images_.size();
    PanoImage* fa = haveFull ? fullsize_[size_t(pair->imgA)] : a;
    PanoImage* fb = haveFull ? fullsize_[size_t(pair->imgB)] : b;
    if (!concurrent && (a->features.empty() || b->features.empty()))
        FeatureExtractionAndDescription(true);
    if (progress)
        progress(0, 2);
    std::vector<OxMatching::_ControlPointPair> matches;
    if (hits && hits[0].size() == a->features.size() && hits[1].size() == b->features.size())
        OxMatching::guidedMatchesFromHits(a, fa, b, fb, areaA, areaB, hits[0].data(), hits[1].data(), matches);
    else
        OxMatching::findMostSimilarFeatureListProjection(a, fa, b, fb, areaA, areaB, tolerance, matches,
                                                         !concurrent);
    if (matches.empty())
        return false;
    const double dA = planeDistanceOf(fa, a), dB = planeDistanceOf(fb, b);
    OxMatching::MatchingImgPair tmp(0, 1, tpoint{fa->width, fa->height}, tpoint{fb->width, fb->height}, dA, dB,
                                    matches, fa->distortion, fb->distortion);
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
        delete[] tmp.candidates;
        tmp.candidates = new OxMatching::_ControlPointPair[all.size()];
        std::copy(all.begin(), all.end(), tmp.candidates);
        tmp.candidateCount = int(all.size());
    }
    if (progress)
        progress(1, 2);
    delete[] tmp.inliers;
    tmp.inliers = new OxMatching::_ControlPointPair[size_t(std::max(1, tmp.candidateCount))];
    std::copy(tmp.candidates, tmp.candidates + tmp.candidateCount, tmp.inliers);
    tmp.inlierCount = tmp.acceptedCount = tmp.candidateCount;
    // The projection search takes every similar feature near its predicted
    // place; the tight pass keeps those that agree on one mapping.
    OxMatching::tightenPairInliers(&tmp, OxMatching::kTightInlierFraction, OxMatching::kTightInlierFloor,
                                   OxMatching::kTightInlierMinimum);
    tmp.acceptedCount = tmp.inlierCount;
    if (filter)
        tmp.areaFiltration(config_.registration.maxPairPoints, nullptr, nullptr);
    if (tmp.inlierCount >= 4) {
        std::swap(pair->candidates, tmp.candidates);
        std::swap(pair->inliers, tmp.inliers);
        pair->candidateCount = tmp.candidateCount;
        pair->inlierCount = tmp.inlierCount;
        pair->acceptedCount = tmp.acceptedCount;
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
    int from, to;
};
struct GuidedSearchRecord {
    const std::vector<GuidedSearchTask>* tasks;
    const std::vector<std::array<const BaseImage*, 4>>* views; // working A, full A, working B, full B
    std::vector<std::array<std::vector<OxMatching::GuidedHit>, 2>>* hits;
    double tolerance;
};
void guided_search_loop(int i, void* data)
{
    auto* r = static_cast<GuidedSearchRecord*>(data);
    const GuidedSearchTask& t = (*r->tasks)[size_t(i)];
    const auto& v = (*r->views)[t.pair];
    OxMatching::GuidedHit* out = (*r->hits)[t.pair][size_t(t.side)].data();
    if (t.side == 0)
        OxMatching::guidedHits(v[0], v[1], v[2], v[3], nullptr, r->tolerance, t.from, t.to, out, false);
    else
        OxMatching::guidedHits(v[2], v[3], v[0], v[1], nullptr, r->tolerance, t.from, t.to, out, false);
}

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
    const bool ok = r->doc->rearrangePairGeometric((*r->pairs)[size_t(i)], nullptr, nullptr, true, true, nullptr,
                                                   r->tolerance, true, (*r->hits)[size_t(i)].data());
    if (r->results)
        r->results[i] = ok;
}
} // namespace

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
        if (!p || p->imgA < 0 || p->imgB < 0 || p->imgA >= imageCount() || p->imgB >= imageCount())
            continue;
        PanoImage* a = images_[size_t(p->imgA)];
        PanoImage* b = images_[size_t(p->imgB)];
        views[k] = {a, haveFull ? fullsize_[size_t(p->imgA)] : a, b, haveFull ? fullsize_[size_t(p->imgB)] : b};
        const int n[2] = {int(a->features.size()), int(b->features.size())};
        for (int side = 0; side < 2; ++side) {
            hits[k][size_t(side)].resize(size_t(n[side]));
            for (int from = 0; from < n[side]; from += kRange)
                tasks.push_back({k, side, from, std::min(n[side], from + kRange)});
        }
    }
    GuidedSearchRecord search{&tasks, &views, &hits, tolerance};
    multiThreadedLoop(guided_search_loop, &search, 0, 0, int(tasks.size()), nullptr, 0, 1, 1, -1);
    RearrangeRecord rec{this, &pairs, results, tolerance, &hits};
    multiThreadedLoop(rearrange_loop, &rec, 0, 0, int(pairs.size()), progress, 0,
                      progressTotal > 0 ? progressTotal : int(pairs.size()), 1, -1);
}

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
    std::unique_ptr<bool[]> r(new bool[size_t(n)]());
    rearrangePairsGeometric(*pairs, 0.018, r.get(), rearrange_progress, total > 0 ? total : n);
    if (results)
        std::copy(r.get(), r.get() + n, results);
}

int PanoramaMultiRow::AddMissingLinks(std::vector<OxMatching::MatchingImgPair*>* newPairs,
                                      void (*progress)(int, int))
{
    const OxMatching::PairSet* set = imageMatch_->getLargestImgSet();
    if (!newPairs || !set || set->pairs.empty() || set->rmsError > 2.0 || images_.empty())
        return 0;
    std::vector<BaseImage*> conn(connected_.begin(), connected_.end());
    std::vector<_OverlapInfo3D> overlaps;
    VirtualCamera::findOverlaps(conn, &overlaps);
    std::vector<int> links(images_.size(), 0);
    for (const OxMatching::MatchingImgPair* p : set->pairs)
        if (p && size_t(p->imgA) < links.size() && size_t(p->imgB) < links.size()) {
            ++links[size_t(p->imgA)];
            ++links[size_t(p->imgB)];
        }
    std::vector<std::pair<int, int>> cand;
    for (const _OverlapInfo3D& o : overlaps) {
        const int i = getImageIndex(connected_[size_t(o.imageA)]);
        const int j = getImageIndex(connected_[size_t(o.imageB)]);
        bool linked = false;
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
        if (links[size_t(i)] >= 8 || links[size_t(j)] >= 8)
            continue;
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
    two[0].features = &a->features;
    two[1].features = &b->features;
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

    if (status_ >= 3 && focalFactors_.empty())
        recoverZoomFactors();
    if (status_ < 3) {
        // New matches: every image starts again from the shared focal length.
        focalFactors_.clear();
        zoomGroups_.clear();
        setRange(0.0, 0.05);
        if (!StartStitch()) {
            detail::hostError(detail::tr("Die Bilder konnten nicht zwischengespeichert werden."),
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
            redetect_ = true;
            setRange(0.05, 0.40);
            FeatureExtractionAndDescription(true);
            smallImageScale_ = 1.0;
            if (cancelled())
                return rollBack(true);
            setRange(0.40, 0.60);
            FeatureAndImageMatching();
            if (cancelled())
                return rollBack(true);
        }
        readjust = false;
    }

    setRange(0.60, 0.75);
    // A sound link and one built on repeated structure can both fit their
    // own points; the adjustment then trims the sound one to suit the wrong
    // one. The matched pairs are kept, so that once the adjustment has found
    // the focal length the wrong link is found on untrimmed points and the
    // adjustment starts again from the matching without it.
    // Grossly wrong links go before the first adjustment, which they would
    // otherwise keep busy for long.
    std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> verified;
    if (!readjust)
        for (const OxMatching::MatchingImgPair* p : imageMatch_->getPairsList())
            verified.push_back(std::make_unique<OxMatching::MatchingImgPair>(p));
    if (!readjust) {
        assignZoomFactors();
        dropGrossLinks();
    }
    // A better focal length after a round may show a further wrong link.
    for (int round = 0;; ++round) {
        std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> matched;
        if (!readjust)
            for (const OxMatching::MatchingImgPair* p : imageMatch_->getPairsList())
                matched.push_back(std::make_unique<OxMatching::MatchingImgPair>(p));
        BundleAdjustment(quick, true, readjust);
        if (cancelled())
            return rollBack(true);
        if (readjust || round == kLinkCheckRounds || dropDisagreeingLinks(&matched) == 0)
            break;
        imageMatch_->clearMatchingImgPairs();
        for (auto& p : matched)
            if (p)
                imageMatch_->addMatchingImgPair(p.release());
        imageMatch_->createSets(nullptr);
        UpdateConnectedImages(false);
    }
    // Points that the four-point verification let through (its tolerance is
    // a share of the image diagonal) pull the solution away; a tighter pass
    // under the adjusted cameras and a re-adjustment from there remove them.
    for (int pass = 0; pass < 2; ++pass) {
        if (tightenInliers(3.0) == 0)
            break;
        UpdateConnectedImages(false);
        setRange(0.75, 0.80);
        BundleAdjustment(quick, false, true);
        if (cancelled())
            return rollBack(true);
    }
    if (refine) {
        OxMatching::PairSet* set = imageMatch_->getLargestImgSet();
        if (set) {
            std::vector<OxMatching::MatchingImgPair*> pairs(set->pairs.begin(), set->pairs.end());
            GeometricRearrangeControlPoints(&pairs, nullptr, int(pairs.size()));
        }
        std::vector<OxMatching::MatchingImgPair*> added;
        AddMissingLinks(&added, rearrange_progress);
        for (OxMatching::MatchingImgPair* p : added)
            imageMatch_->addMatchingImgPair(p);
        imageMatch_->createSets(nullptr);
        UpdateConnectedImages(false);
        setRange(0.80, 0.85);
        BundleAdjustment(quick, false, true);
        tightenInliers(3.0);
        UpdateConnectedImages(false);
        BundleAdjustment(quick, false, true);
        if (cancelled())
            return rollBack(true);
    }
    // Weighted after the link rules and before the placement check, which
    // judges placements under these cameras.
    if (!readjust && showsParallax())
        reweightRobustly(quick);
    misplaced_.clear();
    if (!readjust) {
        checkPlacements(verified, quick);
        if (cancelled())
            return rollBack(true);
    }

    const OxMatching::PairSet* set = imageMatch_->getLargestImgSet();
    if (!set || set->pairCount < 1 || connected_.size() < 2) {
        detail::hostError(detail::tr("Keine Bilder verbunden."), detail::tr("Fehler"));
        return rollBack(false);
    }

    setRange(0.85, 0.97);
    ExposureCorrection(vignetting);
    if (cancelled())
        return rollBack(true);
    horizon_heuristic_3d();
    for (size_t i = 0; i < images_.size() && i < fullsize_.size(); ++i) {
        fullsize_[i]->orientation = images_[i]->orientation;
        std::copy(images_[i]->planeBlock(), images_[i]->planeBlock() + 8, fullsize_[i]->planeBlock());
    }
    CalcCrop(false);
    detail::hostSetProgress(100, 100);
    alignChanged_ = true;
    modified_ = true;
    SizeUpdate();
    return true;
}

} // namespace orx
