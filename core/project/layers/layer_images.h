#pragma once
// The graphics layers of a document: pictures placed over the panorama. A
// flat layer lies in the panorama's 2D frame in normalised coordinates
// (u 0..1 over 360 degrees of yaw, v 0..1 top to bottom, by the spherical or
// cylindrical model); a 3D layer is placed like a photograph on the sphere.
// Angles are radians unless degrees are named. GUI thread only; renderers
// read the pictures from worker threads while nothing edits the list.
//
// The list owns every layer picture and deletes it with its layer.

#include "core/image/geometry.h"

#include <string>
#include <vector>

namespace orx {

class BaseImage;
class PanoImage;
class RenderTarget;
class VirtualCamera;
struct _mapping;
struct _t2DR;

struct _LayerImage {
    BaseImage* image = nullptr; // owned by the list
    bool is3D = false;
    // 3D placement, degrees.
    double yaw = 160.0, pitch = -10.0, roll = 0.0, hfov = 40.0;
    // Panorama placement: centre (u, v), width as a fraction of the
    // panorama's width (1 = 360 degrees), angle 0..2pi.
    double x = 0.0, y = 0.0, scale = 0.0, angle = 0.0;
    // The same relative to the output of a cropped render.
    double outX = 0.0, outY = 0.0, outScale = 0.0, outAngle = 0.0;
    std::string path; // UTF-8 source file of the picture
};

class LayerImages {
public:
    // Hovered layer in the graphics edit mode (-1 none); written by the
    // mouse handlers, drawn by the views, untouched by the list.
    int hoveredLayer = -1;

    LayerImages() = default;
    // Deep copy: every picture copied; null gives an empty list.
    explicit LayerImages(LayerImages* other);
    LayerImages(const LayerImages&) = delete;
    LayerImages& operator=(const LayerImages&) = delete;
    ~LayerImages();

    // The sequence itself, in drawing order; records are changed in place.
    std::vector<_LayerImage>* getImageList() { return &layers_; }
    // Copies of the records, sharing the pictures.
    void getImageListCopy(std::vector<_LayerImage>* out) const;
    bool isSpherical2D() const { return spherical2D_; }

    // Appends a flat layer (the list takes the picture); returns its index.
    int addImage(BaseImage* picture, std::string path, double x, double y, double scale);
    // Asks the host for a picture (slot 30) and appends it at (x, y), clamped
    // to 0..1; -1 when the choice is refused or the picture does not load.
    int addImage(double x, double y, double scale);
    // The picture of a file as four 8-bit channels; null (with a message for
    // an unknown format) when it cannot be read. Owned by the caller.
    static PanoImage* loadLayerImage(const char* path);
    // Deletes a layer and its picture; an index outside the list does nothing.
    void delImage(int index);
    void DeselectAll();
    // Flat <-> 3D; false for a bad index, the same kind or no picture.
    bool changeLayerType(int index, bool to3D, bool spherical);
    // Switches the 2D model, converting every flat layer's placement.
    void setSpherical2D(bool spherical);
    // Output placement for a cropped single-row render of a width x height panorama.
    void adjustCroppedLayerImages(_mapping* mapping, double width, double height);
    // Output placement for a multi-row render of a section (degrees).
    void adjustCroppedLayerImages(double left, double right, double lower, double upper, bool spherical);

    // Normalised coordinates <-> angles (the cylindrical pitch within +-89 degrees).
    void convert2DCoordsToRad(double u, double v, double* yaw, double* pitch, bool spherical) const;
    void getNormalized2DCoords(double yaw, double pitch, double* u, double* v, bool spherical) const;

    // Flat views of W x H pixels; output selects the output placement.
    void get2DLayerPixel2D(_LayerImage* layer, double px, double py, double* vx, double* vy, bool output, int W,
                           int H) const;
    void get2DLayerOutlinePath2D(_LayerImage* layer, _tpointd* corners, bool output, int W, int H) const;
    // Picture pixel under view pixel (vx, y); true inside the picture.
    bool Layer2DIn2DHitTest(int vx, int vy, double* px, double* py, _LayerImage* layer, int W, int H, bool output,
                            bool, _map_section*, double f) const;
    // Moves so that picture pixel (gx, gy) lies under (mx, my) (normalised).
    void Layer2DIn2DMove(double mx, double my, double gx, double gy, _LayerImage* layer, double aspect,
                         bool wrap) const;
    void Layer2DIn2DRotate(double mx, double my, double sx, double sy, _LayerImage* layer, double startAngle) const;
    void Layer2DIn2DScale(double mx, double my, double sx, double sy, _LayerImage* layer, double startScale,
                          double maxWidth) const;
    // The same with mouse positions as yaw and pitch.
    void Layer2DIn2DMove(double yaw, double pitch, double gx, double gy, _LayerImage* layer, bool spherical,
                         double aspect) const;
    void Layer2DIn2DRotate(double yaw, double pitch, double startYaw, double startPitch, _LayerImage* layer,
                           double startAngle, bool spherical) const;
    void Layer2DIn2DScale(double yaw, double pitch, double startYaw, double startPitch, _LayerImage* layer,
                          double startScale, bool spherical) const;

