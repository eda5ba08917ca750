// Picking the source image under a view pixel, and the orientation that puts
// a point of an image onto a world direction.

#include "core/projection/detail/find_angles.h"
#include "core/projection/mapper.h"
#include "core/projection/virtual_camera.h"
#include "core/sourceimage/base_image.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orx {

namespace {

// Finds which image of a list lies under a view pixel, and which yaw and pitch turn a point of an
// image onto a given direction. The search sends the pixel through one mapper whose source side is
// exchanged for each image, then applies the caller's rule for choosing among the hits. The angle
// solve works on unit vectors: quadratics give sine and cosine candidates for pitch and then for
// yaw, findAngles pairs them, and the remaining error decides among four combinations. The image's
// present orientation breaks ties and is the fallback.
constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

double clampCandidate(double v)
{
    // std::clamp would hand a NaN back, since its comparisons are false; -10 makes it end at the
    // lower bound -1.
    if (std::isnan(v))
        v = -10.0;
    return std::clamp(v, -1.0, 1.0);
}

// Roots of a v^2 + b v + c = 0 as unit-range candidates. Without two real
// roots both candidates are the vertex -b / 2a (a double root), which the
// pairing and the residual test treat like any other candidate.
void solve(double a, double b, double c, double* r1, double* r2)
{
    // a must not be zero; imageAngles only calls this with a sum of squares of at least 1e-5. For
    // a = 1, b = 0, c = -0.25 the discriminant is 1 and the roots are 0.5 and -0.5.
    const double disc = b * b - 4.0 * a * c;
    if (disc > 0.0) {
        const double s = std::sqrt(disc);
        *r1 = (-b + s) / (2.0 * a);
        *r2 = (-b - s) / (2.0 * a);
    } else {
        *r1 = *r2 = -b / (2.0 * a);
    }
    *r1 = clampCandidate(*r1);
    *r2 = clampCandidate(*r2);
}

// Length of Ry(yaw) Rx(pitch) v - d.
double residual(double yaw, double pitch, double x, double y, double z, double dx, double dy, double dz)
{
    // Pitch turns y and z first, then yaw turns x and z. Yaw therefore leaves y1 alone, which lets
    // the pitch be solved from the y equation by itself.
    const double y1 = y * std::cos(pitch) - z * std::sin(pitch);
    const double z1 = y * std::sin(pitch) + z * std::cos(pitch);
    const double x2 = x * std::cos(yaw) + z1 * std::sin(yaw);
    const double z2 = -x * std::sin(yaw) + z1 * std::cos(yaw);
    const double ex = x2 - dx, ey = y1 - dy, ez = z2 - dz;
    return std::sqrt(ex * ex + ey * ey + ez * ez);
}

} // namespace

// Returns the index of the chosen image, or -1 with the positions left at -1, -1 and 0, 0. Null
// output pointers are skipped.
int VirtualCamera::getImageAt(const std::vector<BaseImage*>& images, int x, int y, double* imageX, double* imageY,
                              double* imageXNoLens, double* imageYNoLens, int width, int height,
                              bool nearestCentre, bool preferSelected) const
{
    OxRenderer::Mapper mapper(true, OxRenderer::mappingTransform(), getInverseMapping(width, height));
    int result = -1;
    double px = -1.0, py = -1.0, nx = 0.0, ny = 0.0, best = 1000.0;
    auto finish = [&](int r) {
        if (imageX)
            *imageX = px;
        if (imageY)
            *imageY = py;
        if (imageXNoLens)
            *imageXNoLens = nx;
        if (imageYNoLens)
            *imageYNoLens = ny;
        return r;
    };
    for (size_t i = 0; i < images.size(); ++i) {
        const BaseImage* image = images[i];
        if (!image)
            continue;
        mapper.setInverseSrcTransform(image->getInverseMapping(0.0, true));
        _t2DR p{double(x), double(y), 0.0};
        if (!mapper.inverseTransform(p) || p.x < 0.0 || p.y < 0.0 || p.x >= image->width ||
            p.y >= image->height || p.z < 0.0)
            continue;
        // The second mapping only fills the NoLens outputs; whether the image is hit was settled
        // by the first one.
        mapper.setInverseSrcTransform(image->getInverseMapping(0.0, false));
        _t2DR q{double(x), double(y), 0.0};
        mapper.inverseTransform(q);
        auto take = [&] {
            px = p.x;
            py = p.y;
            nx = q.x;
            ny = q.y;
        };
        // The first selected image that is hit ends the search, even if a nearer one was already
        // noted.
        if (preferSelected && image->selected) {
            take();
            return finish(int(i));
        }
        if (nearestCentre) {
            const double hw = image->width / 2.0, hh = image->height / 2.0;
            // Dividing by the half diagonal makes images of different sizes comparable: 500 in a
            // 4000 x 3000 image gives 500 / 2500 = 0.2. On a tie the earlier image stays.
            const double d = p.z / std::sqrt(hw * hw + hh * hh);
            if (d < best) {
                take();
                result = int(i);
                best = d;
            }
        } else {
            take();
            // With neither option set the first hit wins. With preferSelected the loop goes on
            // looking for a selected image, so without one the last hit is returned.
            if (!preferSelected)
                return finish(int(i));
            result = int(i);
        }
    }
    return finish(result);
}

