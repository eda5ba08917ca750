/*
 * Loads reduced photographs and measures how far a computed side-by-side placement lies from the
 * true geometry. The true transforms come from a text file, one matrix per view, each mapping into
 * a common reference. For a pair, the left matrix is inverted and multiplied with the right one,
 * which gives a direct map from right to left pixels, and the placement's plain shift is compared
 * with that map.
 */
#include "tests/scenes/photo_rows.h"

#include "core/image/bmp_io.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orx::test {

std::string sharedTestdata()
{
    const char* env = std::getenv("ORX_TESTDATA");
    // An unset and an empty variable both fall back to the folder beside the source tree.
    const std::filesystem::path p = env && *env ? std::filesystem::path(env)
                                                : std::filesystem::path(ORX_SOURCE_DIR) / ".." / "shared" / "testdata";
    // With the error_code overload a missing or unreadable path yields false instead of an
    // exception.
    std::error_code ec;
    return std::filesystem::is_directory(p, ec) ? p.lexically_normal().string() : std::string();
}

std::unique_ptr<PanoImage> loadReduced(const std::string& path, int width)
{
    int w = 0, h = 0;
    if (!BmpIO::getJPGSize(path.c_str(), &w, &h) || w <= 0 || h <= 0)
        return nullptr;
    auto full = std::make_unique<PanoImage>(w, h, PT_BGRA8);
    if (!BmpIO::readJPG(full.get(), path.c_str(), nullptr))
        return nullptr;
    // Images are only made smaller: a width at or above the original returns the full picture.
    if (width <= 0 || width >= w)
        return full;
    // Rounds to the nearest row: 1000 x 667 at width 300 gives 200.1, so 200. At least one row
    // remains for very flat pictures.
    const int rh = std::max(1, int(double(h) * width / w + 0.5));
    return std::unique_ptr<PanoImage>(full->scale8bit(width, rh, false, nullptr));
}

// Divides the adjugate by the determinant, so m must not be singular. A, B and C are the cofactors
// of the first row and serve both the determinant and the first column of the result.
Homography invert(const Homography& m)
{
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    Homography r{A, -(b * i - c * h), b * f - c * e, B, a * i - c * g, -(a * f - c * d), C, -(a * h - b * g),
                 a * e - b * d};
    for (double& v : r)
        v /= det;
    return r;
}

Homography multiply(const Homography& a, const Homography& b)
{
    Homography r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[size_t(3 * i + j)] += a[size_t(3 * i + k)] * b[size_t(3 * k + j)];
    return r;
}

void apply(const Homography& h, double x, double y, double* ox, double* oy)
{
    // The perspective divisor. It also cancels any common factor in the matrix, so products and
    // inverses need no normalising; it must not be zero at the given point.
    const double w = h[6] * x + h[7] * y + h[8];
    *ox = (h[0] * x + h[1] * y + h[2]) / w;
    *oy = (h[3] * x + h[4] * y + h[5]) / w;
}

// Reads the whole file first and then picks the views in the order of names, so the file's own
// order is free. If a name is missing, out holds just the views found before it; if the file
// cannot be opened, out is left alone.
bool readGroundTruth(const std::string& path, const std::vector<std::string>& names, std::vector<Homography>* out)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::vector<std::pair<std::string, Homography>> all;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string name;
        Homography h{};
        if (!(s >> name))
            continue;
        bool ok = true;
        for (double& v : h)
            ok = ok && bool(s >> v);
        // Lines with fewer than nine numbers after the name are dropped, which also skips
        // headings.
        if (ok)
            all.emplace_back(name, h);
    }
    out->clear();
    for (const std::string& n : names) {
        // The first line wins when a name occurs twice.
        auto it = std::find_if(all.begin(), all.end(), [&](const auto& e) { return e.first == n; });
        if (it == all.end())
            return false;
        out->push_back(it->second);
    }
    return true;
}

PairError placementError(const Homography& left, const Homography& right, int viewW, int viewH, int leftWidth,
                         int overlap, int offsetY, double scale)
{
    // Right-view pixels into left-view pixels, continuous coordinates.
    const Homography truth = multiply(invert(left), right);
    // The part of the right view that lies in the left view (bounding box).
    double x0 = viewW, y0 = viewH, x1 = 0, y1 = 0;
    // 201 x 201 probes find the overlap to within one probe step, 20 pixels for a view 4000 wide.
    const int probe = 200;
    for (int j = 0; j <= probe; ++j)
        for (int i = 0; i <= probe; ++i) {
            const double x = viewW * double(i) / probe, y = viewH * double(j) / probe;
            double lx = 0, ly = 0;
            apply(truth, x, y, &lx, &ly);
            if (lx < 0 || ly < 0 || lx > viewW || ly > viewH)
                continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    PairError e;
    // The box starts inverted, so it stays so when no probe hits. The result then has samples 0,
    // which tells "no overlap" from a perfect placement with error 0.
    if (x1 <= x0 || y1 <= y0)
        return e;
    // The placement puts right's top-left at (leftWidth - overlap, offsetY)
    // of the left image, both at `scale`.
    const double dx = (leftWidth - overlap) / scale, dy = offsetY / scale;
    double sum = 0;
    for (int j = 0; j < 21; ++j)
        for (int i = 0; i < 21; ++i) {
            // Dividing by 20 puts the first and last of the 21 steps on the edges of the box.
            const double x = x0 + (x1 - x0) * i / 20.0, y = y0 + (y1 - y0) * j / 20.0;
            double lx = 0, ly = 0;
            apply(truth, x, y, &lx, &ly);
            const double d = std::hypot(x + dx - lx, y + dy - ly);
            sum += d * d;
            e.max = std::max(e.max, d);
            ++e.samples;
        }
    e.rms = std::sqrt(sum / e.samples);
    return e;
}

} // namespace orx::test
