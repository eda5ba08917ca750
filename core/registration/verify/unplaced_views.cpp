// What the stage established about the views it did not place firmly: why
// a photograph is outside the connected set, and which connected views
// hang on one link of few points.
#include "core/registration/verify/alignment_verification.h"

#include "core/detection/image_match.h"
#include "core/registration/verify/detail/rotations.h"
#include "core/sourceimage/base_image.h"

#include <algorithm>
#include <cmath>

namespace orx::OxRegistration {

namespace {

// Half the diagonal angle of a view's frame, radians.
double reach(const BaseImage* img)
{
    // The corner of a 4000 by 3000 frame lies 2500 pixels from its centre, so at a plane distance
    // of 2500 the reach is atan(1), 45 degrees. Without a positive distance the reach is pi, and
    // the view then counts as able to meet any other.
    const double f = img->planeDistance();
    return f > 0 ? std::atan(std::hypot(img->width, img->height) / (2 * f)) : 3.14159265358979323846;
}

// Whether two frames can meet: their axes closer than their reaches. Frames
// that fail it overlap nowhere.
bool framesMayMeet(const BaseImage* a, const BaseImage* b)
{
    double Ma[9], Mb[9];
    detail::cameraToWorld(a, Ma);
    detail::cameraToWorld(b, Mb);
    // Elements 2, 5 and 8 are the third column of the frame, the viewing axis in the world. The
    // clamp keeps rounding from pushing the product past 1, where acos gives NaN and two views
    // facing the same way would fail the comparison.
    const double c = std::clamp(Ma[2] * Mb[2] + Ma[5] * Mb[5] + Ma[8] * Mb[8], -1.0, 1.0);
    return std::acos(c) < reach(a) + reach(b);
}

} // namespace

// Returns an n by n table, stored row by row and symmetric: a pair counts as tried when either
// image keeps the other in its slots. Without an image list n is 0 and the table is empty.
std::vector<bool> AlignmentVerification::triedByMatching() const
{
    std::vector<OxMatching::MatchingImage>* views = host_.matchingImages();
    const int n = views ? std::min(host_.imageCount(), int(views->size())) : 0;
    std::vector<bool> tried(size_t(std::max(n, 0)) * size_t(std::max(n, 0)), false);
    // As the matching picks them: an image's kMatchedPartners slots, the
    // weakest one given to a partner with more links.
    std::vector<std::vector<std::pair<int, int>>> slots(static_cast<size_t>(std::max(n, 0))); // (links, partner)
    auto offer = [&](int img, int partner, int c) {
        auto& s = slots[size_t(img)];
        if (s.size() < size_t(kMatchedPartners)) {
            if (c > 0)
                s.push_back({c, partner});
            return;
        }
        // The comparison below is strict, so on a tie the partner offered first stays. With full
        // slots whose weakest holds 5 links, another 5 is refused and a 6 replaces it.
        auto low = std::min_element(s.begin(), s.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        if (low->first < c)
            *low = {c, partner};
    };
    for (int a = 0; a + 1 < n; ++a)
        for (int b = a + 1; b < n; ++b) {
            const int c = OxMatching::ImageMatch::countCommonFeatures(views, a, b);
            offer(a, b, c);
            offer(b, a, c);
        }
    for (int a = 0; a < n; ++a)
        for (const auto& [c, b] : slots[size_t(a)]) {
            tried[size_t(a) * size_t(n) + size_t(b)] = true;
            tried[size_t(b) * size_t(n) + size_t(a)] = true;
        }
    return tried;
}

std::vector<AlignmentVerification::Unplaced> AlignmentVerification::findUnplaced(
    const std::vector<std::unique_ptr<OxMatching::MatchingImgPair>>& verified) const
{
    std::vector<Unplaced> out;
    const int n = std::min(host_.imageCount(), host_.fullImageCount());
    std::vector<OxMatching::MatchingImage>* views = host_.matchingImages();
    const int featureViews = views ? std::min(n, int(views->size())) : 0;
    std::vector<bool> on(size_t(std::max(n, 0)), false);
    bool any = false;
    for (int i = 0; i < n; ++i) {
        // An index without a full image is neither on nor unplaced, so it is not reported at all.
        on[size_t(i)] = full(i) && host_.connected(i);
        any = any || (full(i) && !on[size_t(i)]);
    }
    // Counting common features runs over every pair of images, so it is done just when there is a
    // view to report.
    const std::vector<bool> tried = any ? triedByMatching() : std::vector<bool>();
    for (int i = 0; i < n; ++i) {
        if (on[size_t(i)] || !full(i))
            continue;
        Unplaced u;
        u.image = i;
        u.search = weakSearch(i);
        // Flags per view instead of counters, so that two pairs with the same partner add one link
        // to the sums below.
        std::vector<bool> partner(size_t(n), false), dropped(size_t(n), false);
        for (const OxMatching::MatchingImgPair* p : host_.pairs()->getPairsList())
            if (p && (p->imgA == i || p->imgB == i)) {
                const int j = p->imgA == i ? p->imgB : p->imgA;
                if (j >= 0 && j < n && !on[size_t(j)])
                    partner[size_t(j)] = true;
            }
        for (const auto& v : verified)
            if (v && (v->imgA == i || v->imgB == i)) {
                const int j = v->imgA == i ? v->imgB : v->imgA;
                if (j >= 0 && j < n && on[size_t(j)])
                    dropped[size_t(j)] = true;
            }
        bool meets = false;
        for (int j = 0; j < n; ++j) {
            u.otherLinks += partner[size_t(j)];
            u.droppedLinks += dropped[size_t(j)];
            if (!on[size_t(j)])
                continue;
            // The table's row length is bounded by the image list, not by fullImageCount. The size
            // check makes sure that it equals featureViews before an index is formed with it.
            if (i < featureViews && j < featureViews && tried.size() == size_t(featureViews) * size_t(featureViews) &&
                tried[size_t(i) * size_t(featureViews) + size_t(j)])
                ++u.triedPartners;
            meets = meets || framesMayMeet(full(i), full(j));
        }
        // A view in leftOut_ gets that reason even if it also meets no placed view. When neither
        // case holds, the reason stays as Unplaced sets it up.
        if (std::find(leftOut_.begin(), leftOut_.end(), i) != leftOut_.end())
            u.reason = Unplaced::Reason::LeftOut;
        else if (size_t(i) < posed_.size() && posed_[size_t(i)] && !meets)
            u.reason = Unplaced::Reason::OverlapsNone;
        out.push_back(u);
    }
    return out;
}

std::vector<AlignmentVerification::HeldByOneLink> AlignmentVerification::findHeldByOneLink() const
{
    std::vector<HeldByOneLink> out;
    const OxMatching::PairSet* set = host_.pairs()->getLargestImgSet();
    const int n = host_.imageCount();
    if (!set || n <= 0)
        return out;
    std::vector<int> links(size_t(n), 0);
    std::vector<const OxMatching::MatchingImgPair*> only(size_t(n), nullptr);
    for (const OxMatching::MatchingImgPair* p : set->pairs)
        if (p && p->imgA >= 0 && p->imgB >= 0 && p->imgA < n && p->imgB < n)
            for (int i : {p->imgA, p->imgB}) {
                ++links[size_t(i)];
                // Overwritten by each further pair, so it is the view's sole link just when its
                // count ends at 1, which is what the loop below asks for.
                only[size_t(i)] = p;
            }
    for (int i = 0; i < n; ++i) {
        const OxMatching::MatchingImgPair* p = only[size_t(i)];
        if (links[size_t(i)] != 1 || !p || p->inlierCount >= kFirmLinkPoints)
            continue;
        out.push_back({i, p->imgA == i ? p->imgB : p->imgA, p->inlierCount});
    }
    return out;
}

} // namespace orx::OxRegistration
