#pragma once
// The program's side of the viewer-package export: fills the export record of
// libtorvane from a document and the settings, calls its entry point
// export_applet (mode 0 the dialog, mode 1 the package), turns its results
// into messages and keeps the user's choices. It also offers the library's
// callbacks into the program: the JPEG writer, the JPEG options, the
// field-of-view preview and the tiled-image writer. GUI thread only.

#include <string>

class QWidget;

namespace orx {
class PanoramaBase;
class ColorManagement;
struct _VXQTVRRecord;
}

class PanoExport {
public:
    // 2 without a result image; else the library's result (0 done or nothing
    // to do, 1 not writable, 2 failed, 5 viewer files missing), shown as a
    // message unless 0.
    int exportApplet(orx::PanoramaBase* doc);
    // The dialog only, for a panorama rendered later at width x height; the
    // chosen HTML page (empty when none). window is not used.
    std::wstring exportAppletShowDialog(orx::PanoramaBase* doc, void* window, int width, int height);
    // Writes the package prepared by exportAppletShowDialog from the rendered
    // image (kind 0 PanoImage, 1 disk-streamed image).
    void exportAppletSaveImage(orx::PanoramaBase* doc, void* unused, void* image, int kind);
    int exportQtvr(orx::PanoramaBase*) { return 0; }
    int exportScreenSaver(orx::PanoramaBase*) { return 0; }
};

// Created on the main window's first show, deleted when it closes.
extern PanoExport* Exports;

// The record callbacks, plain functions called by the library.
int WriteJPEG(void* image, char* utf8Path, int width, int height, void* colorManagement);
int ShowJPEGOptions(void* parentWidget);
int fovPreview(orx::_VXQTVRRecord* record, double* pan, double* tilt, double* hfov, int width, int height,
               double minHfov, double maxHfov, void* colorManagement);
int WriteTiledImageData(void* image, int kind, wchar_t* xmlPath, int width, int height, int cylindrical, int type,
                        int quality, double hfov, double vTop, double vBottom, int spherical, int fallback,
                        void* colorManagement);

// The size WriteJPEG writes for a request of width x height: neither side
// above 65,500, the other scaled by the same factor and rounded.
void limitJpegSize(int* width, int* height);
// The proposed package path of a document: folder and name without extension.
std::wstring proposedViewerPath(orx::PanoramaBase* doc);

struct ShellServices;
// The viewer export's menu entry, its creation and release on the main
// window, and the tool window's viewer target.
void connectViewerExportServices(ShellServices& s);
