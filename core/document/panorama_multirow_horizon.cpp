// Horizon levelling, centring and global rotations of the connected images'
// camera poses (degrees in the images, radians in the matrices).

#include "core/document/panorama_multirow.h"

#include "core/sourceimage/pano_image.h"
#include "core/projection/images/renderer.h"
#include "core/projection/virtual_camera.h"
#include "core/registration/solver/jacobi_eigen.h"

#include <algorithm>
#include <cmath>

namespace orx {

namespace {

constexpr double kRad = 3.14159265358979323846 / 180.0;

// Pose as a rotation matrix. The origin passed in is zero, so no translation enters, and the
// products below combine pure rotations.
tmatrix4x4 worldOf(const BaseImage* p)
{
    const tP4D o{};
    return VirtualCamera::getWorldTransform(&o, p->orientation.yaw * kRad, p->orientation.pitch * kRad,
                                            p->orientation.roll * kRad);
}

tmatrix4x4 worldOf(double yaw, double pitch, double roll)
{
    const tP4D o{};
    return VirtualCamera::getWorldTransform(&o, yaw * kRad, pitch * kRad, roll * kRad);
}

tmatrix4x4 inverseWorldOf(double yaw, double pitch, double roll)
{
    const tP4D o{};
    return VirtualCamera::getInverseWorldTransform(&o, yaw * kRad, pitch * kRad, roll * kRad);
}

// Counterpart of worldOf: reads the angles back from a matrix, normalises them in radians and
// stores degrees. All matrix rotations in this code end here.
void setPose(BaseImage* p, const tmatrix4x4& m)
{
    double y = 0, pi = 0, r = 0;
    VirtualCamera::getWorldAngles(&m, &y, &pi, &r);
    VirtualCamera::normalizeYPR(&y, &pi, &r);
    p->orientation.yaw = y / kRad;
    p->orientation.pitch = pi / kRad;
    p->orientation.roll = r / kRad;
}

// Uses the upper 3x3 part alone, so v is treated as a direction and its fourth component is
// dropped.
tP4D apply(const tmatrix4x4& m, tP4D v)
{
    return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z, m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z,
            m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z, 0.0};
}

// Area in square degrees of the section that getValidSection leaves from the full range; 200 by 60
// degrees gives 12000. An inverted span counts as zero, so two negative spans cannot multiply to a
// positive area. horizon_heuristic_3d compares its candidate axes by this value.
double sectionArea(std::vector<PanoImage*>& images, bool spherical)
{
    _map_section s{0.0, 360.0, spherical ? -90.0 : -70.0, spherical ? 90.0 : 70.0};
    std::vector<BaseImage*> b(images.begin(), images.end());
    Renderer::getValidSection(&b, &s);
    return std::max(0.0, s.yawMax - s.yawMin) * std::max(0.0, s.pitchMax - s.pitchMin);
}

bool anyContains(std::vector<PanoImage*>& images, tP4D d)
{
    for (PanoImage* p : images) {
        double x = 0, y = 0;
        if (VirtualCamera::hitsImage(p, d, &x, &y))
            return true;
    }
    return false;
}

// Turns all views so that the mean of their up axes points up.
void levelByUpAxes(std::vector<PanoImage*>& images)
{
    tP4D u{0, 0, 0, 0};
    for (PanoImage* p : images) {
        const tP4D v = apply(worldOf(p), tP4D{0, 1, 0, 0});
        u = {u.x + v.x, u.y + v.y, u.z + v.z, 0};
    }
    const double len = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    // Up axes that cancel each other give no direction, and the poses stay as they are. Written as
    // a negated comparison, the test also catches a NaN.
    if (!(len > 1e-7))
        return;
    u = {u.x / len, u.y / len, u.z / len, 0};
    const double angle = std::acos(std::clamp(u.y, -1.0, 1.0));
    // A horizontal axis at right angles to u, so turning about it tilts u straight towards the up
    // axis. For u = (0, 0.8, 0.6) it is the negative x axis and the angle about 36.9 degrees.
    tP4D ax{-u.z, 0.0, u.x, 0.0};
    const double al = std::sqrt(ax.x * ax.x + ax.z * ax.z);
    if (!(al > 1e-7))
        return; // already up (or straight down, which no camera shoots)
    ax = {ax.x / al, 0.0, ax.z / al, 0};
    tmatrix4x4 R = VirtualCamera::getRotationAroundU(ax, -angle);
    // Tries both turning directions and keeps the one that lifts u higher, so the result does not
    // depend on the sign convention of getRotationAroundU.
    if (apply(R, u).y < apply(VirtualCamera::getRotationAroundU(ax, angle), u).y)
        R = VirtualCamera::getRotationAroundU(ax, angle);
    // Multiplying from the left turns the whole set in world space, which keeps the views'
    // orientation relative to each other.
    for (PanoImage* p : images)
        setPose(p, R * worldOf(p));
}

} // namespace

