/*
 * Finds points of strong response in the pyramid and reduces them to a refined, evenly spread
 * list. One map collects the strongest recent response per grid cell while the scales are walked
 * in index order, and each scale is searched for maxima one index later, once its coarser
 * neighbour is in the map. The candidates are then fitted to a sub-pixel position and tested.
 * filterKeypoints is a separate call on the resulting list. Features are held by raw pointers, so
 * whatever is dropped is deleted on the spot.
 */
#include "core/detection/dhip_detector.h"

#include "core/detection/registration_config.h"

#include <algorithm>
#include <cmath>

namespace orx::OxDetection {

namespace {

// The multiplier is the octave number plus one, times the factor within the octave: index 4 gives
// 2 * 1.6 = 3.2.
float scaleOfIndex(int d)
{
    static constexpr float kFactor[3] = {1.2f, 1.6f, 2.0f};
    return static_cast<float>(d / 3 + 1) * kFactor[d % 3];
}

// Solves a x = b for a symmetric 3 x 3 system by Gaussian elimination with
// partial pivoting; x = 0 when a pivot is (nearly) zero.
void solve3(double a[3][3], double b[3], double x[3])
{
    double m[3][4];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m[i][j] = a[i][j];
        m[i][3] = b[i];
    }
    for (int c = 0; c < 3; ++c) {
        int p = c;
        for (int r = c + 1; r < 3; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c]))
                p = r;
        // Written as a negated test so that a NaN pivot is caught too. The zero answer makes the
        // refinement stop at the sample it stands on.
        if (!(std::fabs(m[p][c]) >= 1e-10)) {
            x[0] = x[1] = x[2] = 0.0;
            return;
        }
        if (p != c)
            for (int j = 0; j < 4; ++j)
                std::swap(m[c][j], m[p][j]);
        for (int r = c + 1; r < 3; ++r) {
            const double f = m[r][c] / m[c][c];
            for (int j = c; j < 4; ++j)
                m[r][j] -= f * m[c][j];
        }
    }
    for (int i = 2; i >= 0; --i) {
        double s = m[i][3];
        for (int j = i + 1; j < 3; ++j)
            s -= m[i][j] * x[j];
        x[i] = s / m[i][i];
    }
}

// Response sample of image im for a position in octave-0 pixels, moved by
// (sx, sy) grid samples of that image; clamped to the image.
struct Sampler {
    const floatImage* im;
    int f;     // octave-0 pixels per pixel of im
    int step;
    float operator()(int x, int y, int sx, int sy) const
    {
        const int ix = std::clamp(x / f + sx * step, 0, im->width - 1);
        const int iy = std::clamp(y / f + sy * step, 0, im->height - 1);
        return im->at(ix, iy);
    }
};

} // namespace

DHIPDetector::DHIPDetector(const byteImage* gray_, double responseThreshold_, int step_, void (*progress_)(int, int))
    : gray(gray_)
    , progress(progress_)
    , responseThreshold(responseThreshold_)
    , step(std::max(step_, 1))
{
    pyr = new DHIPPyramid(gray, step);
    mapW = gray->width / step;
    mapH = gray->height / step;
}

DHIPDetector::~DHIPDetector()
{
    delete pyr;
}

void DHIPDetector::tick() const
{
    if (progress)
        progress(-1, -1);
}

