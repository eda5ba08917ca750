#pragma once
// The working area of a multi-row project window: by the document's display
// mode the thumbnail grid and link graph (0), the view from inside the
// panorama sphere (1) or the flat 2D projection (2). The 3D view is drawn by
// the CPU: the connected images are projected through the camera into a
// view buffer (tiled engine, approximate mode, worker pool), which is kept
// until the camera, the region, the size or the blend flag changes or
// setInvalid is called; outlines and the grid sphere are drawn over it.
//
// Camera: yaw, pitch, roll and horizontal field of view in degrees, the
// field of view limited to 5..165 degrees; it starts at yaw 180, pitch 0,
// field of view 115. View pixels are 0xTTRRGGBB, T = 255 no data. GUI
// thread only; the callbacks run on the worker pool and write only their
// own tile.

#include "core/preview/preview_renderer.h"

#include "core/image/geometry.h"
#include "core/projection/projection_engine.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orx {

class BaseImage;
class LineDrawerQt;
class PanoImage;
class PanoramaMultiRow;
class Renderer2D;
class ThumbnailRenderer;
class VirtualCamera;
struct _LayerImage;

// Line record of the view projection.
struct tmapLineInfo3D {
    std::vector<PanoImage*>* images = nullptr;
    void* target = nullptr; // unused: the view always has a buffer
    uint32_t* buffer = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    bool blend = false;
    bool overlay = false;
};

void mapLine3D(int image, int y, int x0, int x1, _t2DR* samples, void* info);

class Renderer3D : public PreviewRenderer {
public:
    Renderer3D(PanoramaBase* document, void* host);
    ~Renderer3D() override;

    void render(PanoramaBase* panorama, DisplayProps* props, QImage* canvas, QRect rect) override;
    tpoint SizeUpdate(PanoramaBase* panorama, DisplayProps* props) override;
    void setInvalid() override;
    void centerView(DisplayProps* props, int index) override;
    // Degrees; false (outputs untouched) without a multi-row document or in
    // display mode 0.
    bool getView(double* yaw, double* pitch, double* hfov, double* vfov, DisplayProps* props);
    // Radians; written as they are.
    void viewTo(double yaw, double pitch, DisplayProps* props);
    void setTransparent(bool t);

    // Preview of a multi-row document into a caller's 32-bit buffer.
    static void renderThumb(PanoramaBase* doc, _trect* rect, void* user, unsigned char* (*getLine)(void*, int),
                            int width, int height, int bufferWidth, int bufferHeight);
    void render3DView(VirtualCamera* camera, std::vector<PanoImage*>& images, uint32_t* buffer, int width, int height,
                      bool blend);
    void renderGraphics3DView(VirtualCamera* camera, PanoramaMultiRow* doc, uint32_t* buffer, int width, int height);
    void drawBand(BaseImage* image, int colour, bool thick, int width, int height);
    void drawLayerImageBand(PanoramaMultiRow* doc, _LayerImage* layer, int colour, bool thick, int width, int height);
    static void getOutlinePath3D(BaseImage* image, VirtualCamera* camera, int n, tP4D* out);
    void drawSphere(int colour);

    VirtualCamera* getCamera() const { return camera; }
    Renderer2D* get2D() const { return renderer2D; }
    ThumbnailRenderer* getThumbnails() const { return thumbnails; }
    const uint32_t* getViewBuffer() const { return viewBuffer; }
    // Number of 3D projections so far (the cache test is observable).
    int projections = 0;

    bool transparent = false;
    OxRenderer::Projection projection;
    std::vector<tP4D> sphereVertices;
    int32_t sphereVertexCount = 1830;
    int32_t sphereRows = 30;
    int32_t sphereColumns = 60;
    uint32_t* viewBuffer = nullptr; // talloc'ed, owned
    int32_t cachedWidth = 1, cachedHeight = 1;
    bool cacheValid = false;
    bool cachedTransparent = false;
    int32_t cachedLeft = 0, cachedTop = 0, cachedRight = 0, cachedBottom = 0;
    double cachedPitch = 0, cachedYaw = 0, cachedRoll = 0, cachedFov = 0;
    VirtualCamera* camera = nullptr;       // owned
    Renderer2D* renderer2D = nullptr;      // owned
    ThumbnailRenderer* thumbnails = nullptr; // owned

private:
    void initSphereVertices();
    void drawSegments(const tP4D* points, int count, int colour, bool thick);
    LineDrawer* drawerFor(QImage* canvas);
    std::unique_ptr<LineDrawerQt> ownDrawer_;
    QImage* drawerCanvas_ = nullptr;
};

} // namespace orx
