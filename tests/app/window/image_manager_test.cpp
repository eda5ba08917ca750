// The image manager: its item model, the information texts of a real
// photograph project, the dock's rows, columns and selection protocol.

#include "app/shell/host/config.h"
#include "app/window/im_tree_model.h"
#include "app/window/im_tree_widget.h"
#include "app/window/image_manage_widget.h"
#include "app/window/thumb_image.h"
#include "app/window/mdi_child_win.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/sourceimage/pano_image.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/shared_files.h"

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// ---- Items and model.

TEST(IMTreeItem, ValuesGrowByColumnAndKeepTheirPlace)
{
    // The constructor argument does not presize the columns: an item built with 5 still counts 0
    // until a value is written.
    IMTreeItem item(5);
    EXPECT_EQ(item.columnCount(), 0);
    // Writing column 3 grows the item to 3 + 1 = 4 columns. Column 0, which was skipped over,
    // exists but reads as an invalid value.
    item.setData(3, Qt::DisplayRole, QStringLiteral("x"));
    EXPECT_EQ(item.columnCount(), 4);
    EXPECT_FALSE(item.data(0, Qt::DisplayRole).isValid());
    EXPECT_EQ(item.data(3, Qt::DisplayRole).toString(), QStringLiteral("x"));
    // Roles in one column are stored side by side: replacing the display text must not lose the
    // tooltip value 1.
    item.setData(3, Qt::ToolTipRole, 1);
    item.setData(3, Qt::DisplayRole, QStringLiteral("y"));
    EXPECT_EQ(item.data(3, Qt::DisplayRole).toString(), QStringLiteral("y"));
    EXPECT_EQ(item.data(3, Qt::ToolTipRole).toInt(), 1);
    // Reading outside the columns, on either side, yields an invalid QVariant. A write to column
    // -1 is dropped and leaves the count at 4.
    EXPECT_FALSE(item.data(-1, Qt::DisplayRole).isValid());
    EXPECT_FALSE(item.data(7, Qt::DisplayRole).isValid());
    item.setData(-1, Qt::DisplayRole, 5);
    EXPECT_EQ(item.columnCount(), 4);
}

