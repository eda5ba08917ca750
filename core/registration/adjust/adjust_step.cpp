// One minimisation of the bundle adjustment model over a subset of images.
#include "core/registration/adjust/bundle_adjustment.h"
#include "core/registration/adjust/bundle_model.h"
#include "core/registration/image_distortion.h"
#include "core/registration/solver/sparse_lm.h"
#include "core/sourceimage/base_image.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orx::OxRegistration {

namespace {

constexpr double kRad2Deg = 180.0 / M_PI;

// Moves a pixel position to coordinates about the image centre. The extra 0.5 puts the origin
// between the two middle pixels when counting starts at 1: with a width of 100, x = 50.5 gives cx
// = 0. The ratio of the shorter half side to the half diagonal is 0 for an image without size,
// which avoids a division by zero.
void fillSide(double x, double y, const BaseImage* img, double* cx, double* cy, double* r2, double* hw,
              double* hh, double* ratio, double* diag)
{
    *hw = img->width / 2.0;
    *hh = img->height / 2.0;
    *cx = x - (*hw + 0.5);
    *cy = y - (*hh + 0.5);
    *r2 = *cx * *cx + *cy * *cy;
    *diag = std::sqrt(*hw * *hw + *hh * *hh);
    *ratio = *diag > 0.0 ? std::min(*hw, *hh) / *diag : 0.0;
}

} // namespace

// The checked at() makes a bad index throw std::out_of_range. adjust and bundleAdjustMain call
// this just for that check, discarding the result.
BaseImage* ImageAdjustment::image(int index) const { return images_->at(size_t(index)); }

