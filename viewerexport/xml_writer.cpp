/*
 * Writes the viewer's XML description in three stages: a head, the image part left to the record's
 * WriteTiledImageData callback, and a body appended from the shared aconfig, fovconfig and
 * applet_params. Hotspots are turned into elements on the way, with positions converted by
 * unitToDeg unless the image is flat, and their pictures are copied into the package as they are
 * met. Project texts pass through the encoders before they enter an attribute, and links are first
 * filtered by followableLink. The returned value is the callback's, provided the file itself could
 * be written.
 */
#include "viewerexport/xml_writer.h"

#include "shared/hotspot_record.h"
#include "shared/xml_text.h"
#include "viewerexport/applet_config.h"
#include "viewerexport/detail/package_copies.h"
#include "viewerexport/detail/package_names.h"
#include "viewerexport/detail/text_utils.h"
#include "viewerexport/export_record.h"
#include "viewerexport/package_writer.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace orx {

using viewer_detail::cformat;
using viewer_detail::cprint;

namespace {

constexpr double kPi = 3.14159265358979323846;

const char* boolWord(bool b) { return b ? "true" : "false"; }

// The search resumes behind the inserted text, so replacing & by &amp; does not find its own
// result again. The text searched for must not be empty.
void replaceAll(std::string& s, const std::string& from, const std::string& to)
{
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// Replaces c at the start and wherever it does not follow a backslash. The
// test looks at the text as it is being changed, so a replacement that ends
// in a backslash shields the next character.
void replaceUnescaped(std::string& s, char c, const std::string& to)
{
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != c || (i > 0 && s[i - 1] == '\\'))
            continue;
        s.replace(i, 1, to);
        // Steps to the last inserted character, so the brace inside a new backslash-brace pair is
        // not examined again.
        i += to.size() - 1;
    }
}

// The record's image extents in the form unitToDeg needs: angles in degrees, tilts already limited
// to -90 and 90, size in pixels. It is filled once in createXMLandImageData and shared by all
// hotspots.
struct Geometry {
    bool flat = false;
    bool spherical = false;
    double panRange = 0.0;
    double minTilt = 0.0, maxTilt = 0.0;
    double width = 0.0, height = 0.0;
};

void toAngles(const Geometry& g, double x, double y, double* pan, double* tilt)
{
    tVertex v(x, y);
    unitToDeg(&v, g.spherical, pan, tilt, g.panRange, g.minTilt, g.maxTilt, g.width, g.height);
}

// Bitmap position: relative x, y in a flat image, pan and tilt otherwise.
std::string positionText(const Geometry& g, double x, double y)
{
    // Coordinates of a flat image stay relative; hotspotElement marks the difference with unit
    // norm or deg.
    if (g.flat)
        return cformat("%.4f,%.4f", x, y);
    double pan = 0, tilt = 0;
    toAngles(g, x, y, &pan, &tilt);
    return cformat("%.4f,%.4f", pan, tilt);
}

// The hotspot's picture copied into the package: its name there, empty when
// it was left out.
std::wstring bitmapInPackage(const myHotSpot& h, viewer_detail::PackageCopies* copies)
{
    // strnlen bounds the read to the array, so a field filled to its last byte without a
    // terminator is not overrun.
    const std::string path(h.bitmapPath, strnlen(h.bitmapPath, sizeof h.bitmapPath));
    return copies->add(viewer_detail::fromUtf8(path), viewer_detail::CopyKind::Picture);
}

