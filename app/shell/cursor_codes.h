#pragma once
// Cursor codes of the host's setCursor slot.
//
//  0 pointing hand, 1 and 2 arrow, 3 four-way size, 4 horizontal size,
//  5 vertical size, 6 diagonal size top-left to bottom-right, 7 diagonal size
//  bottom-left to top-right, 8 to 16 the main window's picture cursors
//  (rotate, left, right, up, down, left-up, right-up, left-down, right-down),
//  17 cross, 18 what's-this, 19 open hand, 20 forbidden, 21 closed hand.
// Any other code, or a picture cursor that was not built, changes nothing.

#include <QCursor>

#include <optional>

class QWidget;

class ShellCursors {
public:
    static constexpr int kFirstPicture = 8;
    static constexpr int kPictureCount = 9;
    static constexpr int kLastCode = 21;

    // Resource picture of picture cursor code 8 + index.
    static const char* picturePath(int index);
    // Builds the picture cursors once from their resource pictures, hot spot
    // at (16, 16); returns how many pictures were found.
    static int buildPictureCursors();
    // Drops them again; the main window does so before the application ends.
    static void releasePictureCursors();

    static std::optional<QCursor> cursorForCode(int code);
    // Sets the cursor of `window` for `code`; false when nothing changed.
    static bool apply(QWidget* window, int code);
};
