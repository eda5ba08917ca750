// The program's side of the viewer export: the glue's rules, and the whole
// road from the menu entry through the library's dialog to a written package
// of the stitched and rendered ring of the shared test photographs (which the
// browser test then opens).

#include "app/dialogs/progress.h"
#include "app/shell/app_paths.h"
#include "app/shell/host/config.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/shell/mainwindow/viewer_export.h"
#include "viewerexport/export_record.h"
#include "core/blending/disk_stream_image.h"
#include "core/document/panorama_base.h"
#include "core/editing/hotspots/hotspots.h"
#include "core/sourceimage/pano_image.h"
#include "io/image_io.h"
#include "tests/app/shell/mainwindow/main_window_fixture.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/support/modal_driver.h"
#include "tests/support/synthetic_image.h"
#include "app/toolbox/toolbox_dialog.h"
#include "tests/support/shared_files.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Gives the tests write access to a document's result image. A derived class may name the
// inherited member, and the pointer it yields has the type of a PanoramaBase member, so it works
// on any document through ->*. No DocumentSlots object is ever needed.
struct DocumentSlots : orx::PanoramaBase {
    static constexpr orx::PanoImage* orx::PanoramaBase::*result() { return &DocumentSlots::result_; }
};

// Returns the exact bytes of a file. A file that can't be opened gives an empty string and no
// error, so callers notice it when their search or parse fails.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ViewerGlue, JpegSizeLimit)
{
    const struct {
        int w, h, ow, oh;
    } cases[] = {{1000, 500, 1000, 500},       {65500, 100, 65500, 100},  {131000, 1001, 65500, 501},
                 {100, 70000, 94, 65500},      {70000, 140000, 32750, 65500}};
    for (const auto& c : cases) {
        int w = c.w, h = c.h;
        limitJpegSize(&w, &h);
        EXPECT_EQ(w, c.ow) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.oh) << c.w << "x" << c.h;
    }
}

// The document is new and was never rendered, so exportApplet returns 2. The two writers return 0
// for a null image, before they would need any of their other null arguments.
TEST(ViewerGlue, NothingToWriteWithoutAnImage)
{
    PanoExport glue;
    orx::PanoramaBase doc(L"Neues Panorama 1", 1);
    EXPECT_EQ(glue.exportApplet(&doc), 2);
    EXPECT_EQ(WriteTiledImageData(nullptr, 0, nullptr, 10, 10, 0, 2, 80, 360, -90, 90, 1, 0, nullptr), 0);
    EXPECT_EQ(WriteJPEG(nullptr, nullptr, 10, 10, nullptr), 0);
}

// Lets the real export code and its dialogs run against the main window, with each path the export
// uses pointed at a known folder. Dialogs are operated by a ModalDriver, whose steps are queued
// before the call that opens them, because a modal dialog blocks that call until it is closed.
// Messages of the program itself are collected in boxes.
class ViewerExport : public orx::test::MainWindowFixture {
protected:
    void prepare() override
    {
        ASSERT_TRUE(orx::test::bindFormats());
        // The folder must exist before global_init names it as the place for disk-backed images at
        // the end of this method.
        fs::create_directories(dir.path() / "pano_temp");
        config.TempRoot = dir.path().wstring() + L"/";
        config.TempSub = L"pano_temp/";
        // Plain joining of strings, so both parts need their closing slash.
        config.TempPath = config.TempRoot + config.TempSub;
        // The viewer's own files are looked up from ExeDir;
        // MissingViewerFilesAreReportedByTheProgram changes it to make that lookup fail.
        ExeDir = fs::path(ORX_BIN_DIR).wstring() + L"/";
        AppDataDir = (dir.path() / "user").wstring() + L"/";
        // Puts the real export into the service table. The menu action and the toolbox hooks used
        // below depend on it.
        connectViewerExportServices(shellServices());
        orx::OxRenderer::DiskStreamImgManager::global_init((dir.path() / "pano_temp").string() + "/");
    }
    void TearDown() override
    {
        // A failed test can leave a progress window open; it is closed while the main window still
        // exists.
        Progress::Close();
        MainWindowFixture::TearDown();
    }
    // Chooses `page` in the export dialog and declines the summary.
    void exportThroughTheMenu(const fs::path& page, orx::test::ModalDriver& drive)
    {
        drive.then("MainDlg", [page](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>("filenameEdit");
            edit->setText(QString::fromStdString(page.string()));
            w->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        });
        // Queued second because the summary box appears only after the export dialog was accepted
        // and the package written.
        drive.then("QMessageBox", drive.closeBox());
        shellServices().action(*window, "actionSaveAsFlash");
    }
};

