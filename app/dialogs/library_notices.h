#pragma once
// The licence notices of the open-source code in the program, as the system
// installs them with the libraries, compiled into the program's resources.

#include <QString>

enum class LibraryNotice { JpegTurbo, LittleCms, Qt, OrbPattern };

// The notice as plain text; empty only when the resource is missing.
QString libraryNotice(LibraryNotice which);