void DHIPDetector::findInterestPoints(std::vector<Feature*>& out, const _trect& rect, bool fewLevels)
{
    map.assign(static_cast<size_t>(mapW) * mapH, _FeatureResponse{});
    const int last = fewLevels ? 2 : DHIPPyramid::kScales - 1;
    _trect r = rect;
    int octave = 0;
    for (int i = 0; i <= last; ++i) {
        const int k = i / 3;
        while (octave < k) {
            r.left /= 2;
            r.top /= 2;
            r.right /= 2;
            r.bottom /= 2;
            ++octave;
        }
        const int c = 1 << k;
        const floatImage* resp = pyr->response(i);
        for (int m = r.top; m <= r.bottom - step; m += step) {
            if (m % 30 == 0)
                tick();
            if (m < 0 || m >= resp->height)
                continue;
            // Octave pixels map back to cells of the full-size grid: in octave 1 with step 2, row
            // 6 lands in 2 * 6 / 2 = 6 and the next one, 8, in 8, so every second cell is written.
            const int mapRow = c * m / step;
            if (mapRow >= mapH)
                continue;
            const float* row = resp->line(m);
            _FeatureResponse* cells = map.data() + static_cast<size_t>(mapRow) * mapW;
            for (int o = r.left; o <= r.right - step; o += step) {
                const int mapCol = c * o / step;
                if (o < 0 || o >= resp->width || mapCol >= mapW)
                    continue;
                _FeatureResponse& cell = cells[mapCol];
                const float value = std::fabs(row[o]);
                // An entry more than two indices old is replaced whatever its value; otherwise the
                // larger response wins and a tie keeps the finer scale. Emptiness has its own test
                // because -1 is not below i - 2 for the first two indices.
                if (cell.scale == -1 || cell.scale < i - 2 || cell.value < value) {
                    cell.value = value;
                    cell.scale = i;
                }
            }
        }
        if (i >= 1)
            findAndAddMaxima(i - 1, 1 << ((i - 1) / 3), out);
    }
}

// A cell holding scale d becomes a candidate when it reaches the threshold and no neighbour a
// cells away, of scale d - 1 to d + 1, is larger. Equal neighbours do not exclude each other, so a
// plateau can yield several features.
void DHIPDetector::findAndAddMaxima(int d, int a, std::vector<Feature*>& out) const
{
    auto neighbour = [&](int row, int col) -> float {
        if (row < 0 || col < 0 || row >= mapH || col >= mapW)
            return 0.0f;
        const _FeatureResponse& n = map[static_cast<size_t>(row) * mapW + col];
        return n.scale >= d - 1 && n.scale <= d + 1 ? n.value : 0.0f;
    };
    for (int row = 0; row < mapH; row += a) {
        for (int col = 0; col < mapW; col += a) {
            const _FeatureResponse& cell = map[static_cast<size_t>(row) * mapW + col];
            if (cell.scale != d || !(cell.value >= responseThreshold))
                continue;
            bool isMax = true;
            for (int dy = -1; dy <= 1 && isMax; ++dy)
                for (int dx = -1; dx <= 1 && isMax; ++dx)
                    if ((dx || dy) && neighbour(row + dy * a, col + dx * a) > cell.value)
                        isMax = false;
            if (!isMax)
                continue;
            auto* f = new Feature();
            f->kind = 0;
            f->weight = 0.5f;
            f->level = d;
            f->x = static_cast<float>(col * step);
            f->y = static_cast<float>(row * step);
            f->strength = cell.value;
            f->scale = scaleOfIndex(d);
            out.push_back(f);
        }
    }
}

