/*
 * Checks the life of an image pair's control points: collecting candidates from feature links,
 * adding and deleting inliers, saving pairs to a binary block and grouping them into sets. Most
 * block tests build pairs with pairWithInliers, hand them to an ImageMatch and serialise that with
 * writeBlock; the bytes are then read back by a fresh ImageMatch, whole or damaged. Reading also
 * forms the sets, so a successful read can be followed directly by getLargestImgSet. The flags
 * given to readMatchingPairs must fit the layout of the block.
 */
#include "core/detection/image_match.h"
#include "core/registration/image_distortion.h"
#include "matching_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

using namespace orx;
using namespace orx::OxMatching;
using orx::test::FeatureImages;

namespace {

// Returns a raw pointer that the callers pass on to addMatchingImgPair. n must be at least 1,
// because the first inlier is changed after the loop.
MatchingImgPair* pairWithInliers(int a, int b, int n, bool lens)
{
    OxRegistration::ImageDistortion la(640, 480), lb(800, 600);
    la.setLensTypeAndDistortion(0.01, -0.02, 0.003, 1.0, {1, 2}, {3, 4}, 1);
    lb.setLensTypeAndDistortion(0.02, 0, 0, 1.0, {0, 0}, {0, 0}, 0);
    // The lenses are locals that end with this function, so the pair has to keep copies of its
    // own.
    auto* p = new MatchingImgPair(nullptr, a, b, tpoint{640, 480}, tpoint{800, 600}, 555.0, 666.0,
                                  lens ? &la : nullptr, lens ? &lb : nullptr);
    // The first bool sets flag bit 2 and the second bit 1, so even points get flags 2 and odd ones
    // 0.
    for (int i = 0; i < n; ++i)
        p->addInlier(10 + i, 20 + i, 30 + i, 40 + i, i % 2 == 0, false);
    p->inliers[0].weight = 0.62;
    p->overlapCount = 3 * n;
    p->inSet = 1;
    return p;
}

std::string writeBlock(ImageMatch& m)
{
    std::ostringstream out;
    EXPECT_TRUE(m.writeMatchingPairs(out));
    return out.str();
}

} // namespace

TEST(ControlPoints, AddAndDeleteInliers)
{
    MatchingImgPair p(nullptr, 0, 1, tpoint{10, 10}, tpoint{10, 10}, 1, 1, nullptr, nullptr);
    EXPECT_EQ(p.rmsError, -1.0);
    EXPECT_EQ(p.addInlier(1, 2, 3, 4, true, true), 0);
    EXPECT_EQ(p.acceptedCount, 1);
    EXPECT_EQ(p.inliers[0].flags, 3);
    // An error of -1 means not computed yet, as does the pair's rmsError above.
    EXPECT_EQ(p.inliers[0].error, -1.0);
    EXPECT_EQ(p.inliers[0].weight, 1.0);
    p.addInlier(5, 6, 7, 8, false, true);
    p.addInlier(9, 10, 11, 12, true, false);
    // With three inliers the valid indices are 0 to 2, so -1 and 3 are ignored and the count
    // stays.
    p.deleteInlier(-1);
    p.deleteInlier(3);
    EXPECT_EQ(p.inlierCount, 3);
    // Later inliers move down to close the gap and keep their order, so the point with xA 9 goes
    // from index 2 to 1.
    p.deleteInlier(1);
    ASSERT_EQ(p.inlierCount, 2);
    EXPECT_EQ(p.inliers[0].xA, 1);
    EXPECT_EQ(p.inliers[1].xA, 9);
    EXPECT_EQ(p.acceptedCount, 3); // never lowered by deletion
    p.deleteInlier(0);
    p.deleteInlier(0);
    EXPECT_EQ(p.inlierCount, 0);
    EXPECT_EQ(p.acceptedCount, 3);
}

