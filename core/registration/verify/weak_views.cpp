// Views that matching left without links (sky, a zenith of faint clouds):
// placed by their photographs' own brightness pattern against the placed
// sphere, or left as they are.
#include "core/registration/verify/alignment_verification.h"

#include "core/detection/detection_image.h"
#include "core/detection/image_match.h"
#include "core/projection/virtual_camera.h"
#include "core/registration/verify/detail/rotations.h"
#include "core/sourceimage/base_image.h"

#include <algorithm>
#include <array>
#include <map>
#include <thread>
#include <cmath>

namespace orx::OxRegistration {

namespace detail::weak {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

using Vec = std::array<double, 3>;

// M is stored row by row and its columns are the camera's axes in the world, so the plain product
// M v leads from camera to world.
Vec worldFromCam(const double M[9], const Vec& v)
{
    return {M[0] * v[0] + M[1] * v[1] + M[2] * v[2], M[3] * v[0] + M[4] * v[1] + M[5] * v[2],
            M[6] * v[0] + M[7] * v[1] + M[8] * v[2]};
}

// Multiplies by the transpose, which is the inverse because the columns are unit vectors at right
// angles. This holds for a mirrored frame too, but not for a matrix that carries a scale.
Vec camFromWorld(const double M[9], const Vec& v)
{
    return {M[0] * v[0] + M[3] * v[1] + M[6] * v[2], M[1] * v[0] + M[4] * v[1] + M[7] * v[2],
            M[2] * v[0] + M[5] * v[1] + M[8] * v[2]};
}

Vec unit(Vec v)
{
    // The vector must not be zero, as the length is divided by unchecked.
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}

// R exp([w]x): a small turn about the camera's own axes.
void turnLocal(const double R[9], double wx, double wy, double wz, double out[9])
{
    // Rodrigues' formula: E = I + sin(t) K + (1 - cos(t)) K K, with K the cross-product matrix of
    // the unit axis. A zero turn skips the division by t and leaves E the identity.
    const double t = std::sqrt(wx * wx + wy * wy + wz * wz);
    double E[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (t > 0) {
        const double k[3] = {wx / t, wy / t, wz / t};
        const double s = std::sin(t), c = 1 - std::cos(t);
        const double K[9] = {0, -k[2], k[1], k[2], 0, -k[0], -k[1], k[0], 0};
        double K2[9];
        detail::mul3(K, K, K2);
        for (int i = 0; i < 9; ++i)
            E[i] += s * K[i] + c * K2[i];
    }
    detail::mul3(R, E, out);
}

// Separable Gaussian, borders clamped.
void blur(std::vector<float>& v, int w, int h, double sigma)
{
    // Three sigma hold nearly the whole bell: a sigma of 2 gives r = 6 and 13 weights.
    const int r = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> k(size_t(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i)
        sum += k[size_t(i + r)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
    // Dividing by the sum of the weights actually used lets a flat area keep its value although
    // the tails are cut off.
    for (float& x : k)
        x = float(x / sum);
    // The row pass writes to a second buffer and the column pass reads from it, so no pixel is
    // computed from neighbours that are already blurred in the same direction.
    std::vector<float> t(v.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int i = -r; i <= r; ++i)
                s += k[size_t(i + r)] * v[size_t(y) * w + std::clamp(x + i, 0, w - 1)];
            t[size_t(y) * w + x] = s;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int i = -r; i <= r; ++i)
                s += k[size_t(i + r)] * t[size_t(std::clamp(y + i, 0, h - 1)) * w + x];
            v[size_t(y) * w + x] = s;
        }
}

// One resolution of a view: the band of its log brightness between detail
// and shading (exposure and vignetting drop out), kPixels wide in angle.
struct Level {
    std::vector<float> band;
    int w = 0, h = 0;
    // A level 1000 pixels wide of a photograph 4000 wide has k = 0.25.
    double k = 1.0; // level pixels per full-size pixel
    float at(double x, double y) const
    {
        // Bilinear, reading the pixel to the right and the row below. It does no range check: x
        // must lie in 0 to below w - 1 and y in 0 to below h - 1. Callers see to this by a margin
        // or by a test of their own.
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const float fx = float(x - x0), fy = float(y - y0);
        const float* p = band.data() + size_t(y0) * w + x0;
        return (1 - fy) * ((1 - fx) * p[0] + fx * p[1]) + fy * ((1 - fx) * p[w] + fx * p[w + 1]);
    }
};

struct View {
    std::vector<Level> levels; // finest first, each half the one before
    int width = 0, height = 0; // full size
    double focal = 1.0;        // full-size pixels
    // Camera to world, row by row, copied from the image by Search::view. It goes stale when an
    // adjustment moves the image, until view is called again.
    double M[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Stays false while there is no usable grey image; levels is empty then.
    bool ready = false;
    Vec ray(double x, double y) const { return unit({x - width / 2.0, y - height / 2.0, focal}); }
    // Full-size pixel of camera direction c; false behind the camera.
    bool pixel(const Vec& c, double& x, double& y) const
    {
        // Besides directions behind the camera this turns away those almost at right angles to the
        // axis, where the division would blow up. The negated form also catches NaN.
        if (!(c[2] > 1e-6))
            return false;
        x = width / 2.0 + focal * c[0] / c[2];
        y = height / 2.0 + focal * c[1] / c[2];
        return true;
    }
    // Level pixel of a full-size one (area reduction keeps the centres).
    static double toLevel(double v, double k) { return (v + 0.5) * k - 0.5; }
    // Inverse of toLevel. At k = 0.5, level pixel 0 covers full-size pixels 0 and 1, and its
    // centre comes back as (0 + 0.5) / 0.5 - 0.5 = 0.5.
    static double fromLevel(double v, double k) { return (v + 0.5) / k - 0.5; }
    // Band value seen in direction d of the world at level l, and how far
    // inside the frame (level pixels); false outside.
    bool sample(const Vec& d, int l, int margin, float& value, double& inside) const
    {
        const Level& L = levels[size_t(l)];
        double x, y;
        if (!pixel(camFromWorld(M, d), x, y))
            return false;
        x = toLevel(x, L.k);
        y = toLevel(y, L.k);
        // The distance to the nearest border serves twice: as the frame test here, and for callers
        // as the rank by which one of several overlapping views is chosen. The margin of 2 they
        // pass also keeps the neighbours that L.at reads inside the band.
        inside = std::min(std::min(x, L.w - 1 - x), std::min(y, L.h - 1 - y));
        if (inside < margin)
            return false;
        value = L.at(x, y);
        return true;
    }
};

// Zero-mean normalised correlation, accumulated.
struct Zncc {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    int n = 0;
    void add(double a, double b)
    {
        sa += a;
        sb += b;
        saa += a * a;
        sbb += b * b;
        sab += a * b;
        ++n;
    }
    double value() const
    {
        // Too few samples or a flat side have no correlation. They get -1, the worst value, so
        // that such a candidate loses every comparison instead of passing NaN on.
        if (n < 2)
            return -1.0;
        const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
        if (!(va > 0) || !(vb > 0))
            return -1.0;
        return (sab - sa * sb / n) / std::sqrt(va * vb);
    }
};

// Rotation taking unit vectors a to b best (Horn's quaternion method,
// largest eigenvector by shifted power iteration).
void fitRotation(const std::vector<Vec>& a, const std::vector<Vec>& b, double R[9])
{
    // S sums the products of matching vectors. The symmetric matrix N built from it has the
    // quaternion of the best rotation as the eigenvector of its largest eigenvalue.
    double S[3][3] = {};
    for (size_t k = 0; k < a.size(); ++k)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                S[i][j] += a[k][i] * b[k][j];
    const double N[4][4] = {
        {S[0][0] + S[1][1] + S[2][2], S[1][2] - S[2][1], S[2][0] - S[0][2], S[0][1] - S[1][0]},
        {S[1][2] - S[2][1], S[0][0] - S[1][1] - S[2][2], S[0][1] + S[1][0], S[2][0] + S[0][2]},
        {S[2][0] - S[0][2], S[0][1] + S[1][0], -S[0][0] + S[1][1] - S[2][2], S[1][2] + S[2][1]},
        {S[0][1] - S[1][0], S[2][0] + S[0][2], S[1][2] + S[2][1], -S[0][0] - S[1][1] + S[2][2]}};
    // The shift exceeds the absolute sum of the entries, which makes every eigenvalue of N plus
    // shift positive. Without it the iteration could run to a negative eigenvalue of greater size,
    // whose vector is not the best rotation.
    double shift = 1;
    for (const auto& row : N)
        for (double v : row)
            shift += std::fabs(v);
    // The start has a part along all four components. From (1, 0, 0, 0) a pure half turn, whose
    // quaternion has no first component, might never be reached.
    double q[4] = {1, 0.1, 0.1, 0.1};
    for (int it = 0; it < 3000; ++it) {
        double q2[4];
        for (int i = 0; i < 4; ++i) {
            q2[i] = shift * q[i];
            for (int j = 0; j < 4; ++j)
                q2[i] += N[i][j] * q[j];
        }
        const double l = std::sqrt(q2[0] * q2[0] + q2[1] * q2[1] + q2[2] * q2[2] + q2[3] * q2[3]);
        for (int i = 0; i < 4; ++i)
            q[i] = q2[i] / l;
    }
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const double r[9] = {w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y),
                         2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x),
                         2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z};
    std::copy(r, r + 9, R);
}

// Each view's band images, and the search over the whole sphere.
class Search {
public:
    Search(VerificationHost& host, const WeakViewRules& rules)
        : views_(size_t(std::max(0, host.fullImageCount()))), host_(host), rules_(rules)
    {
    }

