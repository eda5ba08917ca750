// The XML description: a full sample against its expected text, the camera
// limits, flat zoom images, escaping, the toolbar table and the angles.

#include "tests/support/temp_dir.h"
#include "tests/viewerexport/viewer_fixture.h"

#include "shared/polygon.h"
#include "viewerexport/applet_config.h"
#include "core/editing/hotspots/hotspots.h"
#include "viewerexport/xml_writer.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace orx {
namespace {

using test::narrow;
using test::wide;

// Style of the hotspot texts. The title and the progress text use bold type and stronger glow
// values, so they are spelled out in the sample instead of sharing this constant.
const char* const kTextStyle =
    "style=\"color:#ffffff; font-family: Arial,Helvetica,sans-serif; font-size: 12px; font-weight: normal; "
    "text-align:center; display: inline;\" filters=\"glow, #000000 ,0.8,2.0,2.0,3,1 ; glow,#000000,0.3,4.0,4.0,1,1\"";

// The complete file that buildSample must produce, compared byte for byte, so double spaces and
// missing line ends count. The view line comes from the record of the fixture: pan 180 is the
// middle of 0 to 360. No maxhfov appears because the sample leaves the upper limit at its default,
// while the changed lower limit of 5.01 is written.
std::string expectedSample()
{
    // The first piece is made a std::string because two plain character pointers cannot be joined
    // with +.
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
               "<orravixViewer version=\"3.0\">\n"
               "    <image projection=\"cubic\" multilevel=\"false\" baseindex=\"1\">\n"
               "    </image>\n"
               "    <camera minpan=\"0.00\" maxpan=\"360.00\" mintilt=\"-90.00\" maxtilt=\"90.00\" maxzoom=\"1.5\" "
               " minhfov=\"5.01\"    />\n"
               "    <view pan=\"180.00\" tilt=\"0.00\" hfov=\"90.00\" />\n"
               "    <border visible=\"true\" color=\"#12ab00\" />\n"
               "    <hotspots visible=\"true\" />\n"
               "    <hotspot path=\"180.0000,0.0000;90.0000,-45.0000;270.0000,-45.0000\" "
               "fillcolor=\"#ff0000;#ff0000\" fillalpha=\"0.5;0.7\" linecolor=\"#0000ff;#0000ff\" "
               "linealpha=\"0.7;1.0\" linethickness=\"2;3\" unit=\"deg\" transition=\"blend,2\" "
               "href=\"http://x/?a=1&amp;b=2\" target=\"_blank\" \n"
               "          >\n"
               "          <textbox text=\"a{b}&amp;c{br}d\" ") +
           kTextStyle +
           " />\n"
           "</hotspot>\n"
           "    <hotspot bitmap=\"we&quot;ird&amp;.png\" bitmapscale=\"1.0;1.1\" bitmaptype=\"floating\" "
           "position=\"36.0000,45.0000\" unit=\"deg\" transition=\"zoomin,2;blend,2\" href=\"\" target=\"\" />\n"
           "    <hotspot bitmap=\"flag.png\" embeddedwidth=\"36.000\" rotate=\"12.500\" bitmaptype=\"embedded\" "
           "position=\"90.0000,0.0000\" unit=\"deg\" transition=\"zoomin,2\" href=\"\" target=\"\" />\n"
           "    <hotspot unit=\"deg\" transition=\"\" href=\"\" target=\"\" />\n"
           "<lensflare pan=\"180.0000\" tilt=\"0.0000\" type=\"2\" brightening=\"1.0\" scale=\"1.0\" />"
           "    <control mousemode=\"drag\" touchmode=\"move\"/>\n"
           "        <autoplay status=\"on\" pan=\"2.50\" tilt=\"0.00\" zoom=\"1.00\" restart=\"5.00\" />\n"
           "    <toolbar visible=\"true\" layout=\"0\" design=\"12\" \n"
           "      fullscreenbutton=\"true\" playbutton=\"true\" \n"
           "      buttonwidth=\"24\" buttonheight=\"20\" dpidependent=\"true\" touchzoomonly=\"true\"\n"
           "      align=\"righttop\"  xoff=\"-4\" yoff=\"4\" \n"
           "    />\n"
           "    <textbox text=\"Gipfel \\{1\\} &quot;S\xc3\xbc\x64&quot;\" align=\"bottom\" width=\"66%\" style=\" "
           "color:#ffffff; font-family: Arial,Helvetica,sans-serif; font-size: 12px; font-weight: bold; "
           "text-align:center; \" filters=\"glow, #000000 ,1,2.0,2.0,3,1 ; glow,#000000,0.5,5.0,5.0,1,1\" />"
           "    <logo src=\"logo.png\" href=\"http://l.org/?q=1&amp;r=2\" target=\"_blank\" />\n"
           "    <progress type=\"progressBar\" text=\"Laden: %d%\" style=\" color:#ffffff; font-family: "
           "Arial,Helvetica,sans-serif; font-size: 12px; font-weight: bold; text-align:center; \" "
           "filters=\"glow, #000000 ,1,2.0,2.0,3,1 ; glow,#000000,0.5,5.0,5.0,1,1\"/>"
           "    <sound src=\"wind.mp3\" />\n"
           "    <strings lang=\"de\" />\n"
           "</orravixViewer>\n";
}

