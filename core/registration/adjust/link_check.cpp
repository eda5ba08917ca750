/*
 * Fits a camera rotation to the matched points of an image pair and draws two kinds of conclusion
 * from it: which links contradict the rest of the pair graph, and which focal distances suit the
 * points. pairRotation is the common base: linkDisagreements fits each usable pair once at the
 * given focal distances, while pairFitFocalFactor and pairFocalScale refit at every trial focal
 * distance and score the gap left between the rays. zoomFactors builds on pairFocalScale by way of
 * zoomRound, which it repeats on focal distances multiplied by the factors found so far. Images
 * are indices into the focal list, and per-pair results stay aligned with the pair list, so
 * skipped pairs keep an empty or zero entry.
 */
#include "core/registration/adjust/link_check.h"

#include "core/registration/solver/jacobi_eigen.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace orx::OxRegistration {

namespace {

constexpr double kRad2Deg = 180.0 / 3.14159265358979323846;
// A triangle of sound links closes to about a degree (parallax, lens); one
// with a link on look-alike structure misses by several.
constexpr double kTriangleDegrees = 3.0;

// Unit viewing ray of a pixel, with the optical axis through size / 2: in a 4000 x 3000 image the
// pixel (2000, 1500) gives (0, 0, 1). A positive focal keeps the length above zero for the
// division. Because rays have unit length, the distance between two nearly equal ones is about
// their angle in radians, which the scores below turn into pixels by multiplying with a focal
// distance.
void ray(double x, double y, tpoint size, double focal, double v[3])
{
    v[0] = x - size.x / 2.0;
    v[1] = y - size.y / 2.0;
    v[2] = focal;
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i)
        v[i] /= l;
}

// Row-major product a b, which applies b first and then a to a column vector. The result is
// written while the inputs are still being read, so out must not be the same array as a or b; the
// same holds for transpose.
void multiply(const double a[9], const double b[9], double out[9])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
}

// For a rotation the transpose is the inverse, which is how links are turned round throughout this
// code.
void transpose(const double a[9], double out[9])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[3 * c + r] = a[3 * r + c];
}

// Angle of the rotation that takes a to b.
double angleBetween(const double a[9], const double b[9])
{
    double at[9], d[9];
    transpose(a, at);
    multiply(at, b, d);
    // The trace of a rotation by angle t is 1 + 2 cos t: a quarter turn has trace 1, so c = 0 and
    // the result is 90 degrees. Rounding can push c slightly past 1 for equal rotations, where
    // acos would give NaN, hence the clamp.
    const double c = std::clamp((d[0] + d[4] + d[8] - 1.0) / 2.0, -1.0, 1.0);
    return std::acos(c) * kRad2Deg;
}

// Root of i's set in a union-find forest, where a root is its own parent. Each step also points
// the node at its grandparent, which shortens the path for later lookups without changing which
// set anything belongs to.
int findRoot(std::vector<int>& parent, int i)
{
    while (parent[size_t(i)] != i) {
        parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        i = parent[size_t(i)];
    }
    return i;
}