// The proposal is a folder plus the project's name without its path and extension: "/p/tour.oxp"
// gives "tour". With UseImportAsExportDir the import folder wins over the last viewer folder. A
// missing slash is added to "/import", while the one in "/last/" is not doubled.
TEST_F(ViewerExport, ProposedPathFollowsTheSettings)
{
    orx::PanoramaBase doc(L"/p/tour.oxp", 1);
    config.AppletSaveDir = L"/last/";
    EXPECT_EQ(proposedViewerPath(&doc), L"/last/tour");
    config.UseImportAsExportDir = true;
    config.ImportDir = L"/import";
    EXPECT_EQ(proposedViewerPath(&doc), L"/import/tour");
}

TEST_F(ViewerExport, MenuEntryWritesThePackageOfTheRenderedImage)
{
    window->onNewProject();
    orx::PanoramaBase* doc = panorama(window->activeProjectWindow());
    ASSERT_NE(doc, nullptr);
    auto* result = new orx::PanoImage(1200, 400, orx::PT_BGRA8);
    orx::test::fillPattern(*result, 5);
    // The document owns its result image: the old one is freed here, and the new one is handed
    // over and not deleted by the test.
    delete (doc->*DocumentSlots::result());
    doc->*DocumentSlots::result() = result;
    doc->config()->hfov = 360;
    doc->setMinMaxTilt(-30, 30);
    // Set by hand, because no stitch or render ran that would have moved the document on to this
    // status.
    doc->setStatus(12);
    const fs::path page = dir.path() / "pkg" / "tour.html";
    // The page's folder is created up front, so the test does not rely on the export making it.
    fs::create_directories(page.parent_path());
    orx::test::ModalDriver drive;
    exportThroughTheMenu(page, drive);
    EXPECT_TRUE(drive.done());
    EXPECT_TRUE(boxes.empty());
    for (const char* f : {"tour.html", "tour.xml", "orvixViewer.js", "tour_tiles/tour_preview.jpg",
                          "tour_tiles/tour_t_1f_1_1.jpg"})
        EXPECT_TRUE(fs::is_regular_file(page.parent_path() / f)) << f;
    // The chosen folder is remembered with a closing slash, ready to be put before the next
    // proposed name.
    EXPECT_EQ(QString::fromStdWString(config.AppletSaveDir).toStdString(), page.parent_path().string() + "/");
    QXmlStreamReader r(QByteArray::fromStdString(slurp(page.parent_path() / "tour.xml")));
    // Reads the whole document, since an error shows up only when the reader reaches it. The loop
    // also ends at an error, and an empty or missing file counts as one.
    while (!r.atEnd())
        r.readNext();
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
}