// Shifts all yaws by one offset so that their circular mean lands on target, in degrees. The mean
// is built up image by image, because a plain average fails at the wrap from 360 to 0.
void PanoramaMultiRow::center_horizontal(double target)
{
    if (connected_.empty())
        return;
    for (PanoImage* p : connected_)
        VirtualCamera::normalizeYPR_deg(&p->orientation.yaw, &p->orientation.pitch, &p->orientation.roll);
    double c = connected_[0]->orientation.yaw;
    for (size_t k = 1; k < connected_.size(); ++k) {
        double e = connected_[k]->orientation.yaw;
        // Brings the next yaw within half a turn of the running mean. With c = 350 and a yaw of
        // 10, e becomes 370, the mean of the two 360, and the fmod below turns that into 0.
        if (e - c < -180.0)
            e += 360.0;
        const double ep = e - c > 180.0 ? e - 360.0 : e;
        // The weight 1/(k+1) gives every image so far the same share in the mean.
        const double w = 1.0 / double(k + 1);
        c = (1.0 - w) * c + w * ep;
        c = std::fmod(c + 360.0, 360.0);
    }
    for (PanoImage* p : connected_) {
        p->orientation.yaw += target - c;
        VirtualCamera::normalizeYPR_deg(&p->orientation.yaw, &p->orientation.pitch, &p->orientation.roll);
    }
}

// Turns the whole set so that the first image gets the zero pose. The inverse is computed before
// the loop, since the first pass already overwrites that image's pose.
void PanoramaMultiRow::centerFirstImg_3d()
{
    if (connected_.empty())
        return;
    const _ImageOrientation f = connected_[0]->orientation;
    const tmatrix4x4 inv = inverseWorldOf(f.yaw, f.pitch, f.roll);
    for (PanoImage* p : connected_)
        setPose(p, inv * worldOf(p));
}

void PanoramaMultiRow::transformArbitrary_3d(double yaw, double pitch, double roll)
{
    const tmatrix4x4 w = worldOf(yaw, pitch, roll);
    for (PanoImage* p : connected_)
        setPose(p, w * worldOf(p));
}

// Applies the turn a, b, c and expresses the result in the frame given by d, e, f. The frame also
// multiplies from the right, so the poses generally change even when a, b and c are zero.
void PanoramaMultiRow::transformArbitrary_3d(double a, double b, double c, double d, double e, double f)
{
    const tmatrix4x4 frame = worldOf(d, e, f);
    const tmatrix4x4 frameInv = inverseWorldOf(d, e, f);
    const tmatrix4x4 w = worldOf(a, b, c);
    for (PanoImage* p : connected_)
        setPose(p, frameInv * w * worldOf(p) * frame);
}

// Collects each camera's x axis in world space; out needs room for one entry per connected image,
// and mean is left untouched when there are none. The result is true while every axis lies within
// about 11.5 degrees of world x (cosine 0.98), and also for an empty set.
bool PanoramaMultiRow::getXVectors(tP4D* out, double* mean)
{
    bool same = true;
    double mx = 0, my = 0, mz = 0;
    for (size_t k = 0; k < connected_.size(); ++k) {
        const tP4D v = apply(worldOf(connected_[k]), tP4D{1, 0, 0, 0});
        if (out)
            out[k] = v;
        mx += v.x;
        my += v.y;
        mz += v.z;
        if (v.x < 0.98)
            same = false;
    }
    if (mean && !connected_.empty()) {
        const double n = double(connected_.size());
        mean[0] = mx / n;
        mean[1] = my / n;
        mean[2] = mz / n;
    }
    return same;
}

