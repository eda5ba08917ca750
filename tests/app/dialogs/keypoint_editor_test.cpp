// The control-point editor works on a copy of the document's matched pairs:
// edits reach the document only when written back, a cancel leaves it as it
// was, and bad points can be removed at most three times per opening.
#include "app/dialogs/editor_renderer.h"
#include "app/dialogs/keypoint_editor_dialog.h"
#include "app/shell/host/config.h"
#include "core/blending/disk_stream_image.h"
#include "core/detection/control_points.h"
#include "core/detection/image_match.h"
#include "core/document/panorama_multirow.h"
#include "core/editing/keypoint_editor_mgr.h"
#include "tests/core/document/doc_test_util.h"
#include "tests/core/preview/preview_fixtures.h"
#include "tests/scenes/sphere_scene.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTableWidget>

#include <array>
#include <set>
#include <string>
#include <sys/stat.h>

namespace {

using orx::OxMatching::MatchingImgPair;

// Three 200 x 100 images; pairs 0-1 (three points) and 1-2 (two points).
struct PairsDoc : orx::PanoramaMultiRow {
    // The same PanoImage pointer goes into both the image list and the connected list, while the
    // full-size list gets a separate object built from it. Status 5 is the baseline: the cancel
    // tests expect to find it again, and a document whose edits were written back reads 3.
    PairsDoc() : orx::PanoramaMultiRow(L"cp", 3)
    {
        for (int i = 0; i < 3; ++i) {
            orx::PanoImage* img = orx::test::flat8(200, 100, 0x00406080);
            img->orientation = {40.0 * i, 0, 0, 60};
            getImages()->push_back(img);
            getConnectedImages()->push_back(img);
            getFullsizeImages()->push_back(new orx::PanoImage(img));
        }
        // Each quad is xA, yA, xB, yB. The x positions differ by 140 (150 to 10, 160 to 20, 170 to
        // 30) and the y positions by one or two pixels, so the points of this link agree closely
        // on one shift between the images.
        link(0, 1, {{150, 20, 10, 22}, {160, 50, 20, 52}, {170, 80, 30, 81}});
        link(1, 2, {{140, 30, 5, 30}, {180, 70, 40, 71}});
        imageMatch()->createSets();
        setStatus(5);
    }
    // The state after a render: working pixels released, thumbnails kept.
    void releaseWorkingPixels(unsigned thumbColour)
    {
        // Thumbnails are appended in image order, so entry i belongs to image i. That holds only
        // if this is called once per document, because a second call would append three more.
        for (int i = 0; i < 3; ++i) {
            thumbnails_.push_back(orx::test::flat8(40, 20, thumbColour));
            image(i)->freeMemory();
        }
    }
    void link(int a, int b, std::vector<std::array<double, 4>> pts)
    {
        auto* p = new MatchingImgPair(matchingImages(), a, b, {200, 100}, {200, 100}, 170, 170, nullptr, nullptr);
        for (const auto& q : pts)
            p->addInlier(q[0], q[1], q[2], q[3], false, false);
        // Any value other than -1 will do here: an edit sets the error to -1, and the first test
        // can see that reset only because the link starts at 0.5.
        p->rmsError = 0.5;
        imageMatch()->addMatchingImgPair(p);
    }
    // The pairs as text: "a-b:xA,yA,xB,yB;...|" in list order.
    std::string pairsText()
    {
        // Coordinates are cut to whole numbers, so a change of less than a pixel can go unseen,
        // and rmsError is not part of the text at all. A link without points still shows up, as
        // "0-1:|".
        std::string s;
        for (const MatchingImgPair* p : *getPairsList()) {
            s += std::to_string(p->imgA) + "-" + std::to_string(p->imgB) + ":";
            for (int i = 0; i < p->inlierCount; ++i)
                s += std::to_string(int(p->inliers[i].xA)) + "," + std::to_string(int(p->inliers[i].yA)) + ","
                     + std::to_string(int(p->inliers[i].xB)) + "," + std::to_string(int(p->inliers[i].yB)) + ";";
            s += "|";
        }
        return s;
    }
};

// The text of an untouched PairsDoc. It must be changed together with the points in the
// constructor, since the tests compare against it to prove that nothing reached the document.
const std::string kOriginal = "0-1:150,20,10,22;160,50,20,52;170,80,30,81;|1-2:140,30,5,30;180,70,40,71;|";

// The steps run one after another on the same manager, so their effects add up. The final text
// shows the sum: 150 moved to 155, the first point of 1-2 gone, and a third link 2-0 with one
// point.
TEST(KeypointEditorMgr, EditsStayOnTheCopyUntilWrittenBack)
{
    PairsDoc doc;
    orx::KeypointEditorMgr m(&doc);
    ASSERT_EQ(m.numEdges(), 2);
    EXPECT_FALSE(m.modified);

    struct Step {
        const char* name;
        std::function<void(orx::KeypointEditorMgr&)> run;
        bool modifies;
    } steps[] = {
        {"select", [](orx::KeypointEditorMgr& k) { orx::_kp_key_info i; i.edge = 0; i.point = 1; i.selected = 1; k.setKeypointSelected(&i); }, false},
        {"focus", [](orx::KeypointEditorMgr& k) { orx::_kp_key_info i; i.edge = 0; i.point = 2; i.focused = 1; k.setKeypointFocused(&i); }, false},
        {"move", [](orx::KeypointEditorMgr& k) {
             orx::_kp_key_info i; i.edge = 0; i.point = 0; k.getKeypointInfo(&i); i.xA = 155; k.setKeypointPosition(&i); }, true},
        {"add on a new link, given in reverse order", [](orx::KeypointEditorMgr& k) {
             orx::_kp_key_info i; i.imgA = 2; i.imgB = 0; i.xA = 1; i.yA = 2; i.xB = 3; i.yB = 4; k.addKeypoint(&i, false, false); }, true},
        {"remove", [](orx::KeypointEditorMgr& k) { orx::_kp_key_info i; i.edge = 1; i.point = 0; k.removeKeypoint(&i); }, true},
    };
    for (const Step& s : steps) {
        // Cleared before each step so that the flag tells about this step alone. Otherwise
        // "remove" would pass on the flag left behind by "move".
        m.modified = false;
        s.run(m);
        EXPECT_EQ(m.modified, s.modifies) << s.name;
        EXPECT_EQ(doc.pairsText(), kOriginal) << s.name;
    }
    // Focus is exclusive within an edge.
    orx::_kp_key_info f;
    // The "focus" step left point 2 focused. Focusing point 1 must take that away, and since
    // f.focused is still 1 before the read, the 0 can only come from getKeypointInfo.
    f.edge = 0;
    f.point = 1;
    f.focused = 1;
    m.setKeypointFocused(&f);
    f.point = 2;
    m.getKeypointInfo(&f);
    EXPECT_EQ(f.focused, 0);
    // The new link follows the pair's own image order (0 then 2).
    ASSERT_EQ(m.numEdges(), 3);
    // The point was given for images 2 and 0 and no such link existed, so the new link keeps the
    // given order: imgA is 2, and xA 1 stays a position in image 2.
    EXPECT_EQ(m.pairs[2]->imgA, 2);
    EXPECT_EQ(m.pairs[2]->inliers[0].xA, 1);
    // Moving a point on link 0 makes its stored error of 0.5 out of date, and -1 marks it as
    // unknown. getRMSERColor paints such a value grey.
    EXPECT_EQ(m.pairs[0]->rmsError, -1.0);

    // Source first, destination second. This is the explicit write back, and only after it does
    // the document's text differ from kOriginal.
    m.copyPairs(&m.pairs, doc.getPairsList());
    EXPECT_EQ(doc.pairsText(), "0-1:155,20,10,22;160,50,20,52;170,80,30,81;|1-2:180,70,40,71;|2-0:1,2,3,4;|");
}

// A point given for images (1, 0) on the stored link 0-1 lands on that link
// with its two positions swapped; given as (0, 1) it is taken as it is.
TEST(KeypointEditorMgr, APointIsStoredInTheImageOrderOfItsLink)
{
    struct Case {
        int a, b;
        double xA, yA, xB, yB;
        std::array<double, 4> stored;
    } cases[] = {
        {1, 0, 5, 6, 150, 25, {150, 25, 5, 6}},
        {0, 1, 150, 25, 5, 6, {150, 25, 5, 6}},
        {2, 1, 7, 8, 190, 40, {190, 40, 7, 8}},
    };
    for (const Case& c : cases) {
        PairsDoc doc;
        orx::KeypointEditorMgr m(&doc);
        orx::_kp_key_info k;
        k.imgA = c.a;
        k.imgB = c.b;
        k.xA = c.xA, k.yA = c.yA, k.xB = c.xB, k.yB = c.yB;
        const int edge = m.addKeypoint(&k, false, false);
        // The lower image number equals the link's index here, because link 0-1 is at index 0 and
        // link 1-2 at index 1. For images (2, 1) the expected edge is therefore 1.
        ASSERT_EQ(edge, std::min(c.a, c.b)) << c.a << "-" << c.b << ": the existing link";
        ASSERT_EQ(m.numEdges(), 2);
        const MatchingImgPair* p = m.pairs[size_t(edge)];
        // A new point is appended, so it is the last inlier of the link.
        const auto& q = p->inliers[p->inlierCount - 1];
        EXPECT_EQ((std::array<double, 4>{q.xA, q.yA, q.xB, q.yB}), c.stored) << c.a << "-" << c.b;
    }
}

// Edges are addressed by index. The list starts as 0-1 and 1-2, gains an empty 1-1, and ends with
// only 0-1, which still has its three points.
TEST(KeypointEditorMgr, InsufficientEdgesGo)
{
    PairsDoc doc;
    orx::KeypointEditorMgr m(&doc);
    orx::_kp_edge_info e;
    e.imgA = 1;
    e.imgB = 1;
    // No link 1-1 exists, so one is appended at index 2, without any points.
    EXPECT_EQ(m.addEdge(&e), 2);
    e.imgA = 1;
    e.imgB = 0;
    EXPECT_EQ(m.addEdge(&e), 0); // the existing 0-1 link
    // Counts down because removing a point shifts the later ones: with point 0 removed first,
    // index 1 would no longer exist.
    for (int p = 1; p >= 0; --p) {
        orx::_kp_key_info k;
        k.edge = 1;
        k.point = p;
        m.removeKeypoint(&k);
    }
    // The two removed are 1-2, emptied by the loop above, and 1-1, which never had a point.
    EXPECT_EQ(m.removeInsufficientEdges(), 2);
    EXPECT_EQ(m.numEdges(), 1);
    // Only one edge is left, so index 5 is out of range. The call must report 0 instead of
    // removing something.
    e.edge = 5;
    EXPECT_EQ(m.removeEdgeIdx(&e), 0);
}

class EditorDialog : public ::testing::Test {
protected:
    // Marks the same point in both canvases: a press and release in point
    // mode on each side, which adds a point between the markers.
    void markBoth(KeypointEditorDialog& d, int lx, int ly, int rx, int ry)
    {
        // The positions are canvas positions. They equal image pixels only at scale 1, which is
        // why the callers set both scales to 1.0 before they mark a point and expect the same
        // numbers in the stored link.
        orx::_trect r{};
        d.leftRenderer()->ButtonDown(lx, ly, &r, 4, 1);
        d.leftRenderer()->ButtonUp(lx, ly, &r, 0, 1);
        d.rightRenderer()->ButtonDown(rx, ry, &r, 4, 1);
        d.rightRenderer()->ButtonUp(rx, ry, &r, 0, 1);
    }
    // Each test gets its own document, since gtest builds a new fixture for every test. It also
    // outlives the dialogs, which hold a pointer to it.
    PairsDoc doc;
};

// An add and a delete are both made before the cancel. The document is checked while the dialog is
// open, and again after its scope has closed, so a late write from the destructor would show up
// too.
TEST_F(EditorDialog, CancelLeavesTheProjectUnchanged)
{
    {
        KeypointEditorDialog d(nullptr, &doc, 0, 1, -1);
        d.show();
        ASSERT_EQ(d.currentLink(), 0);
        d.leftRenderer()->setScale(1.0);
        d.rightRenderer()->setScale(1.0);
        markBoth(d, 50, 40, 60, 45);
        // The link's three points plus the one just marked.
        EXPECT_EQ(d.model()->numKeypoints(0), 4);
        d.DeleteKeypoint(0);
        EXPECT_EQ(doc.pairsText(), kOriginal);
        d.reject();
    }
    EXPECT_EQ(doc.pairsText(), kOriginal);
    EXPECT_EQ(doc.getStatus(), 5);
}

TEST_F(EditorDialog, CancelAfterARealignPutsTheDocumentBack)
{
    // A copy, not a reference: the realign may change the pose inside the document, and the check
    // at the end needs the old values.
    const orx::_ImageOrientation pose = doc.image(2)->orientation;
    {
        KeypointEditorDialog d(nullptr, &doc, 0, 1, -1);
        d.show();
        // Gives the copy an edit, so that the realign has something to write to the document that
        // the cancel must then undo.
        d.DeleteKeypoint(2);
        d.alignButton->click();
        EXPECT_NE(doc.pairsText(), kOriginal); // the realign wrote the copy back
        ASSERT_NE(d.model(), nullptr);
        d.reject();
    }
    EXPECT_EQ(doc.pairsText(), kOriginal);
    EXPECT_EQ(doc.getStatus(), 5);
    EXPECT_EQ(doc.image(2)->orientation.yaw, pose.yaw);
}

// The buttons that change the document itself, pressed without an edit
// first: a cancel still puts pairs, poses and status back.
TEST(EditorDialogCancel, AfterDocumentChangesWithoutEdits)
{
    // The buttons are stored as pointers to members, so that one loop can press either of them on
    // a fresh dialog.
    const struct {
        const char* button;
        QPushButton* KeypointEditorDialog::*which;
    } rows[] = {{"align", &KeypointEditorDialog::alignButton},
                {"remove bad points", &KeypointEditorDialog::removeBadButton}};
    for (const auto& row : rows) {
        PairsDoc doc;
        // Image 2 posed where its points do not put it: an alignment moves it.
        doc.image(2)->orientation.yaw = 120;
        // Taken after the yaw was set to 120, so a cancel has to bring back 120 and not the yaw
        // from the constructor.
        const orx::_ImageOrientation pose = doc.image(2)->orientation;
        bool changed = false;
        {
            KeypointEditorDialog d(nullptr, &doc, 0, 1, -1);
            d.show();
            (d.*row.which)->click();
            // Read before the cancel. Any of the three differences is enough, as the two buttons
            // need not change the same things. Without this check the test would also pass if a
            // press did nothing.
            changed = doc.pairsText() != kOriginal || doc.getStatus() != 5 || doc.image(2)->orientation.yaw != pose.yaw;
            d.reject();
        }
        EXPECT_TRUE(changed) << row.button << ": the press should change the document";
        EXPECT_EQ(doc.pairsText(), kOriginal) << row.button;
        EXPECT_EQ(doc.getStatus(), 5) << row.button;
        EXPECT_EQ(doc.image(2)->orientation.yaw, pose.yaw) << row.button;
    }
}

// The marked point is appended behind the three existing ones, then point 0 (150,20) is deleted.
// That leaves 160, 170 and the new 50,40,60,45 in this order. Status drops from 5 to 3 because the
// matches have changed.
TEST_F(EditorDialog, OkWritesTheEditsBack)
{
    {
        KeypointEditorDialog d(nullptr, &doc, 0, 1, -1);
        d.show();
        d.leftRenderer()->setScale(1.0);
        d.rightRenderer()->setScale(1.0);
        markBoth(d, 50, 40, 60, 45);
        d.DeleteKeypoint(0);
        d.okButton->click();
    }
    EXPECT_EQ(doc.pairsText(), "0-1:160,50,20,52;170,80,30,81;50,40,60,45;|1-2:140,30,5,30;180,70,40,71;|");
    EXPECT_EQ(doc.getStatus(), 3);
}

TEST_F(EditorDialog, BadPointRemovalAtMostThreeTimes)
{
    KeypointEditorDialog d(nullptr, &doc, 0, 1, -1);
    d.show();
    for (int press = 1; press <= 3; ++press) {
        ASSERT_TRUE(d.removeBadButton->isEnabled()) << press;
        d.removeBadButton->click();
        EXPECT_EQ(d.removeBadPresses(), press);
        ASSERT_NE(d.model(), nullptr); // a fresh copy after each run
    }
    EXPECT_FALSE(d.removeBadButton->isEnabled());
    // Qt ignores click() on a disabled button, so the counter has to stay at 3.
    d.removeBadButton->click();
    EXPECT_EQ(d.removeBadPresses(), 3);
}

TEST_F(EditorDialog, DeleteButtonFollowsTheSelection)
{
    KeypointEditorDialog d(nullptr, &doc, 0, 1, -1);
    d.show();
    EXPECT_FALSE(d.delCPButton->isEnabled());
    // The button's state is checked only after UpdateKPView has run, which follows the change of
    // selection.
    d.SelectKeypoint(1, true, false);
    d.UpdateKPView();
    EXPECT_TRUE(d.delCPButton->isEnabled());
    // Calls the slot directly. One of three points goes, and the selection goes with it, so the
    // button is disabled again.
    d.on_delCPButton_clicked();
    EXPECT_EQ(d.model()->numKeypoints(0), 2);
    EXPECT_FALSE(d.delCPButton->isEnabled());
}

// A textured sphere seen by two rows of six cameras, stitched; two of its
// links are then taken out of the document.
class EditorDialogLinks : public ::testing::Test {
protected:
    // The order matters: the temp directory must exist before the host and the disk stream manager
    // are given its path, and both must be ready before the images are stitched.
    void SetUp() override
    {
        std::filesystem::create_directory(tmp());
        ::chmod(tmp().c_str(), 0700);
        orx::test::installHost(tmp().string() + "/", 0x4b45, &rec);
        orx::sconfig->PreviewPixels = 600000;
        orx::OxRenderer::DiskStreamImgManager::global_init(tmp().string() + "/");
        for (int r = 0; r < 2; ++r)
            for (int i = 0; i < 6; ++i) {
                // Six steps of 60 close the circle. The second row is shifted by 30, so its views
                // sit between those of the first row, and a view of 70 leaves 10 shared between
                // neighbours.
                const orx::_ImageOrientation o{60.0 * i + 30.0 * r, r ? 25.0 : -20.0, 0.0, 70.0};
                orx::PanoImage* p = orx::test::sphereView(o, 240, 180, 1.0 + 0.08 * ((i + r) % 3));
                p->fileName = "v" + std::to_string(r * 6 + i);
                ASSERT_NE(doc.addImage(p, false, -1, false, false), nullptr);
            }
        ASSERT_TRUE(doc.StitchMultirow(true, false, false, false));
        orx::OxMatching::PairSet* set = doc.getLargestImgSet();
        // Makes sure that the indices 0 and 5 used below exist.
        ASSERT_GE(set->pairCount, 12);
        // Both links are noted before either is deleted, so the two indices refer to the same
        // unchanged list. The image numbers are stored lower first, as in links().
        for (int k : {0, 5}) {
            const MatchingImgPair* p = set->pairs[size_t(k)];
            removed.insert({std::min(p->imgA, p->imgB), std::max(p->imgA, p->imgB)});
        }
        for (const auto& r : removed)
            doc.imageMatch()->deletePair(doc.imageMatch()->getMatchingPair(r.first, r.second));
        // The sets and the connected images still reflect the deleted links, so both are rebuilt
        // before the dialog sees the document.
        doc.imageMatch()->createSets(nullptr);
        doc.UpdateConnectedImages(false);
        doc.setStatus(5);
    }
    // Puts back the process-wide state that SetUp changed, so that later tests do not inherit it.
    // It runs before the members are destroyed, so the temp directory is still there.
    void TearDown() override
    {
        orx::OxRenderer::DiskStreamImgManager::global_exit();
        orx::sconfig->PreviewPixels = 0;
    }
    std::filesystem::path tmp() const { return dir.path() / "pano_temp"; }
    // Lower image number first, so a link found again as 5-2 compares equal to a removed 2-5.
    std::set<std::pair<int, int>> links() const
    {
        std::set<std::pair<int, int>> s;
        for (const MatchingImgPair* p : *const_cast<orx::PanoramaMultiRow&>(doc).getPairsList())
            s.insert({std::min(p->imgA, p->imgB), std::max(p->imgA, p->imgB)});
        return s;
    }

