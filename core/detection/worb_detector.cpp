/*
 * Finds corner keypoints on an image pyramid and gives each a response, a size and an angle. The
 * constructor builds two stacks, the grey levels and a threshold image for each, with equal sizes
 * and borders so that one coordinate serves both. detectAndAddFeatures runs detectLevel over the
 * levels, thins the result twice with filterKeypoints, then blurs the levels in place and measures
 * the angles on them. Keypoints stay in the bordered coordinates of their own level, so a user
 * must subtract border and apply the level's factor.
 */
#include "core/detection/worb_detector.h"

#include "core/detection/intensity_centroid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace orx::OxDetection {

// Row t, column d + 255 classifies the difference d = circle point - centre: 1 for darker by more
// than t, 2 for brighter by more than t, 0 for neither. Separate bits let detectLevel combine
// points with | and &.
uint8_t WORBDetector::threshold_tabs[256][512];

namespace {

// Bresenham circle of radius 3, FAST order, as (dx, dy).
constexpr int kCircle[16][2] = {{0, 3},  {1, 3},   {2, 2},   {3, 1},   {3, 0},  {3, -1},  {2, -2}, {1, -3},
                                {0, -3}, {-1, -3}, {-2, -2}, {-3, -1}, {-3, 0}, {-3, 1}, {-2, 2}, {-1, 3}};

std::once_flag tabsOnce;

// Largest threshold at which an arc of 9 contiguous circle points is still
// all darker or all brighter than the centre (FAST-16 corner score, Rosten
// and Drummond 2006), never below the starting threshold t; d[k] = centre -
// circle point k, for k = 0..24 (the circle repeated). Each window of 10
// points starting at an even k holds the arcs starting at k and k + 1.
int cornerScore16(const int d[25], int t)
{
    int dark = t;
    for (int k = 0; k < 16; k += 2) {
        int a = std::min(std::min(d[k + 1], d[k + 2]), d[k + 3]);
        // Both arcs of this window contain these three points, so neither can raise the result.
        if (a <= dark)
            continue;
        for (int j = 4; j <= 8; ++j)
            a = std::min(a, d[k + j]);
        // Points k + 1 to k + 8 are common to both arcs; d[k] completes the first and d[k + 9] the
        // second. The highest index used is 14 + 9 = 23.
        dark = std::max(dark, std::max(std::min(a, d[k]), std::min(a, d[k + 9])));
    }
    int bright = -t;
    for (int k = 0; k < 16; k += 2) {
        int b = std::max(std::max(d[k + 1], d[k + 2]), d[k + 3]);
        if (b >= bright)
            continue;
        for (int j = 4; j <= 8; ++j)
            b = std::max(b, d[k + j]);
        bright = std::min(bright, std::min(std::max(b, d[k]), std::max(b, d[k + 9])));
    }
    // The comparison with the threshold is strict, hence the 1. If the smallest difference along
    // the best arc is 20, the score is 19: 20 > 19 still passes, 20 > 20 does not.
    return std::max(dark, -bright) - 1;
}

} // namespace

// The table is shared by all detectors; call_once fills it a single time even when several are
// constructed in parallel.
void WORBDetector::init()
{
    std::call_once(tabsOnce, [] {
        for (int t = 0; t < 256; ++t) {
            for (int d = -255; d <= 255; ++d)
                threshold_tabs[t][d + 255] = d < -t ? 1 : (d > t ? 2 : 0);
            threshold_tabs[t][511] = 0;
        }
    });
}

WORBDetector::WORBDetector(const byteImage* gray, int nFeatures_, double scaleFactor_, int nLevels_,
                           int edgeThreshold, int wtaK_, int scoreType_, int patchSize_)
    : nFeatures(nFeatures_)
    , scaleFactor(scaleFactor_ >= 1.0 ? scaleFactor_ : 1.0)
    , fastBorder(std::max(edgeThreshold, 0) + 3)
    , wtaK(wtaK_)
    , scoreType(scoreType_)
    , patchSize(patchSize_)
    , nLevels(std::clamp(nLevels_, 1, 64))
{
    init();
    const int halfPatch = patchSize < 8 ? 4 : patchSize / 2;
    // With edgeThreshold 31 and patchSize 31 this is max(31, 15) + 1 = 32. keepMargin comes to 34
    // for the same input and is never below border, so a kept keypoint always lies on real image
    // content, not in the added frame.
    border = std::max(std::max(edgeThreshold, 0), halfPatch) + 1;
    // Kept keypoints must leave room for the orientation disc, the rotated
    // descriptor pattern (at most 19 pixels) and the Harris block.
    keepMargin = std::max({fastBorder, std::max(patchSize, 0) / 2 + 1, 20});
    // A constructor that throws gets no destructor call, so the images made so far must be freed
    // here.
    try {
        buildPyramids(gray);
    } catch (...) {
        for (byteImage* im : grey)
            delete im;
        for (byteImage* im : thresholds)
            delete im;
        throw;
    }
}