bool DHIPDetector::subScaleRefinement(Feature* feature) const
{
    const int d = feature->level;
    if (d < 0 || d >= DHIPPyramid::kScales - 1)
        return false;
    const int W = pyr->octaves[0].image->width;
    const int H = pyr->octaves[0].image->height;
    auto sampler = [&](int i) {
        const floatImage* im = pyr->response(i);
        return Sampler{im, std::max(1, W / im->width), step};
    };
    const Sampler C = sampler(d);
    const Sampler U = sampler(d + 1);
    // Index 0 has no finer scale. Taking index 1 on both sides makes ds, dxs and dys zero, so the
    // scale offset is 0 and only the position is fitted.
    const Sampler L = sampler(d == 0 ? 1 : d - 1);
    const int g = step * C.f;

    int x = static_cast<int>(feature->x);
    int y = static_cast<int>(feature->y);
    int sx = 0, sy = 0;
    double o[3] = {0, 0, 0};
    double dx = 0, dy = 0, ds = 0, dxx = 0, dyy = 0, dxy = 0;
    // A move is applied at the start of the next pass, so after the loop x, y, the derivatives and
    // o all belong to the same sample, even when the fifth pass asks for another move.
    for (int pass = 0; pass < 5; ++pass) {
        x += g * sx;
        y += g * sy;
        if (x < g || x > W - g - 1 || y < g || y > H - g - 1)
            return false;
        const double c0 = C(x, y, 0, 0);
        dx = (C(x, y, 1, 0) - C(x, y, -1, 0)) / 2.0;
        dy = (C(x, y, 0, 1) - C(x, y, 0, -1)) / 2.0;
        dxx = C(x, y, 1, 0) + C(x, y, -1, 0) - 2 * c0;
        dyy = C(x, y, 0, 1) + C(x, y, 0, -1) - 2 * c0;
        dxy = (C(x, y, 1, 1) + C(x, y, -1, -1) - C(x, y, -1, 1) - C(x, y, 1, -1)) / 4.0;
        const double u0 = U(x, y, 0, 0);
        const double l0 = L(x, y, 0, 0);
        ds = (u0 - l0) / 2.0;
        const double dss = u0 + l0 - 2 * c0;
        const double dxs = (U(x, y, 1, 0) - U(x, y, -1, 0) - L(x, y, 1, 0) + L(x, y, -1, 0)) / 4.0;
        const double dys = (U(x, y, 0, 1) - U(x, y, 0, -1) - L(x, y, 0, 1) + L(x, y, 0, -1)) / 4.0;
        double h[3][3] = {{dxx, dxy, dxs}, {dxy, dyy, dys}, {dxs, dys, dss}};
        double b[3] = {-dx, -dy, -ds};
        solve3(h, b, o);
        // An offset above 0.55 means the next sample is closer, so the fit is repeated there; the
        // slack over 0.5 keeps a peak about halfway between two samples from bouncing between
        // them.
        sx = o[0] > 0.55 && x < W - 2 ? 1 : (o[0] < -0.55 && x > 1 ? -1 : 0);
        sy = o[1] > 0.55 && y < H - 2 ? 1 : (o[1] < -0.55 && y > 1 ? -1 : 0);
        if (sx == 0 && sy == 0)
            break;
    }
    // Octave pixel p of octave k covers octave-0 pixels 2^k p .. 2^k p + 2^k - 1
    // (2 x 2 block means), so its centre lies (2^k - 1) / 2 further right and down.
    const double centre = ((1 << (d / 3)) - 1) / 2.0;
    // With index 4, step 2 and x = 40, g is 4 and centre 0.5, so an offset of 0.25 gives 40 + 1 +
    // 0.5 = 41.5.
    const double xr = x + o[0] * g + centre;
    const double yr = y + o[1] * g + centre;
    if (!(xr >= 0 && xr <= W - 1 && yr >= 0 && yr <= H - 1))
        return false;

    // Squared trace over determinant depends only on the ratio of the two curvatures: 4 for a
    // round peak, 12.1 when one is ten times the other. The limit is the same formula for the
    // configured ratio.
    const double det = dxx * dyy - dxy * dxy;
    const double ratio = det >= 1e-10 ? (dxx + dyy) * (dxx + dyy) / det : 0.0;
    const double r = GlobalRegConfig.dhipEdgeRatio;
    if (ratio >= (1 + r) * (1 + r) / r)
        return false;
    // Height of the fitted surface at its peak, tested by size because responses of either sign
    // can become candidates.
    const double contrast = C(x, y, 0, 0) + 0.5 * (dx * o[0] + dy * o[1] + ds * o[2]);
    if (!(std::fabs(contrast) >= GlobalRegConfig.dhipMinResponse))
        return false;
    if (std::fabs(o[0]) > 1.5 || std::fabs(o[1]) > 1.5 || std::fabs(o[2]) > 1.5)
        return false;
    // Only the position changes; level, scale and strength stay those of the map cell.
    feature->x = static_cast<float>(xr);
    feature->y = static_cast<float>(yr);
    return true;
}