TEST(IMTreeModel, HeadersRowsParentsAndFlags)
{
    IMTreeWidget tree;
    IMTreeModel* m = tree.treeModel();
    // Titles exist for the horizontal header in the display role. Another orientation or role has
    // to return an invalid value, so that the view falls back to its own defaults.
    EXPECT_EQ(m->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Ausrichtung"));
    EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Bild"));
    EXPECT_FALSE(m->headerData(2, Qt::Vertical, Qt::DisplayRole).isValid());
    EXPECT_FALSE(m->headerData(2, Qt::Horizontal, Qt::ToolTipRole).isValid());
    for (int i = 0; i < 3; ++i) {
        auto* item = new IMTreeItem(5);
        // Column 1 carries the row number, which identifies the row in the last check. The items
        // have just two columns here, yet the model reports five, so its column count does not
        // come from the items.
        item->setData(1, Qt::DisplayRole, i);
        tree.addTopLevelItem(item);
    }
    EXPECT_EQ(m->rowCount(), 3);
    EXPECT_EQ(m->columnCount(), 5);
    const QModelIndex r1 = m->index(1, 0);
    // The model is a flat table. A row must report zero children and an invalid parent, otherwise
    // a tree view would treat it as a branch.
    EXPECT_EQ(m->rowCount(m->index(1, 1)), 0);
    EXPECT_FALSE(m->parent(r1).isValid());
    // Compared for equality, so an extra flag such as editable or draggable fails here too.
    EXPECT_EQ(m->flags(r1), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_EQ(m->flags(QModelIndex()), Qt::NoItemFlags);
    // Both indexes are one past the end: with three rows and five columns, the valid ranges are 0
    // to 2 and 0 to 4.
    EXPECT_FALSE(m->index(3, 0).isValid());
    EXPECT_FALSE(m->index(0, 5).isValid());
    EXPECT_EQ(tree.topLevelItem(-1), nullptr);
    EXPECT_EQ(tree.topLevelItem(3), nullptr);
    EXPECT_EQ(m->data(m->index(2, 1), Qt::DisplayRole).toInt(), 2);
}

// Rows are looked up by item pointer after others have moved around them. A remembered row number
// may serve as a hint, but the answer has to be the item's present row.
TEST(IMTreeModel, ItemsMoveAndAreFoundThroughAStaleRowCache)
{
    IMTreeWidget tree;
    std::vector<IMTreeItem*> items;
    for (int i = 0; i < 4; ++i) {
        items.push_back(new IMTreeItem(5));
        items.back()->setData(1, Qt::DisplayRole, i);
        tree.addTopLevelItem(items.back());
    }
    EXPECT_EQ(tree.treeModel()->index(items[3], 0).row(), 3);
    IMTreeItem* taken = tree.takeTopLevelItem(3);
    ASSERT_EQ(taken, items[3]);
    // Taking an item out detaches it from its view. It can then be inserted again, while the still
    // attached items[0] is refused and the count stays 3.
    EXPECT_EQ(taken->view(), nullptr);
    // An item that still belongs to the tree is not inserted twice.
    tree.insertTopLevelItem(0, items[0]);
    EXPECT_EQ(tree.topLevelItemCount(), 3);
    // Inserting the former row 3 at the top gives the order 3, 0, 1, 2, so items[0], items[1] and
    // items[2] are now expected at rows 1, 2 and 3.
    tree.insertTopLevelItem(0, taken);
    EXPECT_EQ(tree.topLevelItemCount(), 4);
    EXPECT_EQ(tree.topLevelItem(0), taken);
    // Rows 0..2 moved one down; their caches are stale.
    EXPECT_EQ(tree.treeModel()->index(items[2], 0).row(), 3);
    EXPECT_EQ(tree.treeModel()->index(items[0], 0).row(), 1);
    EXPECT_EQ(tree.indexOfTopLevelItem(items[1]), 2);
}

TEST(IMTreeWidget, SelectionFlagsFollowTheSelectionModel)
{
    IMTreeWidget tree;
    tree.setSelectionMode(QAbstractItemView::MultiSelection);
    for (int i = 0; i < 3; ++i) {
        auto* item = new IMTreeItem(5);
        for (int c = 0; c < 5; ++c)
            item->setData(c, Qt::DisplayRole, c);
        tree.addTopLevelItem(item);
    }
    int changes = 0;
    // Selecting one row covers five cells but must arrive as a single change signal.
    QObject::connect(&tree, &IMTreeWidget::itemSelectionChanged, [&] { ++changes; });
    tree.setItemSelected(tree.topLevelItem(1), true);
    EXPECT_TRUE(tree.isItemSelected(tree.topLevelItem(1)));
    EXPECT_EQ(changes, 1);
    // The list holds rows, not cells: five selected columns still make one entry.
    ASSERT_EQ(tree.selectedItems().size(), 1);
    EXPECT_EQ(tree.selectedItems()[0], tree.topLevelItem(1));
    // Selecting a selected row again has to leave it selected. An implementation that toggled, as
    // a click does in MultiSelection mode, would clear it here.
    tree.setItemSelected(tree.topLevelItem(1), true);
    EXPECT_TRUE(tree.isItemSelected(tree.topLevelItem(1)));
    EXPECT_EQ(tree.selectedItems().size(), 1);
    tree.setItemSelected(tree.topLevelItem(1), false);
    EXPECT_FALSE(tree.isItemSelected(tree.topLevelItem(1)));
    EXPECT_TRUE(tree.selectedItems().isEmpty());
    EXPECT_FALSE(tree.isItemSelected(nullptr));
}

// Cell texts are kept with colour markers instead of real colours, and the delegate fills them in
// according to the row's state. The same stored text therefore suits both highlighted and normal
// rows.
TEST(IMPropsDelegate, HighlightedRowsTakeTheHighlightedTextColour)
{
    QPalette p;
    // An unusual colour, so that #123456 in the result can only have come from this palette entry.
    p.setColor(QPalette::Active, QPalette::HighlightedText, QColor(0x12, 0x34, 0x56));
    const QString html = QStringLiteral("<td style=\"color: ") + kLabelColour + "\">a</td><td style=\"color: "
                         + kValueColour + "\">b</td>";
    // On a highlighted row label and value share the palette's colour; the two greys are meant for
    // the normal background.
    EXPECT_EQ(IMPropsDelegate::colouredHtml(html, true, p),
              QStringLiteral("<td style=\"color: #123456\">a</td><td style=\"color: #123456\">b</td>"));
    // Without highlighting the palette passed in has no effect: label and value get two fixed
    // greys.
    EXPECT_EQ(IMPropsDelegate::colouredHtml(html, false, p),
              QStringLiteral("<td style=\"color: #aaaaaa\">a</td><td style=\"color: #eeeeee\">b</td>"));
}

// ---- Information texts.

class ImageInformation : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without the
    // image formats bound.
    void SetUp() override
    {
        ASSERT_TRUE(orx::test::bindFormats());
        orx::test::installHost(dir.path().string() + "/", 7, &host);
    }
    // Writes a JPEG of the given size into the test's folder and returns its path. EXPECT is used
    // because the ASSERT macros need a function returning void; a failed write is reported, but
    // the path is still returned.
    std::string photo(const std::string& name, int w, int h, const orx::test::ExifSpec& exif = {})
    {
        const std::string path = (dir.path() / name).string();
        EXPECT_TRUE(orx::test::writeJpeg(path, w, h, exif));
        return path;
    }
    // Members are destroyed in reverse order, so the folder whose path went to installHost
    // outlives the recorder.
    orx::test::TempDir dir;
    orx::test::HostRecorder host;
};

// Fetches the texts of image n with every bit of the third argument set. The index is passed on
// unchecked, since getImageInformation deals with one that is out of range.
std::vector<std::string> infoOf(orx::PanoramaBase* doc, int n)
{
    std::vector<std::string> info;
    ImageManageWidget::getImageInformation(doc, n, unsigned(-1), info);
    return info;
}

TEST_F(ImageInformation, TheRingProjectListsNamesSizesFocalLengthsAndExposure)
{
    const fs::path ring = orx::test::testdataDir() / "durlach_ring";
    ORX_NEED_SHARED_FILES(ring / "P1060369.JPG");
    std::vector<std::string> paths;
    for (const auto& e : fs::directory_iterator(ring))
        if (e.path().extension() == ".JPG")
            paths.push_back(e.path().string());
    // A directory iterator has no defined order. Sorting fixes the load order, and the checks
    // below rely on paths[i] being the file of image i.
    std::sort(paths.begin(), paths.end());
    ASSERT_EQ(paths.size(), 9u);
    orx::PanoramaBase doc(L"ring", 1);
    ASSERT_TRUE(doc.loadImages(&paths, false, nullptr, -1));
    ASSERT_EQ(doc.imageCount(), 9);

    // The column settings are bit masks with bit c for column c: 3 is 1 + 2, so columns 0 and 1
    // show and 2 to 4 are hidden. 7 would add column 2 once the project is aligned.
    config.ImageManagerPColumns = 3;
    config.ImageManagerAColumns = 7;
    QMainWindow host;
    // The dock is a child of the main window and is deleted with it. The document is declared
    // before the window, so it outlives the dock that points to it.
    auto* dock = new ImageManageWidget(&host, &doc);
    host.addDockWidget(Qt::RightDockWidgetArea, dock);
    host.show();
    dock->show();
    QApplication::processEvents();
    IMTreeWidget* tree = dock->imageTree;
    ASSERT_EQ(tree->topLevelItemCount(), 9);
    ASSERT_EQ(tree->treeModel()->columnCount(), 5);
    // Before alignment: the image and the properties columns.
    EXPECT_FALSE(tree->isColumnHidden(0));
    EXPECT_FALSE(tree->isColumnHidden(1));
    for (int c = 2; c <= 4; ++c)
        EXPECT_TRUE(tree->isColumnHidden(c)) << c;

    for (int i = 0; i < 9; ++i) {
        const std::vector<std::string> info = infoOf(&doc, i);
        // The vector has fixed slots addressed by number, and a missing value keeps its slot as a
        // dash. Adding or moving an entry shifts the indexes used throughout these tests.
        ASSERT_EQ(info.size(), 27u);
        EXPECT_EQ(info[2], "2560 x 1920") << i;
        EXPECT_EQ(info[3], "8") << i;
        // 4.3 mm, 25 mm in 35-mm terms: the equivalent first.
        EXPECT_EQ(info[4], "25.00mm\n(4.30mm)") << i;
        // The expected texts are read from the photo's own EXIF data, so they need no list per
        // photo. The number v is required by the calls but not checked.
        double v = 0;
        std::string time, fnumber, iso;
        ASSERT_TRUE(doc.image(i)->exif->getExposureTime(v, time));
        ASSERT_TRUE(doc.image(i)->exif->getfNumber(v, fnumber));
        ASSERT_TRUE(doc.image(i)->exif->getISO(v, iso));
        EXPECT_EQ(info[5], time);
        EXPECT_EQ(info[6], fnumber);
        EXPECT_EQ(fnumber[0], 'f');
        EXPECT_EQ(info[7], iso);
        EXPECT_NE(info[8], "-");
        // These slots hold alignment results and stay dashes as long as the project has not been
        // aligned.
        for (int e = 11; e <= 16; ++e)
            EXPECT_EQ(info[size_t(e)], "-") << e;

        IMTreeItem* row = tree->topLevelItem(i);
        const QString name = fs::path(paths[size_t(i)]).filename().string().c_str();
        const QString tip = row->data(0, Qt::ToolTipRole).toString();
        const QStringList lines = tip.split('\n');
        // The focal length text contains a line break, which the tooltip has to turn into a space.
        // Left in, it would make seven lines and shift those after it.
        ASSERT_EQ(lines.size(), 6) << tip.toStdString();
        EXPECT_EQ(lines[0], "Name: " + name);
        EXPECT_EQ(lines[1], QStringLiteral("Brennweite: 25.00mm (4.30mm)"));
        EXPECT_EQ(lines[2], QStringLiteral("Belichtung: %1 bei %2").arg(time.c_str(), fnumber.c_str()));
        EXPECT_EQ(lines[3], QStringLiteral("ISO: %1").arg(iso.c_str()));
        EXPECT_EQ(lines[4], QStringLiteral("Abmessungen: 2560 x 1920 Pixel (8 Bit)"));
        EXPECT_TRUE(lines[5].startsWith("Aufnahmedatum: "));
        EXPECT_EQ(row->data(1, Qt::ToolTipRole).toString(), tip);
        const QString props = row->data(1, Qt::DisplayRole).toString();
        EXPECT_TRUE(props.contains(">" + name + "</td>")) << props.toStdString();
        EXPECT_TRUE(props.contains("<b>25.00mm (4.30mm)</b>"));
        // The table sets the leading f in italics, so the expected text skips the first character:
        // "f/4.0" becomes an italic f followed by "/4.0".
        EXPECT_TRUE(props.contains(QStringLiteral("%1 bei <i>f</i>%2").arg(time.c_str(), fnumber.c_str() + 1)));
        // A row knows its image by pointer, not by number. This is what ties rows to images after
        // the document order changes.
        EXPECT_EQ(row->data(0, Qt::UserRole).value<void*>(), static_cast<void*>(doc.image(i)));
        EXPECT_EQ(row->data(1, Qt::TextAlignmentRole).toInt(), 36);
    }
}

TEST_F(ImageInformation, MissingExifAndPartialFocalLengths)
{
    orx::test::ExifSpec focal24;
    focal24.focalMm = 24;
    std::vector<std::string> paths = {photo("plain.jpg", 300, 200), photo("f24.jpg", 300, 200, focal24),
                                      photo("tall.jpg", 200, 300)};
    orx::PanoramaBase doc(L"d", 1);
    ASSERT_TRUE(doc.loadImages(&paths, false, nullptr, -1));
    ASSERT_EQ(doc.imageCount(), 3);
    QMainWindow host;
    ImageManageWidget dock(&host, &doc);
    std::vector<std::string> plain = infoOf(&doc, 0);
    for (int e : {4, 5, 6, 7, 8})
        EXPECT_EQ(plain[size_t(e)], "-") << e;
    plain[1] = "plain.jpg";
    const QStringList lines = dock.getTooltip(plain).split('\n');
    EXPECT_EQ(lines[1], QStringLiteral("Brennweite: -"));
    EXPECT_EQ(lines[2], QStringLiteral("Belichtung: -"));
    const std::vector<std::string> f24 = infoOf(&doc, 1);
    EXPECT_EQ(f24[4], "??\n(24.00mm)");
    std::vector<std::string> copy = f24;
    EXPECT_EQ(dock.getTooltip(copy).split('\n')[1], QStringLiteral("Brennweite: ?? (24.00mm)"));

    // The exposure text from time and f-number.
    struct Case {
        const char* time;
        const char* f;
        const char* text;
    };
    // The joining word appears only when both parts are known. With one part missing the other
    // stands alone, and with both missing a single dash remains.
    for (const Case& c : {Case{"1/60", "f/4.0", "1/60 bei f/4.0"}, Case{"1/60", "-", "1/60"},
                          Case{"-", "f/4.0", "f/4.0"}, Case{"-", "-", "-"}}) {
        std::vector<std::string> info(27, "-");
        info[5] = c.time;
        info[6] = c.f;
        EXPECT_EQ(dock.getTooltip(info).split('\n')[2], QStringLiteral("Belichtung: ") + c.text) << c.text;
    }
    // Out of range: 27 empty entries, no dashes.
    std::vector<std::string> none;
    // Three images are loaded, so index 9 does not exist. The empty vector is still brought to 27
    // entries, so a caller can read the fixed slots without checking the size.
    ImageManageWidget::getImageInformation(&doc, 9, 0, none);
    ASSERT_EQ(none.size(), 27u);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](const std::string& s) { return s.empty(); }));
}