// Per link, the triangles with two other links that close: the rotation
// composed over the third image agrees with the link's own to within
// kTriangleDegrees.
std::vector<int> closedTriangles(const std::vector<OxMatching::MatchingImgPair*>& pairs,
                                 const std::vector<std::vector<double>>& own, const std::vector<size_t>& usable, int n)
{
    // Indexed like pairs, not like usable; links that are not usable keep 0.
    std::vector<int> closed(pairs.size(), 0);
    // The links of every image, by partner (a later pair of the same two
    // images stands for both).
    std::vector<std::map<int, size_t>> partners(static_cast<size_t>(n));
    for (size_t i : usable) {
        // Each link is entered under both of its images, so a triangle is found whichever image
        // the pair lists first.
        partners[size_t(pairs[i]->imgA)][pairs[i]->imgB] = i;
        partners[size_t(pairs[i]->imgB)][pairs[i]->imgA] = i;
    }
    // Own rotation from image `from`'s rays to image `to`'s over link e.
    auto rotation = [&](size_t e, int from, double out[9]) {
        if (pairs[e]->imgA == from)
            std::copy(own[e].begin(), own[e].end(), out);
        else
            transpose(own[e].data(), out);
    };
    // For link a-b, every shared neighbour k offers a detour a to k to b. Partners are held in a
    // map, so each k counts at most once however many pairs repeat the same two images.
    for (size_t i : usable) {
        const int a = pairs[i]->imgA, b = pairs[i]->imgB;
        double ab[9], ak[9], kb[9], composed[9];
        rotation(i, a, ab);
        for (const auto& [k, toK] : partners[size_t(a)]) {
            if (k == b)
                continue;
            const auto fromK = partners[size_t(k)].find(b);
            if (fromK == partners[size_t(k)].end())
                continue;
            rotation(toK, a, ak);
            rotation(fromK->second, k, kb);
            // ak acts first and kb second, giving a's rays in b's frame, the same direction as ab.
            // Swapping the factors would compare unrelated rotations.
            multiply(kb, ak, composed);
            if (angleBetween(ab, composed) < kTriangleDegrees)
                ++closed[i];
        }
    }
    return closed;
}

} // namespace

// Finds the rotation with the least sum of squared distances between R a and b over the unit rays
// of all inliers. Every inlier has equal weight and none is rejected here, so stray points pull on
// the result. R is left untouched when false is returned. The negated comparisons also turn away a
// NaN focal distance.
bool pairRotation(const OxMatching::MatchingImgPair& pair, double focalA, double focalB, double R[9])
{
    if (pair.inlierCount < 3 || !pair.inliers || !(focalA > 0) || !(focalB > 0))
        return false;
    double S[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0}; // S[3i+j] = sum a_i b_j
    for (int k = 0; k < pair.inlierCount; ++k) {
        const OxMatching::_ControlPointPair& p = pair.inliers[k];
        double a[3], b[3];
        ray(p.xA, p.yA, pair.sizeA, focalA, a);
        ray(p.xB, p.yB, pair.sizeB, focalB, b);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                S[3 * i + j] += a[i] * b[j];
    }
    const double xx = S[0], xy = S[1], xz = S[2], yx = S[3], yy = S[4], yz = S[5], zx = S[6], zy = S[7], zz = S[8];
    // Symmetric matrix whose quadratic form q N q, for a unit quaternion q, is the sum of b . (R
    // a); its largest eigenvalue therefore belongs to the best rotation. If every a equals its b,
    // the first row is (point count, 0, 0, 0), so q = (1, 0, 0, 0) wins and R is the identity.
    double N[16] = {xx + yy + zz, yz - zy,       zx - xz,        xy - yx,
                    yz - zy,      xx - yy - zz,  xy + yx,        zx + xz,
                    zx - xz,      xy + yx,       -xx + yy - zz,  yz + zy,
                    xy - yx,      zx + xz,       yz + zy,        -xx - yy + zz};
    double values[4], vectors[16];
    JacobiCyclicMethod(values, vectors, N, 4);
    const int best = int(std::max_element(values, values + 4) - values);
    // Eigenvectors are the columns of the 4 x 4 array, hence the stride of 4. The sign of the
    // eigenvector does not matter: each entry of R is made of products of two components, so q and
    // -q give the same rotation.
    const double w = vectors[best], x = vectors[4 + best], y = vectors[8 + best], z = vectors[12 + best];
    R[0] = w * w + x * x - y * y - z * z;
    R[1] = 2 * (x * y - w * z);
    R[2] = 2 * (x * z + w * y);
    R[3] = 2 * (x * y + w * z);
    R[4] = w * w - x * x + y * y - z * z;
    R[5] = 2 * (y * z - w * x);
    R[6] = 2 * (x * z - w * y);
    R[7] = 2 * (y * z + w * x);
    R[8] = w * w - x * x - y * y + z * z;
    return true;
}

