#pragma once
// The 2D view of a multi-row document: its connected images projected onto
// one flat panorama, equirectangular (type 4) with the spherical display
// flag, cylindrical (type 2) otherwise, scrolled and zoomed through the
// project window's scroll bars.
//
// Coordinates: the content is W x H pixels (the scroll ranges; 0 counts as
// 1) and spans yaw 0..360 degrees from left to right; window pixel (x, y) is
// content pixel (x + horizontal position, y + vertical position). A view
// section (`_map_section`, degrees) gives yaw left, yaw right, pitch top and
// pitch bottom, pitch growing downwards; latitude is its negative. Crop
// sections, getThetaPhi and getView answer latitudes.
//
// The rendered buffer survives between paints: a pure horizontal or vertical
// scroll shifts it and renders only the strip that came into view. Images,
// their placement and the layers are not part of the cache: whoever changes
// them calls setInvalid. The projection runs its 65 x 65 tiles on the worker
// pool; everything else on the GUI thread.

#include "core/image/geometry.h"
#include "core/projection/mapping_transform.h"
#include "core/projection/projection_engine.h"

#include <cstdint>
#include <vector>

class QImage;

namespace orx {

class BaseImage;
class DisplayProps;
class LineDrawer;
class PanoImage;
class PanoramaBase;
class PanoramaMultiRow;
struct _LayerImage;

// Line record of the buffer projection.
struct tmapLineInfo2D {
    std::vector<PanoImage*>* images = nullptr;
    uint32_t* buffer = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mode = 0; // tInterpolationMode; the view samples nearest
    bool transparent = false;
};

// Row length used by buffer_props_line; set just before each layer render.
extern int32_t dst_buffer_width;
void mapLine(int image, int y, int x0, int x1, _t2DR* samples, void* info);
unsigned char* buffer_props_line(void* buffer, int y);

class Renderer2D {
public:
    // canvas: the project window's canvas bitmap, not owned.
    explicit Renderer2D(QImage* canvas);
    ~Renderer2D();
    Renderer2D(const Renderer2D&) = delete;
    Renderer2D& operator=(const Renderer2D&) = delete;

    // ---- Geometry (no members used).
    static void getCurrentViewSection(int type, int W, int H, int scrollX, int scrollY, int viewW, int viewH,
                                      _map_section* out, const _map_section* full);
    static void getCurrentViewSection(int type, int W, int H, int scrollX, int scrollY, int viewW, int viewH,
                                      _map_section* out);
    static void getCurrentViewSection(PanoramaMultiRow* doc, DisplayProps* props, int viewW, int viewH,
                                      _map_section* out);
    static OxRenderer::mappingTransform getMapping(int type, DisplayProps* props, int viewW, int viewH,
                                                   const _map_section* full);
    static OxRenderer::mappingTransform getMapping(int type, DisplayProps* props, int viewW, int viewH);
    // Latitude and longitude (0..2pi) in radians; false outside the valid band.
    static bool getThetaPhi(bool spherical, DisplayProps* props, int x, int y, int viewW, int viewH,
                            double* latitude, double* longitude, const _map_section* full = nullptr);
    // Index into images or -1; (px, py) with the lens model, (u, v) without.
    static int getImageAt(std::vector<BaseImage*>* images, int type, DisplayProps* props, int x, int y, double* px,
                          double* py, double* u, double* v, int viewW, int viewH, bool nearest, bool preferSelected,
                          const _map_section* full = nullptr);
    static int getImageAt(std::vector<PanoImage*>* images, int type, DisplayProps* props, int x, int y, double* px,
                          double* py, double* u, double* v, int viewW, int viewH, bool nearest, bool preferSelected);
    // Index into the document's layer list or -1.
    static int getLayerImageAt2D(PanoramaMultiRow* doc, DisplayProps* props, int x, int y, double* px, double* py,
                                 double* u, double* v, int viewW, int viewH, bool nearest, bool preferSelected);
    static void getImgPixelOnScreen(bool spherical, DisplayProps* props, BaseImage* image, double px, double py,
                                    double* x, double* y, int viewW, int viewH);
    // Host cursor code (4, 5, 6, 7) for the border nearest (px, py) of the
    // image or layer picture; 4 without an image.
    static int getSizeCursorType2D(PanoramaBase* doc, DisplayProps* props, double, double, double px, double py,
                                   BaseImage* image, _LayerImage* layer, bool spherical, double, int viewW,
                                   int viewH);
    static void getInWorldDirection(BaseImage* image, double px, double py, double* yaw, double* pitch);