// Chooses one of three forms: an outline, a picture with a position, or neither. The outline wins,
// and a picture set beside it is then not copied. Link, target and transition are written for all
// three.
std::string hotspotElement(const myHotSpot& h, const Geometry& g, viewer_detail::PackageCopies* copies)
{
    std::string out = "    <hotspot ";
    std::wstring name;
    if (h.poly) {
        std::string path;
        for (tVertex* v = h.poly->head; v; v = v->next) {  // vertex 1 onwards
            // Points are joined by semicolons, with none before the first.
            if (!path.empty())
                path += ";";
            if (g.flat)
                path += cformat("%.6f,%.6f", v->x, v->y);
            else {
                double pan = 0, tilt = 0;
                unitToDeg(v, g.spherical, &pan, &tilt, g.panRange, g.minTilt, g.maxTilt, g.width, g.height);
                path += cformat("%.4f,%.4f", pan, tilt);
            }
        }
        out += "path=\"" + path + "\" ";
        // The masks keep the colour to six hex digits; bits above the lowest 24 would otherwise
        // make %06x print more.
        out += cformat("fillcolor=\"#%06x;#%06x\" fillalpha=\"0.5;0.7\" linecolor=\"#%06x;#%06x\" "
                       "linealpha=\"0.7;1.0\" linethickness=\"2;3\" ",
                       static_cast<unsigned>(h.fillColor) & 0xffffffu, static_cast<unsigned>(h.fillColor) & 0xffffffu, static_cast<unsigned>(h.lineColor) & 0xffffffu,
                       static_cast<unsigned>(h.lineColor) & 0xffffffu);
    } else if (h.bitmapPath[0] && !(name = bitmapInPackage(h, copies)).empty()) {
        // A picture left out of the package (named by the caller) leaves a
        // hotspot without shape, as one that never had a picture.
        out += "bitmap=\"" + xmlEscape(viewer_detail::toUtf8(name)) + "\" ";
        if (h.embedded) {
            // The stored width is a fraction of the panorama, so outside a flat image it is scaled
            // to degrees: 0.1 of a 360 degree panorama gives 36.
            const double w = g.flat ? h.embeddedWidth : h.embeddedWidth * g.panRange;
            out += cformat("embeddedwidth=\"%.3f\" ", w);
            out += cformat("rotate=\"%.3f\" ", static_cast<double>(h.rotation));
        } else {
            out += "bitmapscale=\"1.0;1.1\" ";
        }
        out += std::string("bitmaptype=\"") + (h.embedded ? "embedded" : "floating") + "\" ";
        out += "position=\"" + positionText(g, h.x, h.y) + "\" ";
    }
    out += g.flat ? "unit=\"norm\" " : "unit=\"deg\" ";
    // The low two bits combine: 1 blends, 2 zooms in, 3 does both. 0 writes an empty attribute,
    // while a value outside 0 to 3 writes none.
    switch (h.transition) {
    case 0: out += "transition=\"\" "; break;
    case 1: out += "transition=\"blend,2\" "; break;
    case 2: out += "transition=\"zoomin,2\" "; break;
    case 3: out += "transition=\"zoomin,2;blend,2\" "; break;
    default: break;
    }
    // A link that followableLink refuses leaves an empty href; the hotspot itself stays.
    out += "href=\"" + htmlEncode(followableLink(std::string(h.url, strnlen(h.url, sizeof h.url))), false) + "\" ";
    out += "target=\"" + htmlEncode(std::string(h.target, strnlen(h.target, sizeof h.target)), false) + "\" ";
    const std::string text(h.name, strnlen(h.name, sizeof h.name));
    // A text needs a child element, so the hotspot is closed by an end tag; without one it closes
    // itself.
    if (!text.empty()) {
        out += "\n          >";
        out += "\n          <textbox text=\"" + htmlEncode(text, true) +
               "\" style=\"color:#ffffff; font-family: Arial,Helvetica,sans-serif; font-size: 12px; font-weight: "
               "normal; text-align:center; display: inline;\" filters=\"glow, #000000 ,0.8,2.0,2.0,3,1 ; "
               "glow,#000000,0.3,4.0,4.0,1,1\" />";
        out += "\n</hotspot>\n";
    } else {
        out += "/>\n";
    }
    return out;
}