TEST_F(ImageInformation, AlignedEntriesLensTypeAndTablesByPanoMode)
{
    std::vector<std::string> paths = {photo("a.jpg", 300, 200), photo("b.jpg", 300, 200)};
    orx::PanoramaBase doc(L"d", 1);
    ASSERT_TRUE(doc.loadImages(&paths, false, nullptr, -1));
    QMainWindow host;
    ImageManageWidget dock(&host, &doc);
    // Setting the status is enough to make the project count as aligned; no alignment is run in
    // this test.
    doc.setStatus(3);
    // A focal length of 0 counts as unknown and leaves the three lens entries as dashes. Entries
    // 14 to 16 do not depend on it and are filled from status 3 on.
    doc.config()->focalLength = 0;
    std::vector<std::string> info = infoOf(&doc, 0);
    for (int e : {11, 12, 13})
        EXPECT_EQ(info[size_t(e)], "-") << e;
    for (int e : {14, 15, 16})
        EXPECT_NE(info[size_t(e)], "-") << e;
    doc.config()->focalLength = 20;
    struct Lens {
        int mode;
        const char* text;
    };
    // The lens text follows srBarrelMode and is read afresh on each pass, so a changed setting
    // shows without reloading the images.
    for (const Lens& l : {Lens{4, "Vollbild-Fischauge (fullframe)"}, Lens{5, "Rundbild-Fischauge (circular)"},
                          Lens{3, "Regulär"}}) {
        doc.config()->srBarrelMode = l.mode;
        EXPECT_EQ(infoOf(&doc, 0)[13], l.text) << l.mode;
    }
    EXPECT_EQ(infoOf(&doc, 0)[11], "20.00mm");

    // Every slot holds the same dummy text, because the checks below are about which rows a table
    // has for a given mode, not about their values.
    std::vector<std::string> rows(27, "v");
    // A document project: no lens rows, only the offsets in the alignment.
    EXPECT_EQ(dock.getLensDataHTML(rows, 1), QStringLiteral("<table></table>"));
    const QString align1 = dock.getAlignDataHTML(rows, 1);
    EXPECT_EQ(align1.count("<tr>"), 2);
    EXPECT_TRUE(align1.contains("x-Offset &nbsp;"));
    // The mode decides the number of rows: mode 0 has five alignment, five exposure and seven lens
    // rows, while mode 1 has two, one and none.
    EXPECT_EQ(dock.getAlignDataHTML(rows, 0).count("<tr>"), 5);
    EXPECT_TRUE(dock.getAlignDataHTML(rows, 3).contains("Roll &nbsp;"));
    EXPECT_EQ(dock.getExposureDataHTML(rows, 1).count("<tr>"), 1);
    EXPECT_EQ(dock.getExposureDataHTML(rows, 0).count("<tr>"), 5);
    EXPECT_EQ(dock.getLensDataHTML(rows, 0).count("<tr>"), 7);
    // The table text carries markers framed by \x0b where a colour belongs. A hex escape takes in
    // every hex digit that follows, so these literals work because the next letters, l and r, are
    // not hex digits.
    const QString plainRow = QStringLiteral("<tr><td align=\"right\" style=\"color: \x0blc\x0b\">ISO &nbsp;</td>"
                                            "<td style=\"color: \x0brc\x0b\">v</td></tr>");
    EXPECT_TRUE(dock.getPropertiesHTML(rows).contains(plainRow));
}