// Works in four steps: fit each pair, rank the links, grow a spanning forest from the best ones,
// then compare each remaining link with the path through the forest. A graph in several pieces
// gets one tree per piece, each with its own root frame.
std::vector<LinkDisagreement> linkDisagreements(const std::vector<OxMatching::MatchingImgPair*>& pairs,
                                                const std::vector<double>& focal)
{
    const int n = int(focal.size());
    std::vector<std::vector<double>> own(pairs.size());
    std::vector<size_t> usable;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const OxMatching::MatchingImgPair* p = pairs[i];
        // The index checks must come before the focal lookups below. A pair of an image with
        // itself has no place in a tree and is dropped too.
        if (!p || p->imgA < 0 || p->imgB < 0 || p->imgA >= n || p->imgB >= n || p->imgA == p->imgB)
            continue;
        double R[9];
        if (!pairRotation(*p, focal[size_t(p->imgA)], focal[size_t(p->imgB)], R))
            continue;
        own[i].assign(R, R + 9);
        usable.push_back(i);
    }
    // Links that close triangles with the others come first: a link on
    // look-alike structure closes none, and in the tree it would make every
    // sound link across it look wrong. Without triangles (a single row) the
    // order is by points alone.
    const std::vector<int> closed = closedTriangles(pairs, own, usable, n);
    // The order decides which links are believed, since the first link to join two pieces enters
    // the tree and is never reported. A link with 3 closed triangles and 20 inliers goes before
    // one with 1 triangle and 200 inliers. Full ties keep list order, so the result is repeatable.
    std::stable_sort(usable.begin(), usable.end(), [&](size_t a, size_t b) {
        if (closed[a] != closed[b])
            return closed[a] > closed[b];
        if (pairs[a]->inlierCount != pairs[b]->inlierCount)
            return pairs[a]->inlierCount > pairs[b]->inlierCount;
        return pairs[a]->candidateCount > pairs[b]->candidateCount;
    });
    std::vector<int> parent(size_t(std::max(n, 0)));
    std::iota(parent.begin(), parent.end(), 0);
    std::vector<bool> inTree(pairs.size(), false);
    std::vector<std::vector<size_t>> edges(size_t(std::max(n, 0)));
    for (size_t i : usable) {
        const int a = findRoot(parent, pairs[i]->imgA), b = findRoot(parent, pairs[i]->imgB);
        // Both images are already connected by better ranked links, so this one would close a
        // loop; it stays out of the tree and is judged below.
        if (a == b)
            continue;
        parent[size_t(a)] = b;
        inTree[i] = true;
        edges[size_t(pairs[i]->imgA)].push_back(i);
        edges[size_t(pairs[i]->imgB)].push_back(i);
    }
    // G[i]: image i's rays into the frame of its tree's root; a pair's own
    // rotation R takes A's rays to B's, so G[B] = G[A] R^T.
    std::vector<std::vector<double>> G(size_t(std::max(n, 0)));
    // Distance from the root and parent image in the rooted tree, needed later to count the links
    // between two images.
    std::vector<int> depth(size_t(std::max(n, 0)), 0), up(size_t(std::max(n, 0)), -1);
    for (int root = 0; root < n; ++root) {
        // An empty G marks an image not yet reached. Images without a tree edge keep it empty,
        // which does no harm because both images of any usable link have at least one tree edge.
        if (!G[size_t(root)].empty() || edges[size_t(root)].empty())
            continue;
        G[size_t(root)] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::vector<int> todo{root};
        while (!todo.empty()) {
            const int v = todo.back();
            todo.pop_back();
            for (size_t e : edges[size_t(v)]) {
                const OxMatching::MatchingImgPair* p = pairs[e];
                const bool forward = p->imgA == v;
                const int w = forward ? p->imgB : p->imgA;
                if (!G[size_t(w)].empty())
                    continue;
                double Rt[9], g[9];
                // Walking from A to B needs the inverse of the pair's rotation; walking from B to
                // A uses it as it is, since G[B] = G[A] R^T gives G[A] = G[B] R.
                if (forward) {
                    transpose(own[e].data(), Rt);
                    multiply(G[size_t(v)].data(), Rt, g);
                } else {
                    multiply(G[size_t(v)].data(), own[e].data(), g);
                }
                G[size_t(w)].assign(g, g + 9);
                depth[size_t(w)] = depth[size_t(v)] + 1;
                up[size_t(w)] = v;
                todo.push_back(w);
            }
        }
    }
    std::vector<LinkDisagreement> out;
    for (size_t i = 0; i < pairs.size(); ++i) {
        // What remains was fitted but closed a loop, so its two images lie in the same tree and
        // both have a G.
        if (own[i].empty() || inTree[i])
            continue;
        const OxMatching::MatchingImgPair* p = pairs[i];
        double gbT[9], tree[9];
        // From A's rays to the root frame and on to B's, the same direction as the pair's own
        // rotation. The root frame cancels out, so the choice of root has no effect on the angle.
        transpose(G[size_t(p->imgB)].data(), gbT);
        multiply(gbT, G[size_t(p->imgA)].data(), tree);
        int a = p->imgA, b = p->imgB, links = 0;
        // The deeper of the two images climbs one link at a time until both meet at their common
        // ancestor. For images at depths 3 and 1 whose paths meet at the root, that makes 4 links.
        while (a != b) {
            if (depth[size_t(a)] < depth[size_t(b)])
                std::swap(a, b);
            a = up[size_t(a)];
            ++links;
        }
        out.push_back({i, angleBetween(own[i].data(), tree), links});
    }
    return out;
}