// Without hotspots nothing is written, not even the visible switch. Two passes over the list put
// the lens flares after the hotspots, whatever their order in the list.
std::string hotspotsBlock(const _VXQTVRRecord& r, const Geometry& g, viewer_detail::PackageCopies* copies)
{
    if (!r.hotspots)
        return {};
    std::string out = cformat("    <hotspots visible=\"%s\" />\n", boolWord(aconfig.showHotspots));
    for (const myHotSpot* h = r.hotspots; h; h = h->next)
        if (h->type <= 6)
            out += hotspotElement(*h, g, copies);
    // Flares are placed by pan and tilt, so a flat image gets none.
    if (!g.flat) {
        for (const myHotSpot* h = r.hotspots; h; h = h->next) {
            if (h->type < 7)
                continue;
            double pan = 0, tilt = 0;
            toAngles(g, h->x, h->y, &pan, &tilt);
            // The viewer's flare types start at 0: record types 7 to 13 become 0 to 6.
            out += cformat("<lensflare pan=\"%.4f\" tilt=\"%.4f\" type=\"%d\" brightening=\"1.0\" scale=\"1.0\" />",
                           pan, tilt, h->type - 7);
        }
    }
    return out;
}

} // namespace

// Converts a relative image point to degrees. Pan is linear and counted from the image's left
// edge, not from minPan. A y of 0 gives minTilt and a y of 1 gives maxTilt; in between, the
// projection decides.
void unitToDeg(tVertex* point, bool spherical, double* pan, double* tilt, double panRange, double minTilt,
               double maxTilt, double imageWidth, double imageHeight)
{
    *pan = point->x * panRange;
    if (spherical) {
        *tilt = minTilt + point->y * (maxTilt - minTilt);
        return;
    }
    // Cylinder of radius imageWidth / panRange(rad): row offsets are r·tan(tilt);
    // the radius cancels, so interpolate the tangents directly.
    const double d = kPi / 180.0;
    // Example with tilts from -45 to 45 and y = 0.75: the tangents are -1 and 1, the interpolated
    // one is 0.5, and its arc tangent is about 26.57 degrees. Linear interpolation would give
    // 22.5.
    const double t0 = std::tan(minTilt * d);
    const double t1 = std::tan(maxTilt * d);
    *tilt = std::atan(t0 + point->y * (t1 - t0)) / d;
}

std::string getToolbarPosition()
{
    // The order is shared with the table in getToolbarOffset; an entry moved here has to move
    // there too.
    static const char* const words[] = {"leftbottom", "bottom", "rightbottom", "right",  "righttop",
                                        "top",        "lefttop", "left",       "center"};
    const int p = aconfig.toolbar.position;
    return p >= 0 && p <= 8 ? words[p] : "leftbottom";
}

std::string getToolbarOffset()
{
    // Each pair shifts the toolbar 4 units inward from the edges it touches: position 2,
    // rightbottom, gets -4 and -4, so positive y points down. The centre and positions outside 0
    // to 8 are not shifted.
    static const int off[9][2] = {{4, -4}, {0, -4}, {-4, -4}, {-4, 0}, {-4, 4}, {0, 4}, {4, 4}, {4, 0}, {0, 0}};
    const int p = aconfig.toolbar.position;
    const int x = p >= 0 && p <= 8 ? off[p][0] : 0;
    const int y = p >= 0 && p <= 8 ? off[p][1] : 0;
    return cformat(" xoff=\"%d\" yoff=\"%d\" ", x, y);
}

// XML 1.0 allows no C0 control characters but tab, line feed and carriage
// return; one from a damaged project file would make the file unreadable.
void dropControlCharacters(std::string& s)
{
    s.erase(std::remove_if(s.begin(), s.end(),
                           [](char c) {
                               // Where char is signed, bytes from 0x80 up would be negative and
                               // count as below 0x20; the cast keeps UTF-8 sequences from being
                               // dropped.
                               const auto u = static_cast<unsigned char>(c);
                               return u < 0x20 && c != '\t' && c != '\n' && c != '\r';
                           }),
            s.end());
}

