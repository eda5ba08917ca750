/*
 * Finds the circular picture area of fisheye images and stores its centre and radius in images
 * that have no crop yet. Images of equal size are averaged, thresholded, reduced to at most 256
 * pixels a side and filtered into one mask. analyzeCircularCrop takes rim points from it,
 * intersects the bisectors of chords and lets RansacFindCenter pick the centre with the largest
 * agreement. Higher thresholds are tried while this fails, and images left over get a crop
 * covering the full frame. Results are relative to the image size, so they also fit the unreduced
 * images.
 */
#include "core/editing/crop_detection.h"

#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace orx {

namespace {

// A negative radius marks a crop that has not been determined.
bool unset(const PanoImage* img) { return img->BaseImage::crop.radius < 0; }

uint32_t* px(PanoImage* img, int x, int y) { return reinterpret_cast<uint32_t*>(img->rows[y]) + x; }

// Separable 5 x 5 extreme filter of the three colour bytes, in place.
void extreme(PanoImage* image, bool maximum)
{
    // A pass along the rows and one along the columns together give the 5 x 5 extreme. tmp keeps
    // either pass from reading pixels it has already changed. At the borders the window is cut
    // off, so nothing outside counts.
    const int w = image->width, h = image->height;
    std::vector<uint32_t> tmp(size_t(w) * size_t(h));
    auto pick = [maximum](uint32_t a, uint32_t b) {
        uint32_t r = 0;
        for (int k = 0; k < 3; ++k) {
            const uint32_t va = (a >> (8 * k)) & 0xFF, vb = (b >> (8 * k)) & 0xFF;
            r |= (maximum ? std::max(va, vb) : std::min(va, vb)) << (8 * k);
        }
        return r;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v = *px(image, x, y) & 0xFFFFFFu;
            for (int d = std::max(0, x - 2); d <= std::min(w - 1, x + 2); ++d)
                v = pick(v, *px(image, d, y));
            tmp[size_t(y) * size_t(w) + size_t(x)] = v;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v = tmp[size_t(y) * size_t(w) + size_t(x)];
            for (int d = std::max(0, y - 2); d <= std::min(h - 1, y + 2); ++d)
                v = pick(v, tmp[size_t(d) * size_t(w) + size_t(x)]);
            uint32_t* p = px(image, x, y);
            *p = (*p & 0xFF000000u) | v;
        }
}

double dist(double x1, double y1, double x2, double y2) { return std::hypot(x2 - x1, y2 - y1); }

} // namespace

void CropDetection::applyMinimum(PanoImage* image) { extreme(image, false); }
void CropDetection::applyMaximum(PanoImage* image) { extreme(image, true); }

void CropDetection::applyImageProcessing(PanoImage* image)
{
    const int w = image->width, h = image->height;
    // The black margin gives bright areas room to grow: they can reach 10 pixels beyond the
    // picture's edge before they shrink back.
    PanoImage big(w + 32, h + 32, PT_BGRA8);
    for (int y = 0; y < h + 32; ++y)
        std::memset(big.rows[y], 0, size_t(w + 32) * 4);
    for (int y = 0; y < h; ++y)
        std::memcpy(big.rows[y + 16] + 16 * 4, image->rows[y], size_t(w) * 4);
    // The first minimum removes bright specks under 5 pixels wide. Six maxima and five minima then
    // close dark gaps up to about 20 pixels wide. The steps of -2, +12 and -10 pixels add up to
    // zero, so a large outline roughly keeps its size.
    applyMinimum(&big);
    for (int i = 0; i < 6; ++i)
        applyMaximum(&big);
    for (int i = 0; i < 5; ++i)
        applyMinimum(&big);
    for (int y = 0; y < h; ++y)
        std::memcpy(image->rows[y], big.rows[y + 16] + 16 * 4, size_t(w) * 4);
}

void CropDetection::setFullframeCrop(std::vector<PanoImage*>* images)
{
    for (PanoImage* img : *images) {
        const double w = img->width, h = img->height;
        // The radius is in units of half the shorter side: 4000 x 3000 gives 5000 / 3000 = 1.667,
        // and 1.667 * 1500 = 2500 is half the diagonal, so the circle passes through the corners
        // and cuts nothing off.
        img->BaseImage::crop = {0.5, 0.5, std::sqrt(w * w + h * h) / std::min(w, h)};
    }
}

