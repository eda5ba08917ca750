#pragma once
// Points, lines, outlines, circles and filled rectangles drawn straight into
// a surface of 32-bit pixels (0xTTRRGGBB words, bytes B, G, R, T in memory).
// T is transparency: 0 opaque, 255 invisible. Drawing keeps the T byte of
// the surface, except an opaque rectangle fill, which writes the word whole.
//
// The drawer holds pointers to its owner's width, height and buffer
// variables, so it follows a buffer the owner replaces; it owns nothing.
// Coordinates are pixels, x right, y down. GUI thread only; the surface must
// not be resized during a call.

#include "core/image/geometry.h"

#include <cstdint>
#include <vector>

class QImage;

namespace orx {

struct _t2DR;

class LineDrawer {
public:
    LineDrawer(int* width, int* height, unsigned char** buffer, bool antialias);
    virtual ~LineDrawer() = default;

    virtual int width() const;
    virtual int height() const;
    virtual uint32_t* scanLine(int y) const;

    void setPixel(double x, double y, int colour);
    void invertPixel(double x, double y);
    int getPixel(int x, int y) const;                // 0 outside the surface
    void drawRect(_trect r, int colour);             // right and bottom exclusive
    void drawLine(const _tpointd* from, const _tpointd* to, int colour);
    void drawLine2(const _tpointd* from, const _tpointd* to, int colour);
    void drawFocusLine(const _tpointd* from, const _tpointd* to);
    void invertLine(const _tpointd* from, const _tpointd* to);
    // Only x and y of each point are read. limitJump drops segments whose x
    // ends lie more than maxJump apart (outlines across a 360-degree seam);
    // limitY drops segments with an end below maxY.
    void drawPolygon(const std::vector<_t2DR>& points, bool closed, int colour, bool twoWide,
                     bool limitJump, int maxJump, bool limitY, int maxY);
    void drawPolygon(const _tpointd* points, int count, bool closed, int colour, bool twoWide,
                     bool limitJump, int maxJump, bool limitY, int maxY);
    void drawCircle2(const _tpointd* centre, double radius, int colour);
    void invertCircle(const _tpointd* centre, double radius);

private:
    enum class Stroke { Line, Line2, Focus, Invert };
    void step(_tpointd a, _tpointd b, Stroke kind, int colour);
    void blend(int x, int y, uint32_t colour, uint32_t w);
    void invertAt(double x, double y);
    void segment(_tpointd a, _tpointd b, int colour, bool twoWide, bool limitJump, int maxJump,
                 bool limitY, int maxY);

    int* width_;
    int* height_;
    unsigned char** buffer_;
    bool antialias_;
};

// A drawer bound to a 32-bit QImage (the canvases use RGB32); the image is
// not owned. An image of another depth is treated as an empty surface.
class LineDrawerQt : public LineDrawer {
public:
    LineDrawerQt(QImage* image, bool antialias);
    int width() const override;
    int height() const override;
    uint32_t* scanLine(int y) const override;

private:
    QImage* image_;
};

} // namespace orx