// Texts from project files are declared UTF-8 in the XML but may hold other
// bytes (Latin-1 from older files, damage): invalid sequences become U+FFFD,
// so the file always parses.
void makeValidUtf8(std::string& s)
{
    const QByteArray bytes = QByteArray::fromStdString(s);
    // Valid text is left as it is, without a round trip through UTF-16.
    if (bytes.isValidUtf8())
        return;
    s = QString::fromUtf8(bytes).toUtf8().toStdString();
}

// Returns the link unchanged or an empty string. Links with http, https or mailto pass, as do
// relative ones; another scheme, a control character or a start with two slashes of either kind
// gives empty.
std::string followableLink(const std::string& href)
{
    // The viewer's own rule (safeUrl in orvixViewer.js): a link it would not
    // follow is not written either.
    for (char ch : href) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7f)
            return {}; // browsers drop tabs and line breaks, which can hide a scheme
    }
    const size_t first = href.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    // Surrounding spaces are ignored for the tests only; an accepted link is returned with them.
    const std::string h = href.substr(first, href.find_last_not_of(' ') - first + 1);
    size_t i = 0;
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // A scheme starts with a letter, followed by letters, digits, plus, dot or minus. In img/a:b
    // the scan stops at the slash, so the later colon does not make it a scheme.
    if (alpha(h[0])) {
        i = 1;
        while (i < h.size() && (alpha(h[i]) || (h[i] >= '0' && h[i] <= '9') || h[i] == '+' || h[i] == '.' ||
                                h[i] == '-'))
            ++i;
    }
    if (i > 0 && i < h.size() && h[i] == ':') {
        // Schemes are compared in lower case, so HTTPS passes like https.
        std::string scheme = h.substr(0, i);
        for (char& c : scheme)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return scheme == "http" || scheme == "https" || scheme == "mailto" ? href : std::string();
    }
    // Relative, but not to another host ("//host", "\\host").
    if (h.size() >= 2 && (h[0] == '/' || h[0] == '\\') && (h[1] == '/' || h[1] == '\\'))
        return {};
    return href;
}

// Rewrites text into the brace notation used for viewer texts, where tags are written in curly
// braces. With lineBreaks, a<b, CR LF, c becomes a{b{br}c, and a literal {x} becomes \{x\}. The
// order of the replacements carries the meaning, so a new step needs care about where it goes.
std::string htmlEncode(std::string text, bool lineBreaks)
{
    if (text.empty())
        return text;
    makeValidUtf8(text);
    dropControlCharacters(text);
    // The ampersand comes first; later it would also escape the entities added below.
    replaceAll(text, "&", "&amp;");
    if (lineBreaks) {
        // CR LF is taken before a single LF, since otherwise the CR would remain in the text.
        replaceAll(text, "\r\n", "<br>");
        replaceAll(text, "\n", "<br>");
    }
    replaceAll(text, "\"", "&quot;");
    // Literal braces get their backslash before angle brackets turn into braces; the other way
    // round, the converted tags would be escaped as well.
    replaceUnescaped(text, '{', "\\{");
    replaceUnescaped(text, '}', "\\}");
    replaceUnescaped(text, '<', "{");
    replaceUnescaped(text, '>', "}");
    // Angle brackets still present here followed a backslash and were skipped above. They are
    // meant literally and become doubly escaped entities, which reach the viewer as &lt; and &gt;
    // once the XML is parsed.
    replaceAll(text, "\\<", "&amp;lt;");
    replaceAll(text, "\\>", "&amp;gt;");
    return text;
}

std::string xmlEscape(const std::string& raw)
{
    std::string text = raw;
    makeValidUtf8(text);
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
        std::string clean = text;
        dropControlCharacters(clean);
        return xmlEscape(clean);
    }
    return orx::xmlEscaped(text);
}