// Gives each test its own folder with prog for the viewer files, src for hotspot pictures and pkg
// for the output. The hotspots and the outline belong to this class, while the record only points
// to them.
class XmlWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::makeProgramFolder(dir.path() / "prog");
        std::filesystem::create_directories(dir.path() / "pkg");
        std::filesystem::create_directories(dir.path() / "src");
        fx = std::make_unique<test::RecordFixture>(dir.path() / "prog");
        // Must follow the creation of fx, whose record supplies size and view. It also resets
        // aconfig, so settings left by an earlier test do not carry over.
        test::resetViewerGlobals(&fx->record);
        // The folder is passed with its closing slash, and the XML name is simply appended to it.
        folder = wide((dir.path() / "pkg").string() + "/");
        xmlPath = folder + L"pano.xml";
    }
    void TearDown() override
    {
        // Hotspots are freed through the vector rather than along their next pointers, so no link
        // is read from a deleted object.
        for (auto* h : spots)
            delete h;
        delete outline;
    }

    // Runs the export and returns the file's text. An unexpected result is reported but does not
    // stop the test, so the text can still be examined, also after an expected failure.
    std::string write(int expectResult = 1)
    {
        const int r = createXMLandImageData(xmlPath.data(), 800, 600, false, &fx->record, folder.data(), false);
        EXPECT_EQ(r, expectResult);
        return test::readFile(narrow(xmlPath));
    }

    // Appends to the linked list that starts at record.hotspots, so hotspots are exported in the
    // order of the calls. Positions are fractions of the image, from 0 to 1.
    myHotSpot* addSpot(int type, double x, double y)
    {
        auto* h = new myHotSpot;
        h->type = type;
        h->x = x;
        h->y = y;
        if (!spots.empty())
            spots.back()->next = h;
        else
            fx->record.hotspots = h;
        spots.push_back(h);
        return h;
    }

    // Sets up one case for each form of output. With 360 degrees of pan and tilt from -90 to 90, a
    // position (x, y) becomes (x * 360, y * 180 - 90): the vertex (0.25, 0.25) is written as 90,
    // -45.
    void buildSample()
    {
        // Slightly above the default 5, which is enough to make the minhfov attribute appear.
        fovconfig.minHfov = 5.01;
        aconfig.showBorder = true;
        aconfig.borderColor = 0x12ab00;
        // One mode that differs from the default causes the control element to be written, and it
        // then names both modes: drag for the mouse and the default move for touch.
        aconfig.mouseMode = 1;
        aconfig.autoPlay = true;
        aconfig.panRate = 2.5;
        // Top right, so the title goes to the bottom edge.
        aconfig.toolbar.position = 4;
        // Covers three conversions at once: braces get a backslash, quotes become entities, and
        // U+00FC is written as two UTF-8 bytes.
        aconfig.title = L"Gipfel {1} \"S\u00fcd\"";
        aconfig.logoFileName = L"logo.png";
        aconfig.logoURL = L"http://l.org/?q=1&r=2";
        aconfig.soundFileName = L"wind.mp3";

        outline = new tPolygon;
        outline->append(new tVertex(0.5, 0.5));
        outline->append(new tVertex(0.25, 0.25));
        outline->append(new tVertex(0.75, 0.25));
        myHotSpot* a = addSpot(0, 0.5, 0.5);
        a->poly = outline;
        a->fillColor = 0xff0000;
        a->lineColor = 0x0000ff;
        a->transition = 1;
        std::strcpy(a->url, "http://x/?a=1&b=2");
        std::strcpy(a->target, "_blank");
        // Angle brackets turn into braces, the ampersand into an entity and the line break into
        // {br}, which gives a{b}&amp;c{br}d.
        std::strcpy(a->name, "a<b>&c\r\nd");

        // Quote and ampersand are legal in a Linux file name. The copy keeps the name as it is,
        // while the XML attribute needs it escaped.
        bitmapSource = (dir.path() / "src" / "we\"ird&.png").string();
        test::writeFile(bitmapSource, test::pngBytes(1));
        myHotSpot* b = addSpot(1, 0.1, 0.75);
        std::strcpy(b->bitmapPath, bitmapSource.c_str());
        // The transition values combine like bits: 1 gives blend, 2 gives zoomin, and 3 gives
        // both.
        b->transition = 3;

        test::writeFile((dir.path() / "src" / "flag.png").string(), test::pngBytes(2));
        myHotSpot* e = addSpot(2, 0.25, 0.5);
        std::strcpy(e->bitmapPath, (dir.path() / "src" / "flag.png").c_str());
        e->embedded = 1;
        // The width is a fraction of the pan range: 0.1 * 360 = 36.000 degrees.
        e->embeddedWidth = 0.1f;
        e->rotation = 12.5f;
        e->transition = 2;

        // Neither outline nor bitmap is written for type 3, so only the common attributes remain
        // in its element.
        addSpot(3, 0.0, 0.0);
        // Type 9 becomes a lensflare element with type 2, placed after the ordinary hotspots.
        addSpot(9, 0.5, 0.5);
    }

    test::TempDir dir;
    std::unique_ptr<test::RecordFixture> fx;
    // Not const, because the export function receives writable pointers to their characters.
    std::wstring folder, xmlPath;
    std::vector<myHotSpot*> spots;
    tPolygon* outline = nullptr;
    std::string bitmapSource;
};