    // ---- The view.
    void render(PanoramaMultiRow* doc, DisplayProps* props, QImage* canvas, LineDrawer* drawer);
    void SizeUpdate(PanoramaBase* doc, DisplayProps* props);
    void setInvalid() { bufferValid = false; }
    void setTransparent(bool t);
    // Centre and extent of the visible area, degrees; false without a
    // multi-row document.
    bool getView(double* yaw, double* latitude, double* hfov, double* vfov, DisplayProps* props);
    // Radians.
    void viewTo(double yaw, double latitude, DisplayProps* props);
    void centerView(PanoramaMultiRow* doc, DisplayProps* props, int index);
    bool getImageCenter(PanoramaMultiRow* doc, DisplayProps* props, BaseImage* image, int* x, int* y);
    // Edge 0 lower, 1 right, 2 upper, 3 left: window end points.
    void getCropBand(PanoramaMultiRow* doc, DisplayProps* props, int viewW, int viewH, _tpointd* a, _tpointd* b,
                     int edge);
    // Edge 0 left, 1 right, 2 upper, 3 lower to window x (0, 1) or y (2, 3).
    void moveCropBand(PanoramaMultiRow* doc, DisplayProps* props, double value, int edge, int viewW, int viewH);
    void drawGrid(PanoramaMultiRow* doc, DisplayProps* props, int colour, LineDrawer* drawer, int viewW, int viewH);
    static void getOutlinePath(int type, const _map_section* full, DisplayProps* props, BaseImage* image, int n,
                               int viewW, int viewH, std::vector<_t2DR>& out);
    static void drawBand(int type, const _map_section* full, DisplayProps* props, BaseImage* image, int colour,
                         bool thick, LineDrawer* drawer, int viewW, int viewH);
    void drawLayerImageBand(PanoramaMultiRow* doc, DisplayProps* props, _LayerImage* layer, int colour, bool thick,
                            LineDrawer* drawer, int viewW, int viewH);
    bool scrolled(int width, int height, int* dx, int* dy, const _map_section* section, DisplayProps* props);
    void scrollContent(int dx, int dy);
    void renderBuffer(PanoramaMultiRow* doc, DisplayProps* props, _trect dirty, const _map_section* section);
    void renderGraphics(PanoramaMultiRow* doc, DisplayProps* props, _trect dirty, const _map_section* section,
                        unsigned char* buffer, int width, int height, double scale);

    QImage* canvas;
    // The document the view, getView and viewTo work on; set by the owner.
    PanoramaMultiRow* document = nullptr;
    OxRenderer::Projection projection;
    _map_section cachedSection;
    int32_t bufferWidth = 0;
    int32_t bufferHeight = 0;
    uint32_t* buffer = nullptr; // talloc'ed, owned
    bool bufferValid = false;
    bool cachedTransparent = false;
    int32_t cachedHorzRange = 0, cachedVertRange = 0;
    int32_t cachedHorzPosition = 0, cachedVertPosition = 0;
    bool transparent = false;
    int32_t gridRows = 30;
    int32_t gridColumns = 60;
    // Areas of the last paint, for tests and the benchmark: the dirty
    // rectangle projected and whether the buffer was rendered at all.
    _trect lastDirty;
    int renders = 0;
};

} // namespace orx
