#pragma once
// The host callback table: the only way the processing core reaches the user
// interface. 43 pointer-sized entries in a fixed order; slots 0 to 41 are
// functions, slot 42 is the address of the stitch settings block.
//
// Wide strings are 32-bit characters (messages, status texts); file paths are
// UTF-8. Buffers from slots 0, 1 and 17 are released through slots 2 and 18.
// Every slot is called on the GUI thread only.

#include "app/shell/host/config.h"

#include <cstddef>
#include <string>

namespace orx {

class PanoramaBase;
class PanoImage;
struct RawParams;

// Answers of the question slot (the framework's button codes).
inline constexpr int kAnswerYes = 16384;
inline constexpr int kAnswerNo = 65536;
inline constexpr int kAnswerOk = 1024;

// Size of the output buffers the core hands to slots 29 to 31, in characters.
inline constexpr int kHostPathBufferSize = 1024;

struct _PanoInterface {
    unsigned char* (*palloc)(int size);                                       // 0
    unsigned char* (*prealloc)(unsigned char* p, int size);                   // 1
    void (*pfree)(unsigned char* p);                                          // 2
    void (*repaintActive)();                                                  // 3
    void (*update)();                                                         // 4
    void (*updateControls)();                                                 // 5
    void (*updateThumbnail)();                                                // 6
    void (*updateTitle)();                                                    // 7
    void (*horzImportEditUpdate)();                                           // 8
    // Text first, title second; returns the button pressed.
    int (*messageBoxError)(const wchar_t* text, const wchar_t* title);        // 9
    // Text first, title second; kAnswerYes or kAnswerNo. Anything but Yes is No.
    int (*messageBoxQuestion)(const wchar_t* text, const wchar_t* title);     // 10
    void (*statusText)(const wchar_t* text);                                  // 11
    void (*toolboxUpdate)();                                                  // 12
    int (*toolboxVisible)();                                                  // 13
    int (*panoImportVisible)();                                               // 14
    void (*panoImportUpdate)();                                               // 15
    void (*toolboxSetOverlap)(int index, int scroll);                         // 16
    // JPEG-compresses width x height 32-bit pixels; the byte count goes to
    // *size. Null on failure (then *size is 0).
    unsigned char* (*writeJPG2Mem)(unsigned char* pixels, int width, int height, int* size); // 17
    void (*freeJPGMem)(unsigned char* p);                                     // 18
    int (*getJPGFilterID)();                                                  // 19
    // Copies name into out when strlen(name) < size, else out becomes "".
    void (*expandFileName)(const char* name, char* out, int size);            // 20
    // The temporary folder, UTF-8, ending in "/"; valid until the next call.
    const char* (*panoTempPath)();                                            // 21
    // window: the project window; operation 0 set position, 1 get position,
    // 2 set content size, 3 get content size; 0 without window or canvas.
    int (*scrollBars)(void* window, int horizontal, int operation, int value); // 22
    void (*setCursor)(void* window, int code);                                // 23
    int (*filterGetParams)(int effect, RawParams* params);                    // 24
    int (*filterGetID)(int kind);                                             // 25
    int (*filterSetParams)(RawParams* params);                                // 26
    int (*filterApply)(int effect, PanoramaBase* panorama, PanoImage* image); // 27
    void (*pan_exit)(int code);  // 28: ends the process at once, does not return
    // out: kHostPathBufferSize bytes. Non-zero when a file was chosen; its
    // UTF-8 path is then in out. A path that does not fit counts as none.
    int (*getHotspotBitmapFilename)(char* out);                               // 29
    int (*getOverlayBitmapFilename)(char* out);                               // 30
    // out: kHostPathBufferSize wide characters; the chosen folder, or "" when
    // none was chosen or it does not fit.
    void (*panAlternativePath)(const char* missingFile, wchar_t* out);        // 31
    void (*debugOut)(const char* text);                                       // 32
    void (*zoomIn)();                                                         // 33
    void (*zoomOut)();                                                        // 34
    void (*show)(int cancelEnabled);                                          // 35
    void (*clear)();                                                          // 36
    void (*setStatus)(const wchar_t* text);                                   // 37
    void (*setProgress)(int done, int total);                                 // 38
    int (*canceled)();                                                        // 39
    void (*resetCanceled)();                                                  // 40
    int (*progMsgBoxError)(const wchar_t* text, const wchar_t* title);        // 41
    _STITCHCONFIG* stitchConfig;                                              // 42
};

inline constexpr std::size_t kPanoInterfaceSlots = 43;
static_assert(sizeof(_PanoInterface) == kPanoInterfaceSlots * sizeof(void*),
              "the host callback table is 43 pointer-sized slots");
static_assert(offsetof(_PanoInterface, stitchConfig) == 42 * sizeof(void*));

// The table; null until start-up fills it.
extern _PanoInterface* PanoInterface;

} // namespace orx

// The one table of the process, filled once at start-up.
extern orx::_PanoInterface panoInterface;

// The folder of this run's own inside a temporary folder (TempRoot +
// TempSub), with trailing "/", which slot 21 appends; unset or empty: none.
extern std::wstring (*panoRunFolderOf)(const std::wstring& tempFolder);

// Fills `panoInterface` (slot 42 with the stitch block of `config`) and sets
// orx::sconfig and orx::PanoInterface to it. Slots whose user-interface end
// is not connected yet behave as with no main window, no progress window, no
// tool window, no formats and no effects (see host_hooks.h).
void initPanoInterface();
