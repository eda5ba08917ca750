#pragma once
// The package's XML description (root "orravixViewer", version "3.0"). The
// file is written in three passes: the head, then the image element that the
// program's tiled writer appends, then everything else. Numbers always use a
// decimal point.

#include <string>

namespace orx {

struct _VXQTVRRecord;
struct tVertex;
namespace viewer_detail { class PackageCopies; }

// Writes xmlPath and, through record->WriteTiledImageData, the tiles; copies
// hotspot bitmaps into folder (ends with "/"). Returns the tiled writer's
// result (non-zero success); 0 also when the file cannot be created or a
// write fails. windowWidth, windowHeight and fitPage are unused here. copies,
// when given, takes the bitmaps (checked, named apart from the other package
// files, the ones left out noted for the caller); without it the writer
// copies them itself and reports what it left out. A bitmap left out leaves
// its hotspot without a bitmap attribute.
int createXMLandImageData(wchar_t* xmlPath, int windowWidth, int windowHeight, bool fitPage, _VXQTVRRecord* record,
                          wchar_t* folder, bool html5, viewer_detail::PackageCopies* copies = nullptr);

// href unchanged when the viewer would follow it (http, https, mailto or a
// relative address), else empty: script and file schemes, a link to another
// host without scheme, and any with control characters are not written.
std::string followableLink(const std::string& href);

// Relative point (0..1) to viewer pan/tilt in degrees. Cylindrical rows are
// spaced by the tangent of the tilt.
void unitToDeg(tVertex* point, bool spherical, double* pan, double* tilt, double panRange, double minTilt,
               double maxTilt, double imageWidth, double imageHeight);

// Alignment word and offset attributes for aconfig's toolbar position.
std::string getToolbarPosition();
std::string getToolbarOffset();

// Escaping for attribute texts; angle brackets turn into the viewer's brace
// markup, literal braces are backslash-escaped.
std::string htmlEncode(std::string text, bool lineBreaks);
// Plain XML attribute escaping (&amp;, &quot;, &lt;, &gt;), for file names.
std::string xmlEscape(const std::string& text);

} // namespace orx