TEST(ControlPoints, CandidatesFromFeaturesMatchTheLinkCount)
{
    FeatureImages im(3);
    auto* a0 = im.add(0, 1, 1);
    auto* a1 = im.add(0, 2, 2);
    auto* b0 = im.add(1, 3, 3);
    auto* b1 = im.add(1, 4, 4);
    auto* c0 = im.add(2, 5, 5);
    a0->weight = 0.06f;
    // a0 <-> b0 both ways (counted once), b1 -> a1 one way, a0 -> c0 ignored.
    a0->neighbours[0] = {b0, 1, 0.1, 0};
    a0->neighbours[1] = {c0, 2, 0.2, 0};
    b0->neighbours[2] = {a0, 0, 0.1, 0};
    b1->neighbours[3] = {a1, 0, 0.3, 0};
    const int c = ImageMatch::countCommonFeatures(&im.images, 0, 1);
    // The two are a0 with b0, linked from both sides, and a1 with b1, linked from b1 alone.
    EXPECT_EQ(c, 2);
    MatchingImgPair p(&im.images, 0, 1, tpoint{640, 480}, tpoint{640, 480}, 1, 1, c, nullptr, nullptr, true);
    ASSERT_EQ(p.candidateCount, 2);
    EXPECT_TRUE(p.weak());
    EXPECT_EQ(p.candidates[0].xA, 1);
    EXPECT_EQ(p.candidates[0].xB, 3);
    // The expected value starts from 0.06f because the feature weight is a float; the double 0.06
    // differs by more than this comparison tolerates.
    EXPECT_DOUBLE_EQ(p.candidates[0].weight, double(0.06f) + 0.5);
    // The link runs from b1 to a1, yet the candidate is stored with image A's point first.
    EXPECT_EQ(p.candidates[1].xA, 2);
    EXPECT_EQ(p.candidates[1].xB, 4);
    EXPECT_DOUBLE_EQ(p.candidates[1].error, 0.3);
    // Three images have indices 0 to 2, so 3 is the first one out of range.
    EXPECT_THROW(MatchingImgPair(&im.images, 0, 3, tpoint{1, 1}, tpoint{1, 1}, 1, 1, 0, nullptr, nullptr, false),
                 std::out_of_range);
}

TEST(ControlPoints, PointConstructorAndCopyKeepLensCopiesPrivate)
{
    OxRegistration::ImageDistortion la(100, 100), lb(100, 100);
    std::vector<_ControlPointPair> pts(3);
    pts[1].flags = 3;
    pts[1].hullMark = 1;
    pts[1].error = 7;
    MatchingImgPair p(0, 1, tpoint{640, 480}, tpoint{320, 240}, 1, 1, pts, &la, &lb);
    EXPECT_EQ(p.candidateCount, 3);
    // Flags, hull mark and error from the source points are reset, so results of an earlier run do
    // not leak into the new candidates.
    EXPECT_EQ(p.candidates[1].flags, 0);
    EXPECT_EQ(p.candidates[1].hullMark, 0);
    EXPECT_EQ(p.candidates[1].error, -1.0);
    ASSERT_TRUE(p.lensA && p.lensB);
    EXPECT_NE(p.lensA, &la);
    // The copy takes on the size of the pair's image, 640, in place of the 100 of the lens passed
    // in.
    EXPECT_EQ(p.lensA->width(), 640);
    EXPECT_EQ(p.lensB->width(), 320);
    MatchingImgPair q(&p);
    EXPECT_NE(q.lensA, p.lensA);
    EXPECT_EQ(q.candidateCount, 3);
    // Lenses are kept as a pair or not at all, so giving one leaves lensA null.
    MatchingImgPair onlyOne(0, 1, tpoint{1, 1}, tpoint{1, 1}, 1, 1, pts, &la, nullptr);
    EXPECT_EQ(onlyOne.lensA, nullptr);
}