TEST_F(ViewerExport, ALaterDocumentDoesNotInheritTheStartViewOfAGoneOne)
{
    ASSERT_NE(Exports, nullptr);
    // Exports the package of a rendered document and returns the start view
    // line of its description.
    auto exportOf = [&](orx::PanoramaBase* doc, int w, int h, double hfov, const std::string& name) {
        auto* result = new orx::PanoImage(w, h, orx::PT_BGRA8);
        orx::test::fillPattern(*result, 3);
        delete (doc->*DocumentSlots::result());
        doc->*DocumentSlots::result() = result;
        doc->config()->hfov = hfov;
        doc->setMinMaxTilt(-30, 30);
        doc->setStatus(12);
        const fs::path page = dir.path() / name / (name + ".html");
        fs::create_directories(page.parent_path());
        orx::test::ModalDriver drive;
        drive.then("MainDlg", [page](QWidget* d) {
            d->findChild<QLineEdit*>("filenameEdit")->setText(QString::fromStdString(page.string()));
            d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        });
        drive.then("QMessageBox", drive.closeBox());
        // Called directly and not through the menu, because these documents belong to no project
        // window.
        Exports->exportApplet(doc);
        EXPECT_TRUE(drive.done()) << name;
        std::istringstream xml(slurp(page.parent_path() / (name + ".xml")));
        // The first line with a view element is enough for comparing two exports as text. The
        // blank after the name keeps longer element names that begin the same way from matching.
        for (std::string line; std::getline(xml, line);)
            if (line.find("<view ") != std::string::npos)
                return line;
        return std::string("no view element");
    };
    // What a 100-degree panorama starts with when it has no start view yet.
    // On the heap: its memory is never the one below.
    auto control = std::make_unique<orx::PanoramaBase>(L"control", 1);
    // The reference value: the view line of a document that cannot have inherited anything.
    const std::string fresh = exportOf(control.get(), 900, 300, 100, "control");
    control.reset();
    // A 360-degree document, then a 100-degree one in the same memory.
    alignas(orx::PanoramaBase) unsigned char room[sizeof(orx::PanoramaBase)];
    // Built in the buffer so that the next document gets the very same address. Anything
    // remembered by document pointer alone would then be taken for the new document's.
    auto* ring = new (room) orx::PanoramaBase(L"ring", 2);
    const std::string ringView = exportOf(ring, 1200, 400, 360, "ring");
    // Objects made with placement new need an explicit destructor call. It also has to come before
    // the buffer is used again, as it is the moment at which the export can forget this document.
    ring->~PanoramaBase();
    auto* later = new (room) orx::PanoramaBase(L"later", 3);
    // Same field of view, tilt range and 3:1 shape as the control export, so the same view line is
    // expected even though the image is 903x301 and not 900x300.
    const std::string laterView = exportOf(later, 903, 301, 100, "later");
    later->~PanoramaBase();
    // Guards the comparison below: if the ring had the same view line as the control, an inherited
    // view would go unnoticed.
    ASSERT_NE(ringView, fresh);
    EXPECT_EQ(laterView, fresh) << "the later document took the start view of the one before at its address";
}