// ---- The dock.

class Dock : public ImageInformation {
protected:
    // Creates n small photos named a.jpg, b.jpg and so on, and loads them. The letters limit n to
    // 26. A failed ASSERT leaves only this helper, not the calling test, and a second call in one
    // test overwrites the earlier files of the same name.
    void load(orx::PanoramaBase& doc, int n)
    {
        std::vector<std::string> paths;
        for (int i = 0; i < n; ++i)
            paths.push_back(photo(std::string(1, char('a' + i)) + ".jpg", 200, 150));
        ASSERT_TRUE(doc.loadImages(&paths, false, nullptr, -1));
    }
};

TEST_F(Dock, TheClosingCopyOfAFullCircleIsNotListed)
{
    orx::PanoramaBase single(L"s", 1);
    load(single, 5);
    single.config()->full360 = true;
    EXPECT_EQ(ImageManageWidget::listedCount(&single), 5);
    // The full circle setting alone changes nothing. Once the status is 2 as well, the last of the
    // five images is left out, giving 4. The multi-row project below meets the same conditions and
    // still lists all three.
    single.setStatus(2);
    EXPECT_EQ(ImageManageWidget::listedCount(&single), 4);
    orx::PanoramaMultiRow multi(L"m", 2);
    load(multi, 3);
    multi.config()->full360 = true;
    multi.setStatus(2);
    EXPECT_EQ(ImageManageWidget::listedCount(&multi), 3);
}