double pairFitFocalFactor(const std::vector<OxMatching::MatchingImgPair*>& pairs, int imageCount, double lo,
                          double hi, double capPixels)
{
    if (imageCount < 1 || !(lo > 0) || !(hi > lo))
        return 0.0;
    const double cap = capPixels * capPixels;
    auto score = [&](double c, int* used) {
        double sum = 0;
        int n = 0;
        for (const OxMatching::MatchingImgPair* p : pairs) {
            if (!p || p->imgA < 0 || p->imgB < 0 || p->imgA >= imageCount || p->imgB >= imageCount)
                continue;
            // Each image's focal distance follows its own width, so images of different sizes
            // share the one factor c.
            const double fa = c * p->sizeA.x, fb = c * p->sizeB.x;
            double R[9];
            if (!pairRotation(*p, fa, fb, R))
                continue;
            for (int k = 0; k < p->inlierCount; ++k) {
                double a[3], b[3];
                ray(p->inliers[k].xA, p->inliers[k].yA, p->sizeA, fa, a);
                ray(p->inliers[k].xB, p->inliers[k].yB, p->sizeB, fb, b);
                double e = 0;
                for (int r = 0; r < 3; ++r) {
                    const double q = R[3 * r] * a[0] + R[3 * r + 1] * a[1] + R[3 * r + 2] * a[2] - b[r];
                    e += q * q;
                }
                // e is a squared distance between unit rays, so e * fb * fb is roughly squared
                // pixels in image B. With capPixels = 10 a point that is 50 pixels off adds 100
                // instead of 2500. The cap acts on the score alone; the rotation fit still sees
                // the point in full.
                sum += std::min(e * fb * fb, cap);
                ++n;
            }
        }
        *used = n;
        return n ? sum / n : 0.0;
    };
    constexpr int kSteps = 64;
    const double ratio = std::pow(hi / lo, 1.0 / kSteps);
    double best = 0, bestScore = 0;
    for (int k = 0; k <= kSteps; ++k) {
        const double c = lo * std::pow(ratio, k);
        int used = 0;
        const double v = score(c, &used);
        // No pair could be fitted, so there is no score to compare; a mean of 0 would otherwise
        // pass for a perfect fit.
        if (used == 0)
            return 0.0;
        if (k == 0 || v < bestScore) {
            best = c;
            bestScore = v;
        }
    }
    return best;
}

