#pragma once
// Planar views of a finished cylindrical (2) or spherical (4) panorama: a
// perspective view (view type 1), a perspective view with keystone
// correction (256) and a little planet (8), rendered through the tiled
// projection engine from an in-memory or a disk-streamed panorama.
//
// Units: the camera interface (setView, setLittlePlanetView, setMinMaxHFov)
// in degrees, with the camera's pitch the negated tilt; the section, the
// analytic mapping and testConstraints in radians, their tilt growing
// towards higher panorama rows and their pan measured from the left edge.
// The source image is not owned and must outlive the object. Renders run on
// the calling thread and spread their lines over the worker pool; settings
// must not change meanwhile.

#include "core/image/geometry.h"
#include "core/image/samplers.h"
#include "core/projection/mapping_transform.h"
#include "core/projection/projection_engine.h"
#include "core/projection/virtual_camera.h"

#include <memory>

namespace orx {

class PanoImage;
namespace OxRenderer {
class DiskStreamImage;
}

class PanoramaTransform {
public:
    // kind 0: source is an orx::PanoImage, 1: an OxRenderer::DiskStreamImage.
    PanoramaTransform(void* source, int kind, _map_section section, int projection, void* colourHandle);
    ~PanoramaTransform();
    PanoramaTransform(const PanoramaTransform&) = delete;
    PanoramaTransform& operator=(const PanoramaTransform&) = delete;

    void setDstProjectionType(int type) { viewType_ = type; }
    int getDstProjectionType() const { return viewType_; }
    void setCheckContraints(bool on) { checkConstraints_ = on; }
    bool getCheckConstraints() const { return checkConstraints_; }
    void setRenderSize(int width, int height);
    void getRenderSize(int& width, int& height) const
    {
        width = renderW_;
        height = renderH_;
    }
    int dstWidth() const { return renderW_; }
    int dstHeight() const { return renderH_; }
    void setView(double pan, double tilt, double hfov);
    void setMinMaxHFov(double minimum, double maximum);
    void setLittlePlanetView(double pan, double tilt, double zoom);
    const VirtualCamera& camera() const { return camera_; }
    double littlePlanetZoom() const { return zoom_; }
    bool fullTurn() const { return fullTurn_; }
    int panoWidth() const { return panoW_; }
    int panoHeight() const { return panoH_; }
    double viewScale() const { return viewScale_; }

    void updateProjection(int width, int height, bool approximate);
    void transform(OxRenderer::tProjectionLineCallback line, void* user, int width, int height, bool approximate);
    void transformPartial(OxRenderer::tProjectionLineCallback line, void* user, int width, int height, _trect rect,
                          bool approximate);
    // Analytic mapping of a view pixel (x, y in the point) to panorama column
    // and row; pan, tilt and hfov in radians.
    void transform(_t2DR& point, double pan, double tilt, double hfov, int width, int height) const;
    static void testConstraints(double* pan, double* tilt, double* hfov, PanoramaTransform* view);
    int getRenderHeight(int* firstRow, int* lastRow, int* height);
    void fitSizeIntoRectangle(int& width, int& height, int& xOffset, int& yOffset, int maxWidth, int maxHeight);

    // New images owned by the caller; renderPanoImage gives null for a
    // disk-streamed or missing source.
    OxRenderer::DiskStreamImage* renderDSImage(tInterpolationMode mode);
    OxRenderer::DiskStreamImage* renderTileImage(tInterpolationMode mode, int width, int height, int x0, int y0);
    PanoImage* renderPanoImage(tInterpolationMode mode);

private:
    void recomputeScale();
    double edgeOffset(double e, double tilt, double s) const;

    std::unique_ptr<OxRenderer::ProjectionWrap360> engine_;
    int projection_ = 4;
    int viewType_ = 1;
    void* source_ = nullptr;
    int kind_ = 0;
    _map_section section_;
    int panoW_ = 1, panoH_ = 1;
    bool fullTurn_ = false;
    int renderW_ = 100, renderH_ = 100;
    VirtualCamera camera_{1.0, 160.0};
    double zoom_ = 10.0;
    double yawExtent_ = 0.0, pitchExtent_ = 0.0;
    bool checkConstraints_ = true;
    double pixelsPerRadian_ = 1.0;
    double horizonRow_ = 0.0;
    double viewScale_ = 1.0;
    int usableHeight_ = 100;
    void* colour_ = nullptr;
};

void mapLineDSImage(int image, int y, int x0, int x1, _t2DR* line, void* context);
void mapLinePanoImage(int image, int y, int x0, int x1, _t2DR* line, void* context);
void mapLinePanoImage64(int image, int y, int x0, int x1, _t2DR* line, void* context);

} // namespace orx