TEST_F(Dock, ColumnMasksFollowTheStatusAndTheColumnActions)
{
    orx::PanoramaBase doc(L"d", 1);
    load(doc, 2);
    QMainWindow host;
    auto* dock = new ImageManageWidget(&host, &doc);
    host.addDockWidget(Qt::RightDockWidgetArea, dock);
    // The masks are set on the dock itself after construction, replacing whatever it started with,
    // so the test does not depend on the configuration left by others.
    dock->preAlignmentColumns = 3;
    dock->alignedColumns = 7;
    host.show();
    QApplication::processEvents();
    IMTreeWidget* tree = dock->imageTree;
    EXPECT_FALSE(dock->actionToggleAlignment->isVisible());
    // setChecked emits no triggered signal, so this only fixes the starting state. The two
    // triggers then switch the column on and off whatever the action showed before.
    dock->actionToggleImgProperties->setChecked(false);
    dock->actionToggleImgProperties->trigger(); // checkable: now checked again
    dock->actionToggleImgProperties->trigger(); // and off
    EXPECT_TRUE(tree->isColumnHidden(1));
    // Clearing bit 1 of the mask 3 leaves 1. The new mask is kept in the dock and also written to
    // the configuration.
    EXPECT_EQ(dock->preAlignmentColumns, 1);
    EXPECT_EQ(config.ImageManagerPColumns, 1);
    doc.setStatus(3);
    // From status 3 the dock uses the other mask. 7 shows columns 0 to 2, so column 1 is back
    // although it was switched off for the unaligned state.
    dock->updatePanoramaStatus(false);
    for (int c : {0, 1, 2})
        EXPECT_FALSE(tree->isColumnHidden(c)) << c;
    EXPECT_TRUE(tree->isColumnHidden(3));
    EXPECT_TRUE(tree->isColumnHidden(4));
    // The action is offered although its column is hidden: it has to be reachable for the user to
    // switch the column on.
    EXPECT_TRUE(dock->actionToggleLensCorrection->isVisible());
    // A document project never shows the lens column.
    doc.setStatus(2);
    // The mode is changed while the status is 2, and the status is raised again afterwards. The
    // return value is asserted because the checks below mean nothing if the change was refused.
    ASSERT_TRUE(doc.setPanoMode(1));
    doc.setStatus(3);
    // 31 has bits 0 to 4 set and so asks for every column. Column 3 must stay hidden despite its
    // bit, while column 4 appears.
    dock->alignedColumns = 31;
    dock->updatePanoramaStatus(false);
    EXPECT_TRUE(tree->isColumnHidden(3));
    EXPECT_FALSE(dock->actionToggleLensCorrection->isVisible());
    EXPECT_FALSE(tree->isColumnHidden(4));
    // Edit modes beyond 12 leave the visibility alone.
    dock->updateFeatures(13, false);
    EXPECT_TRUE(dock->isVisible());
    dock->updateFeatures(3, false);
    EXPECT_FALSE(dock->isVisible());
    EXPECT_EQ(dock->getFocus(), -1);
}

