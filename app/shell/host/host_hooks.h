#pragma once
// The user-interface hooks behind the host callback slots.
//
// The table's functions forward to these hooks. A hook left empty gives the
// behaviour of a program without that part of the user interface: nothing
// happens, visibility queries answer 0, the cancel flag is 0, questions are
// answered No and error boxes OK, the JPEG writer and the effects report
// failure, the file choosers choose nothing. The subsystems that own the real
// hooks (main window, project window, tool window, progress window, file
// dialogs, formats, effects) connect them once at start-up; tests connect
// their own to answer automatically. GUI thread only.

#include <functional>
#include <optional>
#include <string>

namespace orx {

class PanoramaBase;
class PanoImage;
struct RawParams;

struct HostHooks {
    // Main window and active project window.
    std::function<void()> repaintActive;        // 3
    std::function<void()> update;               // 4
    std::function<void()> updateControls;       // 5
    std::function<void()> updateThumbnail;      // 6
    std::function<void()> updateTitle;          // 7
    std::function<void()> horzImportEditUpdate; // 8
    // Text first, title second; the returned button code is passed on.
    std::function<int(const std::wstring& text, const std::wstring& title)> messageBoxError;    // 9
    std::function<int(const std::wstring& text, const std::wstring& title)> messageBoxQuestion; // 10
    std::function<void(const std::wstring& text)> statusText; // 11

    // Tool window and panorama-import dialog.
    std::function<void()> toolboxUpdate;                      // 12
    std::function<bool()> toolboxVisible;                     // 13
    std::function<bool()> panoImportVisible;                  // 14
    std::function<void()> panoImportUpdate;                   // 15
    std::function<void(int index, bool scroll)> toolboxSetOverlap; // 16

    // Image formats.
    std::function<unsigned char*(unsigned char* pixels, int width, int height, int* size)> writeJPG2Mem; // 17
    std::function<void(unsigned char*)> freeJPGMem;           // 18
    std::function<int()> jpgFilterID;                         // 19 (-1 when absent)

    // Project window.
    std::function<int(void* window, int horizontal, int operation, int value)> scrollBars; // 22
    std::function<void(int code)> setCursor;                  // 23

    // Effects host.
    std::function<int(int effect, RawParams* params)> filterGetParams; // 24
    std::function<int(int kind)> filterGetID;                          // 25
    std::function<int(RawParams* params)> filterSetParams;             // 26
    std::function<int(int effect, PanoramaBase* pano, PanoImage* image)> filterApply; // 27

    // File choosers: the chosen UTF-8 path, or nothing when cancelled.
    std::function<std::optional<std::string>()> chooseHotspotBitmap; // 29
    std::function<std::optional<std::string>()> chooseOverlayBitmap; // 30
    // The folder that holds a missing source image, empty when declined.
    std::function<std::wstring(const std::string& missingFile)> alternativePath; // 31

    std::function<void()> zoomIn;  // 33
    std::function<void()> zoomOut; // 34

    // Progress window.
    std::function<void(int cancelEnabled)> progressShow;        // 35
    std::function<void()> progressClear;                        // 36
    std::function<void(const std::wstring& text)> progressStatus; // 37
    std::function<void(int done, int total)> progressSet;       // 38
    std::function<bool()> progressCanceled;                     // 39
    std::function<void()> progressResetCanceled;                // 40
    std::function<void(const std::wstring& text, const std::wstring& title)> progressMessageBoxError; // 41
};

// The hooks in use; assign to connect (or reset with `hostHooks() = {}`).
HostHooks& hostHooks();

} // namespace orx