WORBDetector::~WORBDetector()
{
    for (byteImage* im : grey)
        delete im;
    for (byteImage* im : thresholds)
        delete im;
}

void WORBDetector::buildPyramids(const byteImage* gray)
{
    const int w = gray->width;
    const int h = gray->height;
    width0 = w;
    height0 = h;
    grey.reserve(nLevels);
    thresholds.reserve(nLevels);
    // Level 0 must be an image of its own, because the entries of grey are blurred in place and
    // deleted by this object.
    grey.push_back(gray->makeBorder101(0));
    for (int i = 1; i < nLevels; ++i) {
        const double f = std::pow(scaleFactor, i);
        // Sizes are derived from the full image, so rounding does not build up, though the pixels
        // come from the level before. Width 1000 with factor 1.2 gives 1000 / 1.44 + 0.5, cut to
        // 694, on level 2.
        const int lw = static_cast<int>(w / f + 0.5);
        const int lh = static_cast<int>(h / f + 0.5);
        grey.push_back(grey[i - 1]->resize(lw, lh));
    }

    // Threshold image: local edge strength, spread out by maximum filters,
    // reduced and stretched onto FAST thresholds 3..24.
    const int tw = w + 5 < 110 ? 10 : (w + 5) / 11;
    const int th = h + 5 < 110 ? 10 : (h + 5) / 11;
    std::unique_ptr<byteImage> t(grey[0]->edgeDetect());
    // The new image is computed before reset deletes the one it is made from.
    t.reset(t->maximumFilter1x1());
    t.reset(t->maximumFilter1x1());
    // Shrinking by halves with a maximum filter after each step keeps strong edges from being
    // averaged away. For tw = 58, a width of 640 goes to 320, 160 and 80, and the resize below
    // does the rest.
    while (tw < t->width / 2 && t->height >= 2) {
        t.reset(t->resize(t->width / 2, t->height / 2));
        t.reset(t->maximumFilter1x1());
    }
    t.reset(t->resize(tw, th));
    t->spreadLevelsTo(3, 24);
    if (t->width > 2 && t->height > 2) {
        const int ww = t->width;
        const int hh = t->height;
        for (int k = 0; k < 3; ++k) {
            // The outermost three rows and columns get the highest threshold, so only strong
            // corners are accepted near the image edge. min and max keep the index valid in small
            // images.
            std::memset(t->line(std::min(k, hh - 1)), 24, ww);
            std::memset(t->line(std::max(hh - 1 - k, 0)), 24, ww);
        }
        if (hh > 4) {
            for (int y = 0; y < hh; ++y) {
                uint8_t* row = t->line(y);
                for (int k = 0; k < 3; ++k) {
                    row[std::min(k, ww - 1)] = 24;
                    row[std::max(ww - 1 - k, 0)] = 24;
                }
            }
        }
    }
    for (int i = 0; i < nLevels; ++i)
        thresholds.push_back(t->resize(grey[i]->width, grey[i]->height));

    // Borders are added last because the levels and threshold images above are sized from the
    // borderless ones. Each new image exists before the old one is deleted, so a throw leaves only
    // valid pointers for the constructor to clean up.
    for (int i = 0; i < nLevels; ++i) {
        byteImage* g = grey[i]->makeBorder101(border);
        delete grey[i];
        grey[i] = g;
        byteImage* b = thresholds[i]->makeBorder101(border);
        delete thresholds[i];
        thresholds[i] = b;
    }
}