    // An unconnected view has not had the set's focal length yet: it takes
    // the placed views' (per pixel of width, its zoom factor kept).
    void useFocal(int i, double perWidth) { focalPerWidth_[i] = perWidth; }

    // The list never grows, so that a reference to one view stays good.
    View& view(int i)
    {
        // Size, focal length and pose are read anew on each call, so a call after an adjustment
        // brings the view up to date. The bands are costly and are built once. The index is
        // checked by at(), which throws when it is out of range.
        View& v = views_.at(size_t(i));
        BaseImage* f = host_.fullImage(i);
        if (!f)
            return v;
        v.width = f->width;
        v.height = f->height;
        v.focal = f->planeDistance();
        // A focal length given by useFocal wins over the image's own, in later calls as well.
        if (focalPerWidth_.count(i))
            v.focal = focalPerWidth_[i] * v.width;
        detail::cameraToWorld(f, v.M);
        // A view whose grey image was missing or too small has no levels, so the next call tries
        // again.
        if (v.ready || v.levels.size())
            return v;
        // Mean angle of a pixel across the width: 4000 pixels at a focal length of 2000 span 90
        // degrees, which is 0.0225 degrees each.
        const double pixelDeg = 2 * std::atan(v.width / (2 * v.focal)) / kDeg / v.width;
        // The finest level kept: about kPointDegrees per pixel.
        const int side = std::max(v.width, v.height);
        // If pointDegrees were 0.09, that view would be asked for at about 4000 * 0.0225 / 0.09 =
        // 1000 pixels. The minimum with side keeps a photograph from being enlarged.
        const int base = std::min(side, int(std::ceil(side * pixelDeg / rules_.pointDegrees)));
        std::unique_ptr<OxDetection::byteImage> grey = host_.greyImage(i, base);
        if (!grey || grey->width < 16 || grey->height < 16)
            return v;
        Level l0;
        l0.w = grey->width;
        l0.h = grey->height;
        l0.k = double(l0.w) / v.width;
        // In the logarithm a change of exposure is nearly an added constant, which the difference
        // of two blurs removes. The 8 added to the grey value keeps black pixels finite and damps
        // the noise of dark ones.
        std::vector<float> lum(size_t(l0.w) * l0.h);
        for (int y = 0; y < l0.h; ++y)
            for (int x = 0; x < l0.w; ++x)
                lum[size_t(y) * l0.w + x] = float(std::log(grey->at(x, y) + 8.0));
        // The unblurred log images are kept beside the levels, because each level has to be halved
        // from plain brightness and not from a band already filtered.
        std::vector<std::vector<float>> lums{lum};
        std::vector<Level> levels{l0};
        // Halving goes on until a pixel spans three quarters of searchDegrees. A side below 32
        // stops it earlier, so views of different size or focal length can end with different
        // numbers of levels.
        while (pixelDeg / levels.back().k < rules_.searchDegrees * 0.75 &&
               levels.back().w >= 32 && levels.back().h >= 32) {
            // Both references die when their vectors grow, so the new level is finished before
            // either push_back.
            const Level& p = levels.back();
            const std::vector<float>& pl = lums.back();
            Level n;
            n.w = p.w / 2;
            n.h = p.h / 2;
            n.k = p.k / 2;
            // An odd last row or column is dropped: a width of 101 becomes 50.
            std::vector<float> nl(size_t(n.w) * n.h);
            for (int y = 0; y < n.h; ++y)
                for (int x = 0; x < n.w; ++x)
                    nl[size_t(y) * n.w + x] = 0.25f * (pl[size_t(2 * y) * p.w + 2 * x] + pl[size_t(2 * y) * p.w + 2 * x + 1] +
                                                       pl[size_t(2 * y + 1) * p.w + 2 * x] +
                                                       pl[size_t(2 * y + 1) * p.w + 2 * x + 1]);
            lums.push_back(std::move(nl));
            levels.push_back(n);
        }
        for (size_t l = 0; l < levels.size(); ++l) {
            std::vector<float> fine = lums[l], coarse = lums[l];
            blur(fine, levels[l].w, levels[l].h, rules_.detailSigma);
            blur(coarse, levels[l].w, levels[l].h, rules_.shadingSigma);
            levels[l].band.resize(fine.size());
            // tanh leaves small differences almost as they are and bends large ones towards
            // bandClamp, so a bright edge cannot outweigh the faint pattern in the correlation. A
            // difference equal to bandClamp comes out as 0.76 of it.
            for (size_t k = 0; k < fine.size(); ++k)
                levels[l].band[k] = float(rules_.bandClamp * std::tanh((fine[k] - coarse[k]) / rules_.bandClamp));
        }
        v.levels = std::move(levels);
        v.ready = true;
        return v;
    }

