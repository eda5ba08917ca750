#include "core/registration/response_model.h"

#include "tests/support/temp_dir.h"
#include "tests/support/shared_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace orx::OxRegistration {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::map<std::string, std::vector<double>> readCurves(const std::filesystem::path& path)
{
    std::map<std::string, std::vector<double>> curves;
    std::ifstream in(path);
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (std::isalpha(static_cast<unsigned char>(line[0])))
            name = line;
        else
            curves[name].push_back(std::strtod(line.c_str(), nullptr));
    }
    return curves;
}

// The data folder, or the nearest shared/data above it (a worktree lies one
// folder deeper than the checkout the default path is made for).
std::filesystem::path emorDir()
{
    const std::filesystem::path start = test::sharedDataDir().lexically_normal();
    if (std::filesystem::exists(start / "emor" / "emor_f0_h.txt"))
        return start / "emor";
    for (auto p = start.parent_path(); !p.empty() && p != p.parent_path(); p = p.parent_path())
        if (std::filesystem::exists(p / "shared" / "data" / "emor" / "emor_f0_h.txt"))
            return p / "shared" / "data" / "emor";
    return start / "emor";
}

TEST(ResponseTables, CompiledValuesEqualDataFiles)
{
    const auto dir = emorDir();
    ORX_NEED_SHARED_FILES(dir / "invemor_g0_hinv.txt", dir / "emor_f0_h.txt");
    const auto fwd = readCurves(dir / "emor_f0_h.txt");
    const auto inv = readCurves(dir / "invemor_g0_hinv.txt");
    ASSERT_EQ(fwd.at("f0").size(), 1024u);
    ASSERT_EQ(inv.at("g0").size(), 1024u);
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(EMoR::f0[i], fwd.at("f0")[i]) << i;
        ASSERT_EQ(InvEMoR::g0[i], inv.at("g0")[i]) << i;
        for (int k = 1; k <= 5; ++k) {
            ASSERT_EQ(EMoR::h[(k - 1) * 1024 + i], fwd.at("h" + std::to_string(k))[i]) << k << " " << i;
            ASSERT_EQ(InvEMoR::hinv[(k - 1) * 1024 + i], inv.at("hinv" + std::to_string(k))[i]) << k << " " << i;
        }
    }
    EXPECT_EQ(EMoR::f0[0], 0.0);
    EXPECT_EQ(EMoR::f0[1023], 1.0);
}

TEST(ResponseLut, LutGet)
{
    double lut[1024];
    for (int i = 0; i < 1024; ++i)
        lut[i] = i * 2.0;
    struct Case {
        double x, expected;
    } cases[] = {{1.0, 2046.0}, {2.0, 2046.0}, {-0.5, 0.0}, {kNaN, 0.0}, {0.0, 0.0}, {0.5, 1023.0}, {1.0 / 1023, 2.0}};
    for (const Case& c : cases)
        EXPECT_NEAR(EMoR::lutGet(c.x, lut), c.expected, 1e-9) << c.x;
}

TEST(ResponseLut, ForceMonoton)
{
    struct Case {
        double value;
        double first, last;
    } cases[] = {{0.5, 0.5, 0.5 + 1023 * 0.1 / 1024}, {1.0, 1.0 - 1023 * 0.1 / 1024, 1.0}};
    for (const Case& c : cases) {
        double lut[1024];
        std::fill(lut, lut + 1024, c.value);
        EMoR::forceMonoton(lut);
        EXPECT_NEAR(lut[0], c.first, 1e-9) << c.value;
        EXPECT_NEAR(lut[1023], c.last, 1e-9) << c.value;
        for (int i = 1; i < 1024; ++i) {
            ASSERT_NEAR(lut[i] - lut[i - 1], 0.1 / 1024, 1e-12) << c.value << " " << i;
        }
    }
    // Steps are bounded above and below, NaN entries repaired.
    double lut[1024];
    for (int i = 0; i < 1024; ++i)
        lut[i] = i < 512 ? 0.0 : 1.0;
    lut[100] = kNaN;
    lut[0] = kNaN;
    EMoR::forceMonoton(lut);
    for (int i = 1; i < 1024; ++i) {
        ASSERT_FALSE(std::isnan(lut[i]));
        ASSERT_GE(lut[i] - lut[i - 1], 0.1 / 1024 - 1e-12) << i;
        ASSERT_LE(lut[i] - lut[i - 1], 10.0 / 1024 + 1e-12) << i;
    }
}

