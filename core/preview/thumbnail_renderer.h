#pragma once
// The first view of a multi-row project: before alignment a grid of
// thumbnails of the source images, afterwards the image-link graph (every
// image of the largest matched set a node, every pair of it an edge coloured
// by its alignment error, laid out by force after Fruchterman and Reingold
// 1991), with the unconnected images in a block above it. Also the
// thumbnail copy of the single-row image-selection view (`renderImage`).
//
// Graph and grid positions are image coordinates of the view (1:1, no zoom);
// window coordinates subtract the scroll positions (DisplayProps). Lines go
// through the caller's LineDrawer, text through a QPainter. The force layout
// keeps its parameters in the process-wide `_core_radius` and `_area`, so
// only one layout runs at a time: GUI thread only.
//
// This header is read by the document for THUMBSIZE, so it stays free of
// Qt Gui headers; the font is held by pointer for that reason.

#include "core/document/thumbnail_edge.h"
#include "core/image/geometry.h"

#include <QRect>

#include <memory>
#include <string>

class QFont;
class QImage;
class QPainter;

namespace orx {

class DisplayProps;
class LineDrawer;
class PanoImage;
class PanoramaBase;
class PanoramaMultiRow;

namespace OxMatching {
struct PairSet;
}

// Connected-image indices of a pair's two images; -1 when the image is not
// in the connected list (the edge is then neither laid out nor drawn).
struct _thumbs_edge {
    int32_t imgA;
    int32_t imgB;
};

// Parameters of f_a and f_r, set by fruchterman_reingold.
extern double _core_radius;
extern double _area;

double f_a(double d, double k);
double f_r(double d, double k);
double cool(double t);
double length(_tpointd v);
_tpointd normalize(_tpointd v);
double determinante(_tpointd a, _tpointd b);
// Force-directed layout of n nodes in a W x H frame with m edges, c half the
// thumbnail side; 200 rounds, draws from rand() (the caller seeds it).
void fruchterman_reingold(int W, int H, _tpointd* pos, int n, const _thumbs_edge* edges, int m, double c);

class ThumbnailRenderer {
public:
    static constexpr int THUMBSIZE = kThumbnailEdge;

    // The label box of an edge as last drawn, window coordinates.
    struct _thumbs_label {
        int32_t imgA;
        int32_t imgB;
        _trect r;
    };

    // canvas: the project window's canvas image (not owned).
    explicit ThumbnailRenderer(QImage* canvas);
    ~ThumbnailRenderer();
    ThumbnailRenderer(const ThumbnailRenderer&) = delete;
    ThumbnailRenderer& operator=(const ThumbnailRenderer&) = delete;

    // Paints the view into the canvas; dirty is left, top, right, bottom
    // with right and bottom exclusive, clipped to the canvas. Nothing
    // without a document, a drawer or a 32-bit canvas.
    void render(PanoramaMultiRow* pano, DisplayProps* props, QImage* canvas, QRect dirty, LineDrawer* drawer);
    // Multi-row documents only: scale, thumbnails per row from the canvas
    // width, the graph at status 5 or higher, then the document's SizeUpdate.
    void SizeUpdate(PanoramaBase* pano, DisplayProps* props);
    void updateCloudGraph(PanoramaMultiRow* pano);
    bool graphValid(PanoramaMultiRow* pano);

    // Thumbnail rectangle of document image `index` in image coordinates,
    // grown by margin on every side; centred on (0, 0) for an image that has
    // no place yet.
    _trect getThumbPosition(PanoramaMultiRow* pano, int index, int margin);
    _trect getThumbRect(PanoramaMultiRow* pano, int index);
    // Window point tests; right and bottom edges of a thumbnail miss, the
    // border of a label box hits. -1 when nothing is hit.
    int hitsThumb(int x, int y, PanoramaMultiRow* pano, DisplayProps* props);
    int hitsEdge(int x, int y, PanoramaMultiRow* pano, DisplayProps* props, int* imgA, int* imgB);
    bool isConnected(int index);

    // Draws working image `index` scaled (nearest neighbour) into the window
    // rectangle dest of the 32-bit canvas, clipped to the canvas: 16-bit
    // pixels through their high bytes, no-data pixels as the working-area
    // background, every pixel written opaque (top byte 0). The dirty
    // rectangle is not consulted. Nothing for an empty rectangle, an index
    // outside the document or an image without pixels.
    // The pixels to draw image index from: the working image, or where a
    // render has released those, the document's thumbnail; null when
    // neither holds pixels.
    static PanoImage* pixelsOf(PanoramaBase* panorama, int index);
    static void renderImage(PanoramaBase* panorama, DisplayProps* props, QImage* canvas, int index, _trect* dest,
                            _trect* dirty);

    void DrawImgBand(int index, PanoramaMultiRow* pano, DisplayProps* props, LineDrawer* drawer, int colour);
    void RedrawBands(PanoramaMultiRow* pano, DisplayProps* props, LineDrawer* drawer);
    // Diamond through (x, y - 3), (x + 3, y), (x, y + 3), (x - 3, y).
    static void drawCap(LineDrawer* drawer, _tpointd* p, int colour);
    void drawLabel(QPainter* painter, LineDrawer* drawer, _tpointd* c1, _tpointd* c2, int colour, double error, int k,
                   int imgA, int imgB);
    std::wstring getHeadline_2(OxMatching::PairSet* set);
    // Error in percent: green below 0.4, red above 2, linear between.
    static int getRMSERColor(double error);
    static void getLabelText(double error, wchar_t* buf, int size);
    void updateThumbScale(PanoramaBase* pano);
    // Graph frame (width, height) of a layout of n nodes.
    static tpoint getCloudSize(double half, int n);
    static bool intersects(_tpointd a1, _tpointd a2, _tpointd b1, _tpointd b2, _tpointd* out);
    static _tpointd intersection(_tpointd p1, _tpointd p2, _trect* r);

    QImage* canvas;
    std::unique_ptr<QFont> labelFont;
    _tpointd* nodes = nullptr;
    _thumbs_edge* edges = nullptr;
    int edgeCount = 0;
    int* unconnected = nullptr;
    int* unconnectedSlot = nullptr;
    _tpointd* unconnectedPos = nullptr;
    int unconnectedCount = 0;
    _thumbs_label* labels = nullptr;
    int labelCount = 0;
    std::wstring txtUnconnected, txtInPanorama, txtQuality, txtVeryGood, txtGood, txtFair, txtPoor, txtBad;
    int unconnectedHeight = 0;
    double thumbScale = 1.0;
    int hoveredEdge = -1;
    int hoveredImage = -1;

private:
    // Sizes of the arrays above, so that a changed document never reads past them.
    int nodeCount_ = 0;
    int slotCount_ = 0;
    void freeGraph();
    int lineHeight() const;
    void thumbSize(PanoramaBase* pano, int index, int* tw, int* th) const;
};

} // namespace orx
