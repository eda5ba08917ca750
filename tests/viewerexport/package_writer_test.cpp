// Package writing into temporary folders: the files and names, the page, and
// the failures (not writable, viewer missing, write failed).

#include "tests/support/small_filesystem.h"
#include "tests/support/temp_dir.h"
#include "tests/viewerexport/viewer_fixture.h"

#include "viewerexport/applet_config.h"
#include "core/editing/hotspots/hotspots.h"
#include "viewerexport/detail/text_utils.h"
#include "viewerexport/package_writer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cwchar>
#include <filesystem>
#include <iterator>
#include <set>
#include <vector>

namespace orx {
namespace {

namespace fs = std::filesystem;
using test::narrow;
using test::wide;

// Runs writeViewerPackage on a record and a temporary folder, then compares the result code, the
// exact set of files, their contents and the record's fields. Package::SetUp builds a program
// folder with the viewer scripts, an empty target folder and a fresh record, and collects messages
// in a file-level vector; tests then damage one of these before calling write. Further tests call
// the helpers behind the package directly: the name, extension, size and compare functions, the
// description block and the file copy. A successful write fills the record's paths and view, and
// the failure tests check that these stay empty.
std::vector<std::wstring> messages;
void collectMessage(const std::wstring& text, QWidget*) { messages.push_back(text); }

// Lists one level, folders included, so "tour_tiles" shows up but its tiles do not. The set
// removes the directory's arbitrary order, and comparing it whole also catches leftover temporary
// files.
std::set<std::string> filesIn(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

class Package : public ::testing::Test {
protected:
    void SetUp() override
    {
        messages.clear();
        setViewerMessageSink(collectMessage);
        test::makeProgramFolder(dir.path() / "prog");
        // The writer does not create the target folder; a missing one gives kPackageNotWritable.
        fs::create_directories(pkg());
        fx = std::make_unique<test::RecordFixture>(dir.path() / "prog");
        test::resetViewerGlobals(&fx->record);
    }
    void TearDown() override { setViewerMessageSink(nullptr); }

    fs::path pkg() const { return dir.path() / "pkg"; }
    // Uses the same record on each call, so a test can write twice and see what the second run
    // does with the state of the first.
    int write(const std::string& htmlFile) { return writeViewerPackage(&fx->record, wide((pkg() / htmlFile).string())); }
    std::string page(const std::string& name = "tour.html") { return test::readFile((pkg() / name).string()); }

    test::TempDir dir;
    std::unique_ptr<test::RecordFixture> fx;
};

TEST_F(Package, WritesEveryFileAndReportsThePage)
{
    // The HTML5 variant adds the three browser scripts to the file set and turns the fifth
    // argument of embed() to "true"; the other tests of the page expect "false" there.
    fx->record.html5 = 1;
    ASSERT_EQ(write("tour.html"), kPackageWritten);
    EXPECT_EQ(filesIn(pkg()), (std::set<std::string>{"orvixViewer.js", "orvixViewerWebkit.js",
                                                      "orvixViewerFirefox.js", "orvixViewerIE.js", "tour.html",
                                                      "tour.xml", "tour_tiles"}));
    EXPECT_TRUE(fs::is_regular_file(pkg() / "tour_tiles" / "tour_t_1f_1_1.jpg"));
    EXPECT_EQ(test::readFile((pkg() / "orvixViewer.js").string()), "viewer file orvixViewer.js");
    const std::string html = page();
    EXPECT_NE(html.find("<script type=\"text/javascript\" src=\"orvixViewer.js\"></script>"), std::string::npos);
    EXPECT_NE(html.find("orvixViewer.embed(\"orvixViewerID\",\"800px\",\"600px\",\"tour.xml\",\"true\",\"false\");"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("\t<div align=\"center\" style=\"height: 600px;\">\n"), std::string::npos);
    EXPECT_NE(html.find("width: 30%; border"), std::string::npos);
    // Both paths name the page after a success. A caller can tell a finished package by them,
    // since a failed one leaves htmlPath empty.
    EXPECT_EQ(narrow(fx->record.htmlPath), (pkg() / "tour.html").string());
    EXPECT_EQ(narrow(fx->record.path), (pkg() / "tour.html").string());
    EXPECT_EQ(fx->record.viewHfov, 90.0);
    EXPECT_EQ(fx->record.viewPan, 180.0);
    // One show must be matched by one close. The failure tests below check the same balance for
    // packages that break off midway.
    EXPECT_EQ(test::progressCalls.shows, 1);
    EXPECT_EQ(test::progressCalls.lastShowFlag, 0);
    EXPECT_EQ(test::progressCalls.closes, 1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(Package, FixedSizePageText)
{
    aconfig.title = L"Gipfel S\u00fcd";
    fx->record.windowWidth = 1024;
    fx->record.windowHeight = 480;
    ASSERT_EQ(write("tour.html"), kPackageWritten);
    // The expected block is built from the tour.xml on disk, so this test fixes where the block
    // stands and that both hold the same text. Its escaping has tests of its own below.
    const std::string block = embeddedDescription(test::readFile((pkg() / "tour.xml").string()));
    // The literal is split after \xbc because a hex escape takes as many hex digits as follow, and
    // the 'd' of "Süd" is one. The title must arrive as UTF-8, matching the page's charset line.
    EXPECT_EQ(page(), "<!DOCTYPE HTML>\n"
                      "  <html><head>\n"
                      "  <meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\">\n"
                      "  <title>Gipfel S\xc3\xbc" "d</title>\n"
                      "</head>\n"
                      "<body>\n"
                      "\t<div align=\"center\" style=\"height: 480px;\">\n" +
                          block +
                      "\t  <noscript><div style=\"color: red; width: 30%; border: 1px solid red; padding: 4px; "
                      "font-family: sans-serif;\">ERROR: Your web browser must have JavaScript enabled to show this "
                      "panorama.</div></noscript>\n"
                      "\t  <div id=\"orvixViewerID\"></div>\n"
                      "\t  <script type=\"text/javascript\" src=\"orvixViewer.js\"></script>\n"
                      "\t  <script type=\"text/javascript\">orvixViewer.embed(\"orvixViewerID\",\"1024px\",\"480px\","
                      "\"tour.xml\",\"false\",\"false\");</script>\n"
                      "\t</div>\n"
                      "</body></html>\n");
}

TEST_F(Package, WithoutHtml5TwoViewerFilesAndWholePage)
{
    // With fitPage the record's window size is ignored: both embed() sizes become "100%" and the
    // surrounding div hides its overflow. Without html5, orvixViewer.js is the one script in the
    // package.
    fx->record.fitPage = 1;
    ASSERT_EQ(write("tour.html"), kPackageWritten);
    EXPECT_EQ(filesIn(pkg()),
              (std::set<std::string>{"orvixViewer.js", "tour.html", "tour.xml", "tour_tiles"}));
    const std::string html = page();
    EXPECT_NE(html.find("\t<div align=\"center\" style=\"height: 100%; overflow:hidden;\">\n"), std::string::npos);
    EXPECT_NE(html.find("embed(\"orvixViewerID\",\"100%\",\"100%\",\"tour.xml\",\"false\",\"false\")"),
              std::string::npos);
}

TEST_F(Package, PageEscapesTitleAndXmlName)
{
    aconfig.title = L"</title><script>x&\"y\"";
    // A quote and a backslash are legal in a Linux file name but would end or alter the JavaScript
    // string in the page. There a"b\c.xml must read a\"b\\c.xml, while the files and the tiles
    // folder keep the raw name. The title needs HTML escaping instead.
    ASSERT_EQ(write("a\"b\\c.html"), kPackageWritten);
    const std::string html = page("a\"b\\c.html");
    EXPECT_NE(html.find("<title>&lt;/title&gt;&lt;script&gt;x&amp;&quot;y&quot;</title>"), std::string::npos) << html;
    EXPECT_NE(html.find(",\"a\\\"b\\\\c.xml\","), std::string::npos) << html;
    EXPECT_TRUE(fs::is_directory(pkg() / "a\"b\\c_tiles"));
}

TEST_F(Package, NotWritableTargetGivesOneAndWritesNothing)
{
    // The HTML path is a folder: it cannot be opened as a file, even by root.
    fs::create_directories(pkg() / "tour.html");
    EXPECT_EQ(write("tour.html"), kPackageNotWritable);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(narrow(messages[0]), "Die Datei " + (pkg() / "tour.html").string() + " kann nicht geschrieben werden!");
    // Nothing but the folder made above: the target is probed before the progress window opens and
    // before scripts, tiles or description are written.
    EXPECT_EQ(filesIn(pkg()), std::set<std::string>{"tour.html"});
    EXPECT_EQ(test::progressCalls.shows, 0);
    EXPECT_EQ(fx->record.htmlPath[0], 0);

    // A folder that does not exist.
    messages.clear();
    // The parent folder is missing here, so the probe cannot create its file either; the code and
    // the single message are the same.
    EXPECT_EQ(writeViewerPackage(&fx->record, wide((dir.path() / "nowhere" / "t.html").string())), kPackageNotWritable);
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(Package, ReadOnlyFolderGivesOne)
{
    // Root writes into read-only folders, but nobody creates files in /proc.
    if (geteuid() == 0) {
        EXPECT_EQ(writeViewerPackage(&fx->record, L"/proc/orx_tour.html"), kPackageNotWritable);
        EXPECT_FALSE(fs::exists("/proc/orx_tour.html"));
        EXPECT_EQ(messages.size(), 1u);
        return;
    }
    // Without the write bit no entry can be created in the folder. The bit is given back before
    // the checks below, and the temporary folder needs it for its own removal.
    fs::permissions(pkg(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(write("tour.html"), kPackageNotWritable);
    fs::permissions(pkg(), fs::perms::owner_all);
    EXPECT_TRUE(filesIn(pkg()).empty());
}

TEST_F(Package, MissingViewerGivesFiveWithoutMessage)
{
    // The search for the viewer comes before the first write, so the target stays empty. No
    // message is shown here; the caller learns the cause from the separate result code.
    fs::remove_all(dir.path() / "prog" / "OrravixViewer");
    EXPECT_EQ(write("tour.html"), kPackageViewerMissing);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(filesIn(pkg()).empty());
    EXPECT_EQ(fx->record.htmlPath[0], 0);
}

TEST_F(Package, ViewerScriptThatCannotBeCopiedFailsThePackage)
{
    fs::create_directories(pkg() / "orvixViewer.js"); // a folder where the copy goes
    // Unlike a missing viewer, this shows up only while copying, after the progress window has
    // opened. The window must still be closed, and no page may be left that refers to a script
    // that is not there.
    EXPECT_EQ(write("tour.html"), kPackageFailed);
    EXPECT_FALSE(fs::exists(pkg() / "tour.html"));
    EXPECT_EQ(fx->record.htmlPath[0], 0);
    EXPECT_EQ(test::progressCalls.closes, 1);
}

TEST_F(Package, MissingViewerFilesAreTheInstalledScripts)
{
    // The viewer is the HTML5 one: its script, and the browser scripts only
    // for the HTML5 variant; there is no plug-in file to look for.
    fs::remove(dir.path() / "prog" / "OrravixViewer" / "orvixViewerIE.js");
    // With html5 off the missing browser script does not matter. The same folder fails as soon as
    // html5 asks for it.
    EXPECT_EQ(write("tour.html"), kPackageWritten);
    fx->record.html5 = 1;
    EXPECT_EQ(write("tour.html"), kPackageViewerMissing);
    fs::remove(dir.path() / "prog" / "OrravixViewer" / "orvixViewer.js");
    // Back to the plain variant, so the failure below can come only from the main script, which
    // both variants need.
    fx->record.html5 = 0;
    EXPECT_EQ(write("tour.html"), kPackageViewerMissing);
}

TEST_F(Package, FileInPlaceOfTilesFolderGivesTwoAndNothingReported)
{
    // A regular file has the name the tiles folder needs, so the folder cannot be created and the
    // write breaks off after the progress window is up.
    test::writeFile((pkg() / "tour_tiles").string(), "in the way");
    EXPECT_EQ(write("tour.html"), kPackageFailed);
    EXPECT_EQ(fx->record.htmlPath[0], 0);
    EXPECT_EQ(fx->record.path[0], 0);
    // The view stays at 0.0 as well; a finished package sets it to 90.0 here.
    EXPECT_EQ(fx->record.viewHfov, 0.0);
    EXPECT_FALSE(fs::exists(pkg() / "tour.html"));
    EXPECT_EQ(test::progressCalls.shows, 1);
    EXPECT_EQ(test::progressCalls.closes, 1);
}

TEST_F(Package, WritableProbeKeepsAnExistingPage)
{
    test::writeFile((pkg() / "old.html").string(), "old page");
    // Probing must neither truncate a file that exists nor leave behind one it had to create. The
    // two names cover one case each.
    EXPECT_TRUE(isWritable(wide((pkg() / "old.html").string()), nullptr));
    EXPECT_EQ(page("old.html"), "old page");
    EXPECT_TRUE(isWritable(wide((pkg() / "new.html").string()), nullptr));
    EXPECT_FALSE(fs::exists(pkg() / "new.html"));
}

TEST_F(Package, PageWriteFailureIsReported)
{
    // /dev/full can be opened for writing, but writes to it fail for lack of space. That gets past
    // the probe's kind of check and reaches the error handling of the page writer itself.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    parcd = &fx->record;
    std::wstring full = L"/dev/full", xml = L"tour.xml";
    // Zero is createHtml's failure result. With buffered output the error may surface only on
    // flush or close, so those must be checked too.
    EXPECT_EQ(createHtml(full.data(), xml.data(), 800, 600, false, &fx->record, false), 0);
}

TEST_F(Package, NullImageGivesTwo)
{
    // A record without picture data must end in a result code and not in a crash.
    fx->record.image = nullptr;
    EXPECT_EQ(write("tour.html"), kPackageFailed);
}

TEST_F(Package, LogoAndSoundAreCopiedAndRemovedLogoIsForgotten)
{
    fs::create_directories(dir.path() / "media");
    // The logo needs real image bytes, because pictures are checked by content. The sound may be
    // anything in a regular file.
    test::writeFile((dir.path() / "media" / "logo.png").string(), test::pngBytes(1));
    test::writeFile((dir.path() / "media" / "wind.mp3").string(), "sound");
    aconfig.logoImage = wide((dir.path() / "media" / "logo.png").string());
    aconfig.sound = wide((dir.path() / "media" / "wind.mp3").string());
    ASSERT_EQ(write("tour.html"), kPackageWritten);
    EXPECT_EQ(test::readFile((pkg() / "logo.png").string()), test::pngBytes(1));
    EXPECT_EQ(test::readFile((pkg() / "wind.mp3").string()), "sound");
    EXPECT_EQ(aconfig.logoFileName, L"logo.png");
    const std::string xml = test::readFile((pkg() / "tour.xml").string());
    EXPECT_NE(xml.find("<logo src=\"logo.png\""), std::string::npos);
    EXPECT_NE(xml.find("<sound src=\"wind.mp3\" />"), std::string::npos);

    // logoFileName still holds "logo.png" from the first write. The second must clear it, or the
    // new description would name a logo that is no longer chosen.
    aconfig.logoImage.clear();
    ASSERT_EQ(write("tour.html"), kPackageWritten);
    EXPECT_TRUE(aconfig.logoFileName.empty());
    EXPECT_EQ(test::readFile((pkg() / "tour.xml").string()).find("<logo"), std::string::npos);
}

TEST_F(Package, CopiesNamedLikePackageFilesGetUniqueNames)
{
    fs::create_directories(dir.path() / "media");
    // Image bytes under a ".js" name are accepted as a logo, since the content decides and not the
    // extension. The name then collides with the viewer script.
    test::writeFile((dir.path() / "media" / "orvixViewer.js").string(), test::pngBytes(1));
    // "TOUR.xml" differs from "tour.xml" only in case and still counts as taken, because the two
    // would be one file on a file system that ignores case. The number goes before the extension:
    // "TOUR_2.xml".
    test::writeFile((dir.path() / "media" / "TOUR.xml").string(), "a sound");
    aconfig.logoImage = wide((dir.path() / "media" / "orvixViewer.js").string());
    aconfig.sound = wide((dir.path() / "media" / "TOUR.xml").string());
    ASSERT_EQ(write("tour.html"), kPackageWritten);
    EXPECT_EQ(test::readFile((pkg() / "orvixViewer.js").string()), "viewer file orvixViewer.js");
    EXPECT_EQ(test::readFile((pkg() / "orvixViewer_2.js").string()), test::pngBytes(1));
    EXPECT_EQ(test::readFile((pkg() / "TOUR_2.xml").string()), "a sound");
    const std::string xml = test::readFile((pkg() / "tour.xml").string());
    EXPECT_NE(xml.find("<logo src=\"orvixViewer_2.js\""), std::string::npos);
    EXPECT_NE(xml.find("<sound src=\"TOUR_2.xml\""), std::string::npos);
    // rfind from position 0 tests for a prefix: the description still starts with its XML
    // declaration and was not overwritten by the sound.
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
}

TEST_F(Package, TwoBitmapsOfTheSameNameKeepBoth)
{
    fs::create_directories(dir.path() / "a");
    fs::create_directories(dir.path() / "b");
    test::writeFile((dir.path() / "a" / "spot.png").string(), test::pngBytes(1));
    test::writeFile((dir.path() / "b" / "spot.png").string(), test::pngBytes(2));
    // Three linked hotspots with two sources. a/spot.png takes the plain name, b/spot.png becomes
    // spot_2.png, and the third finds its source already copied and points at spot.png again.
    // Names are therefore handed out per source path and not per hotspot.
    myHotSpot h1, h2, h3;
    std::snprintf(h1.bitmapPath, sizeof h1.bitmapPath, "%s", (dir.path() / "a" / "spot.png").c_str());
    std::snprintf(h2.bitmapPath, sizeof h2.bitmapPath, "%s", (dir.path() / "b" / "spot.png").c_str());
    std::snprintf(h3.bitmapPath, sizeof h3.bitmapPath, "%s", (dir.path() / "a" / "spot.png").c_str());
    h1.next = &h2;
    h2.next = &h3;
    fx->record.hotspots = &h1;
    ASSERT_EQ(write("tour.html"), kPackageWritten);
    EXPECT_EQ(test::readFile((pkg() / "spot.png").string()), test::pngBytes(1));
    EXPECT_EQ(test::readFile((pkg() / "spot_2.png").string()), test::pngBytes(2));
    const std::string xml = test::readFile((pkg() / "tour.xml").string());
    const auto first = xml.find("bitmap=\"spot.png\"");
    const auto second = xml.find("bitmap=\"spot_2.png\"");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    // The XML keeps the order of the list. The search string includes the closing quote, so
    // "spot_2.png" cannot match it.
    EXPECT_LT(first, second);
    EXPECT_NE(xml.find("bitmap=\"spot.png\"", first + 1), std::string::npos);  // the same source is reused
}

// Paths from a project or preset file decide what a package copies: only
// regular files, and for pictures only images, reach the package; the rest
// is left out of it and of its XML and named in one message, and nothing
// waits on a FIFO.
TEST_F(Package, PicturesAndSoundsThatCannotBeShippedAreLeftOutAndNamed)
{
    const fs::path media = dir.path() / "media";
    fs::create_directories(media / "folder.png");
    test::writeFile((media / "spot.png").string(), test::pngBytes(1));
    test::writeFile((media / "text.png").string(), "root:x:0:0:root:/root:/bin/bash\n");
    // The PNG signature takes 8 bytes, so 12 bytes leave it intact but cut the first chunk off
    // after its length. Looking at the signature alone would let this file through.
    test::writeFile((media / "cut.png").string(), test::pngBytes(2).substr(0, 12));
    // Opening a FIFO for reading blocks until a writer appears, and none does. If the type were
    // not checked first, the test would hang here instead of failing.
    ASSERT_EQ(::mkfifo((media / "pipe.png").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((media / "pipe.mp3").c_str(), 0644), 0);
    // The first row is the one picture that ships; the others cover a wrong content, a wrong file
    // type, a folder and a missing path. The reasons are the exact texts shown to the user.
    const struct {
        std::string path;
        const char* reason; // null: shipped
    } pictures[] = {
        {(media / "spot.png").string(), nullptr},
        {"/etc/passwd", "kein Bild im Format JPEG, PNG, TIFF oder PSD"},
        {(media / "text.png").string(), "kein Bild im Format JPEG, PNG, TIFF oder PSD"},
        {(media / "cut.png").string(), "kein Bild im Format JPEG, PNG, TIFF oder PSD"},
        {(media / "pipe.png").string(), "keine gewöhnliche Datei"},
        {"/dev/zero", "keine gewöhnliche Datei"},
        {(media / "folder.png").string(), "ein Ordner"},
        {(media / "missing.png").string(), "nicht gefunden"},
    };
    // The vector gets its full size before the links are set, so the addresses stored in next stay
    // valid. The last entry ends the list with null.
    std::vector<myHotSpot> spots(std::size(pictures));
    for (size_t i = 0; i < spots.size(); ++i) {
        std::snprintf(spots[i].bitmapPath, sizeof spots[i].bitmapPath, "%s", pictures[i].path.c_str());
        spots[i].next = i + 1 < spots.size() ? &spots[i + 1] : nullptr;
    }
    fx->record.hotspots = &spots[0];
    // text.png is also a hotspot picture above, so a rejected file is tried in two roles. The
    // sound has no image check but must still be a regular file.
    aconfig.logoImage = wide((media / "text.png").string());
    aconfig.sound = wide((media / "pipe.mp3").string());
    // Leaving files out does not fail the package; a copy that breaks does, as the next test
    // shows.
    ASSERT_EQ(write("tour.html"), kPackageWritten);

    EXPECT_EQ(filesIn(pkg()), (std::set<std::string>{"orvixViewer.js", "spot.png", "tour.html", "tour.xml",
                                                      "tour_tiles"}));
    const std::string xml = test::readFile((pkg() / "tour.xml").string());
    // Eight hotspots but one bitmap attribute: a rejected picture loses its attribute instead of
    // pointing at a file that is not in the package.
    size_t bitmaps = 0;
    for (auto at = xml.find("bitmap="); at != std::string::npos; at = xml.find("bitmap=", at + 1))
        ++bitmaps;
    EXPECT_EQ(bitmaps, 1u) << xml;
    EXPECT_NE(xml.find("bitmap=\"spot.png\""), std::string::npos);
    EXPECT_EQ(xml.find("<logo"), std::string::npos);
    EXPECT_EQ(xml.find("<sound"), std::string::npos);
    // The remembered names must be empty too, not just absent from this XML.
    EXPECT_TRUE(aconfig.logoFileName.empty());
    EXPECT_TRUE(aconfig.soundFileName.empty());

    // Hotspots, logo and sound share one message, even though nine references are left out.
    ASSERT_EQ(messages.size(), 1u);
    const std::string message = narrow(messages[0]);
    EXPECT_EQ(message.rfind("Folgende Dateien wurden nicht in das Paket übernommen:", 0), 0u) << message;
    for (const auto& p : pictures) {
        if (!p.reason)
            continue;
        EXPECT_NE(message.find(p.path + " (" + p.reason + ")"), std::string::npos) << message;
    }
    EXPECT_NE(message.find((media / "pipe.mp3").string() + " (keine gewöhnliche Datei)"), std::string::npos);
    // The file that was shipped must not appear in the list of those left out.
    EXPECT_EQ(message.find("spot.png"), std::string::npos);
    // The progress window was closed before the message came.
    EXPECT_EQ(test::progressCalls.closes, 1);
}

// A file the package should hold but whose copy fails (here the package
// already has a folder of its name) fails the package and is named.
TEST_F(Package, ACopyThatCannotBeWrittenFailsThePackageAndIsNamed)
{
    const fs::path media = dir.path() / "media";
    fs::create_directories(media);
    test::writeFile((media / "logo.png").string(), test::pngBytes(1));
    test::writeFile((media / "spot.png").string(), test::pngBytes(2));
    test::writeFile((media / "wind.mp3").string(), "ID3 sound");
    // All three media are set in each round, and one of them is blocked by a folder with its name.
    // The message must name that source path.
    const struct {
        const char* what;
        const char* inTheWay;
    } cases[] = {{"logo", "logo.png"}, {"hotspot picture", "spot.png"}, {"sound", "wind.mp3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(pkg());
        // Creates the package folder along with the obstacle, after the previous round's files are
        // gone.
        fs::create_directories(pkg() / c.inTheWay);
        myHotSpot h;
        std::snprintf(h.bitmapPath, sizeof h.bitmapPath, "%s", (media / "spot.png").c_str());
        fx->record.hotspots = &h;
        aconfig.logoImage = wide((media / "logo.png").string());
        aconfig.sound = wide((media / "wind.mp3").string());
        messages.clear();
        EXPECT_EQ(write("tour.html"), kPackageFailed);
        EXPECT_EQ(fx->record.htmlPath[0], 0);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(narrow(messages[0]).find((media / c.inTheWay).string() + " (Kopieren fehlgeschlagen)"),
                  std::string::npos)
            << narrow(messages[0]);
        // The hotspot is local to the round, so the record must let go of it before it is
        // destroyed.
        fx->record.hotspots = nullptr;
    }
}

// On a full disk the old viewer script of a package stays whole: the copy
// fails at its last flush, and the package with it.
TEST_F(Package, AFullDiskKeepsTheOldViewerScript)
{
    const fs::path script = dir.path() / "prog" / "OrravixViewer" / "orvixViewer.js";
    // The script has 65536 + 12288 = 77824 bytes, while the disk below is left 68 * 1024 = 69632.
    // The copy thus runs 8192 bytes short, after its first 64 KB have fitted.
    ASSERT_TRUE(test::writeFile(script.string(), std::string(65536 + 12288, 'v')));
    // The body reports through fail and its return value, which are checked after the run: 2 means
    // the disk could not be prepared, 1 a failed check, 0 success.
    const test::SmallFsRun run = test::runOnSmallFileSystem(256 * 1024, [&](const fs::path& disk, const auto& fail) {
        if (!test::writeFile((disk / "orvixViewer.js").string(), "old viewer") || !test::fillLeaving(disk, 68 * 1024)) {
            fail("cannot prepare the small file system");
            return 2;
        }
        // Collected instead of returned at once, so a wrong result code does not hide a damaged
        // script.
        int bad = 0;
        const int result = writeViewerPackage(&fx->record, wide((disk / "tour.html").string()));
        if (result != kPackageFailed) {
            fail("package result " + std::to_string(result) + " on a full disk");
            bad = 1;
        }
        if (test::readFile((disk / "orvixViewer.js").string()) != "old viewer") {
            fail("the old viewer script did not stay");
            bad = 1;
        }
        return bad;
    });
    // Not every machine lets a test set up such a file system; that is a skip and not a failure.
    if (!run.ran)
        GTEST_SKIP() << "no small file system: " << run.whyNot;
    EXPECT_EQ(run.code, 0) << run.output;
}

// The text between the page's description block tags, "<\/" turned back.
std::string blockText(const std::string& page, int* blocks)
{
    const std::string open = "<script type=\"application/xml\" id=\"orvixViewerXml\">";
    *blocks = 0;
    for (auto at = page.find(open); at != std::string::npos; at = page.find(open, at + 1))
        ++*blocks;
    const auto begin = page.find(open);
    // No block at all gives an empty text and a count of 0.
    if (begin == std::string::npos)
        return {};
    const auto from = begin + open.size();
    // Ends at the first closing tag, as a browser would, so an unescaped one inside the
    // description would cut the text short here.
    const std::string inner = page.substr(from, page.find("</script>", from) - from);
    EXPECT_EQ(inner.find("</"), std::string::npos) << "a \"</\" inside the block can end it";
    std::string out;
    // Drops a backslash only between '<' and '/', so "<\/a>" becomes "</a>" while other
    // backslashes stay. The neighbours are read from the untouched input and not from the output
    // built so far.
    for (size_t i = 0; i < inner.size(); ++i)
        if (!(inner[i] == '\\' && i > 0 && inner[i - 1] == '<' && i + 1 < inner.size() && inner[i + 1] == '/'))
            out += inner[i];
    return out;
}

TEST_F(Package, ThePageCarriesTheFinishedDescriptionWithAHotspotTextThatClosesScripts)
{
    myHotSpot h;
    // The name tries to close the block, open a script of its own and close again in capitals
    // without a '>'. HTML matches end tags without regard to case.
    std::snprintf(h.name, sizeof h.name, "%s", "</script><script>alert(1)</script> </SCRIPT");
    fx->record.hotspots = &h;
    ASSERT_EQ(write("tour.html"), kPackageWritten);
    const std::string xml = test::readFile((pkg() / "tour.xml").string());
    ASSERT_NE(xml.find("<image"), std::string::npos);  // the tiles' element is in before the page takes it
    int blocks = 0;
    // Undoing the escape must give back tour.xml byte for byte, and the hotspot text must not have
    // produced a second block.
    EXPECT_EQ(blockText(page(), &blocks), xml);
    EXPECT_EQ(blocks, 1);
}

TEST(PackageDescriptionBlock, NothingInTheTextEndsTheBlock)
{
    struct Case {
        const char* text;
        const char* inner;
    } cases[] = {
        {"<a/>", "<a/>"},
        {"<a></a>", "<a><\\/a>"},
        {"<a><![CDATA[</script>]]></a>", "<a><![CDATA[<\\/script>]]><\\/a>"},
        {"<a>x</SCRIPT </a>", "<a>x<\\/SCRIPT <\\/a>"},
        {"ends with <", "ends with <"},
    };
    for (const auto& c : cases) {
        const std::string block = embeddedDescription(c.text);
        // The opening tag ends at the first '>', and the block's own closing tag is the last one.
        // What lies between is the escaped text.
        const auto open = block.find('>') + 1;
        const auto close = block.rfind("</script>");
        EXPECT_EQ(block.substr(open, close - open), c.inner) << c.text;
        // The first "</" in the block has to be the closing tag itself. This holds for the
        // trailing '<' too: in "<</script>" the pair starts at the second '<'.
        EXPECT_EQ(block.find("</"), close) << c.text;
    }
}

TEST(PackageNames, DerivedFromTheChosenPath)
{
    const struct {
        const wchar_t* chosen;
        const wchar_t* html;
        const wchar_t* xml;
        // The XML name and the tiles folder drop the part after the last dot, so "my.tour.html"
        // keeps "my.tour". The dot in "/p.d/" belongs to the folder and is no extension, and a
        // page without an extension keeps its bare name.
        const wchar_t* tiles;
    } cases[] = {
        {L"/p/tour.html", L"tour.html", L"tour.xml", L"/p/tour_tiles"},
        {L"/p/my.tour.html", L"my.tour.html", L"my.tour.xml", L"/p/my.tour_tiles"},
        {L"/p/tour", L"tour", L"tour.xml", L"/p/tour_tiles"},
        {L"/p.d/tour", L"tour", L"tour.xml", L"/p.d/tour_tiles"},
    };
    for (const auto& c : cases) {
        std::wstring chosen = c.chosen;
        wchar_t html[1024], xml[1024];
        createFileNames(chosen.data(), html, xml);
        EXPECT_STREQ(html, c.html);
        EXPECT_STREQ(xml, c.xml);
        // The folder keeps its final slash: "/p/tour.html" gives "/p/", to which the tiles name
        // taken from the XML name is added.
        std::wstring folder = chosen.substr(0, chosen.rfind(L'/') + 1);
        EXPECT_EQ(getTileFolderName(folder.data(), xml), c.tiles);
    }
    // A name at the buffer limit still gets its ".xml".
    std::wstring longName = L"/p/" + std::wstring(1100, L'n') + L".html";
    wchar_t html[1024], xml[1024];
    createFileNames(longName.data(), html, xml);
    EXPECT_EQ(std::wcslen(html), 1023u);
    EXPECT_EQ(std::wstring(xml).substr(std::wcslen(xml) - 4), L".xml");
}

TEST(PackageStrings, ExtensionsAndCompare)
{
    const struct {
        const wchar_t* name;
        const wchar_t* cut;
    } cuts[] = {{L"a.html", L"a"}, {L"a.b.c", L"a.b"}, {L"/x.y/z", L"/x.y/z"}, {L"noext", L"noext"}, {L".h", L""}};
    for (const auto& c : cuts) {
        std::wstring s = c.name;
        skipextension(s.data());
        EXPECT_STREQ(s.c_str(), c.cut);
    }
    // noextension is true when the name does not end in the extension. It compares case, so
    // "pano.HTML" counts as lacking ".html", and "ml", shorter than the extension, must not be
    // read before its start.
    std::wstring n1 = L"pano.HTML", e = L".html", n2 = L"pano.html", n3 = L"ml";
    EXPECT_TRUE(noextension(n1.data(), e.data()));
    EXPECT_FALSE(noextension(n2.data(), e.data()));
    EXPECT_TRUE(noextension(n3.data(), e.data()));
    char a[] = "abc", b[] = "ABC", c[] = "abd", d[] = "ab";
    EXPECT_EQ(stricmp(a, b), 0);
    // The result is the difference of the first unequal characters after case folding: 'c' - 'd'
    // is -1. Against the shorter "ab" the 'c' meets the terminator, which leaves 'c' itself.
    EXPECT_EQ(stricmp(a, c), 'c' - 'd');
    EXPECT_EQ(stricmp(a, d), 'c');
}

TEST(PackageSizes, FilesAndFolders)
{
    test::TempDir dir;
    test::writeFile(dir.file("a.jpg"), std::string(100, 'a'));
    test::writeFile(dir.file("b.jpg"), std::string(50, 'b'));
    test::writeFile(dir.file("c.png"), std::string(70, 'c'));
    // A folder and a link both match "*.jpg" but must not count. The sum is 100 + 50 = 150;
    // following the link would add a.jpg again and give 250.
    fs::create_directories(dir.path() / "sub.jpg");
    fs::create_symlink(dir.path() / "a.jpg", dir.path() / "link.jpg");
    EXPECT_EQ(fileSize(wide(dir.file("a.jpg"))), 100);
    // A missing file counts as 0 bytes and is no error.
    EXPECT_EQ(fileSize(wide(dir.file("missing"))), 0);
    std::wstring pattern = L"*.jpg";
    EXPECT_EQ(sizeOfFilesInDirectory(wide(dir.path().string()).c_str(), pattern.data()), 150);
}

} // namespace
} // namespace orx

namespace orx {
namespace {

// A copy that runs out of space (here: the process's file-size limit, which
// holds for root too) leaves the old target whole and no partial file.
TEST(LibraryCopy, AFailedCopyKeepsTheOldTarget)
{
    test::TempDir dir;
    const std::string source = dir.file("new.js"), target = dir.file("orvixViewer.js");
    test::writeFile(source, std::string(200000, 'n'));
    test::writeFile(target, "old viewer");
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Passing the limit raises SIGXFSZ, which ends the process by default. Ignored, the write
    // fails with an error instead, and the copy can handle it.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Lowers the soft limit alone, since an unprivileged process could not raise the hard one
    // again. The copy of 200000 bytes breaks off at 50000.
    small.rlim_cur = 50000;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool copied = viewer_detail::copyFile(test::wide(source), test::wide(target));
    // Limit and handler go back before the checks, so a failed expectation cannot stop the rest of
    // the process from writing its files.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(copied);
    EXPECT_EQ(test::readFile(target), "old viewer");
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"new.js", "orvixViewer.js"}));
}

TEST(LibraryCopy, TheSameFileUnderAnotherSpellingIsLeftAlone)
{
    test::TempDir dir;
    const std::string file = dir.file("orvixViewer.js");
    test::writeFile(file, "viewer");
    // The "." stays in the path, so the two strings differ while naming one file. Comparing text
    // would miss this, and opening the target for writing would then empty the source.
    const std::string other = (dir.path() / "." / "orvixViewer.js").string();
    std::filesystem::create_symlink(file, dir.file("link.js"));
    EXPECT_TRUE(viewer_detail::copyFile(test::wide(other), test::wide(file)));
    // A link to the target is the same file as well. Both cases count as success, because the
    // target already has the wanted content.
    EXPECT_TRUE(viewer_detail::copyFile(test::wide(dir.file("link.js")), test::wide(file)));
    EXPECT_EQ(test::readFile(file), "viewer");
    // A source that is missing is a failure, found before the target is touched.
    EXPECT_FALSE(viewer_detail::copyFile(test::wide(dir.file("missing.js")), test::wide(file)));
    EXPECT_EQ(test::readFile(file), "viewer");
}

} // namespace
} // namespace orx