TEST(ResponseLut, BasisTablesAndCaches)
{
    const double zero[4] = {0, 0, 0, 0};
    double lut[1024], expected[1024];
    InvEMoR::resetCaches();
    InvEMoR::createInvEMoRLut(lut, zero, 4);
    std::copy(InvEMoR::g0, InvEMoR::g0 + 1024, expected);
    EMoR::forceMonoton(expected);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(lut[i], expected[i]) << i;
    EXPECT_EQ(InvEMoR::puffer_params1[0], 0.0);

    // A second call with the same coefficients returns the cached table,
    // even when the cache was tampered with.
    InvEMoR::pufferlut_1[5] = 42.0;
    InvEMoR::createInvEMoRLut(lut, zero, 4);
    EXPECT_EQ(lut[5], 42.0);
    // Other coefficients rebuild; NaN never matches.
    const double c[4] = {0.3, -0.2, 0.1, 0.05};
    InvEMoR::createInvEMoRLut(lut, c, 4);
    for (int i = 0; i < 1024; ++i) {
        double v = InvEMoR::g0[i];
        for (int k = 0; k < 4; ++k)
            v += c[k] * InvEMoR::hinv[k * 1024 + i];
        expected[i] = v;
    }
    EMoR::forceMonoton(expected);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(lut[i], expected[i]) << i;
    const double nan[4] = {kNaN, 0, 0, 0};
    InvEMoR::createInvEMoRLut(lut, nan, 4);
    InvEMoR::pufferlut_1[5] = 42.0;
    InvEMoR::createInvEMoRLut(lut, nan, 4);
    EXPECT_NE(lut[5], 42.0);

    // Only the first four basis curves take part.
    const double five[5] = {0, 0, 0, 0, 7.0};
    double forward[1024], mean[1024];
    EMoR::createEMoRLut(forward, five, 5);
    std::copy(EMoR::f0, EMoR::f0 + 1024, mean);
    EMoR::forceMonoton(mean);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(forward[i], mean[i]);
    EMoR::createEMoRLut(forward, five, 0);
    EXPECT_EQ(forward[500], mean[500]);
}

TEST(ResponseLut, NumericInverse)
{
    InvEMoR::resetCaches();
    // The inverse of the identity ramp is the identity ramp.
    double ramp[1024], inv[1024];
    for (int i = 0; i < 1024; ++i)
        ramp[i] = i / 1023.0;
    const double key[4] = {1, 2, 3, 4};
    InvEMoR::createInvEMoRLut(ramp, inv, key, 4);
    // The search stops at entry 1021, so the last entries become 1 and are
    // then stepped down by forceMonoton.
    for (int i = 0; i < 1022; ++i)
        ASSERT_NEAR(inv[i], i / 1023.0, 1e-9) << i;
    EXPECT_EQ(inv[1023], 1.0);

    // The inverse of g0 undoes g0.
    double g[1024];
    const double zero[4] = {0, 0, 0, 0};
    InvEMoR::createInvEMoRLut(g, zero, 4);
    InvEMoR::createInvEMoRLut(g, inv, zero, 4);
    for (double x = 0.05; x < 0.95; x += 0.05)
        EXPECT_NEAR(EMoR::lutGet(EMoR::lutGet(x, g), inv), x, 2e-3) << x;

    // A source whose first entry lies above 0 makes every entry 1, and
    // forceMonoton then turns them into a ramp ending at 1.
    double high[1024];
    for (int i = 0; i < 1024; ++i)
        high[i] = 0.1 + 0.8 * i / 1023.0;
    const double other[4] = {5, 6, 7, 8};
    InvEMoR::createInvEMoRLut(high, inv, other, 4);
    EXPECT_NEAR(inv[0], 1.0 - 1023 * 0.1 / 1024, 1e-9);
    EXPECT_EQ(inv[1023], 1.0);

    // NaN sources end in a defined table.
    double bad[1024];
    std::fill(bad, bad + 1024, kNaN);
    const double third[4] = {9, 9, 9, 9};
    InvEMoR::createInvEMoRLut(bad, inv, third, 4);
    for (double v : inv)
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace
} // namespace orx::OxRegistration