void VirtualCamera::imageAngles(BaseImage* image, tP4D point, tP4D target, double* yaw, double* pitch)
{
    // Yaw and pitch are zeroed while the matrix is built, so that it holds only the rest of the
    // orientation, and are then put back. The image is changed for that moment and must not be
    // read elsewhere meanwhile.
    const double imageYaw = image->orientation.yaw, imagePitch = image->orientation.pitch;
    image->orientation.yaw = 0.0;
    image->orientation.pitch = 0.0;
    const tmatrix4x4 m = image->getImageMatrix(0.0);
    image->orientation.yaw = imageYaw;
    image->orientation.pitch = imagePitch;

    const double v[4] = {point.x, point.y, point.z, point.w};
    double r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = m(i, 0) * v[0] + m(i, 1) * v[1] + m(i, 2) * v[2] + m(i, 3) * v[3];
    double len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    if (!(len > 0.0))
        len = 1.0;
    const double x = r[0] / len, y = r[1] / len, z = r[2] / len;
    double tl = std::sqrt(target.x * target.x + target.y * target.y + target.z * target.z);
    if (!(tl > 0.0))
        tl = 1.0;
    const double dx = target.x / tl, dy = target.y / tl, dz = target.z / tl;

    // Pitch: y cos b - z sin b = dy.
    double s1 = 1.0, s2 = 1.0, c1 = 1.0, c2 = 1.0;
    // Squaring the equation gives one quadratic for sin b and one for cos b, and also false roots.
    // For y = 0, z = 1, dy = -0.5 the sine is 0.5 and the cosines are +-0.866, hence 30 and 150
    // degrees; the latter is clamped to 90 and fails the residual test.
    const double B = y * y + z * z;
    if (std::fabs(B) >= 1e-5) {
        solve(B, 2.0 * dy * z, dy * dy - y * y, &s1, &s2);
        solve(B, -2.0 * dy * y, dy * dy - z * z, &c1, &c2);
    }
    double pitches[2];
    findAngles(s1, s2, c1, c2, &pitches[0], &pitches[1]);

    // Yaw after each pitch: x cos a + z' sin a = dx.
    struct Candidate {
        double pitch, yaw;
    } cands[4];
    for (int k = 0; k < 2; ++k) {
        const double p = std::clamp(pitches[k], -kPi / 2, kPi / 2);
        const double zp = y * std::sin(p) + z * std::cos(p);
        double ys1 = 1.0, ys2 = 1.0, yc1 = 1.0, yc2 = 1.0;
        const double G = zp * zp + x * x;
        if (std::fabs(G) >= 1e-5) {
            solve(G, -2.0 * dx * zp, dx * dx - x * x, &ys1, &ys2);
            solve(G, -2.0 * dx * x, dx * dx - zp * zp, &yc1, &yc2);
        }
        double best, second;
        findAngles(ys1, ys2, yc1, yc2, &best, &second);
        cands[2 * k] = {p, best};
        cands[2 * k + 1] = {p, second};
    }

    // The present orientation stays unless a candidate comes closer than 1.0, which between unit
    // vectors is an angle of 60 degrees.
    double chosenYaw = imageYaw * kDeg, chosenPitch = imagePitch * kDeg, bestResidual = 1.0;
    double res[4];
    for (int k = 0; k < 4; ++k) {
        res[k] = residual(cands[k].yaw, cands[k].pitch, x, y, z, dx, dy, dz);
        if (res[k] < bestResidual) {
            bestResidual = res[k];
            chosenYaw = cands[k].yaw;
            chosenPitch = cands[k].pitch;
        }
    }
    // Several candidates may be exact solutions. Among those below 1e-4 the one needing the
    // smallest turn from the present angles replaces the first choice.
    double score = 360.0;
    for (int k = 0; k < 4; ++k) {
        const double s =
            std::fabs(cands[k].yaw / kDeg - imageYaw) + std::fabs(cands[k].pitch / kDeg - imagePitch);
        if (res[k] < 1e-4 && s < score) {
            score = s;
            chosenYaw = cands[k].yaw;
            chosenPitch = cands[k].pitch;
        }
    }
    chosenPitch = std::clamp(chosenPitch, -kPi / 2, kPi / 2);
    if (chosenYaw < 0.0)
        chosenYaw += 2.0 * kPi;
    else if (chosenYaw >= 2.0 * kPi)
        chosenYaw -= 2.0 * kPi;
    *yaw = chosenYaw / kDeg;
    *pitch = chosenPitch / kDeg;
}

} // namespace orx
