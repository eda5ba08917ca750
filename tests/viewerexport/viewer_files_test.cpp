// The viewer's own files are installed beside the program, and a written
// package's page loads the viewer script, which knows the embed call and the
// XML elements the library writes.

#include "tests/support/temp_dir.h"
#include "tests/viewerexport/viewer_fixture.h"

#include "viewerexport/package_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orx {
namespace {

namespace fs = std::filesystem;

// The path is fixed at build time. These tests read the real files in its OrravixViewer folder, so
// that folder must be filled before they run.
const fs::path kBin = ORX_BIN_DIR;

TEST(ViewerFiles, InstalledBesideTheProgram)
{
    for (const char* name : {"orvixViewer.js", "orvixViewerWebkit.js", "orvixViewerFirefox.js", "orvixViewerIE.js",
                             "Lizenz.txt"}) {
        const fs::path p = kBin / "OrravixViewer" / name;
        // Stops the test here when a file is missing, because file_size throws for a path that
        // does not exist.
        ASSERT_TRUE(fs::is_regular_file(p)) << p;
        EXPECT_GT(fs::file_size(p), 0u) << p;
    }
    // The viewer is the HTML5 one; no plug-in file is installed.
    EXPECT_FALSE(fs::exists(kBin / "OrravixViewer" / "orvixViewer.swf"));
}

// The script is searched as text and not run. The element names are looked up with their quotes,
// so a longer word that merely contains "view" or "image" does not count as a match.
TEST(ViewerFiles, ScriptMatchesWhatThePackageWrites)
{
    const std::string js = test::readFile((kBin / "OrravixViewer" / "orvixViewer.js").string());
    EXPECT_NE(js.find("embed: function (id, width, height, xmlName, html5"), std::string::npos);
    EXPECT_NE(js.find("orravixViewer"), std::string::npos);
    for (const char* element : {"\"image\"", "\"bitmap\"", "\"preview\"", "\"camera\"", "\"view\"", "\"hotspot\"",
                                "\"toolbar\"", "\"autoplay\"", "\"progress\"", "\"strings\""})
        EXPECT_NE(js.find(element), std::string::npos) << element;
    for (const char* addon : {"orvixViewerWebkit.js", "orvixViewerFirefox.js", "orvixViewerIE.js"})
        EXPECT_NE(js.find(addon), std::string::npos) << addon;
}

TEST(ViewerFiles, PackageFromTheInstalledViewerReferencesIt)
{
    test::TempDir dir;
    fs::create_directories(dir.path() / "pkg");
    // The installed folder takes the place of the fake one; the rest of the record still uses the
    // fake callbacks, so the tiles come from the fake writer.
    test::RecordFixture fx(kBin);
    test::resetViewerGlobals(&fx.record);
    fx.record.html5 = 1;
    // The checks below read the written files, so they make sense only after a successful export.
    ASSERT_EQ(writeViewerPackage(&fx.record, test::wide((dir.path() / "pkg" / "pano.html").string())),
              kPackageWritten);
    const std::string html = test::readFile((dir.path() / "pkg" / "pano.html").string());
    EXPECT_NE(html.find("src=\"orvixViewer.js\""), std::string::npos);
    EXPECT_NE(html.find("\"pano.xml\",\"true\""), std::string::npos);
    // The scripts must be copied byte for byte from the installed folder.
    for (const char* name : {"orvixViewer.js", "orvixViewerWebkit.js", "orvixViewerFirefox.js", "orvixViewerIE.js"})
        EXPECT_EQ(test::readFile((dir.path() / "pkg" / name).string()),
                  test::readFile((kBin / "OrravixViewer" / name).string()))
            << name;
    const std::string xml = test::readFile((dir.path() / "pkg" / "pano.xml").string());
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the file and nothing after it.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<orravixViewer version=\"3.0\">\n", 0), 0u);
    EXPECT_TRUE(fs::is_directory(dir.path() / "pkg" / "pano_tiles"));
}

} // namespace
} // namespace orx