// Returns 0 when the file cannot be opened, written or closed, otherwise what WriteTiledImageData
// returned. createAppletFiles takes any nonzero value as success.
int createXMLandImageData(wchar_t* xmlPath, int, int, bool, _VXQTVRRecord* record, wchar_t* folder, bool html5,
                          viewer_detail::PackageCopies* copies)
{
    if (!record || !xmlPath)
        return 0;
    const _VXQTVRRecord& r = *record;
    const bool flat = r.flat != 0 || applet_params.type == 1;

    std::FILE* f = viewer_detail::openFile(xmlPath, "wb");
    if (!f)
        return 0;
    const bool headOk = cprint(f, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<orravixViewer version=\"3.0\">\n");
    // The file is closed before the callback runs, because the callback receives its path and not
    // the open stream.
    if (!viewer_detail::closeChecked(f) || !headOk)
        return 0;

    // Stays 0 when the record has no callback, so such a run counts as failed even though the XML
    // is completed.
    int result = 0;
    if (r.WriteTiledImageData) {
        // The pan span and tilts handed over are the record's own, without the limits to -90 and
        // 90 applied to g below.
        result = r.WriteTiledImageData(r.image, r.imageKind, xmlPath, applet_params.scaledWidth,
                                       applet_params.scaledHeight, r.spherical == 0 ? 1 : 0, flat ? 2 : 1,
                                       r.jpegQuality, r.maxPan - r.minPan, -r.negMinTilt, -r.negMaxTilt,
                                       r.spherical, html5 && !flat ? 1 : 0, r.colorManagement);
    }

    // Append mode keeps the head and anything the callback added in front of the body. The body
    // follows even when the callback returned 0.
    f = viewer_detail::openFile(xmlPath, "ab");
    if (!f)
        return 0;

    Geometry g;
    g.flat = flat;
    g.spherical = r.spherical != 0;
    g.panRange = r.maxPan - r.minPan;
    // The signs are turned and the results limited: a negMinTilt of 95 gives -90, and a negMaxTilt
    // of -95 gives 90.
    g.minTilt = r.negMinTilt > 90.0 ? -90.0 : -r.negMinTilt;
    g.maxTilt = r.negMaxTilt < -90.0 ? 90.0 : -r.negMaxTilt;
    g.width = applet_params.scaledWidth;
    g.height = applet_params.scaledHeight;

    const _AppletConfigRecord& c = aconfig;
    const _AppletToolbarRecord& t = c.toolbar;
    std::string x;
    x += cformat("    <camera minpan=\"%.2f\" maxpan=\"%.2f\" mintilt=\"%.2f\" maxtilt=\"%.2f\" maxzoom=\"1.5\" ",
                 r.minPan, std::min(r.maxPan, 360.0), g.minTilt, g.maxTilt);
    // The hfov limits are written only when they differ from 5 and 140.
    if (fovconfig.minHfov != 5.0)
        x += cformat(" minhfov=\"%.2f\"", fovconfig.minHfov);
    if (fovconfig.maxHfov != 140.0)
        x += cformat(" maxhfov=\"%.2f\"", fovconfig.maxHfov);
    x += "    />\n";
    if (flat)
        x += "    <view mode=\"fitInWindow\" />\n";
    else
        x += cformat("    <view pan=\"%.2f\" tilt=\"%.2f\" hfov=\"%.2f\" />\n", fovconfig.pan, fovconfig.tilt,
                     fovconfig.hfov);
    if (c.showBorder)
        x += cformat("    <border visible=\"true\" color=\"#%06x\" />\n", c.borderColor & 0xffffff);
    // Without the caller's list of the package's copies, the writer keeps
    // its own and names what it left out itself.
    viewer_detail::PackageNames ownNames;
    // ownCopies holds a pointer to ownNames, so ownNames has to be declared first and live as
    // long. When the caller passes its own list, this one stays empty and reports nothing.
    viewer_detail::PackageCopies ownCopies(folder ? std::wstring(folder) : std::wstring(), &ownNames);
    x += hotspotsBlock(r, g, copies ? copies : &ownCopies);
    if (!ownCopies.problems().empty())
        reportViewerMessage(ownCopies.problemText(), r.parent);
    if (c.mouseMode != 0 || c.touchMode != 0)
        x += cformat("    <control mousemode=\"%s\" touchmode=\"%s\"/>\n", c.mouseMode ? "drag" : "move",
                     c.touchMode ? "drag" : "move");
    x += cformat("        <autoplay status=\"%s\" pan=\"%.2f\" tilt=\"%.2f\" zoom=\"%.2f\" restart=\"%.2f\" />\n",
                 c.autoPlay ? "on" : "off", c.panRate, c.tiltRate, c.zoomRate, static_cast<double>(c.restart));
    x += cformat("    <toolbar visible=\"%s\" layout=\"%d\" design=\"%d\" \n", boolWord(c.showToolbar), t.layout,
                 t.design);
    x += cformat("      fullscreenbutton=\"%s\" playbutton=\"%s\" \n", boolWord(t.fullscreenButton),
                 boolWord(t.playButton));
    x += cformat("      buttonwidth=\"%d\" buttonheight=\"%d\" dpidependent=\"%s\" touchzoomonly=\"%s\"\n",
                 t.buttonWidth, t.buttonHeight, boolWord(t.dpiDependent), boolWord(t.touchZoomButtonsOnly));
    x += "      align=\"" + getToolbarPosition() + "\" " + getToolbarOffset() + "\n";
    x += "    />\n";
    // The title goes to the side away from the toolbar: positions 0 to 2 lie along the bottom
    // edge, so it moves to the top, and for all others to the bottom.
    if (!c.title.empty())
        x += cformat("    <textbox text=\"%s\" align=\"%s\" width=\"66%%\" style=\" color:#%06x; font-family: "
                     "Arial,Helvetica,sans-serif; font-size: 12px; font-weight: bold; text-align:center; \" "
                     "filters=\"glow, #%06x ,1,2.0,2.0,3,1 ; glow,#%06x,0.5,5.0,5.0,1,1\" />",
                     htmlEncode(viewer_detail::toUtf8(c.title), false).c_str(), t.position < 3 ? "top" : "bottom",
                     c.textColor & 0xffffff, c.shadowColor & 0xffffff, c.shadowColor & 0xffffff);
    // logoFileName and soundFileName are the names inside the package, set by createAppletFiles
    // before this call. An empty one drops the element.
    if (!c.logoFileName.empty())
        x += "    <logo src=\"" + htmlEncode(viewer_detail::toUtf8(c.logoFileName), false) + "\" href=\"" +
             htmlEncode(followableLink(WStringToStringAscii(c.logoURL)), false) + "\" target=\"_blank\" />\n";
    x += cformat("    <progress type=\"progressBar\" text=\"%s\" style=\" color:#%06x; font-family: "
                 "Arial,Helvetica,sans-serif; font-size: 12px; font-weight: bold; text-align:center; \" "
                 "filters=\"glow, #%06x ,1,2.0,2.0,3,1 ; glow,#%06x,0.5,5.0,5.0,1,1\"/>",
                 htmlEncode(viewer_detail::toUtf8(c.progressText), false).c_str(), c.textColor & 0xffffff,
                 c.shadowColor & 0xffffff, c.shadowColor & 0xffffff);
    if (!c.soundFileName.empty())
        x += "    <sound src=\"" + htmlEncode(viewer_detail::toUtf8(c.soundFileName), false) + "\" />\n";
    x += "    <strings lang=\"" + htmlEncode(c.lang, false) + "\" />\n";
    x += "</orravixViewer>\n";

    // The whole body goes out in one write, so a single length check covers it. The close is
    // tested first below so that the file is closed after a short write too.
    const bool bodyOk = std::fwrite(x.data(), 1, x.size(), f) == x.size();
    if (!viewer_detail::closeChecked(f) || !bodyOk)
        return 0;
    return result;
}

} // namespace orx