    // Correlation of view `me` under camera frame R with the placed views
    // at level l (samples every `step` pixels); n: samples that overlap.
    double score(int me, const double R[9], int l, int step, const std::vector<int>& placed, int* n)
    {
        // Reads views_ directly, so view() must have run for this view and for the placed ones,
        // and level l must exist here.
        View& v = views_[size_t(me)];
        const Level& L = v.levels[size_t(l)];
        Zncc z;
        const int margin = 2;
        // Only the placed views whose frames can meet this one's.
        std::vector<int> near;
        const double myReach = std::atan(std::hypot(v.width, v.height) / (2 * v.focal));
        for (int j : placed) {
            const View& p = views_[size_t(j)];
            const double c = R[2] * p.M[2] + R[5] * p.M[5] + R[8] * p.M[8];
            // Compares cosines, which fall as the angle grows, so a larger c means closer axes.
            // The sum is cut at pi because the cosine rises again beyond it; 0.02 radians are
            // slack against losing a view at the rim.
            if (c >= std::cos(std::min(kPi, myReach + std::atan(std::hypot(p.width, p.height) / (2 * p.focal)) + 0.02)))
                near.push_back(j);
        }
        for (int y = margin; y < L.h - margin; y += step)
            for (int x = margin; x < L.w - margin; x += step) {
                const Vec d = worldFromCam(R, v.ray(View::fromLevel(x, L.k), View::fromLevel(y, L.k)));
                float best = 0;
                // Where placed views overlap, the one that has the direction deepest inside its
                // frame gives the value. No average is taken, as that would soften the pattern.
                double inside = -1;
                for (int j : near) {
                    const View& p = views_[size_t(j)];
                    if (size_t(l) >= p.levels.size())
                        continue;
                    float value;
                    double in;
                    if (p.sample(d, l, margin, value, in) && in > inside) {
                        inside = in;
                        best = value;
                    }
                }
                if (inside >= 0)
                    z.add(L.band[size_t(y) * L.w + x], best);
            }
        // Callers need the count as well as the score: a handful of samples can correlate highly
        // by chance.
        if (n)
            *n = z.n;
        return z.value();
    }