TEST_F(XmlWriter, SampleMatchesExpectedText)
{
    buildSample();
    EXPECT_EQ(write(), expectedSample());
    // Bitmaps are copied under their own names.
    EXPECT_EQ(test::readFile((dir.path() / "pkg" / "we\"ird&.png").string()), test::pngBytes(1));
    EXPECT_EQ(test::readFile((dir.path() / "pkg" / "flag.png").string()), test::pngBytes(2));
    // What the tiled writer was asked for.
    EXPECT_EQ(test::tiledCall.calls, 1);
    EXPECT_EQ(test::tiledCall.tileType, 1);
    EXPECT_EQ(test::tiledCall.cylindrical, 0);
    // The width comes from the record and not from the 800 that write passes as the page size.
    EXPECT_EQ(test::tiledCall.width, 4000);
    EXPECT_EQ(test::tiledCall.fallback, 0);
    EXPECT_EQ(test::tiledCall.panRange, 360.0);
    EXPECT_EQ(test::tiledCall.minTilt, -90.0);
    EXPECT_EQ(test::tiledCall.maxTilt, 90.0);
}

// The C library prints numbers with the decimal sign of the current locale. Under a German or
// French one, 2.5 would come out as 2,5, which the viewer's XML must not contain, so the whole
// sample is compared again.
TEST_F(XmlWriter, NumbersKeepTheDecimalPointUnderACommaLocale)
{
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"};
    const char* found = nullptr;
    // Called with a null pointer, setlocale only reports the current setting. The text is copied
    // because later calls may overwrite it.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    for (const char* n : names)
        if (std::setlocale(LC_ALL, n)) {
            // The successful call has already switched the locale, and it stays in force until it
            // is restored below.
            found = n;
            break;
        }
    // None installed: compile one from the system's locale sources.
    test::TempDir locales;
    // The folder is declared outside the branch, so a compiled locale stays on disk until the test
    // ends.
    if (!found) {
        const std::string cmd = "localedef -i de_DE -f UTF-8 '" + locales.file("de_DE.UTF-8") + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) {
            // Tells glibc to look for locales in this folder, so the next setlocale can find the
            // compiled one.
            setenv("LOCPATH", locales.path().c_str(), 1);
            if (std::setlocale(LC_ALL, "de_DE.UTF-8"))
                found = "de_DE.UTF-8";
        }
    }
    if (!found)
        GTEST_SKIP() << "no locale with a decimal comma available";
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    buildSample();
    const std::string xml = write();
    // Restored before the comparison, so that reporting and later tests run under the earlier
    // locale.
    std::setlocale(LC_ALL, old.c_str());
    unsetenv("LOCPATH");
    EXPECT_EQ(xml, expectedSample());
}