// Works in three steps: score every pixel, keep the local maxima, then rate them relative to the
// level's mean. New keypoints are appended to out, and those of earlier levels are not touched.
void WORBDetector::detectLevel(int level, std::vector<_fKeypoint>& out) const
{
    const byteImage* img = grey[level];
    const byteImage* thr = thresholds[level];
    const int w = img->width;
    const int h = img->height;
    if (h <= 5 || w <= 6)
        return;
    const int stride = w;
    // The 16 circle points followed by the first nine again, so that an arc running past the end
    // can be read straight through.
    int offs[25];
    for (int k = 0; k < 25; ++k)
        offs[k] = kCircle[k % 16][0] + kCircle[k % 16][1] * stride;

    // Corner scores of the level; 0 where there is no corner.
    std::vector<uint8_t> score(static_cast<size_t>(w) * h, 0);
    for (int y = 3; y < h - 3; ++y) {
        const uint8_t* row = img->line(y);
        const uint8_t* trow = thr->line(y);
        uint8_t* srow = score.data() + static_cast<size_t>(y) * w;
        // Segment test (Rosten and Drummond 2006) with the pixel's own threshold.
        auto test = [&](int x) {
            const uint8_t* p = row + x;
            const int v = p[0];
            const int t = trow[x];
            // Shifting the row by the centre value lets a circle pixel index it directly. With v =
            // 100 and t = 10, a pixel of 85 reads column 240, the difference -15, and yields 1.
            const uint8_t* tab = threshold_tabs[t] + 255 - v;
            // Nine contiguous points out of 16 include at least one of every opposite pair. A bit
            // that is missing from both points of a pair therefore rules out that kind of arc, and
            // most pixels can leave after a few reads.
            int d = tab[p[offs[0]]] | tab[p[offs[8]]];
            if (d == 0)
                return;
            d &= tab[p[offs[2]]] | tab[p[offs[10]]];
            d &= tab[p[offs[4]]] | tab[p[offs[12]]];
            d &= tab[p[offs[6]]] | tab[p[offs[14]]];
            if (d == 0)
                return;
            d &= tab[p[offs[1]]] | tab[p[offs[9]]];
            d &= tab[p[offs[3]]] | tab[p[offs[11]]];
            d &= tab[p[offs[5]]] | tab[p[offs[13]]];
            d &= tab[p[offs[7]]] | tab[p[offs[15]]];
            bool corner = false;
            if (d & 1) {
                const int vt = v - t;
                int count = 0;
                for (int k = 0; k < 25 && !corner; ++k) {
                    // The pair test is necessary but not sufficient, so the run is now counted; a
                    // corner needs nine in a row.
                    if (p[offs[k]] < vt)
                        corner = ++count > 8;
                    else
                        count = 0;
                }
            }
            if (!corner && (d & 2)) {
                const int vt = v + t;
                int count = 0;
                for (int k = 0; k < 25 && !corner; ++k) {
                    if (p[offs[k]] > vt)
                        corner = ++count > 8;
                    else
                        count = 0;
                }
            }
            if (corner) {
                int dd[25];
                for (int k = 0; k < 25; ++k)
                    dd[k] = v - p[offs[k]];
                srow[x] = static_cast<uint8_t>(std::clamp(cornerScore16(dd, t), 0, 255));
            }
        };
        int x = 3;
#ifdef __SSE2__
        // Sixteen pixels at a time: a pixel goes on to the scalar test only
        // when every opposite pair of circle points has a darker member, or
        // every pair a brighter one, which the scalar test requires as well;
        // so the scores are the same with or without this pass.
        const __m128i zero = _mm_setzero_si128();
        const __m128i ones = _mm_set1_epi8(-1);
        // The last lane reads at most column x + 15 + 3, which this bound keeps within the row.
        for (; x + 16 <= w - 3; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(trow + x));
            // Saturation loses nothing: if v - t falls below 0, no pixel can be darker than the
            // limit, and the same holds above 255.
            const __m128i lo = _mm_subs_epu8(v, t);
            const __m128i hi = _mm_adds_epu8(v, t);
            __m128i dark = ones;
            __m128i bright = ones;
            for (int k = 0; k < 8; ++k) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + offs[k]));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + offs[k + 8]));
                // Non-zero where a or b lies below v - t (above v + t).
                const __m128i dk = _mm_or_si128(_mm_subs_epu8(lo, a), _mm_subs_epu8(lo, b));
                const __m128i bk = _mm_or_si128(_mm_subs_epu8(a, hi), _mm_subs_epu8(b, hi));
                // A lane without a darker member in this pair is cleared for good; the next line
                // does the same for brighter ones.
                dark = _mm_andnot_si128(_mm_cmpeq_epi8(dk, zero), dark);
                bright = _mm_andnot_si128(_mm_cmpeq_epi8(bk, zero), bright);
            }
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(dark, bright)));
            while (mask) {
                // Takes the lowest marked lane; the last statement of the loop clears that bit.
                // The loop condition matters, as __builtin_ctz is undefined for 0.
                const int lane = __builtin_ctz(mask);
                test(x + lane);
                mask &= mask - 1;
            }
        }
