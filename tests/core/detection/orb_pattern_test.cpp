#include "core/detection/detail/orb_pattern_31.h"
#include "tests/support/shared_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The data folder: ORX_SHARED_DATA, else the nearest shared/data above the
// source tree (worktrees sit one level deeper than the main checkout).
std::filesystem::path findPatternFile()
{
    const std::filesystem::path rel = std::filesystem::path("orb") / "bit_pattern_31.txt";
    if (const char* d = std::getenv("ORX_SHARED_DATA")) {
        if (std::filesystem::exists(std::filesystem::path(d) / rel))
            return std::filesystem::path(d) / rel;
    }
    std::filesystem::path p = std::filesystem::absolute(ORX_DETECTION_SOURCE_DIR);
    for (int up = 0; up < 4 && !p.empty(); ++up, p = p.parent_path()) {
        const auto candidate = p / "shared" / "data" / rel;
        if (std::filesystem::exists(candidate))
            return candidate;
        if (p == p.parent_path())
            break;
    }
    return {};
}

TEST(OrbPattern, CompiledTableEqualsDataFile)
{
    const std::filesystem::path file = findPatternFile();
    ORX_NEED_SHARED_FILES(file.empty() ? orx::test::sharedDataDir() / "orb" / "bit_pattern_31.txt" : file);
    std::ifstream in(file);
    ASSERT_TRUE(in.good());
    std::string line;
    int row = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        int v[4];
        ASSERT_TRUE(ls >> v[0] >> v[1] >> v[2] >> v[3]) << "line " << row;
        ASSERT_LT(row, 256);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(orx::OxDetection::detail::bit_pattern_31_[4 * row + k], v[k]) << "test " << row << " value " << k;
        ++row;
    }
    EXPECT_EQ(row, 256);
}

TEST(OrbPattern, EveryPointWithinReachOfTheKeptBorder)
{
    // The descriptor reads without bounds tests; kept keypoints lie 27 pixels
    // inside their level, and any turn keeps a point within 19 pixels.
    for (int i = 0; i < 1024; ++i) {
        EXPECT_GE(orx::OxDetection::detail::bit_pattern_31_[i], -13);
        EXPECT_LE(orx::OxDetection::detail::bit_pattern_31_[i], 12);
    }
}

} // namespace