// Limits beyond the full sphere are cut: a pan of 400 becomes 360. The record stores tilts with
// the opposite sign, so negMinTilt 100 means -100 and is cut to -90, and negMaxTilt -120 means 120
// and is cut to 90.
TEST_F(XmlWriter, CameraLimits)
{
    fx->record.maxPan = 400.0;
    fx->record.negMinTilt = 100.0;
    fx->record.negMaxTilt = -120.0;
    // A lower limit of 5 is the default and is left out, whereas an upper limit of 120 differs
    // from its default and is written.
    fovconfig.minHfov = 5.0;
    fovconfig.maxHfov = 120.0;
    const std::string xml = write();
    EXPECT_NE(xml.find("<camera minpan=\"0.00\" maxpan=\"360.00\" mintilt=\"-90.00\" maxtilt=\"90.00\" maxzoom=\"1.5\" "
                       " maxhfov=\"120.00\"    />\n"),
              std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("minhfov"), std::string::npos);
    // The remaining checks show that optional elements are absent while their settings are at the
    // defaults and the record has no hotspots.
    EXPECT_EQ(xml.find("<hotspots"), std::string::npos);
    EXPECT_EQ(xml.find("<border"), std::string::npos);
    EXPECT_EQ(xml.find("<control"), std::string::npos);
    EXPECT_EQ(xml.find("<textbox"), std::string::npos);
    EXPECT_EQ(xml.find("<logo"), std::string::npos);
    EXPECT_EQ(xml.find("<sound"), std::string::npos);
}