// Draws random subsets of candidate centres and looks for the largest set of candidates close to a
// subset's mean. The centre returned is the mean of that whole set. inliers needs room for count
// entries; on a result of 0, neither it nor cx and cy are written.
int CropDetection::RansacFindCenter(int iterations, int subsetSize, double tolerance, _crop_normal_pair* pairs,
                                    int count, double* cx, double* cy, int* inliers)
{
    // With fewer pairs than subsetSize, the search for distinct indices below would not end.
    if (count < subsetSize || subsetSize < 1)
        return 0;
    // Seeding from the count makes the result repeatable for the same input.
    std::srand(unsigned(count));
    int best = 0;
    std::vector<int> drawn(static_cast<size_t>(subsetSize));
    std::vector<int> consensus;
    consensus.reserve(size_t(count));
    for (int it = 0; it < iterations; ++it) {
        for (int k = 0; k < subsetSize; ++k) {
            int v;
            do {
                v = std::rand() % count;
            } while (std::find(drawn.begin(), drawn.begin() + k, v) != drawn.begin() + k);
            drawn[size_t(k)] = v;
        }
        double mx = 0, my = 0;
        for (int k : drawn) {
            mx += pairs[k].cx;
            my += pairs[k].cy;
        }
        mx /= subsetSize;
        my /= subsetSize;
        double err = 0;
        for (int k : drawn)
            err += dist(mx, my, pairs[k].cx, pairs[k].cy);
        err /= subsetSize;
        if (err > tolerance)
            continue;
        consensus.assign(drawn.begin(), drawn.end());
        for (int i = 0; i < count; ++i)
            if (std::find(drawn.begin(), drawn.end(), i) == drawn.end()
                && dist(mx, my, pairs[i].cx, pairs[i].cy) < tolerance)
                consensus.push_back(i);
        if (int(consensus.size()) >= best && int(consensus.size()) >= subsetSize) {
            double sx = 0, sy = 0;
            for (int k : consensus) {
                sx += pairs[k].cx;
                sy += pairs[k].cy;
            }
            *cx = sx / double(consensus.size());
            *cy = sy / double(consensus.size());
            std::copy(consensus.begin(), consensus.end(), inliers);
            best = int(consensus.size());
        }
    }
    return best;
}