    // Declared before the document, and so destroyed after it.
    orx::test::TempDir dir;
    orx::test::HostRecorder rec;
    orx::PanoramaMultiRow doc{L"s", 1};
    std::set<std::pair<int, int>> removed;
};

// The search may find more links than the two removed, so the test asks only that those two are
// back and that the copy grew by as many as the document. The cancel then has to take all of them
// out again.
TEST_F(EditorDialogLinks, FurtherLinksJoinTheDocumentAndTheCopy)
{
    const std::set<std::pair<int, int>> before = links();
    KeypointEditorDialog d(nullptr, &doc, 0, 1, -1);
    d.show();
    const int edges = d.model()->numEdges();
    d.addImgLinksButton->click();
    const std::set<std::pair<int, int>> after = links();
    for (const auto& r : removed)
        EXPECT_TRUE(after.count(r)) << r.first << "-" << r.second;
    EXPECT_EQ(d.model()->numEdges(), edges + int(after.size() - before.size()));
    EXPECT_EQ(doc.getStatus(), 3);
    d.reject();
    EXPECT_EQ(links(), before);
    EXPECT_EQ(doc.getStatus(), 5);
}

// Zero and negative errors are grey, errors up to 0.4 green, and from 2.0 on red. The row 1.6 fits
// a linear blend between: it is three quarters of the way, so red is 0.75 * 255 = 191 (BF) and
// green 0.25 * 160 = 40 (28).
TEST(EditorRenderer, ResidualColours)
{
    const struct {
        double e;
        unsigned colour;
    } rows[] = {{0, 0x808080}, {-1, 0x808080}, {0.2, 0x00A000}, {0.4, 0x00A000}, {1.6, 0xBF2800}, {2.0, 0xFF0000},
                {5, 0xFF0000}};
    for (const auto& r : rows)
        EXPECT_EQ(orx::EditorRenderer::getRMSERColor(r.e), r.colour) << r.e;
}

} // namespace

