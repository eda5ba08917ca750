#pragma once
// Byte pictures for the seam tests: rows of characters turned into 8-bit
// disk-streamed images and back, and contours traced from them.

#include "core/blending/contour_drawer.h"
#include "core/blending/mask_optimize.h"
#include "tests/core/blending/ds_fixture.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orx::test {

using Picture = std::vector<std::string>;

class SeamTest : public DiskStreamTest {
protected:
    using Contours = OxRenderer::tContourList;

    // '#' 255, '.' 0, digits 0..9 as that value x 25 (so '9' is 225); any
    // other character maps through `extra`.
    static std::unique_ptr<DS> image(const Picture& p, const std::map<char, int>& extra = {})
    {
        const int w = int(p[0].size()), h = int(p.size());
        auto img = std::make_unique<DS>(w, h, PT_MASK8, 0ull, 1u);
        for (int y = 0; y < h; ++y) {
            unsigned char* l = img->getLine(y, false);
            for (int x = 0; x < w; ++x) {
                const char c = p[y][x];
                auto it = extra.find(c);
                l[x] = it != extra.end()         ? (unsigned char)it->second
                       : c == '#'                ? 255
                       : (c >= '0' && c <= '9') ? (unsigned char)((c - '0') * 25)
                                                 : 0;
            }
            img->unlockLine(y);
        }
        return img;
    }

    static std::unique_ptr<DS> filled(int w, int h, unsigned char v)
    {
        auto img = std::make_unique<DS>(w, h, PT_MASK8, 0ull, 1u);
        for (int y = 0; y < h; ++y) {
            std::memset(img->getLine(y, false), v, size_t(w));
            img->unlockLine(y);
        }
        return img;
    }

    // '#' where 255, '.' where 0, '?' elsewhere.
    static Picture picture(DS* img)
    {
        Picture out;
        for (int y = 0; y < img->height; ++y) {
            const unsigned char* l = img->getLine(y, true);
            std::string row;
            for (int x = 0; x < img->width; ++x)
                row += l[x] == 255 ? '#' : l[x] == 0 ? '.' : '?';
            img->unlockLine(y);
            out.push_back(row);
        }
        return out;
    }

    // Contours of the 255 regions of a mask, traced as the optimiser traces
    // them (over the whole image). The optimiser owns them.
    static std::unique_ptr<OxRenderer::MaskOptimize> trace(DS* mask)
    {
        auto opt = std::make_unique<OxRenderer::MaskOptimize>(mask, false, nullptr);
        std::unique_ptr<DS> framed(opt->expandMask(mask));
        _trect r{1, 1, mask->width + 1, mask->height + 1};
        opt->findContours(framed.get(), &r, opt->labelsCopy);
        return opt;
    }

    // A contour through the given vertices (each segment from one to the next,
    // the last back to the first); owned by the returned holder.
    struct Poly {
        std::vector<std::unique_ptr<OxRenderer::_Segment>> own;
        OxRenderer::tContour c;
    };
    static std::unique_ptr<Poly> poly(const std::vector<tpoint>& v)
    {
        auto p = std::make_unique<Poly>();
        for (size_t i = 0; i < v.size(); ++i) {
            p->own.push_back(std::make_unique<OxRenderer::_Segment>());
            p->own.back()->start = v[i];
            p->own.back()->end = v[(i + 1) % v.size()];
            p->c.push_back(p->own.back().get());
        }
        return p;
    }

    // Closed 4-connected walk around the rectangle [x0, x1] x [y0, y1]
    // (inclusive pixel columns and rows), clockwise with y down.
    static std::vector<tpoint> rectangleWalk(int x0, int y0, int x1, int y1)
    {
        std::vector<tpoint> v;
        for (int x = x0; x < x1; ++x)
            v.push_back({x, y0});
        for (int y = y0; y < y1; ++y)
            v.push_back({x1, y});
        for (int x = x1; x > x0; --x)
            v.push_back({x, y1});
        for (int y = y1; y > y0; --y)
            v.push_back({x0, y});
        if (v.empty())
            v.push_back({x0, y0});
        return v;
    }
};

} // namespace orx::test