// Compares the icon of a dock row, pixel by pixel, with what createThumbImage draws at the same
// size and on the same background, then checks the drawing itself.
TEST_F(Dock, RowThumbnailsAreTheEditorsThumbnailDrawing)
{
    orx::PanoramaBase doc(L"d", 1);
    load(doc, 1);
    ASSERT_EQ(doc.thumbnailImageCount(), 1);
    // A thumbnail whose left half is fully transparent red and whose right
    // half is a one-pixel black and white chequer: smooth scaling greys the
    // chequer and shows the transparent red.
    orx::PanoImage* thumb = doc.thumbnail(0);
    // The loop below writes each pixel as one 32-bit value, which would overrun the rows with
    // fewer bytes per pixel.
    ASSERT_EQ(thumb->bytesPerPixel, 4);
    // The top byte works the opposite way to a QRgb alpha: 0xFF is transparent and 0x00 opaque.
    // The pattern is painted before the dock is built, so that the row's icon is made from it.
    for (int y = 0; y < thumb->height; ++y)
        for (int x = 0; x < thumb->width; ++x) {
            auto* p = reinterpret_cast<uint32_t*>(thumb->rows[y]) + x;
            *p = x < thumb->width / 2 ? 0xFFFF0000u : ((x + y) % 2 ? 0x00FFFFFFu : 0x00000000u);
        }
    QMainWindow host;
    auto* dock = new ImageManageWidget(&host, &doc);
    host.addDockWidget(Qt::RightDockWidgetArea, dock);
    host.show();
    QApplication::processEvents();
    IMTreeWidget* tree = dock->imageTree;
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    // Both images are RGB32, so the comparison is about visible colours and not about a different
    // format or alpha channel.
    const QImage shown = tree->topLevelItem(0)->data(0, Qt::DecorationRole).value<QIcon>().pixmap(tree->iconSize())
                             .toImage().convertToFormat(QImage::Format_RGB32);
    QImage drawn(tree->iconSize(), QImage::Format_RGB32);
    createThumbImage(&doc, thumb, drawn, tree->palette().color(QPalette::Base).rgb());
    ASSERT_EQ(shown.size(), drawn.size());
    EXPECT_EQ(shown, drawn) << "the dock draws its thumbnails its own way";
    // Transparent pixels keep the background; the chequer stays black and white.
    const QColor base = tree->palette().color(QPalette::Base);
    // Recomputes where the thumbnail lies: scaled to fit and centred. For example, 200 x 150 in a
    // 100 x 60 icon gives f = min(0.4, 0.5) = 0.4, a width dw of 80 and a left margin ox of 10.
    const double f = std::min(double(drawn.height()) / thumb->height, double(drawn.width()) / thumb->width);
    const int dw = int(thumb->width * f), ox = (drawn.width() - dw) / 2, mid = drawn.height() / 2;
    // A quarter of the width in is the middle of the transparent half, x = 30 in that example.
    EXPECT_EQ(QColor(drawn.pixel(ox + dw / 4, mid)).rgb(), base.rgb());
    // Starts two pixels past the centre and ends two before the edge, x = 52 to 87 in the example,
    // to keep clear of the seam and the border. The mask removes the alpha byte, and a grey value
    // would reveal smoothing.
    for (int x = ox + dw / 2 + 2; x < ox + dw - 2; ++x) {
        const QRgb c = drawn.pixel(x, mid) & 0xFFFFFFu;
        EXPECT_TRUE(c == 0 || c == 0xFFFFFFu) << x;
    }
}