    // Public because placeWeakView reads the views directly after preparing them through view().
    std::vector<View> views_;

private:
    std::map<int, double> focalPerWidth_;
    // Host and rules are held by reference and must outlive the search.
    VerificationHost& host_;
    const WeakViewRules& rules_;
};

// The placed views' band at one level on the six faces of a cube: the
// whole-sphere search looks each sample up once instead of in every view.
struct Reference {
    int n = 0; // cells per face side
    std::vector<float> value;
    std::vector<uint8_t> covered;
    // Face and cell of a direction.
    size_t cell(const Vec& d) const
    {
        // The largest component picks the face, and the other two divided by it run from -1 to 1.
        // For (0, 0.6, -0.8) that is face 5 with u = 0 and v = 0.75; with n = 8 the cell is x = 4,
        // y = 7, at index (5 * 8 + 7) * 8 + 4 = 380.
        const double ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
        int face;
        double u, v, m;
        if (ax >= ay && ax >= az) {
            face = d[0] > 0 ? 0 : 1;
            m = ax;
            u = d[1];
            v = d[2];
        } else if (ay >= az) {
            face = d[1] > 0 ? 2 : 3;
            m = ay;
            u = d[0];
            v = d[2];
        } else {
            face = d[2] > 0 ? 4 : 5;
            m = az;
            u = d[0];
            v = d[1];
        }
        // A direction on the edge of a face has u / m = 1 and would land on cell n, one past the
        // last.
        const int x = std::clamp(int((u / m + 1) * 0.5 * n), 0, n - 1);
        const int y = std::clamp(int((v / m + 1) * 0.5 * n), 0, n - 1);
        return (size_t(face) * n + y) * n + x;
    }
    Vec direction(int face, int x, int y) const
    {
        // The centre of the cell, with faces and axes laid out as in cell(). The two must be
        // changed together, or values are stored under one direction and read under another.
        const double u = (x + 0.5) / n * 2 - 1, v = (y + 0.5) / n * 2 - 1;
        const double s = face % 2 ? -1.0 : 1.0;
        switch (face / 2) {
        case 0: return unit({s, u, v});
        case 1: return unit({u, s, v});
        default: return unit({u, v, s});
        }
    }
    bool at(const Vec& d, float& v) const
    {
        const size_t k = cell(d);
        // An uncovered cell holds 0, which is also a valid band value, so the flag has to decide.
        if (!covered[k])
            return false;
        v = value[k];
        return true;
    }
};

Reference makeReference(const std::vector<View>& views, const std::vector<int>& placed, int level, double cellDeg)
{
    // At unit distance a face is 2 wide, so 2 / tan(cellDeg) cells give the middle ones the wanted
    // angle: 1 degree makes 2 / 0.01746 = 114.6, rounded up to 115 a side.
    Reference r;
    // A face spans 90 degrees; its cells are finest at the centre.
    r.n = std::max(8, int(std::ceil(2.0 / std::tan(cellDeg * kDeg))));
    r.value.assign(size_t(6) * r.n * r.n, 0.0f);
    r.covered.assign(size_t(6) * r.n * r.n, 0);
    std::vector<Vec> axis;
    std::vector<double> reach;
    for (int j : placed) {
        // Despite its name, reach holds the cosine of the frame's reach. The dot product below is
        // smaller than it when the direction lies outside the circle around the frame, which
        // spares the full projection.
        const View& p = views[size_t(j)];
        axis.push_back({p.M[2], p.M[5], p.M[8]});
        reach.push_back(std::cos(std::atan(std::hypot(p.width, p.height) / (2 * p.focal)) + 0.02));
    }
    for (int face = 0; face < 6; ++face)
        for (int y = 0; y < r.n; ++y)
            for (int x = 0; x < r.n; ++x) {
                const Vec d = r.direction(face, x, y);
                const size_t k = (size_t(face) * r.n + y) * r.n + x;
                double inside = -1;
                for (size_t q = 0; q < placed.size(); ++q) {
                    const View& p = views[size_t(placed[q])];
                    if (d[0] * axis[q][0] + d[1] * axis[q][1] + d[2] * axis[q][2] < reach[q] ||
                        size_t(level) >= p.levels.size())
                        continue;
                    float v;
                    double in;
                    if (p.sample(d, level, 2, v, in) && in > inside) {
                        inside = in;
                        r.value[k] = v;
                        r.covered[k] = 1;
                    }
                }
            }
    return r;
}

struct Hypothesis {
    // Camera to world, row by row, like View::M.
    double R[9];
    double score = -1.0;
};

// A point of the weak view found again in a placed view.
struct Hit {
    int partner;
    double x, y;   // weak view, full-size pixels
    double px, py; // partner, full-size pixels
};

} // namespace detail::weak

using namespace detail::weak;

AlignmentVerification::WeakSearch AlignmentVerification::placeWeakView(detail::weak::Search& search, int me,
                                                                       const std::vector<int>& placed, bool quick,
                                                                       std::vector<std::array<double, 4>>* seen)
{
    const WeakViewRules& rules = kWeakViewRules;
    // The placed views' focal length per pixel of width, over this view's
    // zoom factor.
    std::vector<double> perWidth;
    for (int j : placed)
        perWidth.push_back(full(j)->planeDistance() / full(j)->width / host_.focalFactor(j));
    if (perWidth.empty())
        return WeakSearch::NotTried;
    // The median keeps one odd focal length from deciding. With four values it takes index 2, the
    // third smallest.
    std::nth_element(perWidth.begin(), perWidth.begin() + long(perWidth.size() / 2), perWidth.end());
    // Must come before view(): the focal length decides how many levels are built, and they are
    // not built again.
    search.useFocal(me, perWidth[perWidth.size() / 2] * host_.focalFactor(me));
    View& v = search.view(me);
    if (!v.ready)
        return WeakSearch::NoPattern;
    std::vector<int> partners;
    // An equal number of levels is required because search and refinement compare the same level
    // index in both views. The call to view() also brings each partner's pose up to date.
    for (int j : placed)
        if (search.view(j).ready && search.views_[size_t(j)].levels.size() == v.levels.size())
            partners.push_back(j);
    if (int(partners.size()) < rules.minPartners)
        return WeakSearch::NotTried;
    std::vector<View>& views = search.views_;
    const int top = int(v.levels.size()) - 1;

    // The camera frames' handedness, as the placed views have it.
    const double* m0 = views[size_t(partners[0])].M;
    // The sign of the determinant: 1 for a right-handed frame, -1 for a mirrored one. The scan
    // multiplies its y axis by it, since no rotation could turn one kind into the other.
    const double handed = m0[0] * (m0[4] * m0[8] - m0[5] * m0[7]) - m0[1] * (m0[3] * m0[8] - m0[5] * m0[6]) +
                          m0[2] * (m0[3] * m0[7] - m0[4] * m0[6]) >= 0 ? 1.0 : -1.0;

    // Whole-sphere search at the coarsest level.
    const Level& T = v.levels[size_t(top)];
    // Degrees per pixel at the coarsest level, the angle of a full-size pixel divided by T.k.
    const double topDeg = 1.0 / T.k * 2 * std::atan(v.width / (2 * v.focal)) / kDeg / v.width;
    struct Sample {
        Vec ray;
        float value;
    };
    std::vector<Sample> samples;
    double energy = 0;
    for (int y = 2; y < T.h - 2; y += rules.searchSampleStep)
        for (int x = 2; x < T.w - 2; x += rules.searchSampleStep) {
            const float b = T.band[size_t(y) * T.w + x];
            samples.push_back({v.ray(View::fromLevel(x, T.k), View::fromLevel(y, T.k)), b});
            energy += b * b;
        }
    // The root mean square of the band tells whether there is a pattern at all. A clear sky would
    // otherwise match nearly anywhere on the strength of its noise.
    if (samples.size() < 20 || !(std::sqrt(energy / samples.size()) >= rules.minContrast))
        return WeakSearch::NoPattern;
    // Cells of half a coarse pixel, so that looking up the nearest cell without interpolation
    // costs little accuracy.
    const Reference ref = makeReference(views, partners, top, 0.5 * topDeg);
    const double step = rules.searchStepDegrees * kDeg;
    // The sphere has 4 pi steradians and a direction stands for step squared. At 3 degrees that
    // makes 4584 directions with about 120 rolls, some 550,000 frames to score, hence the lookup
    // table and the threads.
    const int dirs = int(std::ceil(4 * kPi / (step * step)));
    const int rolls = int(std::ceil(2 * kPi / step));
    // A candidate must overlap the placed views with this many samples, while the pattern counts
    // as seen from 20 on.
    const int minOverlap = std::max(20, int(rules.minOverlapShare * samples.size()));
    // Directions (by index) where the pattern was seen; each thread writes its own.
    std::vector<char> seenHere(size_t(dirs), 0);
    // Directions in slices on a few threads; the slices are joined in order,
    // so that the result does not depend on the threads.
    auto scan = [&](int from, int to, std::vector<Hypothesis>* found) {
    for (int i = from; i < to; ++i) {
        // Fibonacci points: nearly even over the sphere.
        const double zc = 1 - (2 * i + 1.0) / dirs, rr = std::sqrt(std::max(0.0, 1 - zc * zc));
        // The golden angle, about 137.5 degrees, between one point and the next.
        const double phi = i * kPi * (3 - std::sqrt(5.0));
        const Vec z{rr * std::cos(phi), zc, rr * std::sin(phi)};
        // Any unit vector at right angles to z will do. The cross product with the y axis shrinks
        // to nothing as z nears that axis, so from 0.9 on the x axis, less its part along z, is
        // used instead.
        const Vec e1 = unit(std::fabs(z[1]) < 0.9 ? Vec{z[2], 0, -z[0]} : Vec{1 - z[0] * z[0], -z[0] * z[1], -z[0] * z[2]});
        const Vec e2{z[1] * e1[2] - z[2] * e1[1], z[2] * e1[0] - z[0] * e1[2], z[0] * e1[1] - z[1] * e1[0]};
        for (int r = 0; r < rolls; ++r) {
            const double c = std::cos(r * step), s = std::sin(r * step);
            const Vec x{c * e1[0] + s * e2[0], c * e1[1] + s * e2[1], c * e1[2] + s * e2[2]};
            const Vec y{handed * (z[1] * x[2] - z[2] * x[1]), handed * (z[2] * x[0] - z[0] * x[2]),
                        handed * (z[0] * x[1] - z[1] * x[0])};
            Hypothesis h;
            // The axes x, y and z stand in the columns, as in View::M.
            const double R[9] = {x[0], y[0], z[0], x[1], y[1], z[1], x[2], y[2], z[2]};
            std::copy(R, R + 9, h.R);
            Zncc zn;
            for (const Sample& smp : samples) {
                float b;
                if (ref.at(worldFromCam(R, smp.ray), b))
                    zn.add(smp.value, b);
            }
            if (zn.n < 20)
                continue;
            h.score = zn.value();
            // Noted before the overlap test below: a place with too little overlap gives no
            // candidate now, yet it may once another view is placed near it. placeWeakViews relies
            // on this to decide what to search again. The flags are chars because neighbouring
            // entries of a vector<bool> share storage, which threads may not write at once.
            if (h.score > rules.searchFloor)
                seenHere[size_t(i)] = 1;
            if (zn.n >= minOverlap && h.score > rules.searchFloor)
                found->push_back(h);
        }
    }
    };
    // hardware_concurrency may return 0 when the number is not known; the clamp then leaves one
    // thread.
    const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, rules.searchThreads);
    std::vector<std::vector<Hypothesis>> slices;
    // Sized before a thread starts, as the workers hold pointers to the elements and growth would
    // move them.
    slices.resize(size_t(threads));
    std::vector<std::thread> workers;
    // Neighbouring slices share their bound, so no direction is lost or done twice: 10 directions
    // on 4 threads split into 0-2, 2-5, 5-7 and 7-10, the upper bound excluded. The first slice
    // runs on the calling thread.
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(scan, dirs * t / threads, dirs * (t + 1) / threads, &slices[size_t(t)]);
    scan(0, dirs / threads, &slices[0]);
    for (std::thread& w : workers)
        w.join();
    // The directions are computed again from their index, so the formulas must stay the same as in
    // the scan. The fourth value is this view's own reach, which the caller adds to that of a
    // newly placed view.
    if (seen) {
        const double myReach = std::atan(std::hypot(v.width, v.height) / (2 * v.focal));
        for (int i = 0; i < dirs; ++i)
            if (seenHere[size_t(i)]) {
                const double zc = 1 - (2 * i + 1.0) / dirs, rr = std::sqrt(std::max(0.0, 1 - zc * zc));
                const double phi = i * kPi * (3 - std::sqrt(5.0));
                seen->push_back({rr * std::cos(phi), zc, rr * std::sin(phi), myReach});
            }
    }
    std::vector<Hypothesis> found;
    for (const auto& slice : slices)
        found.insert(found.end(), slice.begin(), slice.end());
    std::sort(found.begin(), found.end(), [](const Hypothesis& a, const Hypothesis& b) { return a.score > b.score; });
    std::vector<Hypothesis> picked;
    // A true place shows up as a cluster of neighbouring frames. Going from the best score down
    // and skipping what lies within distinctDegrees of a pick leaves one frame per cluster, so the
    // list is not filled by a single peak.
    for (const Hypothesis& h : found) {
        bool near = false;
        for (const Hypothesis& p : picked)
            near = near || detail::angleBetween(h.R, p.R) < rules.distinctDegrees;
        if (!near)
            picked.push_back(h);
        if (int(picked.size()) >= rules.hypotheses)
            break;
    }
    if (picked.empty())
        return WeakSearch::NoUniquePlace;

