#pragma once
// The widget-free half of the projection dialog: sampling a panorama into a
// preview bitmap through the view engine, the resolution rating, the pan
// step and the direction cursor of mouse navigation. The dialog, the
// field-of-view picker and the preview benchmark share these.

#include "core/projection/mapping_transform.h"

#include <QImage>
#include <QString>

#include <vector>

namespace orx {
class PanoImage;
class PanoramaTransform;
} // namespace orx

// The user record of mapLinePreviewQImage. Without a target image the rows
// go to the bitmap (32 bits, 0x00RRGGBB written, top byte ignored).
struct _QtPreviewLineInfo {
    std::vector<orx::PanoImage*>* images = nullptr;
    orx::PanoImage* target = nullptr;
    QImage* bitmap = nullptr;
    int xOffset = 0;
    int yOffset = 0;
    int mode = 0; // orx::tInterpolationMode
    bool wrap = false;
};

// Line callback of orx::PanoramaTransform::transform: view columns x0..x1-1
// of view row y, one point per column (negative weight: no source). Runs on
// the worker pool; writes only its own span.
void mapLinePreviewQImage(int image, int y, int x0, int x1, orx::_t2DR* points, void* user);

// Where a preview render put the view in the bitmap.
struct PreviewPlacement {
    bool drawn = false;
    int xOffset = 0, yOffset = 0; // bitmap position of view pixel (0, 0)
    int width = 0, rows = 0;      // view columns, and rows that hold panorama
};

// Renders the engine's current view (destination type, view and sampling as
// set by the caller) into `bitmap` at the fitted size of the output size
// within the bitmap less a one-pixel frame: white background, a frame in
// `frameColour` just outside the view, then the panorama sampled with the
// engine's approximate mapping. Nothing is drawn into a bitmap 2 pixels or
// less wide or high. The engine's render size becomes the fitted size.
PreviewPlacement renderProjectionPreview(orx::PanoramaTransform& view, orx::PanoImage* source, QImage* bitmap,
                                         int outputWidth, int outputHeight, int mode, bool wrap, QRgb frameColour,
                                         void* displayTransform);

// Rating of the output resolution from the panorama pixels per output pixel
// at the view's centre (centreStep) and its top-left corner (cornerStep).
enum class ResolutionRating { VeryGood, Good, Sufficient, Poor };
ResolutionRating rateResolution(double centreStep, double cornerStep);
// "Sehr gut", "Gut", "Ausreichend (leicht interpoliert)",
// "Schlecht (stark interpoliert bzw. vergrößert)", translated.
QString ratingText(ResolutionRating rating);

// The engine's steps for the rating: builds nothing, maps four output pixels
// of an outputWidth x rows view with the engine's single-point mapping after
// the static constraint test (pan, tilt, hfov in degrees). Writes the
// absolute panorama x steps at the centre and the top-left corner.
void resolutionSteps(orx::PanoramaTransform& view, double pan, double tilt, double hfov, int outputWidth, int rows,
                     double* centreStep, double* cornerStep);

// Cursor code (app/shell/cursor_codes.h) for a pan offset from the press
// point: 3 the four-way cursor for (0, 0), else one of the eight direction
// cursors, an axis's within about 14 degrees of it.
int panCursorCode(int dx, int dy);

// One panning step: the view turns at (offset / 100) x (hfov / 2) degrees per
// second, offsets clamped to -200..200; pan wrapped into [0, 360), tilt into
// [-180, 180).
void panStep(double* pan, double* tilt, double hfov, int dx, int dy, double milliseconds);