// Searches the logarithm of the factor, so that halving and doubling are equally far from 1. The
// rotation is fitted afresh at every trial factor, which leaves only the error that no turn of the
// camera can take up.
double pairFocalScale(const OxMatching::MatchingImgPair& pair, double focalA, double focalB, bool scaleA, double lo,
                      double hi, double* rmsPixels)
{
    // Cleared first, so that a caller reads 0 after any return of 0.
    if (rmsPixels)
        *rmsPixels = 0.0;
    if (pair.inlierCount < 4 || !pair.inliers || !(focalA > 0) || !(focalB > 0) || !(lo > 0) || !(hi > lo))
        return 0.0;
    // Mean squared residual with the scaled image at factor s.
    auto score = [&](double s) {
        const double fa = scaleA ? s * focalA : focalA, fb = scaleA ? focalB : s * focalB;
        double R[9];
        // A huge score stands for no fit, so such a factor is not chosen over one that fits.
        if (!pairRotation(pair, fa, fb, R))
            return 1e300;
        double sum = 0;
        for (int k = 0; k < pair.inlierCount; ++k) {
            double a[3], b[3];
            ray(pair.inliers[k].xA, pair.inliers[k].yA, pair.sizeA, fa, a);
            ray(pair.inliers[k].xB, pair.inliers[k].yB, pair.sizeB, fb, b);
            double e = 0;
            for (int r = 0; r < 3; ++r) {
                const double q = R[3 * r] * a[0] + R[3 * r + 1] * a[1] + R[3 * r + 2] * a[2] - b[r];
                e += q * q;
            }
            sum += e;
        }
        // The residual is measured at the scaled focal distance, so the pixel scale moves with s.
        const double f = scaleA ? fa : fb;
        return sum / pair.inlierCount * f * f;
    };
    // A coarse scan on a ratio scale (the fit can have more than one dip),
    // then golden sections in the best step's neighbourhood.
    constexpr int kSteps = 48;
    // For lo = 0.35 and hi = 2.8 the range is a ratio of 8, and each of the 48 steps is a factor
    // of about 1.044.
    const double step = std::log(hi / lo) / kSteps;
    int bestK = 0;
    double bestScore = 1e300;
    for (int k = 0; k <= kSteps; ++k) {
        const double v = score(lo * std::exp(step * k));
        if (v < bestScore) {
            bestScore = v;
            bestK = k;
        }
    }
    // Brackets the best scan point by one step on either side, cut off at the ends of the range so
    // that the result stays between lo and hi.
    double a = std::log(lo) + step * std::max(0, bestK - 1), b = std::log(lo) + step * std::min(kSteps, bestK + 1);
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = score(std::exp(c)), fd = score(std::exp(d));
    for (int it = 0; it < 40; ++it) {
        // The minimum lies on the side of the lower score. The golden ratio makes one old inner
        // point fall exactly where the shorter interval needs one, so each round costs a single
        // new score. Forty rounds shrink the bracket by about 4e-9.
        if (fc < fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = score(std::exp(c));
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = score(std::exp(d));
        }
    }
    const double s = std::exp((a + b) / 2.0);
    const double v = score(s);
    // Catches both the no-fit score and a NaN.
    if (!(v < 1e299))
        return 0.0;
    if (rmsPixels)
        *rmsPixels = std::sqrt(v);
    return s;
}

