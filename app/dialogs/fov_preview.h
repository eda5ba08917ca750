#pragma once
// The start-view picker of the viewer export: the projection dialog in
// field-of-view mode over a finished panorama, for a viewer window of a
// given size. GUI thread only; runs modally.

class QWidget;

namespace orx {
class PanoImage;
}

struct FovPreviewRequest {
    orx::PanoImage* image = nullptr; // the panorama; not owned
    double hfov = 360;               // horizontal extent of the panorama, degrees
    // Tilt bounds of the panorama, degrees, positive upwards as the viewer
    // record holds them; the picker hands them to the view engine with their
    // signs reversed (-tiltMax becomes the engine's lower bound).
    double tiltMin = -90, tiltMax = 90;
    bool spherical = true;
    bool wrap360 = true;
    void* displayTransform = nullptr; // display colour transform, or null
    int viewerWidth = 800, viewerHeight = 600; // the viewer window, pixels
    double minHfov = 1, maxHfov = 160;         // limits of the angle of view, degrees
    // In: the start view; out (when chosen): the view the user picked, after
    // the keep-inside test. Degrees; pan 0..360 from the left edge, tilt
    // positive downwards (towards higher panorama rows), as the engine has it.
    double pan = 0, tilt = 0, viewHfov = 60;
};

// Opens the dialog titled "Sichtfeld einstellen..." over `parent`; true with
// the chosen view in the request when the user pressed OK, false (request
// unchanged) on Cancel, on close or without an image.
bool chooseFieldOfView(QWidget* parent, FovPreviewRequest& request);