#endif
        // Picks up where the vector loop stopped, or does the whole row without SSE2.
        for (; x < w - 3; ++x)
            test(x);
    }

    // Non-maximum suppression: strictly above all 8 neighbours, far enough
    // inside the bordered level.
    const int m = keepMargin;
    // Marks where this level's keypoints start, so that the rescoring below leaves the others
    // alone.
    const size_t begin = out.size();
    for (int y = m; y <= h - 1 - m; ++y) {
        const uint8_t* s = score.data() + static_cast<size_t>(y) * w;
        for (int x = m; x <= w - 1 - m; ++x) {
            const int sc = s[x];
            if (sc == 0)
                continue;
            // Because the comparison is strict, two neighbours with the same score suppress each
            // other and neither is kept.
            if (sc > s[x - 1] && sc > s[x + 1] && sc > s[x - w - 1] && sc > s[x - w] && sc > s[x - w + 1]
                && sc > s[x + w - 1] && sc > s[x + w] && sc > s[x + w + 1]) {
                _fKeypoint kp;
                kp.x = static_cast<float>(x);
                kp.y = static_cast<float>(y);
                kp.size = 7.0f;
                // A placeholder until detectAndAddFeatures measures the angle.
                kp.angle = -1.0f;
                kp.response = static_cast<float>(sc);
                kp.octave = level;
                out.push_back(kp);
            }
        }
    }
    const int end = static_cast<int>(out.size());
    // The Harris value replaces the corner score only after suppression, so which pixels survive
    // does not depend on scoreType.
    if (scoreType == 0)
        harrisResponses(img, out, static_cast<int>(begin), end);

    double sumAbs = 0.0;
    for (int i = static_cast<int>(begin); i < end; ++i)
        sumAbs += std::fabs(out[i].response);
    const int n = end - static_cast<int>(begin);
    // Dividing by the mean size of the responses makes levels comparable when filterKeypoints
    // ranks them together: 2, 4 and 6 become 0.5, 1 and 1.5. Harris values can be negative, hence
    // the absolute values, and the floor prevents division by zero.
    const double mean = n > 0 ? std::max(sumAbs / n, 1e-6) : 1.0;
    const float size = static_cast<float>(patchSize * std::pow(scaleFactor, level));
    for (int i = static_cast<int>(begin); i < end; ++i) {
        out[i].response = static_cast<float>(out[i].response / mean);
        out[i].octave = level;
        out[i].size = size;
    }
}

// Replaces the response of keypoints begin to end - 1. The block reaches 3 pixels and its
// derivatives one more, so 4 pixels are needed around each position; keepMargin provides at least
// 20.
void WORBDetector::harrisResponses(const byteImage* img, std::vector<_fKeypoint>& kps, int begin, int end) const
{
    // Harris and Stephens 1988, k = 0.04, over a 7 x 7 block of 3 x 3 Sobel derivatives.
    constexpr int block = 7;
    constexpr int r = block / 2;
    constexpr double k = 0.04;
    const double scale = 1.0 / (block * 4 * 255.0);
    // The response is a product of four derivatives, so the scale of one enters to the fourth
    // power.
    const double scale4 = scale * scale * scale * scale;
    const int step = img->width;
    for (int i = begin; i < end; ++i) {
        const int x0 = static_cast<int>(std::lrint(kps[i].x));
        const int y0 = static_cast<int>(std::lrint(kps[i].y));
        int64_t a = 0, b = 0, c = 0;
        for (int dy = -r; dy <= r; ++dy) {
            const uint8_t* p = img->line(y0 + dy) + x0;
            for (int dx = -r; dx <= r; ++dx) {
                const uint8_t* q = p + dx;
                const int ix = (q[1] - q[-1]) * 2 + (q[-step + 1] - q[-step - 1]) + (q[step + 1] - q[step - 1]);
                const int iy = (q[step] - q[-step]) * 2 + (q[step - 1] - q[-step - 1]) + (q[step + 1] - q[-step + 1]);
                a += ix * ix;
                b += iy * iy;
                c += ix * iy;
            }
        }
        const double da = static_cast<double>(a), db = static_cast<double>(b), dc = static_cast<double>(c);
        kps[i].response = static_cast<float>((da * db - dc * dc - k * (da + db) * (da + db)) * scale4);
    }
}