TEST_F(ViewerExport, MissingViewerFilesAreReportedByTheProgram)
{
    window->onNewProject();
    orx::PanoramaBase* doc = panorama(window->activeProjectWindow());
    auto* result = new orx::PanoImage(600, 200, orx::PT_BGRA8);
    orx::test::fillPattern(*result, 2);
    delete (doc->*DocumentSlots::result());
    doc->*DocumentSlots::result() = result;
    doc->setStatus(12);
    // Names a folder that does not exist, so the viewer files can't be found. It is set after
    // prepare(), which had pointed ExeDir at the real one.
    ExeDir = dir.path().wstring() + L"/noviewer/";
    orx::test::ModalDriver drive;
    // Only the export dialog gets a step. No summary follows, because the export stops with a
    // message that lands in boxes, and no page may be left behind.
    drive.then("MainDlg", [this](QWidget* w) {
        w->findChild<QLineEdit*>("filenameEdit")->setText(QString::fromStdString((dir.path() / "t.html").string()));
        w->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    shellServices().action(*window, "actionSaveAsFlash");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.toStdString(), "Installation möglicherweise fehlerhaft. Viewer-Dateien nicht gefunden!");
    EXPECT_FALSE(fs::exists(dir.path() / "t.html"));
}

// The render panel splits the export in two. The dialog runs first and only returns the chosen
// page; after the render a second call writes the package from the finished image.
TEST_F(ViewerExport, RenderPanelChoosesThePageFirstAndWritesFromTheRenderedImage)
{
    window->onNewProject();
    orx::PanoramaBase* doc = panorama(window->activeProjectWindow());
    doc->config()->hfov = 360;
    doc->setMinMaxTilt(-20, 20);
    ToolboxHooks& t = toolboxHooks();
    ASSERT_TRUE(t.viewerExportDialog && t.viewerSaveImage);
    const fs::path page = dir.path() / "pkg" / "later.html";
    fs::create_directories(page.parent_path());
    config.AppletSaveDir = (dir.path() / "pkg").wstring() + L"/";
    orx::test::ModalDriver drive;
    std::string proposed;
    drive.then("MainDlg", [&](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>("filenameEdit");
        // Read before the field is overwritten, as this is the only chance to see the proposed
        // path.
        proposed = edit->text().toStdString();
        edit->setText(QString::fromStdString(page.string()));
        w->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    // The size is passed as plain numbers, since no rendered image exists yet.
    const std::wstring chosen = t.viewerExportDialog(doc, nullptr, 1500, 170);
    EXPECT_EQ(QString::fromStdWString(chosen).toStdString(), page.string());
    // The proposal: the last viewer folder and the project's name.
    EXPECT_EQ(proposed, (dir.path() / "pkg").string() + "/" + QString::fromStdWString(doc->name()).toStdString() +
                            ".html");
    EXPECT_FALSE(fs::exists(page)); // nothing is written before the render
    orx::OxRenderer::DiskStreamImage rendered(1500, 170, orx::PT_BGRA8, 0x00808080, 4);
    drive.then("QMessageBox", drive.closeBox());
    // No path is passed here, yet the files must appear at the page chosen above. The choice is
    // kept between the two calls, so the dialog has to come first.
    t.viewerSaveImage(doc, &rendered, 1);
    EXPECT_TRUE(drive.done());
    EXPECT_TRUE(fs::is_regular_file(page));
    EXPECT_TRUE(fs::is_regular_file(page.parent_path() / "later_tiles" / "later_preview.jpg"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ViewerExport, FieldOfViewPreviewIsTheProjectionDialog)
{
    orx::PanoImage pano(1440, 240, orx::PT_BGRA8);
    orx::test::fillPattern(pano, 4);
    orx::_VXQTVRRecord r;
    r.image = &pano;
    r.imageKind = 0;
    r.maxPan = 360;
    r.negMaxTilt = -30; // bottom edge 30 degrees below the horizon
    r.negMinTilt = 30;
    r.spherical = 1;
    r.full360 = 1;
    // In and out values: accepting the dialog writes the chosen view back and returns 1, while
    // rejecting it returns 0 and leaves them as they were.
    double pan = 100, tilt = 5, hfov = 60;
    orx::test::ModalDriver drive;
    std::string title;
    drive.then("RectilinearDialog", [&](QWidget* w) {
        title = w->windowTitle().toStdString();
        static_cast<QDialog*>(w)->accept();
    });
    EXPECT_EQ(fovPreview(&r, &pan, &tilt, &hfov, 800, 600, 5, 140, nullptr), 1);
    EXPECT_EQ(title, "Sichtfeld einstellen...");
    EXPECT_NEAR(pan, 100, 1e-6);
    EXPECT_GE(hfov, 5);
    EXPECT_LE(hfov, 140);
    // The view is kept inside the panorama's 60 degrees of tilt.
    EXPECT_LE(std::fabs(tilt), 30);
    drive.then("RectilinearDialog", [](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    // Fresh values, so that a change made by the rejected dialog would show.
    double p2 = 10, t2 = 0, h2 = 50;
    EXPECT_EQ(fovPreview(&r, &p2, &t2, &h2, 800, 600, 5, 140, nullptr), 0);
    EXPECT_EQ(p2, 10);
    EXPECT_EQ(h2, 50);
    EXPECT_TRUE(drive.done());
    // Uneven bounds: 50 degrees up, 10 down (tilt grows downwards). A view far
    // down is pulled back inside; one well up stays.
    r.negMinTilt = 50;
    r.negMaxTilt = -10;
    r.spherical = 1;
    // With tilt growing downwards, the bounds are -50 at the top and 10 at the bottom. The first
    // view at 40 lies below the picture and must come back under 10. The second, 20 degrees wide
    // at 800x600, is about 15 degrees high, so around -35 it reaches to about -42.5 and still
    // fits.
    double pd = 100, td = 40, hd = 20, pu = 100, tu = -35, hu = 20;
    drive.then("RectilinearDialog", [](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
    ASSERT_EQ(fovPreview(&r, &pd, &td, &hd, 800, 600, 5, 140, nullptr), 1);
    drive.then("RectilinearDialog", [](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
    ASSERT_EQ(fovPreview(&r, &pu, &tu, &hu, 800, 600, 5, 140, nullptr), 1);
    EXPECT_LT(td, 10);
    EXPECT_NEAR(tu, -35, 0.5);
    // Without a plain image (the render-and-export flow) there is nothing to preview.
    r.imageKind = 1;
    // No step is queued for a dialog here, so the call has to refuse before it opens one.
    EXPECT_EQ(fovPreview(&r, &p2, &t2, &h2, 800, 600, 5, 140, nullptr), 0);
}

// The ring of the shared photographs, stitched, rendered with a linked
// hotspot and exported into ORX_VIEWER_PACKAGE_DIR for the browser test.
TEST_F(ViewerExport, RingPanoramaPackage)
{
    const fs::path ring = orx::test::testdataDir() / "durlach_ring";
    ORX_NEED_SHARED_FILES(ring / "P1060369.JPG");
    window->onNewProject();
    orx::PanoramaBase* doc = panorama(window->activeProjectWindow());
    // A separate document that only loads the files; the pictures are added to the window's
    // document below.
    orx::PanoramaBase loader(L"load", 1);
    // Nine pictures in the order of their numbers, P1060369 to P1060377.
    for (int k = 369; k <= 377; ++k) {
        const std::string name = "P1060" + std::to_string(k) + ".JPG";
        std::unique_ptr<orx::PanoImage> full(loader.loadImage((ring / name).string(), 0, 1, false, nullptr, -1));
        ASSERT_NE(full, nullptr) << name;
        orx::PanoImage* small = full->scale(600, 450, false, nullptr);
        // The scaled copy is added to the document in place of the full picture, so it is given
        // the source file's name. The full picture is freed at the end of each turn, while the
        // copy passes to the document.
        small->fileName = (ring / name).string();
        ASSERT_NE(doc->addImage(small, false, -1, false, false), nullptr);
    }
    doc->setStatus(1);
    orx::_panoconfig* pc = doc->config();
    // The lens settings must be in place before Stitch. The crop is calculated from the stitched
    // result, and Render comes last, as it produces the image that the export reads.
    pc->sensorPreset = 1;
    pc->focalSearchMode = 2;
    pc->userFocalLength = pc->focalLength = 25.0;
    ASSERT_TRUE(doc->Stitch(true, false, nullptr, nullptr, true));
    doc->CalcCrop(false);
    ASSERT_NE(doc->Render(), 0);
    ASSERT_NE(doc->resultImage(), nullptr);
    // A circle on the horizon a quarter of the way round, linked.
    const int index = doc->hotspots()->addHotspot(0.24, 0.42, 0.04, 0.16, 4, 0xff2020, 0xffffff, 0);
    // Position and size are fractions of the image. The circle's centre is at 0.42 + 0.16 / 2 =
    // 0.5 of the height, the horizon, and at 0.24 + 0.04 / 2 = 0.26 of the width. A negative index
    // means that no hotspot was added, so it is checked before it is used.
    ASSERT_GE(index, 0);
    orx::myHotSpot* spot = doc->hotspots()->at(index);
    std::strcpy(spot->url, "https://example.org/hotspot");
    std::strcpy(spot->target, "_self");
    std::strcpy(spot->name, "Brunnen");

    const fs::path out = ORX_VIEWER_PACKAGE_DIR;
    // Clears the package of an earlier run, so the checks below can't pass on old files. This
    // folder lies outside the test's temporary one and stays for the browser test.
    fs::remove_all(out);
    fs::create_directories(out);
    orx::test::ModalDriver drive;
    // A name that is not a plain URL: the browser test opens it all the same.
    exportThroughTheMenu(out / "ring #5%.html", drive);
    EXPECT_TRUE(drive.done());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(fs::is_regular_file(out / "ring #5%.html"));
    EXPECT_TRUE(fs::is_regular_file(out / "ring #5%_tiles" / "ring #5%_preview.jpg"));
    const std::string xml = slurp(out / "ring #5%.xml");
    // Shows that the link set on the hotspot made its way through the export into the description.
    EXPECT_NE(xml.find("href=\"https://example.org/hotspot\""), std::string::npos);
    // Notes the size, field of view and tilt range of the rendered image beside the package, as
    // these come out of the stitch and are not fixed in the test.
    std::ofstream(out / "size.txt") << doc->resultImage()->width << "x" << doc->resultImage()->height << " hfov "
                                    << pc->hfov << " tilt " << doc->minTilt() << ".." << doc->maxTilt() << "\n";
}

} // namespace