    // Each candidate refined down the levels; only the best few go on
    // to the finer, dearer levels.
    auto refine = [&](Hypothesis& h, int l) {
        const Level& L = v.levels[size_t(l)];
        // Spreads about refineSamples samples over the level: 1000 by 750 pixels at 3000 samples
        // give sqrt(250) = 15.8, so a stride of 15.
        const int stride = std::max(1, int(std::sqrt(double(L.w) * L.h / rules.refineSamples)));
        double px = 1.0 / L.k / v.focal; // one level pixel, radians
        int n = 0;
        // Scored afresh, because a score from a coarser level cannot be compared with those of
        // this one.
        h.score = search.score(me, h.R, l, stride, partners, &n);
        // Four step sizes: 1, 0.5, 0.25 and 0.125 of a level pixel. The next, 0.0625, falls below
        // the limit.
        for (double d = px; d > 0.1 * px; d *= 0.5) {
            // Tries a turn each way about the three camera axes and repeats until none of the six
            // helps. A turn is taken just when it raises the score, so the loop cannot swing
            // between two frames.
            for (bool moved = true; moved;) {
                moved = false;
                for (int axis = 0; axis < 3; ++axis)
                    for (double sgn : {1.0, -1.0}) {
                        double w[3] = {0, 0, 0}, R[9];
                        w[axis] = sgn * d;
                        turnLocal(h.R, w[0], w[1], w[2], R);
                        const double s = search.score(me, R, l, stride, partners, &n);
                        // Without the count a frame could climb by sliding off the placed views
                        // until a few lucky samples are left.
                        if (s > h.score && n >= 20) {
                            h.score = s;
                            std::copy(R, R + 9, h.R);
                            moved = true;
                        }
                    }
            }
        }
    };
    // Ends at level 1; the finest level is left to the patches below.
    for (int l = top; l >= 1; --l) {
        for (Hypothesis& h : picked)
            refine(h, l);
        std::sort(picked.begin(), picked.end(), [](const Hypothesis& a, const Hypothesis& b) { return a.score > b.score; });
        // After the coarsest level two are enough: the best, and the rival that the margin test
        // needs.
        const size_t keep = l == top ? size_t(rules.refinedHypotheses) : size_t(2);
        // Two that met after refining are one.
        std::vector<Hypothesis> kept;
        for (const Hypothesis& h : picked) {
            bool near = false;
            // Merging matters for that test. Two copies of the same place would score alike, and a
            // unique place would look ambiguous.
            for (const Hypothesis& k : kept)
                near = near || detail::angleBetween(h.R, k.R) < 0.5 * rules.distinctDegrees;
            if (!near && kept.size() < keep)
                kept.push_back(h);
        }
        picked = kept;
    }
    const Hypothesis best = picked[0];
    // Without a rival the second score is -1, so the margin is then 1 plus the best score.
    const double second = picked.size() > 1 ? picked[1].score : -1.0;
    if (!(best.score >= rules.minScore) || !(best.score - second >= rules.minMargin))
        return WeakSearch::NoUniquePlace;