// Non-zero mask bytes are picture. The outputs are written only on success: the centre as
// fractions of w - 1 and h - 1, the radius in units of half the shorter side after taking off one
// pixel and 1.5 percent. A mean radius of 121 with a shorter side of 256 gives 120 * 0.985 / 128 =
// 0.923.
bool CropDetection::analyzeCircularCrop(int w, int h, unsigned char* mask, double* cx, double* cy, double* r)
{
    const bool rowsAreLines = w >= h;
    const int e = std::min(w, h), L = rowsAreLines ? w : h;
    auto at = [&](int line, int pos) {
        return rowsAreLines ? mask[size_t(line) * size_t(w) + size_t(pos)] : mask[size_t(pos) * size_t(w) + size_t(line)];
    };
    std::vector<int> first(size_t(e), -1), last(size_t(e), -1);
    int valid = 0;
    for (int line = 0; line < e; ++line) {
        for (int p = 0; p < L / 2; ++p)
            if (at(line, p)) {
                // Picture at the very border means the circle may be cut off there, so this end of
                // the line gives no rim point.
                first[size_t(line)] = p == 0 ? -1 : p;
                break;
            }
        for (int p = L - 1; p > L / 2; --p)
            if (at(line, p)) {
                last[size_t(line)] = p == L - 1 ? -1 : p;
                break;
            }
        if (first[size_t(line)] >= 0 && last[size_t(line)] >= 0)
            ++valid;
    }
    // More than a quarter of the lines must show both rims; for e = 192 that is at least 49. It
    // also guarantees that the random draws below can find valid lines.
    if (valid <= e / 4)
        return false;
    // Chords from a first picture pixel of one line to a last one of another.
    struct Chord {
        double x1, y1, x2, y2;
    };
    std::vector<Chord> chords(1000);
    std::srand(unsigned(valid + 12345678));
    for (Chord& c : chords) {
        int a, b;
        do {
            a = std::rand() % e;
            b = std::rand() % e;
        } while (first[size_t(a)] < 0 || last[size_t(b)] < 0);
        // (line, position) becomes (x, y) for row scan lines.
        if (rowsAreLines)
            c = {double(first[size_t(a)]), double(a), double(last[size_t(b)]), double(b)};
        else
            c = {double(a), double(first[size_t(a)]), double(b), double(last[size_t(b)])};
    }
    std::vector<_crop_normal_pair> pairs(1024);
    std::srand(unsigned(valid + 1000 + 123678));
    for (_crop_normal_pair& p : pairs) {
        const int ia = std::rand() % 1000;
        int ib;
        do {
            ib = std::rand() % 1000;
        } while (ib == ia);
        const Chord& A = chords[size_t(ia)];
        const Chord& B = chords[size_t(ib)];
        const double dAx = A.x2 - A.x1, dAy = A.y2 - A.y1, dBx = B.x2 - B.x1, dBy = B.y2 - B.y1;
        p = {(A.x1 + A.x2) / 2, (A.y1 + A.y2) / 2, -dAy, dAx, (B.x1 + B.x2) / 2, (B.y1 + B.y2) / 2, -dBy, dBx,
             A.x1, A.y1, A.x2, A.y2, B.x1, B.y1, B.x2, B.y2, -1, -1};
        // The formula below divides by nAx, which is -dAy, so a level chord A is skipped; D = 0
        // means parallel bisectors. Skipped pairs keep the centre -1, -1 and are dropped later.
        if (std::abs(dAy) <= 0.001)
            continue;
        const double D = dAx * p.nBx / p.nAx - p.nBy;
        if (D == 0)
            continue;
        // t is the position on B's bisector where it meets A's. Chords (60, 70)-(140, 130) and
        // (60, 130)-(130, 60) give D = -163.3 and t = 0.0714, hence 95 + 0.0714 * 70 = 100 for
        // both x and y.
        const double t = ((p.mBy - p.mAy) - (p.mBx - p.mAx) * dAx / p.nAx) / D;
        double ccx = p.mBx + t * p.nBx, ccy = p.mBy + t * p.nBy;
        if (ccx >= 0) {
            const double a1 = dist(ccx, ccy, A.x1, A.y1), a2 = dist(ccx, ccy, A.x2, A.y2);
            const double b2 = dist(ccx, ccy, B.x2, B.y2);
            // b2 counts twice because a point on B's bisector is equally far from both ends of B.
            // Distances of 50 and 53 average 51.5 and miss it by 1.5, so the pair is rejected; 50
            // and 51 pass.
            const double ra = (a1 + a2 + 2 * b2) / 4;
            if (std::abs(ra - a1) > 1 || std::abs(ra - a2) > 1 || std::abs(ra - b2) > 1)
                ccx = ccy = -1;
        }
        p.cx = ccx;
        p.cy = ccy;
    }
    std::vector<_crop_normal_pair> usable;
    for (const _crop_normal_pair& p : pairs)
        if (p.cx >= 0 && p.cy >= 0)
            usable.push_back(p);
    const int j = int(usable.size());
    std::vector<int> inliers(size_t(std::max(j, 1)));
    double ccx = 0, ccy = 0;
    const int k = RansacFindCenter(5000, 4, 1.5, usable.data(), j, &ccx, &ccy, inliers.data());
    if (!(k > j / 7 && j > 50))
        return false;
    std::vector<double> radii;
    for (int i = 0; i < k; ++i) {
        const _crop_normal_pair& p = usable[size_t(inliers[size_t(i)])];
        radii.push_back(dist(ccx, ccy, p.a1x, p.a1y));
        radii.push_back(dist(ccx, ccy, p.a2x, p.a2y));
        radii.push_back(dist(ccx, ccy, p.b1x, p.b1y));
        radii.push_back(dist(ccx, ccy, p.b2x, p.b2y));
    }
    std::sort(radii.begin(), radii.end());
    const int n = int(radii.size());
    // Nearly a fifth is cut from either end of the sorted radii to keep stray rim points out of
    // the mean: of 404 values, 79 go at each end and 246 remain.
    const int trim = std::max(0, n / 5 - 1);
    const int kept = n - 2 * trim;
    if (kept <= 0)
        return false;
    double m = 0;
    for (int i = trim; i < n - trim; ++i)
        m += radii[size_t(i)];
    m /= kept;
    double s = 0;
    for (int i = trim; i < n - trim; ++i)
        s += (radii[size_t(i)] - m) * (radii[size_t(i)] - m);
    s = std::sqrt(s / kept);
    // The spread may be at most 0.8 percent of the mean radius, which is 0.96 pixels at 120.
    if (m <= 0 || s / m * 100 > 0.8)
        return false;
    *r = (m - 1) * 0.985 / (e * 0.5);
    *cx = ccx / (w - 1);
    *cy = ccy / (h - 1);
    return true;
}

