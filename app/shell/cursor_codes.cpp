/*
 * Maps the host's numeric cursor codes to Qt cursors. Standard shapes are made on request, whereas
 * picture cursors come from a shared set that buildPictureCursors fills and releasePictureCursors
 * frees. Before the build and after the release, picture codes yield no cursor, and apply then
 * leaves the window as it was. Building needs the application object, because it loads pixmaps.
 */
#include "app/shell/cursor_codes.h"

#include <QPixmap>
#include <QWidget>

#include <array>

namespace {

using PictureSet = std::array<std::optional<QCursor>, ShellCursors::kPictureCount>;

// Held on the heap and never destroyed at exit: cursors made from pixmaps
// must go before the application object does (releasePictureCursors).
PictureSet*& pictureSet()
{
    // Returned by reference, so that building and releasing can replace the pointer itself.
    static PictureSet* p = nullptr;
    return p;
}

// The order is part of the code numbering: entry i belongs to code 8 + i, so moving an entry
// changes which picture a code shows.
const char* const kPicturePaths[ShellCursors::kPictureCount] = {
    ":/cursors/BMPS/cursor_CRROTATE.png",   ":/cursors/BMPS/cursor_CRLEFT.png",
    ":/cursors/BMPS/cursor_CRRIGHT.png",    ":/cursors/BMPS/cursors_CRUP.png",
    ":/cursors/BMPS/cursor_CRDOWN.png",     ":/cursors/BMPS/cursor_CRLEFTUP.png",
    ":/cursors/BMPS/cursor_CRRIGHTUP.png",  ":/cursors/BMPS/cursor_CRLEFTDOWN.png",
    ":/cursors/BMPS/cursors_CRRIGHTDOWN.png",
};

} // namespace

const char* ShellCursors::picturePath(int index)
{
    return (index >= 0 && index < kPictureCount) ? kPicturePaths[index] : nullptr;
}

int ShellCursors::buildPictureCursors()
{
    // A repeated build reuses the set and refills its slots.
    if (!pictureSet())
        pictureSet() = new PictureSet;
    int found = 0;
    for (int i = 0; i < kPictureCount; ++i) {
        auto& slot = (*pictureSet())[std::size_t(i)];
        const QPixmap pm(QString::fromLatin1(kPicturePaths[i]));
        if (pm.isNull()) {
            // Emptied so that a rebuild cannot leave an older cursor behind a picture that no
            // longer loads.
            slot.reset();
            continue;
        }
        slot = QCursor(pm, 16, 16);
        ++found;
    }
    return found;
}

void ShellCursors::releasePictureCursors()
{
    // Clearing the pointer afterwards lets a second release do nothing and a later build start
    // afresh.
    delete pictureSet();
    pictureSet() = nullptr;
}

std::optional<QCursor> ShellCursors::cursorForCode(int code)
{
    switch (code) {
    case 0: return QCursor(Qt::PointingHandCursor);
    case 1:
    case 2: return QCursor(Qt::ArrowCursor);
    case 3: return QCursor(Qt::SizeAllCursor);
    case 4: return QCursor(Qt::SizeHorCursor);
    case 5: return QCursor(Qt::SizeVerCursor);
    case 6: return QCursor(Qt::SizeFDiagCursor);
    case 7: return QCursor(Qt::SizeBDiagCursor);
    case 17: return QCursor(Qt::CrossCursor);
    case 18: return QCursor(Qt::WhatsThisCursor);
    case 19: return QCursor(Qt::OpenHandCursor);
    case 20: return QCursor(Qt::ForbiddenCursor);
    case 21: return QCursor(Qt::ClosedHandCursor);
    default:
        // Code 10, for example, reads slot 2. The slot may itself be empty, which gives the same
        // answer as an unknown code.
        if (code >= kFirstPicture && code < kFirstPicture + kPictureCount && pictureSet())
            return (*pictureSet())[std::size_t(code - kFirstPicture)];
        return std::nullopt;
    }
}

bool ShellCursors::apply(QWidget* window, int code)
{
    if (!window)
        return false;
    const std::optional<QCursor> c = cursorForCode(code);
    if (!c)
        return false;
    window->setCursor(*c);
    return true;
}