TEST(ControlPoints, BlockRoundTripAndSizes)
{
    FeatureImages im(4);
    ImageMatch m(&im.images, &im.images);
    m.addMatchingImgPair(pairWithInliers(0, 1, 3, true));
    m.addMatchingImgPair(pairWithInliers(1, 2, 5, false));
    const std::string block = writeBlock(m);
    // 4 bytes hold the pair count. The 41 fixed bytes of a pair are nine 4-byte integers, the
    // accepted count and a lens byte; a point takes 72, and the two lenses add 152 where present.
    // That makes 4 + 409 + 401 = 814.
    EXPECT_EQ(block.size(), 4u + (41 + 72 * 3 + 152) + (41 + 72 * 5));

    ImageMatch r(&im.images, &im.images);
    std::istringstream in(block);
    ASSERT_TRUE(r.readMatchingPairs(in, false, true, true));
    // The reader must stop exactly at the end of the block, so that data after it in a stream
    // would still be readable.
    EXPECT_EQ(in.tellg(), static_cast<std::streamoff>(block.size()));
    ASSERT_EQ(r.getPairsList().size(), 2u);
    const MatchingImgPair* a = r.getPairsList()[0];
    EXPECT_EQ(a->inlierCount, 3);
    EXPECT_EQ(a->candidateCount, 0);
    EXPECT_EQ(a->overlapCount, 9);
    EXPECT_DOUBLE_EQ(a->inliers[0].weight, 0.62);
    EXPECT_EQ(a->inliers[0].flags, 2);
    ASSERT_TRUE(a->lensA && a->lensB);
    EXPECT_DOUBLE_EQ(a->planeDistA, 555.0);
    double ca, cb, cc, cd;
    _tpointd s1, s2;
    int type;
    a->lensA->getLensTypeAndDistortion(&ca, &cb, &cc, &cd, &s1, &s2, &type);
    EXPECT_DOUBLE_EQ(cb, -0.02);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(r.getPairsList()[1]->lensA, nullptr);
    // Plane distances come back for a pair with lenses; without them the 555 given at construction
    // is lost and reads as 1.
    EXPECT_EQ(r.getPairsList()[1]->planeDistA, 1.0);
    // Write again: byte-identical.
    EXPECT_EQ(writeBlock(r), block);
    // Both pairs share image 1: one set, rms recomputed.
    ASSERT_NE(r.getLargestImgSet(), nullptr);
    EXPECT_EQ(r.getLargestImgSet()->pairCount, 2);
}

