#pragma once
// The export record through which the program and libtorvane meet. The
// program owns the record and every buffer it points to, fills the "in" fields
// before it calls the library and reads the "out" fields afterwards; the
// library frees nothing in it. All angles are degrees, sizes pixels.
//
// The library calls back into the program only through the function pointers
// below, on the caller's thread.

#include <cstdint>

class QWidget;

namespace orx {

class ColorManagement;
struct myHotSpot;
struct _VXQTVRRecord;

using VXSetProgressFn = void (*)(int done, int total);
using VXShowFn = void (*)(int flag);
using VXCloseFn = void (*)();
using VXWriteJPEGFn = int (*)(void* image, char* utf8Path, int width, int height, void* colorManagement);
using VXShowJPEGOptionsFn = int (*)(void* parentWidget);
using VXFovPreviewFn = int (*)(_VXQTVRRecord* record, double* pan, double* tilt, double* hfov, int viewerWidth,
                               int viewerHeight, double minHfov, double maxHfov, void* colorManagement);
// Writes the tiles into the tiles folder beside xmlPath and appends the image
// element to the XML file, which the library has created and closed. Non-zero
// on success; 0 also when image is null.
using VXWriteTiledImageDataFn = int (*)(void* image, int imageKind, wchar_t* xmlPath, int width, int height,
                                        int cylindrical, int tileType, int jpegQuality, double panRange,
                                        double minTilt, double maxTilt, int spherical, int fallback,
                                        void* colorManagement);

// Path buffers hold kPathChars wide characters including the terminator.
inline constexpr int kVXPathChars = 1024;

struct _VXQTVRRecord {
    void* image = nullptr;         // PanoImage (imageKind 0) or disk-streamed image (1); null: dialog only
    int32_t imageKind = 1;
    int32_t width = 0, height = 0;
    VXSetProgressFn setProgress = nullptr;  // never called by the library
    VXShowFn Show = nullptr;                // called with 0: cancel button disabled
    VXCloseFn Close = nullptr;
    double negMaxTilt = 0.0;  // negated upper tilt limit
    double negMinTilt = 0.0;  // negated lower tilt limit
    double minPan = 0.0;
    double maxPan = 0.0;      // horizontal field of view of the panorama
    int32_t full360 = 0;
    QWidget* parent = nullptr;
    wchar_t* path = nullptr;      // in/out, kVXPathChars
    myHotSpot* hotspots = nullptr;
    wchar_t* htmlPath = nullptr;  // out, kVXPathChars
    wchar_t* programFolder = nullptr;  // ends with "/"
    VXWriteJPEGFn WriteJPEG = nullptr;             // never called by the library
    VXShowJPEGOptionsFn ShowJPEGOptions = nullptr; // never called by the library
    int32_t spherical = 0;  // non-zero equirectangular, zero cylindrical
    ColorManagement* colorManagement = nullptr;
    wchar_t* userFolder = nullptr;  // ends with "/"
    VXFovPreviewFn fovPreview = nullptr;  // null: the program has no preview to offer
    double viewPan = 0.0, viewTilt = 0.0, viewHfov = 0.0, viewMinHfov = 0.0, viewMaxHfov = 0.0;  // hfov <= 0: none
    VXWriteTiledImageDataFn WriteTiledImageData = nullptr;
    int32_t flat = 0;
    int32_t windowWidth = 0, windowHeight = 0;
    int32_t fitPage = 0;
    int32_t jpegQuality = 80;  // 70, 80 or 90
    int32_t html5 = 0;
};

// The record of the latest call into the library; set at the start of every
// call and never cleared. Read only while a library call runs.
extern _VXQTVRRecord* parcd;

} // namespace orx