// Turns all views so that one eigenvector of S points up, and returns the mean absolute pitch in
// degrees. The skip flags rule out eigenvectors; with all three set nothing changes and axis is
// not written. Callers pass a working copy of S, because the solver may overwrite it.
double PanoramaMultiRow::horizon_heuristic_3d_apply(double* S, bool skip0, bool skip1, bool skip2, int* axis)
{
    if (skip0 && skip1 && skip2)
        return 0.0;
    double l[3], e[9];
    JacobiCyclicMethod(l, e, S, 3);
    tP4D v[3];
    // The eigenvectors are the columns of e, hence the stride of 3.
    for (int k = 0; k < 3; ++k)
        v[k] = {e[0 * 3 + k], e[1 * 3 + k], e[2 * 3 + k], 0};
    // A skipped slot receives a copy of a permitted one, so the selection below needs no special
    // cases. The reported axis is therefore a slot number and may name a slot that holds such a
    // copy.
    if (skip0) {
        const int k = skip1 ? 2 : 1;
        l[0] = l[k];
        v[0] = v[k];
    }
    if (skip1) {
        const int k = skip0 ? 2 : 0;
        l[1] = l[k];
        v[1] = v[k];
    }
    if (skip2) {
        const int k = skip0 ? 1 : 0;
        l[2] = l[k];
        v[2] = v[k];
    }
    int big = 0;
    for (int k = 0; k < 3; ++k)
        if (l[k] >= 0.0175)
            ++big;
    int choice = 0;
    // Level cameras have x axes spread over the horizontal plane, so with two or more significant
    // eigenvalues the smallest one belongs to the plane's normal, the up direction. With fewer
    // there is no plane, and the largest is taken.
    if (big >= 2) {
        for (int k = 1; k < 3; ++k)
            if (std::fabs(l[k]) <= std::fabs(l[choice]))
                choice = k;
    } else {
        for (int k = 1; k < 3; ++k)
            if (std::fabs(l[k]) >= std::fabs(l[choice]))
                choice = k;
    }
    if (axis)
        *axis = choice;
    tP4D u = v[choice];
    const double len = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    if (len > 1e-7)
        u = {u.x / len, u.y / len, u.z / len, 0};
    double angle = std::acos(std::clamp(u.y, -1.0, 1.0));
    // An eigenvector's sign is arbitrary. Flipping it into the upper half limits the turn to 90
    // degrees and avoids setting the panorama on its head.
    if (angle > 90.0 * kRad) {
        u = {-u.x, -u.y, -u.z, 0};
        angle = std::acos(std::clamp(u.y, -1.0, 1.0));
    }
    tP4D ax{-u.z, 0.0, u.x, 0.0};
    const double al = std::sqrt(ax.x * ax.x + ax.z * ax.z);
    if (al > 1e-7)
        ax = {ax.x / al, 0.0, ax.z / al, 0};
    tmatrix4x4 R = VirtualCamera::getRotationAroundU(ax, -angle);
    // Whatever the rotation helper's handedness, the chosen direction must
    // end on the up axis.
    if (apply(R, u).y < apply(VirtualCamera::getRotationAroundU(ax, angle), u).y)
        R = VirtualCamera::getRotationAroundU(ax, angle);
    double sum = 0;
    for (PanoImage* p : connected_) {
        setPose(p, R * worldOf(p));
        sum += std::fabs(p->orientation.pitch);
    }
    return connected_.empty() ? 0.0 : sum / double(connected_.size());
}

