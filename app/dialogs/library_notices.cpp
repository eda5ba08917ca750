/*
 * Picks a text resource by notice and reads it whole as UTF-8 at each call; nothing is cached.
 */
#include "app/dialogs/library_notices.h"

#include <QFile>

QString libraryNotice(LibraryNotice which)
{
    const char* path = nullptr;
    switch (which) {
    case LibraryNotice::JpegTurbo: path = ":/licenses/libjpeg-turbo.txt"; break;
    case LibraryNotice::LittleCms: path = ":/licenses/lcms2.txt"; break;
    case LibraryNotice::Qt: path = ":/licenses/qt6.txt"; break;
    case LibraryNotice::OrbPattern: path = ":/licenses/orb-pattern.txt"; break;
    }
    QFile file(QString::fromLatin1(path));
    // A value outside the enumeration leaves the path null, and no open is tried.
    if (!path || !file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