TEST_F(Dock, FocusAndRearrangingKeepRows)
{
    orx::PanoramaBase doc(L"d", 1);
    load(doc, 3);
    QMainWindow host;
    auto* dock = new ImageManageWidget(&host, &doc);
    host.addDockWidget(Qt::RightDockWidgetArea, dock);
    host.show();
    QApplication::processEvents();
    IMTreeWidget* tree = dock->imageTree;
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    dock->setFocus(-1);
    EXPECT_FALSE(dock->deselectAll()); // no current row
    // setFocus reports whether the current row changed, so asking for the same row twice gives
    // true and then false.
    EXPECT_TRUE(dock->setFocus(1));
    EXPECT_FALSE(dock->setFocus(1));
    EXPECT_EQ(dock->getFocus(), 1);
    IMTreeItem* first = tree->topLevelItem(0);
    IMTreeItem* third = tree->topLevelItem(2);
    // Reversing changes the document alone. The rows still point to their old images, and the next
    // check makes sure of that, so that rearrangeItems has real work to do.
    ASSERT_TRUE(doc.ReverseOrder(false));
    ASSERT_NE(static_cast<void*>(doc.image(0)), first->data(0, Qt::UserRole).value<void*>());
    dock->rearrangeItems();
    // The rows moved: the same items, no new ones.
    EXPECT_EQ(tree->topLevelItem(0), third);
    EXPECT_EQ(tree->topLevelItem(2), first);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tree->topLevelItem(i)->data(0, Qt::UserRole).value<void*>(), static_cast<void*>(doc.image(i)));
    std::vector<int> none;
    std::vector<int> two = {0, 2};
    // selectImages replaces the selection and reports whether it changed: rows 0 and 2 give true,
    // the same list again gives false, and an empty list clears both and gives true.
    EXPECT_TRUE(dock->selectImages(two));
    EXPECT_TRUE(tree->isItemSelected(tree->topLevelItem(0)));
    EXPECT_FALSE(tree->isItemSelected(tree->topLevelItem(1)));
    EXPECT_TRUE(tree->isItemSelected(tree->topLevelItem(2)));
    EXPECT_FALSE(dock->selectImages(two));
    EXPECT_TRUE(dock->selectImages(none));
}

} // namespace