TEST(ControlPoints, OlderBlockForms)
{
    // Version 15: 64-byte points, accepted count, no lens byte; version 13:
    // no accepted count either.
    for (bool accepted : {true, false}) {
        std::string b;
        auto put = [&b](int32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
        put(1);
        for (int32_t v : {1, 0, 2, 64, 48, 64, 48, 10, 2})
            put(v);
        for (int i = 0; i < 2; ++i) {
            _ControlPointPair p;
            p.xA = i + 1;
            p.weight = 0.3;
            // The weight of 0.3 does not come through in a 64-byte point, and the reader fills in
            // 1.0.
            b.append(reinterpret_cast<const char*>(&p), 64);
        }
        if (accepted)
            put(7);
        FeatureImages im(3);
        ImageMatch m(&im.images, &im.images);
        std::istringstream in(b);
        ASSERT_TRUE(m.readMatchingPairs(in, !accepted, false, false));
        const MatchingImgPair* p = m.getPairsList().at(0);
        EXPECT_EQ(p->inlierCount, 2);
        EXPECT_EQ(p->inliers[1].xA, 2);
        EXPECT_EQ(p->inliers[1].weight, 1.0);
        // Without a stored accepted count the number of inliers, 2, takes its place.
        EXPECT_EQ(p->acceptedCount, accepted ? 7 : 2);
        EXPECT_EQ(p->imgB, 2);
    }
}

TEST(ControlPoints, DamagedBlocksAreRefused)
{
    FeatureImages im(3);
    ImageMatch src(&im.images, &im.images);
    src.addMatchingImgPair(pairWithInliers(0, 1, 4, true));
    const std::string good = writeBlock(src);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases;
    // The intact block is 4 + 41 + 72 * 4 + 152 = 485 bytes. The cuts fall in the pair count, in
    // the pair's integers, in the points and just before the last byte.
    for (std::size_t cut : {std::size_t(2), std::size_t(20), std::size_t(100), good.size() - 1})
        cases.push_back({"truncated", good.substr(0, cut)});
    // Offsets start with 4 to skip the pair count. From there, 4 and 8 are the image indices, 12
    // the width of image A and 32 the inlier count.
    auto patched = [&](std::size_t offset, int32_t v) {
        std::string s = good;
        std::memcpy(&s[offset], &v, 4);
        return s;
    };
    cases.push_back({"huge pair count", patched(0, 0x7fffffff)});
    cases.push_back({"negative pair count", patched(0, -1)});
    cases.push_back({"huge inlier count", patched(4 + 32, 0x10000000)});
    cases.push_back({"lens with zero width", patched(4 + 12, 0)});
    cases.push_back({"negative inlier count", patched(4 + 32, -5)});
    cases.push_back({"image index beyond the list", patched(4 + 8, 3)});
    cases.push_back({"negative image index", patched(4 + 4, -1)});
    cases.push_back({"A equals B", patched(4 + 8, 0)});
    for (const Case& c : cases) {
        ImageMatch m(&im.images, &im.images);
        // A pair already in the list shows that a refused read empties it and does not leave old
        // pairs behind.
        m.addMatchingImgPair(pairWithInliers(1, 2, 1, false));
        std::istringstream in(c.bytes);
        EXPECT_FALSE(m.readMatchingPairs(in, false, true, true)) << c.name;
        EXPECT_TRUE(m.getPairsList().empty()) << c.name;
    }
}

TEST(ControlPoints, SetsAndImageIndices)
{
    FeatureImages im(8);
    ImageMatch m(&im.images, &im.images);
    // Group {0,1,2} with 2 pairs, then group {5,6,7} with 2 pairs, then {3,4}.
    for (auto [a, b] : std::vector<std::pair<int, int>>{{5, 6}, {0, 1}, {3, 4}, {6, 7}, {1, 2}}) {
        auto* p = pairWithInliers(a, b, 2, false);
        // Errors 3 and 4 give sqrt((9 + 16) / 2) = sqrt(12.5) for a pair, and the same for a set
        // whose pairs all have these errors.
        p->inliers[0].error = 3;
        p->inliers[1].error = 4;
        m.addMatchingImgPair(p);
    }
    m.createSets();
    // Just the largest set is kept. {5,6,7} and {0,1,2} tie with two pairs, and the former wins
    // because its pair was added first.
    ASSERT_EQ(m.getSetsList().size(), 1u);
    const PairSet* s = m.getLargestImgSet();
    EXPECT_EQ(s->pairCount, 2);
    EXPECT_EQ(s->pairs[0]->imgA, 5); // the first of the equal sets
    EXPECT_EQ(m.countImagesInSet(s), 3);
    EXPECT_DOUBLE_EQ(s->pairs[0]->rmsError, std::sqrt(12.5));
    EXPECT_DOUBLE_EQ(s->rmsError, std::sqrt(12.5));
    // The nines show which slots get written.
    int out[4] = {9, 9, 9, 9};
    m.getImgIndicesInSet(s, out, 2);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], 6);
    m.getImgIndicesInSet(s, out, 4);
    EXPECT_EQ(out[2], 7);
    // Unused slots are filled with 0, which is also a valid image index, so a caller needs
    // countImagesInSet to know where the list ends.
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(m.getPairsList().size(), 5u); // pairs outside the set stay
    // The lookup ignores the order of the two images: asking for (2, 1) finds the pair stored as
    // (1, 2).
    EXPECT_EQ(m.getMatchingPair(2, 1)->imgA, 1);
    EXPECT_EQ(m.countImagesInSet(nullptr), 0);
}