// Sorts keypoints into a grid over the full-size image and keeps the strongest perCell of each
// cell, or one if perCell is below 2. It writes cellKey into in and reorders it, and out is
// cleared, so the two must be different vectors.
void WORBDetector::filterKeypoints(std::vector<_fKeypoint>& in, std::vector<_fKeypoint>& out, int border_, int,
                                   float cellW, float cellH, int perCell) const
{
    for (_fKeypoint& kp : in) {
        const double f = std::pow(scaleFactor, kp.octave);
        // Border removal and the level's factor put all levels on one scale: with f = 1.44 and
        // cells 3 wide, a keypoint 5 pixels inside the border is at 7.2 and falls in cell 2.
        const int cx = std::max(0, static_cast<int>((kp.x - border_) * f / cellW));
        const int cy = std::max(0, static_cast<int>((kp.y - border_) * f / cellH));
        // Row in the upper half, column in the lower: column 2, row 1 gives 65538. The sorts only
        // need equal cells to have equal keys.
        kp.cellKey = static_cast<int32_t>((cx & 0xFFFF) | (static_cast<uint32_t>(cy & 0xFFFF) << 16));
    }
    out.clear();
    // Stable sorts: of equal keys and responses the earlier keypoint wins.
    if (perCell < 2) {
        std::stable_sort(in.begin(), in.end(),
                         [](const _fKeypoint& a, const _fKeypoint& b) { return a.cellKey < b.cellKey; });
        for (size_t i = 0; i < in.size();) {
            size_t best = i;
            size_t j = i + 1;
            for (; j < in.size() && in[j].cellKey == in[i].cellKey; ++j)
                if (in[j].response > in[best].response)
                    best = j;
            out.push_back(in[best]);
            i = j;
        }
    } else {
        std::stable_sort(in.begin(), in.end(), [](const _fKeypoint& a, const _fKeypoint& b) {
            if (a.cellKey != b.cellKey)
                return a.cellKey < b.cellKey;
            // With the strongest first inside a cell, the loop below only has to take the first
            // perCell entries.
            return a.response > b.response;
        });
        for (size_t i = 0; i < in.size();) {
            size_t j = i;
            for (; j < in.size() && in[j].cellKey == in[i].cellKey; ++j)
                if (static_cast<int>(j - i) < perCell)
                    out.push_back(in[j]);
            i = j;
        }
    }
}

bool WORBDetector::detectAndAddFeatures(std::vector<_fKeypoint>& keypoints, _trect*)
{
    // keypoints is left as it was in this case.
    if (patchSize < 2)
        return false;
    std::vector<_fKeypoint> all;
    for (int l = 0; l < nLevels; ++l)
        detectLevel(l, all);

    std::vector<_fKeypoint> pass1;
    // Cells of 3 x 3 full-size pixels merge the same corner found on several levels into its
    // strongest instance.
    filterKeypoints(all, pass1, border, nLevels, 3.0f, 3.0f, 1);
    const float cellW = (width0 + 1) / 7.0f;
    const float cellH = (height0 + 1) / 7.0f;
    keypoints.clear();
    // The 7 x 7 grid spreads the budget over the image: nFeatures 1500 allows 30 per cell, so at
    // most 1470 in all. Sparse cells do not pass their share on, and a budget below 98 still
    // allows one per cell.
    filterKeypoints(pass1, keypoints, border, nLevels, cellW, cellH, nFeatures / 49);

    // This must follow detectLevel, which reads the same images and needs them before the blur.
    for (byteImage* g : grey)
        byteImage::gauss5x5(g);
    const int r = patchSize / 2;
    // Depends only on the radius, so one table serves every keypoint.
    const std::vector<int> umax = circleRowExtents(r);
    for (_fKeypoint& kp : keypoints) {
        const int cx = static_cast<int>(std::lrint(kp.x));
        const int cy = static_cast<int>(std::lrint(kp.y));
        kp.angle = IC_Angle(grey[kp.octave], r, cx, cy, umax);
    }
    return true;
}

} // namespace orx::OxDetection
