#pragma once
// Synthetic ICC profiles and pixel lines for the colour tests and benchmarks.

#include <lcms2.h>

#include <cstdint>
#include <random>
#include <vector>

namespace orx::test {

// A wide-gamut matrix-shaper RGB profile (Adobe-like primaries, gamma 2.2, D65).
inline cmsHPROFILE createWideProfile(cmsContext ctx = nullptr)
{
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(ctx, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfileTHR(ctx, &white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return p;
}

// A "monitor" matrix-shaper profile with its own primaries and gamma 1.8.
inline cmsHPROFILE createMonitorProfile(cmsContext ctx = nullptr)
{
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries = {{0.66, 0.32, 1.0}, {0.28, 0.62, 1.0}, {0.145, 0.07, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(ctx, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfileTHR(ctx, &white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return p;
}

// An abstract Lab profile (a hue turn) that turns a matrix-shaper chain into a prelinearised
// lookup-table chain.
inline cmsHPROFILE createLookProfile(cmsContext ctx = nullptr)
{
    return cmsCreateBCHSWabstractProfileTHR(ctx, 17, 0.0, 1.0, 20.0, 0.0, 0, 0);
}

// An abstract profile whose chain Little CMS can only resample (no prelinearisation curves).
inline cmsHPROFILE createResampledLookProfile(cmsContext ctx = nullptr)
{
    return cmsCreateBCHSWabstractProfileTHR(ctx, 17, 0.0, 1.0, 10.0, 10.0, 0, 0);
}

// Serialised ICC bytes of a profile.
inline std::vector<unsigned char> profileBytes(cmsHPROFILE p)
{
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(p, nullptr, &n);
    std::vector<unsigned char> bytes(n);
    cmsSaveProfileToMem(p, bytes.data(), &n);
    return bytes;
}

// The same for a profile made only to be serialised: it is closed afterwards.
inline std::vector<unsigned char> takeProfileBytes(cmsHPROFILE p)
{
    std::vector<unsigned char> bytes = profileBytes(p);
    cmsCloseProfile(p);
    return bytes;
}

// A B, G, R, A test line: every value of every channel (with the others varied), runs of equal colours
// with differing alpha, and random pixels.
inline std::vector<unsigned char> testLine(unsigned seed = 7, int randomPixels = 4096)
{
    std::vector<unsigned char> line;
    auto push = [&](int b, int g, int r, int a) {
        line.push_back(static_cast<unsigned char>(b));
        line.push_back(static_cast<unsigned char>(g));
        line.push_back(static_cast<unsigned char>(r));
        line.push_back(static_cast<unsigned char>(a));
    };
    for (int v = 0; v < 256; ++v) {
        push(v, v, v, v);
        push(v, 0, 0, 255 - v);
        push(0, v, 0, v);
        push(0, 0, v, 0);
        push(v, 255 - v, (v * 7) & 255, (v * 3) & 255);
    }
    for (int run = 0; run < 8; ++run)
        for (int k = 0; k < 5; ++k) push(40 + run * 20, 200 - run * 10, 90, k * 60);
    std::mt19937 rng(seed);
    for (int i = 0; i < randomPixels; ++i) {
        const uint32_t w = rng();
        push(w & 255, (w >> 8) & 255, (w >> 16) & 255, (w >> 24) & 255);
    }
    return line;
}

} // namespace orx::test