    // Points: patches of the weak view found again in each placed view
    // under the found frame, each by its own correlation.
    const Level& P0 = v.levels[0];
    std::vector<Hit> hits;
    const int half = rules.patchHalf, reach = rules.patchReach;
    for (int cy = half + 2; cy < P0.h - half - 2; cy += rules.patchStep)
        for (int cx = half + 2; cx < P0.w - half - 2; cx += rules.patchStep) {
            double mean = 0, sq = 0;
            const int count = (2 * half + 1) * (2 * half + 1);
            for (int y = -half; y <= half; ++y)
                for (int x = -half; x <= half; ++x) {
                    const float b = P0.band[size_t(cy + y) * P0.w + cx + x];
                    mean += b;
                    sq += b * b;
                }
            mean /= count;
            // A patch without contrast matches at any shift and would give a point with no real
            // position.
            if (!(std::sqrt(std::max(0.0, sq / count - mean * mean)) >= rules.minPatchContrast))
                continue;
            const double fx = View::fromLevel(cx, P0.k), fy = View::fromLevel(cy, P0.k);
            const Vec dc = worldFromCam(best.R, v.ray(fx, fy));
            for (int j : partners) {
                const View& p = views[size_t(j)];
                const Level& Q = p.levels[0];
                double qx, qy;
                if (!p.pixel(camFromWorld(p.M, dc), qx, qy))
                    continue;
                qx = View::toLevel(qx, Q.k);
                qy = View::toLevel(qy, Q.k);
                // A turned patch reaches up to 1.42 times half from its centre, hence the 1.5. The
                // shifts add reach, and 2 pixels remain for interpolation.
                const double edge = half * 1.5 + reach + 2;
                if (qx < edge || qy < edge || qx > Q.w - 1 - edge || qy > Q.h - 1 - edge)
                    continue;
                // Where each patch pixel falls in the partner (level pixels).
                std::vector<std::array<double, 2>> at;
                std::vector<float> own;
                bool ok = true;
                for (int y = -half; y <= half && ok; ++y)
                    for (int x = -half; x <= half && ok; ++x) {
                        double ux = 0, uy = 0;
                        // Each patch pixel is carried over through the found frame, so turn,
                        // perspective and scale are already in the positions. What is left to
                        // search is a shift of a few pixels.
                        const Vec d = worldFromCam(best.R, v.ray(View::fromLevel(cx + x, P0.k), View::fromLevel(cy + y, P0.k)));
                        ok = p.pixel(camFromWorld(p.M, d), ux, uy);
                        at.push_back({View::toLevel(ux, Q.k), View::toLevel(uy, Q.k)});
                        own.push_back(P0.band[size_t(cy + y) * P0.w + cx + x]);
                    }
                if (!ok)
                    continue;
                // Scores by shift, row by row; a reach of 2 would make 5 by 5. They are kept
                // because the peak is interpolated from its neighbours afterwards.
                std::vector<double> table(size_t(2 * reach + 1) * (2 * reach + 1), -1.0);
                int bx = 0, by = 0;
                double bs = -2;
                for (int ty = -reach; ty <= reach; ++ty)
                    for (int tx = -reach; tx <= reach; ++tx) {
                        Zncc z;
                        for (size_t k = 0; k < at.size(); ++k) {
                            const double ux = at[k][0] + tx, uy = at[k][1] + ty;
                            if (ux < 0 || uy < 0 || ux >= Q.w - 1 || uy >= Q.h - 1)
                                continue;
                            z.add(own[k], Q.at(ux, uy));
                        }
                        // A shift that pushes part of the patch off the band counts as -1, since a
                        // score over fewer pixels cannot be compared with the others.
                        const double s = z.n == int(at.size()) ? z.value() : -1.0;
                        table[size_t(ty + reach) * (2 * reach + 1) + tx + reach] = s;
                        if (s > bs) {
                            bs = s;
                            bx = tx;
                            by = ty;
                        }
                    }
                // On the rim of the table the true peak may lie further out. The test also
                // guarantees that the neighbours read below exist.
                if (!(bs >= rules.minPatchScore) || std::abs(bx) == reach || std::abs(by) == reach)
                    continue;
                auto t = [&](int x, int y) { return table[size_t(y + reach) * (2 * reach + 1) + x + reach]; };
                auto peak = [](double l, double c, double r) {
                    // The vertex of the parabola through three scores. With 0.80, 0.90 and 0.86, d
                    // is -0.14 and the offset 0.5 * -0.06 / -0.14 = 0.21 pixels towards the better
                    // neighbour. If the scores do not bend downwards there is no peak to refine,
                    // and the offset is 0.
                    const double d = l - 2 * c + r;
                    return d < 0 ? std::clamp(0.5 * (l - r) / d, -0.5, 0.5) : 0.0;
                };
                const double sx = bx + peak(t(bx - 1, by), bs, t(bx + 1, by));
                const double sy = by + peak(t(bx, by - 1), bs, t(bx, by + 1));
                hits.push_back({j, fx, fy, View::fromLevel(qx + sx, Q.k), View::fromLevel(qy + sy, Q.k)});
            }
        }