// Crops are written only after a successful analysis, so the caller can repeat the call with
// another threshold.
bool CropDetection::detectFisheyeCropGroup(std::vector<PanoImage*>* group, int threshold)
{
    if (!group || group->empty())
        return false;
    PanoImage* first = group->front();
    const int W = first->width, H = first->height;
    if (W < 2 || H < 2)
        return false;
    std::vector<uint32_t> sum(size_t(W) * size_t(H), 0);
    for (PanoImage* img : *group) {
        if (!img->hasStorage() || int(img->width) != W || int(img->height) != H)
            continue;
        const bool wide = img->bytesPerPixel == 8;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint32_t b, g, r, a;
                if (wide) {
                    const auto* p = reinterpret_cast<const uint16_t*>(img->rows[y] + size_t(x) * 8);
                    b = p[0] >> 8;
                    g = p[1] >> 8;
                    r = p[2] >> 8;
                    a = p[3] >> 8;
                } else {
                    const unsigned char* p = img->rows[y] + size_t(x) * 4;
                    b = p[0];
                    g = p[1];
                    r = p[2];
                    a = p[3];
                }
                // Pixels whose fourth byte is 0xFF add nothing and so count as black.
                if (a != 0xFF)
                    sum[size_t(y) * size_t(W) + size_t(x)] += b + g + r;
            }
    }
    const uint32_t n3 = uint32_t(3 * group->size());
    auto thresholded = std::make_unique<PanoImage>(W, H, PT_BGRA8);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Adding n3 / 2 rounds the mean: two images with sums 30 and 60 give (90 + 3) / 6 =
            // 15, which passes threshold 11 but not 19.
            const uint32_t mean = (sum[size_t(y) * size_t(W) + size_t(x)] + n3 / 2) / n3;
            *px(thresholded.get(), x, y) = mean > uint32_t(threshold) ? 0xFFFFFFu : 0u;
        }
    std::unique_ptr<PanoImage> work = std::move(thresholded);
    if (W > 256 || H > 256) {
        const double s = std::min(256.0 / W, 256.0 / H);
        // 4000 x 3000 becomes 256 x 192. The minimum of 2 matters because analyzeCircularCrop
        // divides by w - 1 and h - 1.
        const int w2 = std::max(2, int(W * s + 0.5)), h2 = std::max(2, int(H * s + 0.5));
        std::unique_ptr<PanoImage> scaled(work->scale(w2, h2, false, nullptr));
        if (!scaled)
            return false;
        work = std::move(scaled);
    }
    applyImageProcessing(work.get());
    const int w = work->width, h = work->height;
    std::vector<unsigned char> mask(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            mask[size_t(y) * size_t(w) + size_t(x)] = uint8_t(*px(work.get(), x, y) & 0xFF);
    double cx, cy, r;
    if (!analyzeCircularCrop(w, h, mask.data(), &cx, &cy, &r))
        return false;
    // Images that already have a crop keep it, although they took part in the average.
    for (PanoImage* img : *group)
        if (unset(img))
            img->BaseImage::crop = {cx, cy, r};
    return true;
}

void CropDetection::detectFisheyeCrop(std::vector<PanoImage*>* images)
{
    if (!images || images->empty() || std::none_of(images->begin(), images->end(), unset))
        return;
    std::vector<bool> grouped(images->size(), false);
    for (size_t i = 0; i < images->size(); ++i) {
        if (grouped[i])
            continue;
        std::vector<PanoImage*> group{(*images)[i]};
        grouped[i] = true;
        for (size_t k = i + 1; k < images->size(); ++k)
            if (!grouped[k] && (*images)[k]->width == (*images)[i]->width
                && (*images)[k]->height == (*images)[i]->height) {
                group.push_back((*images)[k]);
                grouped[k] = true;
            }
        if (std::none_of(group.begin(), group.end(), unset))
            continue;
        // Tries 11, 19, 27, 35 and 43 in turn; the first threshold that yields a circle wins.
        for (int t = 11; t <= 43; t += 8)
            if (detectFisheyeCropGroup(&group, t))
                break;
    }
    std::vector<PanoImage*> rest;
    for (PanoImage* img : *images)
        if (unset(img))
            rest.push_back(img);
    setFullframeCrop(&rest);
}

} // namespace orx
