// The alignment report's summary of the pairs' residuals: overall RMS
// weighted by points, the median and worst pair, and the pairs far above
// the median.
#include "core/document/panorama_multirow.h"

#include <gtest/gtest.h>

#include <cmath>

using orx::PanoramaMultiRow;

namespace {

PanoramaMultiRow::PairResidual pair(int a, int b, int points, double rms)
{
    PanoramaMultiRow::PairResidual p;
    p.imgA = a;
    p.imgB = b;
    p.points = points;
    p.rms = rms;
    p.maximum = 2 * rms;
    return p;
}

} // namespace

TEST(AlignmentReport, NamesTheWorstPairAndThePairsFarAboveTheMedian)
{
    struct Case {
        const char* what;
        std::vector<PanoramaMultiRow::PairResidual> pairs;
        double rms, median;
        int worst;
        std::vector<size_t> far;
    } cases[] = {
        {"no pairs", {}, 0.0, 0.0, -1, {}},
        {"even", {pair(0, 1, 10, 1.0), pair(1, 2, 10, 1.0), pair(2, 0, 10, 1.0)}, 1.0, 1.0, 0, {}},
        // 30 px beside pairs of 5: far above, and first among the far ones.
        {"one off",
         {pair(0, 1, 20, 5.0), pair(1, 2, 20, 4.0), pair(2, 3, 20, 6.0), pair(3, 0, 20, 30.0), pair(0, 2, 20, 16.0)},
         std::sqrt((25.0 + 16 + 36 + 900 + 256) / 5), 6.0, 3, {3}},
        // Sub-pixel pairs three times the median stay quiet: below the floor.
        {"sub-pixel", {pair(0, 1, 10, 0.2), pair(1, 2, 10, 0.25), pair(2, 0, 10, 1.0)}, std::sqrt((0.04 + 0.0625 + 1) / 3),
         0.25, 2, {}},
        // A pair without points takes no part but counts as a pair.
        {"empty pair", {pair(0, 1, 0, 0.0), pair(1, 2, 10, 3.0), pair(2, 0, 10, 20.0), pair(0, 3, 10, 3.0)},
         std::sqrt((9.0 + 400 + 9) / 3), 3.0, 2, {2}},
    };
    for (const Case& c : cases) {
        const PanoramaMultiRow::AlignmentReport r = PanoramaMultiRow::summarizeResiduals(c.pairs);
        EXPECT_NEAR(r.rms, c.rms, 1e-9) << c.what;
        EXPECT_NEAR(r.medianPair, c.median, 1e-9) << c.what;
        EXPECT_EQ(r.worst, c.worst) << c.what;
        EXPECT_EQ(r.far, c.far) << c.what;
        EXPECT_EQ(r.pairs.size(), c.pairs.size()) << c.what;
    }
}
