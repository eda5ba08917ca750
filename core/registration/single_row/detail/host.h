#pragma once
// The single-row pipeline's calls into the host callback table and its view
// of the stitch settings. Every call does nothing (or answers the neutral
// value) while the table is not filled, as in tests and tools. The settings
// are clamped to their documented ranges, so an unread (zero) or damaged
// settings block cannot produce an empty or inverted search.

#include <string>

namespace orx::srdetail {

bool canceled();                                  // slot 39
void setProgress(int done, int total);            // slot 38
void setStatus(const std::wstring& text);         // slot 37
void clearProgress();                             // slot 36
// Slot 10; true only for the Yes answer (no host: false).
bool askYes(const std::wstring& text, const std::wstring& title);

// Translated text of the aligner; printf-style placeholders filled after
// translation into a 512-character buffer.
std::wstring tr(const char* text);
std::wstring trf(const char* text, int a);
std::wstring trf(const char* text, int a, int b);

struct AlignSettings {
    int minOverlap = 10;       // percent, 5..40
    int maxOverlap = 70;       // percent, 40..95
    int maxVertOffset = 10;    // percent, 0..30
    double defaultFocal = 40.0; // mm
    int minSweepSize = 128;    // smallest reduced side of the focal sweep
    int minOffsetSize = 64;    // smallest reduced side of the offset search
};
AlignSettings alignSettings();

} // namespace orx::srdetail