    // One frame for all points; every partner must agree with it.
    std::vector<bool> keep(hits.size(), true);
    double R[9];
    std::copy(best.R, best.R + 9, R);
    std::vector<double> err(hits.size(), 0.0);
    // Each round fits the points kept so far and then judges all of them by the new frame, so a
    // point dropped because of a poor first fit can come back. The last judgement decides which
    // points become links.
    for (int round = 0; round < 4; ++round) {
        std::vector<Vec> a, b;
        for (size_t k = 0; k < hits.size(); ++k)
            if (keep[k]) {
                const View& p = views[size_t(hits[k].partner)];
                a.push_back(v.ray(hits[k].x, hits[k].y));
                b.push_back(worldFromCam(p.M, p.ray(hits[k].px, hits[k].py)));
            }
        if (int(a.size()) < rules.minPoints)
            return WeakSearch::PointsDoNotFit;
        // b = R a: R is the weak view's camera frame.
        fitRotation(a, b, R);
        for (size_t k = 0; k < hits.size(); ++k) {
            const View& p = views[size_t(hits[k].partner)];
            const Vec d = worldFromCam(R, v.ray(hits[k].x, hits[k].y));
            const Vec e = worldFromCam(p.M, p.ray(hits[k].px, hits[k].py));
            // The angle between the two rays times the focal length is a miss in full-size pixels
            // of the weak view: 0.001 radians at a focal length of 2000 is 2 pixels.
            err[k] = std::acos(std::clamp(d[0] * e[0] + d[1] * e[1] + d[2] * e[2], -1.0, 1.0)) * v.focal;
        }
        for (size_t k = 0; k < hits.size(); ++k)
            keep[k] = err[k] <= rules.pointMissPixels;
    }
    std::vector<int> agreeing;
    std::vector<int> per(size_t(host_.fullImageCount()), 0);
    for (size_t k = 0; k < hits.size(); ++k)
        if (keep[k])
            ++per[size_t(hits[k].partner)];
    for (int j : partners)
        if (per[size_t(j)] >= rules.minPartnerPoints)
            agreeing.push_back(j);
    // The points must also confirm the pattern. If they turn the frame far from the one the search
    // found, the two disagree and neither is used.
    if (int(agreeing.size()) < rules.minPartners || detail::angleBetween(R, best.R) > rules.maxPointTurnDegrees)
        return WeakSearch::PointsDoNotFit;

    // In with the points as links; the adjustment takes the view with the rest.
    BaseImage* img = full(me);
    // The state of every view is saved, not just this one's, because the adjustment below can move
    // them all.
    std::vector<detail::SavedPoseRecord> saved(size_t(host_.fullImageCount()));
    for (int i = 0; i < host_.fullImageCount(); ++i) {
        saved[size_t(i)].o = full(i)->orientation;
        std::copy(full(i)->planeBlock(), full(i)->planeBlock() + 8, saved[size_t(i)].plane);
    }
    const double hfovKept = img->orientation.hfov;
    img->orientation.hfov = 2 * std::atan(img->width / (2 * v.focal)) / kDeg;
    // The new field of view has to reproduce the focal length that the points were measured with.
    // If it does not, the frame is not set at all, since || stops at the first test.
    if (std::fabs(img->planeDistance() - v.focal) > 1e-6 * v.focal || !detail::setCameraFrame(img, R, 0.01)) {
        img->orientation.hfov = hfovKept;
        return WeakSearch::PointsDoNotFit;
    }
    host_.posesChanged();
    OxMatching::ImageMatch* match = host_.pairs();
    std::vector<OxMatching::MatchingImgPair*> added;
    for (int j : agreeing) {
        // The lower index goes first in the pair, and the point coordinates follow it: for me = 5
        // and j = 3 the partner's position comes before the weak view's.
        const int a = std::min(me, j), b = std::max(me, j);
        BaseImage* fa = full(a);
        BaseImage* fb = full(b);
        auto* pair = new OxMatching::MatchingImgPair(host_.matchingImages(), a, b, tpoint{fa->width, fa->height},
                                                     tpoint{fb->width, fb->height}, fa->planeDistance(),
                                                     fb->planeDistance(), nullptr, nullptr);
        for (size_t k = 0; k < hits.size(); ++k)
            if (keep[k] && hits[k].partner == j) {
                if (a == me)
                    pair->addInlier(hits[k].x, hits[k].y, hits[k].px, hits[k].py, false, false);
                else
                    pair->addInlier(hits[k].px, hits[k].py, hits[k].x, hits[k].y, false, false);
            }
        pair->overlapCount = pair->inlierCount;
        pair->areaFiltration(host_.maxPairPoints(), nullptr, nullptr);
        match->addMatchingImgPair(pair);
        // Remembered so that the residuals can be taken and the same pairs removed again if the
        // view does not stay.
        added.push_back(pair);
    }
    // The sets are rebuilt with the new pairs before the host relinks, and the adjustment runs
    // last, when the view is already linked to the rest.
    match->createSets(nullptr);
    host_.relink();
    host_.adjust(quick, false, true);
    // The adjusted view must stay where its points put it, and its links fit.
    double after[9];
    detail::cameraToWorld(img, after);
    std::vector<double> res;
    for (const OxMatching::MatchingImgPair* p : added)
        for (int k = 0; k < p->inlierCount; ++k)
            res.push_back(residualPixels(full(p->imgA), full(p->imgB), p->inliers[k]));
    std::sort(res.begin(), res.end());
    // The median residual tolerates some bad points. The test for an empty list must stand before
    // it, as there is no middle element then.
    const bool fits = host_.connected(me) && !res.empty() && res[res.size() / 2] <= rules.pointMissPixels &&
                      detail::angleBetween(after, R) <= rules.maxAdjustTurnDegrees;
    if (fits)
        return WeakSearch::Placed;
    // Undoes the attempt: first the pairs and the sets made with them, then the poses, and after
    // that the host is told and relinks on the restored state.
    for (OxMatching::MatchingImgPair* p : added)
        match->deletePair(p);
    match->createSets(nullptr);
    img->orientation.hfov = hfovKept;
    for (int i = 0; i < host_.fullImageCount(); ++i) {
        full(i)->orientation = saved[size_t(i)].o;
        std::copy(saved[size_t(i)].plane, saved[size_t(i)].plane + 8, full(i)->planeBlock());
    }
    host_.posesChanged();
    host_.relink();
    return WeakSearch::DoesNotStay;
}