namespace {

// The strips show each image's picture also once the render has released
// the working pixels (the document's thumbnails stand in), and a click on a
// strip chooses the image.
TEST_F(EditorDialog, StripsShowThumbnailsAndAClickChoosesTheImage)
{
    // Differs from the 0x00406080 of the images themselves, so a picture taken from the wrong
    // source would be noticed.
    const unsigned colour = 0x00C02010;
    // Must come before the dialog is built, so that only the thumbnails have pixels left to show.
    doc.releaseWorkingPixels(colour);
    KeypointEditorDialog d(nullptr, &doc, 0, 1, -1);
    d.show();
    QApplication::processEvents();
    for (QTableWidget* strip : {d.leftImgRow, d.rightImgRow}) {
        ASSERT_EQ(strip->columnCount(), 3);
        for (int i = 0; i < 3; ++i) {
            const QImage icon = strip->item(0, i)->icon().pixmap(strip->iconSize()).toImage();
            ASSERT_FALSE(icon.isNull());
            // The centre is sure to lie in the picture even if the icon has empty margins. The
            // mask below drops the alpha byte.
            const QRgb centre = icon.pixel(icon.width() / 2, icon.height() / 2);
            EXPECT_EQ(centre & 0xFFFFFFu, colour) << i;
        }
    }
    // Changing the current cell stands in for the click. The dialog opened with images 0 and 1, so
    // this makes the pair 0 and 2; choosing 1 on the left then gives 1 and 2, which is link 1.
    d.rightImgRow->setCurrentCell(0, 2);
    EXPECT_EQ(d.rightImage(), 2);
    EXPECT_EQ(d.currentLink(), -1); // 0 and 2 are not linked
    d.leftImgRow->setCurrentCell(0, 1);
    EXPECT_EQ(d.leftImage(), 1);
    EXPECT_EQ(d.currentLink(), 1);
    d.reject();
}

} // namespace
