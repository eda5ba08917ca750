#pragma once
// Colour management of one document over Little CMS 2.
//
// The object holds the working profile (the ICC profile embedded in the document's first photograph,
// sRGB when it carries none) and two transforms on 8-bit B, G, R, A pixels (TYPE_BGRA_8, alpha
// carried along unconverted, perceptual intent): working → display and working → sRGB. Transforms
// between TYPE_BGRA_8 buffers run through the whole-line fast path (io/detail/fast_bgra_path.h).
//
// Threads: an object is used from the GUI thread; the multi-threaded variants spread rows over the
// worker pool, all threads sharing one transform handle (Little CMS allows concurrent calls).
// The static switches are written on the GUI thread only and read on every display call.

#include <lcms2.h>

#include <string>

class QImage;

namespace orx {

class ColorManagement {
public:
    // Row access for the rectangle operations: the address of row y's first pixel (null skips it).
    using LineFn = unsigned char* (*)(void* context, int y);

    static bool cmsEnabled;               // colour management on (settings, preferences)
    static bool displayTransformEnabled;  // the display transform is applied
    static cmsHPROFILE hMonitorProfile;   // the display's profile, null when there is none; shared
    static std::wstring monitorProfileDescription; // its description, or "keines (sRGB)"

    // Reads the display profile once at start-up, before any object exists; also registers the
    // whole-line fast path with Little CMS.
    static void init();
    // Closes the display profile at program end, after all objects are gone.
    static void exit();

    ColorManagement();
    ~ColorManagement();
    ColorManagement(const ColorManagement&) = delete;
    ColorManagement& operator=(const ColorManagement&) = delete;

    // Sets the working profile from ICC bytes (null or length ≤ 0: none). The bytes are copied and
    // kept even when Little CMS cannot open them; the working profile then is sRGB. Rebuilds both
    // transforms; one that cannot be built stays null.
    void setMemoryInputProfile(const unsigned char* icc, int length);
    // True when both the given and the kept bytes are absent, or both present and equal.
    bool compareMemoryProfile(const unsigned char* icc, int length) const;
    // The kept byte copy (may be null) and its length; the object keeps ownership.
    void getMemoryInputProfile(unsigned char** icc, int* length) const;
    cmsHPROFILE getInputProfile() const { return m_workingProfile; }

    // A new transform from the given profile (no bytes: sRGB) to the working profile, `format` on
    // both sides; null when the profile cannot be opened, there is no working profile yet, or the
    // transform cannot be built. The caller deletes it (cmsDeleteTransform).
    cmsHTRANSFORM createMemoryProfileToInputTransform(const unsigned char* icc, int length, unsigned format) const;

    // The display transform while displayTransformEnabled, else null.
    cmsHTRANSFORM getDisplayTransform() const;
    // The working → sRGB transform, regardless of the switches.
    cmsHTRANSFORM getConvertTosRGBTransform() const { return m_toSRGBTransform; }

    // Transforms pixels [from, to) of a 4-byte B, G, R, A line in place; nothing for a null transform.
    static void applyTransformLine(void* transform, unsigned char* line, int from, int to);
    // The same with the display transform, only when both switches are on and it exists.
    void applyDisplayTransformLine(unsigned char* line, int from, int to) const;

    // Transforms the rectangle [left, right) × [top, bottom) (clamped to the image) of the rows that
    // `line` gives, in place; bytesPerPixel is the transform's pixel size. Not gated by the switches.
    static void applyTransform(void* transform, void* context, LineFn line, int width, int height, int left,
                               int top, int right, int bottom, int bytesPerPixel, bool multiThreaded);
    // The display transform over such a rectangle of 4-byte pixels.
    void applyDisplayTransform(void* context, LineFn line, int width, int height, int left, int top, int right,
                               int bottom, bool multiThreaded) const;
    // The given transform over a rectangle of a 32-bit QImage's scan lines (other depths: nothing).
    static void applyDisplayTransform(void* transform, QImage* image, int left, int top, int right, int bottom,
                                      bool multiThreaded);
    void applyDisplayTransform(QImage* image, int left, int top, int right, int bottom, bool multiThreaded) const;

    // A profile text (cmsInfoDescription, Manufacturer, Model, Copyright) in the system locale's
    // language when the profile has it, else en_US; "keines (sRGB)" for a null profile.
    static std::wstring getProfileInfo(void* profile, cmsInfoType info);

private:
    void initTransform();

    cmsHTRANSFORM m_displayTransform = nullptr;
    cmsHTRANSFORM m_toSRGBTransform = nullptr;
    cmsHPROFILE m_workingProfile = nullptr;
    cmsHPROFILE m_displayProfile = nullptr; // hMonitorProfile (not owned) or an own sRGB profile
    cmsHPROFILE m_sRGBProfile = nullptr;
    unsigned char* m_profileBytes = nullptr;
    int m_profileLength = 0;
};

// Body of the multi-threaded rectangle transforms: thread index i of the worker-pool loop.
void mt_display_transform(int thread, void* context);

} // namespace orx