namespace {

// One round: the groups (joined by the pairs that ask for no factor) and
// each group's factor against the largest.
std::vector<double> zoomRound(const std::vector<OxMatching::MatchingImgPair*>& pairs, const std::vector<double>& focal,
                              const ZoomRules& rules, std::vector<int>* groups, const std::vector<double>* apart = nullptr)
{
    // The result is empty when there are fewer than two groups or no group gets a factor other
    // than 1; otherwise it holds one factor per image. groups is filled in before either of those
    // returns.
    const int n = int(focal.size());
    auto usable = [&](const OxMatching::MatchingImgPair* p) {
        return p && p->imgA >= 0 && p->imgB >= 0 && p->imgA < n && p->imgB < n && p->imgA != p->imgB &&
               focal[size_t(p->imgA)] > 0 && focal[size_t(p->imgB)] > 0;
    };
    // Per pair: the factor for B against A that its own rotation asks for,
    // or 0 when it asks for none.
    std::vector<double> asked(pairs.size(), 0.0);
    for (size_t e = 0; e < pairs.size(); ++e) {
        const OxMatching::MatchingImgPair* p = pairs[e];
        if (!usable(p) || p->inlierCount < rules.minPoints)
            continue;
        const double fa = focal[size_t(p->imgA)], fb = focal[size_t(p->imgB)];
        double rms = 0, rmsOne = 0;
        const double s = pairFocalScale(*p, fa, fb, false, rules.low, rules.high, &rms);
        // A pair that still misses by more than fitPixels at its best factor says nothing reliable
        // about zoom. It keeps asked = 0 and so counts as a pair that joins its images.
        if (!(s > 0) || rms > rules.fitPixels)
            continue;
        // Compared as logarithms so that both directions are treated alike: with minChange = 0.15
        // every factor from about 0.87 to 1.15 counts as no change.
        if (std::fabs(std::log(s)) <= std::log(1.0 + rules.minChange))
            continue;
        // A range this narrow around 1 makes the same routine return the RMS at the unchanged
        // focal distances. The factor is accepted only if it more than halves that error.
        pairFocalScale(*p, fa, fb, false, 1.0 - 1e-9, 1.0 + 1e-9, &rmsOne);
        if (rmsOne > 2.0 * rms)
            asked[e] = s;
    }
    std::vector<int> group;
    {
        std::vector<int> parent(size_t(std::max(n, 0)));
        std::iota(parent.begin(), parent.end(), 0);
        std::vector<bool> named(size_t(std::max(n, 0)), false);
        for (size_t e = 0; e < pairs.size(); ++e) {
            if (!usable(pairs[e]))
                continue;
            named[size_t(pairs[e]->imgA)] = named[size_t(pairs[e]->imgB)] = true;
            // Images whose factors differ stay apart all the same.
            const bool near = !apart || std::max((*apart)[size_t(pairs[e]->imgA)], (*apart)[size_t(pairs[e]->imgB)]) /
                                                std::min((*apart)[size_t(pairs[e]->imgA)],
                                                         (*apart)[size_t(pairs[e]->imgB)]) <=
                                            1.0 + rules.minChange;
            // Joining is transitive: two images whose own pair asks for a factor can still share a
            // group through other images, and that pair is then left out of the group factors
            // below.
            if (asked[e] == 0.0 && near)
                parent[size_t(findRoot(parent, pairs[e]->imgA))] = findRoot(parent, pairs[e]->imgB);
        }
        group.assign(size_t(std::max(n, 0)), -1);
        std::map<int, int> ids;
        for (int i = 0; i < n; ++i)
            if (named[size_t(i)])
                group[size_t(i)] = ids.emplace(findRoot(parent, i), int(ids.size())).first->second;
        if (groups)
            *groups = group;
    }
    const int count = group.empty() ? 0 : *std::max_element(group.begin(), group.end()) + 1;
    if (count < 2)
        return {};
    std::vector<int> size(size_t(count), 0);
    for (int g : group)
        if (g >= 0)
            ++size[size_t(g)];
    // On equal sizes the lower group number becomes the reference.
    const int reference = int(std::max_element(size.begin(), size.end()) - size.begin());
    // Log factor of group h against group g, from the pairs between them.
    std::map<std::pair<int, int>, std::vector<double>> between;
    for (size_t e = 0; e < pairs.size(); ++e) {
        if (asked[e] == 0.0 || !usable(pairs[e]))
            continue;
        const int ga = group[size_t(pairs[e]->imgA)], gb = group[size_t(pairs[e]->imgB)];
        if (ga < 0 || gb < 0 || ga == gb)
            continue;
        // The factor asked for is B's against A's, so its logarithm goes under (A's group, B's
        // group), and the negated value serves the way back.
        between[{ga, gb}].push_back(std::log(asked[e]));
        between[{gb, ga}].push_back(-std::log(asked[e]));
    }
    std::vector<double> logFactor(size_t(count), 0.0);
    std::vector<bool> done(size_t(count), false);
    done[size_t(reference)] = true;
    std::vector<int> todo{reference};
    // Goes outward from the reference group breadth first. A group is fixed the first time it is
    // reached, and one without enough linking pairs to a group already reached stays at factor 1.
    while (!todo.empty()) {
        const int g = todo.front();
        todo.erase(todo.begin());
        for (auto& [key, values] : between) {
            const int h = key.second;
            if (key.first != g || done[size_t(h)] || int(values.size()) < rules.minPairs)
                continue;
            std::vector<double> v = values;
            std::sort(v.begin(), v.end());
            const size_t m = v.size() / 2;
            // Logarithms add along the chain: a group at twice the reference, then one at 1.5
            // times that group, gives a factor of 3. With an even count the two middle values are
            // averaged, so pairs asking for 1.9 and 2.1 give about 2.0.
            logFactor[size_t(h)] = logFactor[size_t(g)] + (v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]));
            done[size_t(h)] = true;
            todo.push_back(h);
        }
    }
    std::vector<double> factor(size_t(n), 1.0);
    bool any = false;
    for (int i = 0; i < n; ++i)
        if (group[size_t(i)] >= 0 && logFactor[size_t(group[size_t(i)])] != 0.0) {
            factor[size_t(i)] = std::exp(logFactor[size_t(group[size_t(i)])]);
            any = true;
        }
    if (!any)
        return {};
    return factor;
}

} // namespace