// A link goes into the XML only when the viewer would follow it: the
// viewer refuses script and file schemes on click, and the file must not
// carry them either.
TEST(XmlLinks, OnlyLinksTheViewerFollowsAreKept)
{
    // The scheme is compared without regard to case, leading blanks or a tab inside it. Relative
    // links on the same host are kept, but two leading slashes or backslashes name another host
    // and are refused. A line break makes even an http link unusable.
    const struct {
        const char* href;
        bool kept;
    } cases[] = {
        {"http://example.org/a?b=1&c=2", true},
        {"HTTPS://example.org/", true},
        {"mailto:someone@example.org", true},
        {"page2.html", true},
        {"#start", true},
        {"/absolute/on/the/same/host.html", true},
        {"javascript:alert(1)", false},
        {"  JaVaScRiPt:alert(1)", false},
        {"java\tscript:alert(1)", false},
        {"vbscript:msgbox(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"file:///etc/passwd", false},
        {"//other.example.org/x", false},
        {"\\\\other\\share", false},
        {"http://example.org/\n", false},
        {"", false},
    };
    // A kept link comes back unchanged, a refused one as an empty string.
    for (const auto& c : cases)
        EXPECT_EQ(followableLink(c.href), c.kept ? std::string(c.href) : std::string()) << c.href;
}

TEST_F(XmlWriter, ScriptLinksOfHotspotsAndLogoAreLeftOut)
{
    std::snprintf(addSpot(0, 0.1, 0.2)->url, sizeof(myHotSpot::url), "%s", "javascript:alert(document.cookie)");
    std::snprintf(addSpot(0, 0.3, 0.2)->url, sizeof(myHotSpot::url), "%s", "data:text/html;base64,PHNjcmlwdD4=");
    std::snprintf(addSpot(0, 0.5, 0.2)->url, sizeof(myHotSpot::url), "%s", "https://example.org/next");
    aconfig.logoFileName = L"logo.png";
    aconfig.logoURL = L"vbscript:msgbox(1)";
    const std::string xml = write();
    // This one search covers both javascript: and vbscript:, as both end in the same letters.
    EXPECT_EQ(xml.find("script:"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("data:"), std::string::npos) << xml;
    EXPECT_NE(xml.find("href=\"https://example.org/next\""), std::string::npos);
    // Only the link is dropped; the logo itself is still written, with an empty href.
    EXPECT_NE(xml.find("<logo src=\"logo.png\" href=\"\" target=\"_blank\" />"), std::string::npos) << xml;
}

// For a flat image the unit is norm and the fractions are written as they are. The embedded width
// 0.25 stays 0.250 instead of becoming 90 degrees, and outline points get six decimals.
TEST_F(XmlWriter, FlatZoomImage)
{
    fx->record.flat = 1;
    fx->record.spherical = 0;
    outline = new tPolygon;
    outline->append(new tVertex(0.125, 0.5));
    outline->append(new tVertex(0.25, 0.75));
    addSpot(0, 0.1, 0.2)->poly = outline;
    test::writeFile((dir.path() / "src" / "pin.png").string(), test::pngBytes(3));
    myHotSpot* pin = addSpot(6, 0.5, 0.25);
    std::snprintf(pin->bitmapPath, sizeof pin->bitmapPath, "%s", (dir.path() / "src" / "pin.png").c_str());
    pin->embedded = 1;
    pin->embeddedWidth = 0.25f;
    addSpot(8, 0.5, 0.5);  // lens flares are not written for flat images
    const std::string xml = write();
    // Flat images keep relative sizes and positions.
    EXPECT_NE(xml.find("bitmap=\"pin.png\" embeddedwidth=\"0.250\" rotate=\"0.000\" bitmaptype=\"embedded\" "
                       "position=\"0.5000,0.2500\" unit=\"norm\" "),
              std::string::npos)
        << xml;
    // The view element names a mode here instead of pan, tilt and hfov.
    EXPECT_NE(xml.find("    <view mode=\"fitInWindow\" />\n"), std::string::npos);
    EXPECT_NE(xml.find("path=\"0.125000,0.500000;0.250000,0.750000\" "), std::string::npos);
    EXPECT_NE(xml.find("unit=\"norm\" "), std::string::npos);
    EXPECT_EQ(xml.find("<lensflare"), std::string::npos);
    // Type 2 makes the fake writer announce a planar image; the panorama sample uses type 1, which
    // is cubic.
    EXPECT_EQ(test::tiledCall.tileType, 2);
    EXPECT_EQ(test::tiledCall.cylindrical, 1);
}

// Type 7 is written as lens flare type 0, just as 9 gives 2 in the sample. The position (0.25,
// 0.5) becomes pan 90 and tilt 0.
TEST_F(XmlWriter, OnlyLensFlaresStillWriteTheHotspotsElement)
{
    addSpot(7, 0.25, 0.5);
    const std::string xml = write();
    EXPECT_NE(xml.find("    <hotspots visible=\"true\" />\n<lensflare pan=\"90.0000\" tilt=\"0.0000\" type=\"0\""),
              std::string::npos)
        << xml;
}

TEST_F(XmlWriter, Html5FallbackOnlyFor3D)
{
    // applet_params.type is 0 after SetUp, so the fallback requested by the last argument reaches
    // the tiled writer. With type 1 below, the same request is passed on as 0.
    createXMLandImageData(xmlPath.data(), 0, 0, false, &fx->record, folder.data(), true);
    EXPECT_EQ(test::tiledCall.fallback, 1);
    applet_params.type = 1;
    createXMLandImageData(xmlPath.data(), 0, 0, false, &fx->record, folder.data(), true);
    EXPECT_EQ(test::tiledCall.fallback, 0);
}

// A null image makes the fake writer return 0. The export reports that failure but still writes
// the closing tag, so the XML is complete.
TEST_F(XmlWriter, FailedTiledWriterStillWritesTheRest)
{
    fx->record.image = nullptr;
    const std::string xml = write(0);
    EXPECT_NE(xml.find("</orravixViewer>\n"), std::string::npos);
}

TEST_F(XmlWriter, FailedWriteGivesZero)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // On Linux this device can be opened, but writing to it fails as on a full disk. The failure
    // must be noticed before tiles are made, hence the check for no calls.
    xmlPath = L"/dev/full";
    EXPECT_EQ(createXMLandImageData(xmlPath.data(), 0, 0, false, &fx->record, folder.data(), false), 0);
    EXPECT_EQ(test::tiledCall.calls, 0);
}

TEST_F(XmlWriter, UncreatableFileGivesZero)
{
    // The parent folder does not exist, so the file cannot be opened and the export ends before
    // the tiled writer is called.
    xmlPath = wide((dir.path() / "missing" / "pano.xml").string());
    EXPECT_EQ(createXMLandImageData(xmlPath.data(), 0, 0, false, &fx->record, folder.data(), false), 0);
    EXPECT_EQ(test::tiledCall.calls, 0);
}

TEST(HtmlEncode, Cases)
{
    // Angle brackets become braces, the viewer's own markup, so braces already in the text get a
    // backslash to stay ordinary characters. One that has a backslash is not escaped twice. A
    // backslash before an angle bracket keeps it as text: \< gives &amp;lt;. Each byte that is not
    // valid UTF-8 becomes U+FFFD, the bytes EF BF BD. Some literals are split because a hex escape
    // would otherwise swallow a following letter such as b or d.
    const struct {
        const char* in;
        bool lineBreaks;
        const char* out;
    } cases[] = {
        {"", true, ""},
        {"a<b>&c", false, "a{b}&amp;c"},
        {"&&", false, "&amp;&amp;"},
        // Line breaks become <br>, which the brace conversion then turns into viewer markup.
        {"x\r\ny", true, "x{br}y"},
        {"x\ny", true, "x{br}y"},
        {"x\r\ny", false, "x\r\ny"},
        {"{", false, "\\{"},
        {"}", false, "\\}"},
        {"a{b}c", false, "a\\{b\\}c"},
        {"\\{", false, "\\{"},
        {"\\<", false, "&amp;lt;"},
        {"\\>", false, "&amp;gt;"},
        {"say \"hi\"", false, "say &quot;hi&quot;"},
        {"<<", false, "{{"},
        {"a\x01" "b\x1f\tc", false, "ab\tc"},  // no control characters in XML
        // Bytes that are not UTF-8 (a Latin-1 text) never reach the file as they are.
        {"caf\xe9", false, "caf\xef\xbf\xbd"},
        {"\xff\xfe<b>", false, "\xef\xbf\xbd\xef\xbf\xbd{b}"},
        {"S\xc3\xbc" "d", false, "S\xc3\xbc" "d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(htmlEncode(c.in, c.lineBreaks), c.out) << c.in;
}

TEST_F(XmlWriter, HotspotTextsThatAreNotUtf8StillGiveWellFormedXml)
{
    myHotSpot* h = addSpot(0, 0.5, 0.5);
    // Three ways to break UTF-8: a lone Latin-1 byte, bytes that never occur in UTF-8, and, in the
    // target, a lead byte with nothing after it.
    std::strcpy(h->name, "Br\xfc" "cke \xff\xfe");
    std::strcpy(h->url, "http://x/\xe9");
    std::strcpy(h->target, "\xc3");
    const std::string xml = write(1);
    QXmlStreamReader r(QByteArray::fromStdString(xml));
    // The parser finds errors only while reading, so the whole text is read. atEnd also becomes
    // true after an error, which ends the loop.
    while (!r.atEnd())
        r.readNext();
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString() << "\n" << xml;
    EXPECT_NE(xml.find("Br\xef\xbf\xbd" "cke"), std::string::npos);
}

// Unlike htmlEncode, this leaves braces alone and turns angle brackets into entities, because a
// file name holds no viewer markup. Control characters are dropped here too.
TEST(XmlEscape, FileNames)
{
    EXPECT_EQ(xmlEscape("a\"b&c<d>e.png"), "a&quot;b&amp;c&lt;d&gt;e.png");
    EXPECT_EQ(xmlEscape("{plain}.png"), "{plain}.png");
    EXPECT_EQ(xmlEscape("a\x02&.png"), "a&amp;.png");
}

// Positions 0 to 7 run around the edge from bottom left by way of bottom right, and 8 is the
// centre. Offsets of 4 move the bar inwards, with y growing downwards: top right needs -4 and 4.
// Numbers outside the table fall back to the bottom left without an offset.
TEST(Toolbar, PositionTable)
{
    const struct {
        int position;
        const char* align;
        const char* offset;
    } cases[] = {
        {0, "leftbottom", " xoff=\"4\" yoff=\"-4\" "}, {1, "bottom", " xoff=\"0\" yoff=\"-4\" "},
        {2, "rightbottom", " xoff=\"-4\" yoff=\"-4\" "}, {3, "right", " xoff=\"-4\" yoff=\"0\" "},
        {4, "righttop", " xoff=\"-4\" yoff=\"4\" "},  {5, "top", " xoff=\"0\" yoff=\"4\" "},
        {6, "lefttop", " xoff=\"4\" yoff=\"4\" "},    {7, "left", " xoff=\"4\" yoff=\"0\" "},
        {8, "center", " xoff=\"0\" yoff=\"0\" "},     {12, "leftbottom", " xoff=\"0\" yoff=\"0\" "},
        {-1, "leftbottom", " xoff=\"0\" yoff=\"0\" "},
    };
    for (const auto& c : cases) {
        // Both functions take no argument and read the position from the global settings.
        aconfig.toolbar.position = c.position;
        EXPECT_EQ(getToolbarPosition(), c.align) << c.position;
        EXPECT_EQ(getToolbarOffset(), c.offset) << c.position;
    }
}

// Pan is x times the pan range: 0.5 * 200 = 100. On a sphere tilt runs evenly from top to bottom:
// -60 + 0.5 * 90 = -15. On a cylinder the tangent runs evenly instead: for -45 to 45 it goes from
// -1 to 1, so y = 0.25 gives -0.5 and a tilt of about -26.57 degrees, where an even division would
// give -22.5.
TEST(UnitToDeg, SphericalAndCylindrical)
{
    const struct {
        double x, y;
        bool spherical;
        double panRange, minTilt, maxTilt;
        double pan, tilt;
    } cases[] = {
        {0.5, 0.0, true, 360, -90, 90, 180, -90},
        {0.25, 1.0, true, 360, -90, 90, 90, 90},
        {0.5, 0.5, true, 200, -60, 30, 100, -15},
        {0.0, 0.0, false, 120, -40, 40, 0, -40},
        {1.0, 1.0, false, 120, -40, 40, 120, 40},
        // Cylinder: rows spaced by tan(tilt), the middle row is the horizon.
        {0.5, 0.5, false, 120, -40, 40, 60, 0},
        {0.5, 0.25, false, 120, -45, 45, 60, -std::atan(0.5) * 180 / 3.14159265358979323846},
    };
    for (const auto& c : cases) {
        tVertex v(c.x, c.y);
        double pan = 0, tilt = 0;
        unitToDeg(&v, c.spherical, &pan, &tilt, c.panRange, c.minTilt, c.maxTilt, 1000, 500);
        EXPECT_NEAR(pan, c.pan, 1e-9);
        EXPECT_NEAR(tilt, c.tilt, 1e-9) << c.x << "," << c.y;
    }
}

// The title takes the edge opposite the toolbar, so the two do not cover each other: a bar at the
// bottom left puts it at the top, one at the top right puts it at the bottom.
TEST_F(XmlWriter, TitleAlignmentFollowsTheToolbar)
{
    aconfig.title = L"T";
    aconfig.toolbar.position = 0;
    EXPECT_NE(write().find("align=\"top\" width=\"66%\""), std::string::npos);
    aconfig.toolbar.position = 4;
    EXPECT_NE(write().find("align=\"bottom\" width=\"66%\""), std::string::npos);
}

} // namespace
} // namespace orx