// Finds the up direction from the cameras' x axes, tries the alternative axes where that is
// allowed, and ends with the panorama centred at yaw 180. Each attempt starts from the same saved
// poses, so restore must run before every further call of level.
void PanoramaMultiRow::horizon_heuristic_3d()
{
    if (connected_.empty())
        return;
    centerFirstImg_3d();
    if (connected_.size() == 1) {
        center_horizontal(180.0);
        return;
    }
    const size_t n = connected_.size();
    std::vector<tP4D> x(n);
    // When all x axes nearly coincide with world x, the set is turned away from that position
    // first. The axes are then read again, because S0 must describe the poses that are saved next.
    if (getXVectors(x.data(), nullptr)) {
        transformArbitrary_3d(45, 45, 45);
        getXVectors(x.data(), nullptr);
    }
    std::vector<_ImageOrientation> saved(n);
    for (size_t k = 0; k < n; ++k)
        saved[k] = connected_[k]->orientation;
    auto restore = [&]() {
        for (size_t k = 0; k < n; ++k)
            connected_[k]->orientation = saved[k];
    };
    // Mean of the outer products of unit vectors, so the eigenvalues add up to 1 and the threshold
    // 0.0175 is a share of the total. Two views whose x axes differ by 10 degrees give 0.992 and
    // 0.008, one significant value; at 30 degrees 0.933 and 0.067 give two.
    double S0[9] = {};
    for (const tP4D& v : x) {
        const double c[3] = {v.x, v.y, v.z};
        for (int r = 0; r < 3; ++r)
            for (int q = 0; q < 3; ++q)
                S0[r * 3 + q] += c[r] * c[q] / double(n);
    }
    // Camera axes that span no plane (a few views turned by less than a
    // fifth of a field of view) say nothing of the up direction; levelling
    // by their one common axis would stand the panorama on its side. The
    // views' own up axes level it instead.
    {
        double S[9], l[3], e[9];
        std::copy(S0, S0 + 9, S);
        JacobiCyclicMethod(l, e, S, 3);
        const int big = int(l[0] >= 0.0175) + int(l[1] >= 0.0175) + int(l[2] >= 0.0175);
        if (big < 2) {
            levelByUpAxes(connected_);
            center_horizontal(180.0);
            return;
        }
    }
    // Works on a fresh copy of S0, so that each attempt sees the same matrix.
    auto level = [&](bool s0, bool s1, bool s2, int* a) {
        double S[9];
        std::copy(S0, S0 + 9, S);
        horizon_heuristic_3d_apply(S, s0, s1, s2, a);
        center_horizontal(180.0);
    };
    const bool spherical = config_.multiRowProjection == 0;
    int a0 = 0;
    level(false, false, false, &a0);
    int chosen = a0;
    if (!areImagesExifRotated()) {
        const double A0 = sectionArea(connected_, spherical);
        restore();
        // The second candidate skips axis 0 and a0 (axes 0 and 1 when a0 is
        // 0); the third is the axis that neither took.
        int slot = 0;
        // The three indices add up to 3, which yields the last one by subtraction: a0 = 0 gives b1
        // = 2 and c1 = 1.
        const int b1 = a0 == 2 ? 1 : 2;
        level(b1 != 0, b1 != 1, b1 != 2, &slot);
        const double A1 = sectionArea(connected_, spherical);
        restore();
        const int c1 = 3 - a0 - b1;
        level(c1 != 0, c1 != 1, c1 != 2, &slot);
        const double A2 = sectionArea(connected_, spherical);
        restore();
        double ref = A0;
        chosen = a0;
        // The smaller section wins, but it has to beat the current choice by a factor of 1.33.
        // With A0 = 12000 and A1 = 9000, b1 takes over (11970 is not above 12000); A2 would then
        // have to be about 6766 or less.
        if (!(A0 < 1.33 * A1)) {
            chosen = b1;
            ref = A1;
        }
        if (1.33 * A2 <= ref)
            chosen = c1;
        // The comparison ended with the saved poses restored, so the winner has to be applied
        // again.
        level(chosen != 0, chosen != 1, chosen != 2, &slot);
    }
    // A panorama lying on its side: both poles covered, the horizon at the
    // centre not.
    const tP4D fwd{0, 0, 1, 0};
    // The horizon is probed at yaw 180, where center_horizontal has just put the middle of the
    // panorama; the poles are probed at pitch -90 and 90.
    auto onSide = [&]() {
        const tP4D H = apply(worldOf(180, 0, 0), fwd);
        const tP4D D = apply(worldOf(0, -90, 0), fwd);
        const tP4D U = apply(worldOf(0, 90, 0), fwd);
        return anyContains(connected_, D) && anyContains(connected_, U) && !anyContains(connected_, H);
    };
    if (onSide()) {
        restore();
        // The two other axes compete; if that still lies on its side the
        // last one remains.
        int second = 0;
        level(chosen == 0, chosen == 1, chosen == 2, &second);
        if (second == chosen)
            second = chosen == 0 ? 1 : 0; // the slot held a copy of that axis
        if (onSide()) {
            restore();
            const int last = 3 - chosen - second;
            level(last != 0, last != 1, last != 2, &second);
        }
    }
}

} // namespace orx