std::vector<double> zoomFactors(const std::vector<OxMatching::MatchingImgPair*>& pairs, const std::vector<double>& focal,
                                const ZoomRules& rules, std::vector<int>* groups)
{
    const int n = int(focal.size());
    // A pair judged with one image at a wrong focal length fits at no
    // factor: the groups are found again under the factors found so far,
    // until no further group shows.
    constexpr int kRounds = 4;
    std::vector<double> total(size_t(std::max(n, 0)), 1.0);
    bool any = false;
    for (int round = 0; round < kRounds; ++round) {
        // Always rebuilt from the given focal distances and the running product, so a round
        // returns only the correction still missing.
        std::vector<double> scaled(focal);
        for (int i = 0; i < n; ++i)
            scaled[size_t(i)] *= total[size_t(i)];
        std::vector<int> ignored;
        const std::vector<double> f = zoomRound(pairs, scaled, rules, &ignored);
        // An empty result means this round found no further factor, which ends the search early.
        if (f.size() != total.size())
            break;
        for (int i = 0; i < n; ++i)
            total[size_t(i)] *= f[size_t(i)];
        any = true;
    }
    if (!any) {
        if (groups)
            groups->assign(size_t(std::max(n, 0)), -1);
        return {};
    }
    // The groups under the factors found: images of near factors linked by
    // a pair that asks for no further factor. Each group takes the mean of its members'
    // factors (rounds may have found one zoom in parts), the largest 1.
    std::vector<double> scaled(focal);
    for (int i = 0; i < n; ++i)
        scaled[size_t(i)] *= total[size_t(i)];
    std::vector<int> group;
    // Called for its groups alone; the factors it returns are dropped. Passing total keeps images
    // apart when their factors differ by more than minChange, even though a pair between them now
    // fits without a change.
    zoomRound(pairs, scaled, rules, &group, &total);
    const int count = group.empty() ? 0 : *std::max_element(group.begin(), group.end()) + 1;
    std::vector<double> sum(size_t(count), 0.0);
    std::vector<int> size(size_t(count), 0);
    for (int i = 0; i < n; ++i)
        if (group[size_t(i)] >= 0) {
            // Summing logarithms gives the geometric mean, which suits ratios. Every group number
            // has at least one member, so the divisions by size below are never by zero.
            sum[size_t(group[size_t(i)])] += std::log(total[size_t(i)]);
            ++size[size_t(group[size_t(i)])];
        }
    if (groups)
        *groups = group;
    if (count < 2)
        return {};
    const int reference = int(std::max_element(size.begin(), size.end()) - size.begin());
    const double base = sum[size_t(reference)] / size[size_t(reference)];
    for (int i = 0; i < n; ++i) {
        const int g = group[size_t(i)];
        // Dividing by the reference group's mean puts that group at 1: a group averaging 2.1
        // against a reference of 1.05 gets 2.0. Images in no group also get 1, which leaves their
        // focal distance unchanged.
        total[size_t(i)] = g < 0 ? 1.0 : g == reference ? 1.0 : std::exp(sum[size_t(g)] / size[size_t(g)] - base);
    }
    return total;
}

} // namespace orx::OxRegistration
