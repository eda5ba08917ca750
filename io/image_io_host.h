#pragma once
// What the image-format registry needs from its surroundings: the EXIF
// container it hands to the modules, the dialogs whose filters it fills, and
// the shell's services (per-user folder, RAW settings, progress, colour line
// transform, message boxes). The shell fills one ImageIOHost before it creates
// the registry; tests fill their own.

#include "core/image/image_records.h"

#include <functional>
#include <string>

namespace orx {

// The EXIF container of the image being loaded or saved. The raw EXIF block
// (bytes 0-1: big-endian length L of the whole block; TIFF header at byte 8)
// is owned by the container and allocated and freed with palloc/pfree.
class ExifTagStore {
public:
    virtual ~ExifTagStore() = default;
    // Adds the tag or replaces the one with the same id; raw points to six words.
    virtual void addExifTag(int tag, const char* name, const char* text, const unsigned* raw) = 0;
    // False for a null buffer, length <= 0, a missing tag or a text that does not fit.
    virtual bool getExifTag(int tag, char* buffer, int length, unsigned* raw) = 0;
    virtual int exifTagCount() const = 0;
    // Address of the raw-block pointer, which a loader fills and a saver reads.
    virtual unsigned char** rawExifBlockSlot() = 0;
    // Rewrites the Software tag inside the raw block before a save.
    virtual void adjustSoftwareName() {}
};

// A dialog whose filter list the registry fills: entries of a description, a
// vertical bar and a pattern list, joined by vertical bars.
class FileFilterTarget {
public:
    virtual ~FileFilterTarget() = default;
    virtual void SetFilter(const std::wstring& filter) = 0;
    virtual std::wstring GetFilter() const = 0;
};

// The RAW settings of the settings record (`config`), for ImageIOHost::rawSettings.
RawImageSettings rawSettingsFromConfig();

struct ImageIOHost {
    std::wstring programDir;  // with a trailing "/"; the modules lie in programDir + "io/"
    std::string appDataDir;   // per-user folder, UTF-8
    // Section "Raw" of the settings file, read at every record set-up (the RAW
    // dialog changes it while the program runs); unset: the defaults.
    std::function<RawImageSettings()> rawSettings;
    int cmsEnabled = 0;       // colour management switched on
    // The progress facade; null shows nothing.
    void (*progress)(int done, int total) = nullptr;
    // Applies a colour transform to n 8-bit B, G, R, T pixels in place; unset:
    // the colour management's line transform (ColorManagement::applyTransformLine).
    void (*colourLine)(void* transform, unsigned char* line, int pixels) = nullptr;
    // Shows a critical message; unset: the host hooks' error box
    // (HostHooks::messageBoxError) when connected, else nothing is shown and
    // the text stays readable through ImageIO::lastError().
    std::function<void(const std::wstring& title, const std::wstring& text)> showError;
    // A required format is missing; unset: the text stays readable through
    // ImageIO::missingFormats() and ready() answers false. The registry never
    // shows a box for it nor ends the process: the shell's start-up does.
    std::function<void(const std::wstring& text)> fatal;
};

} // namespace orx