// Solves for one parameter vector p: the shared focal parameter in p[0], three angles per image,
// then 8 lens terms if fitted, then one factor per fitted zoom group. The images' present
// orientations are the start values, and the result is written back to them, to the inliers'
// errors and to focalFactors_. Returns 0 with the images untouched when there is nothing to solve,
// otherwise 1, whatever reason the solver stopped for.
int ImageAdjustment::adjust(int n, const int* images, const std::vector<OxMatching::MatchingImgPair*>& pairs,
                            bool lens, int lensType, double* meanError, bool full)
{
    if (meanError)
        *meanError = 0.0;
    lastStop_ = 0;
    lastIterations_ = 0;
    int M = 0;
    for (const auto* pair : pairs)
        M += pair ? std::max(0, pair->inlierCount) : 0;
    // The first pair must not be null because its image A supplies the starting focal length;
    // later null pairs are skipped.
    if (n < 1 || M < 1 || pairs.empty() || !pairs.front())
        return 0;
    int N = 3 * n + 1;
    // The 8 lens terms are dropped without notice when the points do not cover them. Two images
    // give N = 7, so at least 15 inliers are needed to fit the lens.
    if (lens) {
        if (M < N + 8)
            lens = false;
        else
            N += 8;
    }
    // Zoom groups with a pair to an image outside the group fit their factor.
    std::vector<int> localGroup;
    std::vector<int> groupIds;
    if (!focalGroups_.empty()) {
        auto groupOf = [&](int global) {
            return size_t(global) < focalGroups_.size() ? focalGroups_[size_t(global)] : -1;
        };
        for (const auto* pair : pairs) {
            if (!pair || pair->inlierCount < 1)
                continue;
            // A pair within one group, or between two ungrouped images (both -1), tells nothing
            // about a group's zoom relative to the others, so it does not make a factor an
            // unknown.
            const int ga = groupOf(pair->imgA), gb = groupOf(pair->imgB);
            if (ga == gb)
                continue;
            for (int g : {ga, gb})
                if (g >= 0 && std::find(groupIds.begin(), groupIds.end(), g) == groupIds.end())
                    groupIds.push_back(g);
        }
        // As the lens terms: no more unknowns than control points.
        if (M < N + int(groupIds.size()))
            groupIds.clear();
        // The groups are fitted all together or not at all. localGroup maps a position in images
        // to a position in groupIds, with -1 for an image whose factor stays fixed.
        if (!groupIds.empty()) {
            localGroup.assign(size_t(n), -1);
            for (int j = 0; j < n; ++j) {
                const auto it = std::find(groupIds.begin(), groupIds.end(), groupOf(images[j]));
                if (it != groupIds.end())
                    localGroup[size_t(j)] = int(it - groupIds.begin());
            }
        }
    }
    // Taken only after the lens terms are settled, so the group factors sit behind them at the end
    // of p.
    const int groupFirst = N;
    N += int(groupIds.size());

    // Turns an index into the image list into a position within this subset. An index that is not
    // in the subset also yields 0, so callers must pass only pairs with both images in it.
    auto local = [&](int global) {
        for (int j = 0; j < n; ++j)
            if (images[j] == global)
                return j;
        return 0;
    };
    // One entry per inlier, in the order of the pairs and their inliers. The loop that writes the
    // errors back walks the same order, so f[k] there belongs to features[k] here.
    std::vector<lm_feature> features(size_t(M), lm_feature{});
    size_t k = 0;
    for (const auto* pair : pairs) {
        if (!pair)
            continue;
        const BaseImage* a = image(pair->imgA);
        const BaseImage* b = image(pair->imgB);
        const int la = local(pair->imgA), lb = local(pair->imgB);
        for (int i = 0; i < pair->inlierCount; ++i, ++k) {
            const OxMatching::_ControlPointPair& cp = pair->inliers[i];
            lm_feature& f = features[k];
            f.localA = la;
            f.localB = lb;
            fillSide(cp.xA, cp.yA, a, &f.xA, &f.yA, &f.rA2, &f.halfWidthA, &f.halfHeightA, &f.minRatioA, &f.halfDiagA);
            fillSide(cp.xB, cp.yB, b, &f.xB, &f.yB, &f.rB2, &f.halfWidthB, &f.halfHeightB, &f.minRatioB, &f.halfDiagB);
            f.weight = cp.weight;
        }
    }
    // Checks every index before registrationModelBegin, so that a bad one throws while there is no
    // begun model to end.
    for (int j = 0; j < n; ++j)
        (void)image(images[j]);

    // The focal length is shared by all images, so the zoom factor of the image it is read from is
    // divided out. The write-back multiplies each image's own factor in again.
    const BaseImage* first = image(pairs.front()->imgA);
    const double startFocal = BaseImage::planeDistance(first->width, first->orientation.hfov, lensType) /
                              focalFactor(pairs.front()->imgA);
    std::vector<double> p(size_t(N), 0.0);
    p[0] = registrationModelBegin(n, lens, lensType, startFocal, &features);
    if (!focalFactors_.empty()) {
        std::vector<double> local(size_t(n), 1.0);
        for (int j = 0; j < n; ++j)
            local[size_t(j)] = focalFactor(images[j]);
        registrationFocalFactors(local);
    }
    if (!groupIds.empty()) {
        registrationFocalGroups(localGroup, int(groupIds.size()), groupFirst);
        // A fitted factor is relative to the one the image already has, so 1.0 means no change.
        for (size_t g = 0; g < groupIds.size(); ++g)
            p[size_t(groupFirst) + g] = 1.0;
    }
    for (int j = 0; j < n; ++j) {
        const BaseImage* img = image(images[j]);
        p[size_t(image_parameter_idx(j))] = img->orientation.yaw;
        p[size_t(image_parameter_idx(j)) + 1] = img->orientation.pitch;
        p[size_t(image_parameter_idx(j)) + 2] = img->orientation.roll;
    }
    // Lens terms are held in p at 1000 times their real size and divided by 1000 on the way back:
    // the first start value 0.001 stands for 0.000001.
    if (lens) {
        const double start[8] = {0.001, 0.003, 0.005, 0.003, 0.0008, 0.0008, 0.0008, 0.0008};
        for (int i = 0; i < 8; ++i)
            p[size_t(distortion_parameter_idx() + i)] = start[i];
    }

    // The solver fits each point's two angle components; the stall test's
    // RMS is then per component, a point's RMS / sqrt(2).
    const int rows = kResidualsPerPoint * M;
    int nnz = 0;
    // This setting lives outside the function, so it is made before the valid entries are computed
    // and put back to kAllLensTerms on both the normal and the exception path.
    slm_fitted_lens_terms = fittedLensTerms_;
    int** ranges = compute_valid_entries(N, rows, features, &nnz);
    std::vector<double> targets(size_t(rows), 0.0);
    // With two components per point, the limit of 0.04 for up to 100 images becomes about 0.028.
    const double minRms = (n > 100 ? 0.02 : 0.04) / std::sqrt(double(kResidualsPerPoint));
    SparseLM solver;
    solver.columnFunc = slm_evaluate_registration_column;
    solver.trialFunc = slm_evaluate_registration_trial;
    // A step worth less than 1e-9 of the cost moves the RMS by 5e-10 of it.
    solver.minRelativeDecrease = 1e-9;
    int stop = 0, iterations = 0, solves = 0;
    try {
        solver.sparseLMminimize(rows, N, p.data(), targets.data(), slm_evaluate_registration, slm_constrain_parameter,
                                slm_constrain_delta_parameter, &features, 1e-8, &stop, &iterations, &solves, ranges,
                                nnz, false, nullptr, progress_, full ? 5000 : 400, !full, minRms, full ? 100 : 50,
                                10);
    } catch (...) {
        // The images have not been written yet, so after an exception they keep the orientations
        // they came with. Only the solver's ranges and the model state have to be released before
        // passing it on.
        free_valid_entries(ranges, N);
        slm_fitted_lens_terms = kAllLensTerms;
        registrationModelEnd();
        throw;
    }
    free_valid_entries(ranges, N);
    slm_fitted_lens_terms = kAllLensTerms;
    lastStop_ = stop;
    lastIterations_ = iterations;
    // The totals run on over all calls, while the two last values are reset at the start of each
    // call, even one that returns early.
    ++totalSolves_;
    totalIterations_ += iterations;

    // Errors written back are unweighted.
    std::vector<double> f(size_t(M), 0.0);
    slm_use_weighted_residual(false);
    // Asks for M values instead of the solver's rows, one deviation per point rather than its
    // separate components.
    slm_evaluate_registration(N, p.data(), M, f.data(), &features, -1, -1, nullptr);
    double sum = 0.0;
    k = 0;
    for (auto* pair : pairs) {
        if (!pair)
            continue;
        // Errors are stored relative to the width of image A so that images of different size
        // compare: a deviation of 3 at a width of 2000 gives 3 / 2000 * 100 / 1.5 = 0.1. The
        // image's own width stands in when the pair carries no size.
        const double w = pair->sizeA.x > 0 ? pair->sizeA.x : image(pair->imgA)->width;
        for (int i = 0; i < pair->inlierCount; ++i, ++k) {
            pair->inliers[i].error = f[k] / w * 100.0 / 1.5;
            sum += f[k];
        }
    }
    // The mean stays in the model's unit and is not the relative value stored in the inliers, so
    // the two cannot be compared directly.
    if (meanError)
        *meanError = sum / M;

    const double focal = registrationFocal(p.data());
    // A group's factor holds for all its images, those not in this
    // adjustment too.
    if (!groupIds.empty()) {
        // Must come before the images are written, since their fields of view below are computed
        // with the updated factors. Images without an entry so far start from 1.0.
        if (focalFactors_.size() < focalGroups_.size())
            focalFactors_.resize(focalGroups_.size(), 1.0);
        for (size_t i = 0; i < focalGroups_.size(); ++i) {
            const auto it = std::find(groupIds.begin(), groupIds.end(), focalGroups_[i]);
            if (it != groupIds.end())
                focalFactors_[i] *= p[size_t(groupFirst) + size_t(it - groupIds.begin())];
        }
    }
    for (int j = 0; j < n; ++j) {
        BaseImage* img = image(images[j]);
        // The common focal length becomes a field of view per image, which differs between images
        // with another width or zoom factor.
        img->orientation.hfov =
            BaseImage::hfovFromWidthAndDistance(img->width, focal * focalFactor(images[j]), lensType) * kRad2Deg;
        img->orientation.yaw = p[size_t(image_parameter_idx(j))];
        img->orientation.pitch = p[size_t(image_parameter_idx(j)) + 1];
        img->orientation.roll = p[size_t(image_parameter_idx(j)) + 2];
        if (lens) {
            const double* q = p.data() + distortion_parameter_idx();
            img->setLensTypeAndDistortion(q[0] / 1000.0, q[1] / 1000.0, q[2] / 1000.0, q[3] / 1000.0,
                                          _tpointd{q[4] / 1000.0, q[5] / 1000.0},
                                          _tpointd{q[6] / 1000.0, q[7] / 1000.0}, false, lensType);
        } else if (lensType == ImageDistortion::kFullFrameFisheye || lensType == ImageDistortion::kCircularFisheye) {
            // Without fitted terms a fisheye image still has to be told its lens type, so zero
            // terms are set instead of just switching the distortion off.
            img->setLensTypeAndDistortion(0, 0, 0, 0, _tpointd{0, 0}, _tpointd{0, 0}, false, lensType);
        } else {
            img->hasDistortion = false;
        }
    }
    registrationModelEnd();
    return 1;
}

} // namespace orx::OxRegistration