std::vector<int> AlignmentVerification::placeWeakViews(bool quick)
{
    weakPlaced_.clear();
    const int n = host_.fullImageCount();
    weakSearch_.assign(size_t(std::max(0, n)), WeakSearch::NotTried);
    // Full images and images share one index throughout, so their counts must match. Every view
    // then stays NotTried.
    if (n != host_.imageCount() || host_.looseModel() || !host_.pairs()->getLargestImgSet())
        return weakPlaced_;
    // One search serves all views and passes, so the bands of the placed views are built once.
    Search search(host_, kWeakViewRules);
    // A view is searched once, and again only when a view placed since can
    // meet one of the places its search saw the pattern at (or it lacked
    // placed views to search against): elsewhere nothing it compares with
    // has changed.
    std::vector<bool> due(size_t(n), true), linked(size_t(n), false);
    // The search is for views that matching left without links. One that
    // it linked to other photographs has features to match by: what it
    // lacks is a link between its set and this one, and its set joins with
    // that link, not view by view.
    for (const OxMatching::MatchingImgPair* p : host_.pairs()->getPairsList())
        for (int i : {p->imgA, p->imgB})
            if (i >= 0 && i < n && !host_.connected(i))
                linked[size_t(i)] = true;
    std::vector<std::vector<std::array<double, 4>>> seen(static_cast<size_t>(n));
    auto reach = [&](int i) {
        const BaseImage* f = full(i);
        return std::atan(std::hypot(f->width, f->height) / (2 * f->planeDistance()));
    };
    // Starts over after each placement, because the set has grown and the adjustment may have
    // moved its views. A pass that places nothing ends the loop.
    for (bool again = true; again;) {
        again = false;
        std::vector<int> placed, open;
        for (int i = 0; i < n; ++i) {
            if (!full(i))
                continue;
            if (host_.connected(i))
                placed.push_back(i);
            else if (due[size_t(i)] && !linked[size_t(i)] &&
                     std::find(leftOut_.begin(), leftOut_.end(), i) == leftOut_.end())
                open.push_back(i);
        }
        if (int(placed.size()) < kWeakViewRules.minPartners)
            break;
        for (int me : open) {
            // The views placed up to here stay placed; the list is returned in the order of
            // placing, without the sort below.
            if (host_.cancelled())
                return weakPlaced_;
            // Cleared before the search, so that a failed view is not tried again in the next pass
            // unless a placement makes it due.
            due[size_t(me)] = false;
            seen[size_t(me)].clear();
            const WeakSearch got = placeWeakView(search, me, placed, quick, &seen[size_t(me)]);
            weakSearch_[size_t(me)] = got;
            if (got != WeakSearch::Placed)
                continue;
            weakPlaced_.push_back(me);
            // Read after the adjustment, so that the comparison uses the pose the view ended up
            // with.
            double M[9];
            detail::cameraToWorld(full(me), M);
            const double meReach = reach(me);
            for (int w = 0; w < n; ++w) {
                if (w == me || due[size_t(w)] || !full(w) || host_.connected(w))
                    continue;
                // These lacked partners and saw no place that could be compared, so any placement
                // is reason enough to try again.
                if (weakSearch_[size_t(w)] == WeakSearch::NotTried)
                    due[size_t(w)] = true;
                // The lack of a pattern lies in the view's own picture, which a new neighbour does
                // not change.
                if (weakSearch_[size_t(w)] == WeakSearch::NoPattern)
                    continue;
                // A place is worth another search if the new view's axis is no further from it
                // than both reaches together, with the same slack of 0.02 radians as in score().
                for (const auto& axis : seen[size_t(w)])
                    if (axis[0] * M[2] + axis[1] * M[5] + axis[2] * M[8] >= std::cos(std::min(kPi, meReach + axis[3] + 0.02))) {
                        due[size_t(w)] = true;
                        break;
                    }
            }
            again = true;
            // The rest of open waits for the next pass, since the placed list it would be searched
            // against is now out of date.
            break;
        }
    }
    std::sort(weakPlaced_.begin(), weakPlaced_.end());
    return weakPlaced_;
}

} // namespace orx::OxRegistration