    // ---- The 3D view (layer_images_3d.cpp). (vx, vy) are view pixels of
    // the camera's destination; a flat layer's view pixel is turned into
    // (u, v) by the 2D model. f and aspect are the vertical aspect factor of
    // the panorama: 2 spherical, pi / tan(70 degrees) cylindrical. Cursor
    // numbers are the host's (4 horizontal, 5 vertical, 6 and 7 diagonal).
    void getNormalized3DCoords(VirtualCamera* camera, int vx, int vy, double* u, double* v, bool spherical) const;
    // Camera-space direction of a picture pixel: a 3D layer (w = 1) or a
    // flat layer (w = 0).
    static tP4D get3DLayer3DCoord(VirtualCamera* camera, BaseImage* picture, double px, double py);
    static tP4D get2DLayer3DCoord(VirtualCamera* camera, _LayerImage* layer, double px, double py, bool spherical);
    // 4n outline points (room for 4n given by the caller).
    static void get2DLayerOutlinePath3D(VirtualCamera* camera, _LayerImage* layer, int n, tP4D* points,
                                        bool spherical);
    bool Layer2DIn3DHitTest(VirtualCamera* camera, int vx, int vy, double* px, double* py, _LayerImage* layer,
                            bool spherical, double f) const;
    void Layer2DIn3DMove(VirtualCamera* camera, int vx, int vy, double gx, double gy, _LayerImage* layer,
                         bool spherical, double aspect) const;
    void Layer2DIn3DRotate(VirtualCamera* camera, int vx, int vy, double sx, double sy, _LayerImage* layer,
                           double startAngle, bool spherical, double) const;
    void Layer2DIn3DScale(VirtualCamera* camera, int vx, int vy, double sx, double sy, _LayerImage* layer,
                          double startScale, bool spherical) const;
    // Field of view of a 3D layer (degrees), from 2D-view angles (radians)
    // or from view pixels; kept within 0.1..165 degrees in both directions.
    void Layer3DIn2DScale(double yaw, double pitch, double startYaw, double startPitch, _LayerImage* layer,
                          double startFov, bool spherical) const;
    void Layer3DIn3DScale(VirtualCamera* camera, double vx, double vy, double sx, double sy, _LayerImage* layer,
                          double startFov) const;
    static int getSizeCursorType3D(VirtualCamera* camera, double px, double py, _LayerImage* layer, bool spherical);
    // Layer under a view pixel, -1 none; picture pixel in both output pairs.
    int getImageAt3D(VirtualCamera* camera, int vx, int vy, double* px, double* py, double* px2, double* py2,
                     int width, int height, bool nearest, bool preferSelected, bool spherical, double f);

    // ---- Rendering (layer_render.cpp). The target covers W x H pixels and
    // shows section (degrees) in projection (4 spherical, 2 cylindrical).
    // Flat layers by their panorama placement (or the output placement),
    // 3D layers through the projection engine on the worker pool. The
    // target's alpha mode is off afterwards.
    static void renderLayers(std::vector<_LayerImage>* layers, RenderTarget& target, int W, int H, bool output,
                             _map_section* section, int projection, double widthFactor, int mode, _trect* rect,
                             bool flatOnly, bool wrapCopies, bool approximate);
    static void renderLayer(RenderTarget& target, int W, int H, _LayerImage* layer, bool output,
                            _map_section* section, int projection, double widthFactor, int mode, _trect* rect,
                            bool approximate);
    // A flat layer into a W x H buffer of 32-bit pixels as the camera sees it.
    static void render2DLayerInto3D(VirtualCamera* camera, unsigned* pixels, int W, int H, _LayerImage* layer,
                                    bool spherical);

private:
    std::vector<_LayerImage> layers_;
    bool spherical2D_ = true;
};

} // namespace orx