int DHIPDetector::detectAndAddFeatures(std::vector<Feature*>& features, _trect* rect, bool fewLevels)
{
    clearFeatures(features);
    // The rectangle is clipped to the image, so that no read leaves it.
    _trect r{0, 0, gray->width, gray->height};
    if (rect) {
        // Right and bottom are clamped from the clipped left and top, so a reversed or outside
        // rectangle becomes empty and yields nothing.
        r.left = std::clamp(rect->left, 0, gray->width);
        r.top = std::clamp(rect->top, 0, gray->height);
        r.right = std::clamp(rect->right, r.left, gray->width);
        r.bottom = std::clamp(rect->bottom, r.top, gray->height);
    }
    std::vector<Feature*> candidates;
    try {
        findInterestPoints(candidates, r, fewLevels);
    } catch (...) {
        clearFeatures(candidates);
        throw;
    }
    // Reserved up front, so push_back below does not reallocate while f is in neither list.
    features.reserve(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (i % 30 == 0)
            tick();
        Feature* f = candidates[i];
        candidates[i] = nullptr;
        // Refinement can carry a feature out of the rectangle, hence the second look; the
        // exclusive far edges keep adjoining rectangles from both returning one position.
        if (subScaleRefinement(f) && f->x >= r.left && f->x < r.right && f->y >= r.top && f->y < r.bottom)
            features.push_back(f);
        else
            delete f;
    }
    return static_cast<int>(features.size());
}

bool DHIPDetector::filterKeypoints(std::vector<Feature*>& features, int cells, int maxCount)
{
    cells = std::clamp(cells, 1, 0xFFFF);
    // Integer division: 1000 features on 10 x 10 cells give 10 each, on 40 x 40 cells 0, which
    // selects the branch keeping one per cell, up to 1600 in all.
    const int perCell = maxCount / (cells * cells);
    const double cw = static_cast<double>(gray->width) / cells;
    const double ch = static_cast<double>(gray->height) / cells;
    for (Feature* f : features) {
        const int cx = std::max(0, static_cast<int>(f->x / cw));
        const int cy = std::max(0, static_cast<int>(f->y / ch));
        // Column in the low half, row in the high half: cell (3, 2) gives 2 * 65536 + 3 = 131075,
        // and sorting brings equal cells together.
        f->cellKey = static_cast<int32_t>((cx & 0xFFFF) | (static_cast<uint32_t>(cy & 0xFFFF) << 16));
        f->mark = 0;
    }
    // Stable sorts: of equal keys and strengths the earlier feature wins.
    if (perCell < 2) {
        std::stable_sort(features.begin(), features.end(),
                         [](const Feature* a, const Feature* b) { return a->cellKey < b->cellKey; });
        for (size_t i = 0; i < features.size();) {
            size_t best = i;
            size_t j = i + 1;
            for (; j < features.size() && features[j]->cellKey == features[i]->cellKey; ++j)
                if (features[j]->strength > features[best]->strength)
                    best = j;
            features[best]->mark = 1;
            i = j;
        }
    } else {
        std::stable_sort(features.begin(), features.end(), [](const Feature* a, const Feature* b) {
            if (a->cellKey != b->cellKey)
                return a->cellKey < b->cellKey;
            return a->strength > b->strength;
        });
        for (size_t i = 0; i < features.size();) {
            size_t j = i;
            // Each run is sorted by falling strength, so its first perCell entries are the ones to
            // keep.
            for (; j < features.size() && features[j]->cellKey == features[i]->cellKey; ++j)
                if (static_cast<int>(j - i) < perCell)
                    features[j]->mark = 1;
            i = j;
        }
    }
    bool dropped = false;
    size_t n = 0;
    for (Feature* f : features) {
        if (f->mark) {
            features[n++] = f;
        } else {
            delete f;
            dropped = true;
        }
    }
    features.resize(n);
    return dropped;
}

} // namespace orx::OxDetection
