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
struct _mapping;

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

private:
    std::vector<_LayerImage> layers_;
    bool spherical2D_ = true;
};

} // namespace orx
