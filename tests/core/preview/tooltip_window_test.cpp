/*
 * Tests an overlay help panel that sits in the upper right corner of a preview canvas and changes
 * its German texts with the document's state. A test puts a document into some status, view and
 * mode, then either reads the texts straight from the panel or calls copy2QImage, which remembers
 * the document, sizes and draws the panel's own buffer, and blends it into the canvas. The panel
 * starts hidden, so drawing and mouse tests set shown first, and the mouse test draws before it
 * clicks so that the panel has its real size. The fixture installs the global hooks and restores
 * the fold setting, which clicks change.
 */
#include "core/preview/tooltip_window.h"

#include "app/shell/host/config.h"
#include "app/shell/host/pano_interface.h"
#include "core/document/panorama_multirow.h"
#include "core/preview/display_props.h"
#include "core/preview/preview_renderer.h"
#include "tests/core/preview/preview_fixtures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orx::DisplayProps;
using orx::TooltipWindow;
using orx::test::word;

// Documents whose workflow state the test sets directly.
struct SingleDoc : orx::test::TestPano {
    void imported(bool on) { srcIsPano_ = on; }
};
struct MultiDoc : orx::PanoramaMultiRow {
    MultiDoc() : PanoramaMultiRow(L"M", 1) {}
    // Written straight to the member so that a row can pair a mode with whatever status and view
    // it needs.
    void setMode(int m) { editMode_ = m; }
    void imported(bool on) { srcIsPano_ = on; }
};

int viewportWidth = 300;
// Stands in for the window's client size and ignores the host pointer. Tests that check mouse
// positions use a canvas of the same 300 pixels, so a 22 pixel panel covers columns 278 to 299 in
// both.
orx::tpoint viewport(void*) { return {viewportWidth, 400}; }

// Starts at -1 because 0 is a real code here: the unfolded panel reports it, so 0 could not mean
// "never called".
int lastCursor = -1;
void cursor(void*, int code) { lastCursor = code; }

// Owns the global state the panel reaches through: the fold setting, the viewport hook and the
// interface table. Tests pass the fixture itself as the panel's host pointer, which the stubs
// never dereference.
class TooltipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests assign this setting, and a left click on the panel writes it too, so the value
        // found here has to come back in TearDown or it would leak into later tests.
        savedSetting = config.stitch.OverlayTooltip;
        DisplayProps::viewport = viewport;
        viewportWidth = 300;
        // Everything but setCursor stays empty, so the tests that use this table can only exercise
        // paths that need no other entry.
        table = {};
        table.setCursor = cursor;
        orx::PanoInterface = &table;
        lastCursor = -1;
    }
    void TearDown() override
    {
        config.stitch.OverlayTooltip = savedSetting;
        DisplayProps::viewport = nullptr;
        // The pointer refers to a member of the fixture, which is destroyed after each test; left
        // in place it would dangle.
        orx::PanoInterface = nullptr;
    }
    static std::wstring headline(TooltipWindow& p)
    {
        // Not initialised on purpose of the check: the getter has to write a terminator even when
        // there is no document, or the conversion to a string would read garbage. The second
        // argument counts characters, not bytes.
        wchar_t buf[512];
        p.getHeadlineText(buf, 512);
        return buf;
    }
    static std::wstring info(TooltipWindow& p)
    {
        wchar_t buf[1024];
        p.getInfoText(buf, 1024);
        return buf;
    }
    static std::wstring remark(TooltipWindow& p)
    {
        wchar_t buf[1024];
        p.getRemark(buf, 1024);
        return buf;
    }
    static QImage canvas(int w, int h, uint32_t fill)
    {
        // Format_RGB32 gives one 32-bit word per pixel, and the fills used here have 0xFF in the
        // top byte. Pixels the panel writes have that byte cleared, so a drawn pixel differs from
        // an untouched one even if the colours were equal.
        QImage c(w, h, QImage::Format_RGB32);
        c.fill(fill);
        return c;
    }
    bool savedSetting = true;
    orx::_PanoInterface table{};
};

const std::wstring kRemarkMulti = L"Die Darstellung zeigt die ausgerichteten Bilder in reduzierter Auflösung, noch "
                                  L"nicht die endgültige Qualität des Panoramas. Diese wird erst mit "
                                  L"'Berechnen/Zuschneiden' erreicht.";
const std::wstring kRemarkSingle = L"Die Darstellung zeigt eine verkleinerte Vorschau und noch nicht die endgültige "
                                   L"Qualität des Panoramas. Diese wird erst mit 'Berechnen/Zuschneiden' erreicht.";
const std::wstring kOutput = L"Das Panorama kann nun mit 'Speichern' in verschiedenen Formaten ausgegeben oder "
                             L"ausgedruckt werden.";

TEST_F(TooltipTest, MultiRowTextsFollowStatusViewAndMode)
{
    // Each row is one combination of state and the texts expected for it. Rows that differ in a
    // single value show what that value controls: view 1 with modes 11 and 0 has the same 333
    // character info text, but only mode 0 has a remark, and the two rows for view 2 with mode 4
    // differ only in imported, which removes the remark.
    struct Row {
        int status, view, mode;
        bool imported;
        std::wstring headline, infoStart;
        size_t infoLength; // 0: not checked
        std::wstring remark;
    } rows[] = {
        {1, 0, 0, false, L"Mehrreihiges Panorama - Einzelbilder importieren",
         L"Mit 'Importieren...' können die Einzelbilder für das Panorama geladen werden.\n\nDie Bilder können", 0, L""},
        {5, 0, 0, false, L"Mehrreihiges Panorama - Bearbeiten und fertigstellen", L"Übersicht über die Einzelbilder.",
         0, L""},
        {5, 1, 3, false, L"Mehrreihiges Panorama - Bildausrichtung bearbeiten",
         L"Steuerung der 3D-Ansicht:\n\n-(A) Linke Maustaste:\nBild greifen und verschieben", 0, L""},
        {5, 1, 5, false, L"Mehrreihiges Panorama - Helligkeitskorrektur ändern",
         L"Steuerung der 3D-Ansicht:\n\n-(A) Linke Maustaste: Einzelbild auswählen", 0, L""},
        {5, 1, 11, false, L"Mehrreihiges Panorama - Horizont begradigen",
         L"Steuerung der 3D-Ansicht:\n\n-(A) Linke Maustaste: Kamera bewegen", 333, L""},
        {5, 1, 0, false, L"Mehrreihiges Panorama - Bearbeiten und fertigstellen",
         L"Steuerung der 3D-Ansicht:\n\n-(A) Linke Maustaste: Kamera bewegen", 333, kRemarkMulti},
        {5, 1, 12, false, L"Mehrreihiges Panorama - Grafiken einfügen",
         L"Steuerung der 3D-Ansicht:\n\n-(A) Linke Maustaste:\nGrafik greifen", 0, L""},
        {5, 2, 11, false, L"Mehrreihiges Panorama - Horizont begradigen",
         L"Steuerung der 2D-Ansicht:\n\n-(A) Linke Maustaste: Panorama greifen und verschieben oder drehen", 0, L""},
        {5, 2, 4, false, L"Mehrreihiges Panorama - Bearbeiten und fertigstellen",
         L"Steuerung der 2D-Ansicht:\n\n-(A) Linke Maustaste: Ansicht scrollen", 306, kRemarkMulti},
        {5, 2, 4, true, L"Mehrreihiges Panorama - Bearbeiten und fertigstellen",
         L"Steuerung der 2D-Ansicht:", 306, L""},
        {12, 1, 12, false, L"Mehrreihiges Panorama - Grafiken einfügen", kOutput, 370, L""},
        {12, 2, 0, false, L"Mehrreihiges Panorama - Nachbearbeiten und ausgeben", kOutput, 370, L""},
    };
    for (const Row& r : rows) {
        // A new document and panel for each row, so no state carries over from the row before.
        MultiDoc doc;
        doc.setStatus(r.status);
        doc.setDisplayMode(r.view);
        doc.setMode(r.mode);
        doc.imported(r.imported);
        TooltipWindow panel(this);
        // The texts are computed from the document on request, so assigning it is enough; the
        // panel need not be shown or drawn.
        panel.pano = &doc;
        SCOPED_TRACE(testing::Message() << "status " << r.status << " view " << r.view << " mode " << r.mode);
        EXPECT_EQ(headline(panel), r.headline);
        const std::wstring text = info(panel);
        // Only the beginning is compared, which keeps the table short. Where infoLength is given,
        // the total length also catches text lost or added further on.
        EXPECT_EQ(text.substr(0, r.infoStart.size()), r.infoStart);
        if (r.infoLength) {
            EXPECT_EQ(text.size(), r.infoLength);
        }
        EXPECT_EQ(remark(panel), r.remark);
        // The conditional applies to the whole && chain: status 5 with view 1 gives 80, while
        // status 5 with view 0 and status 12 with view 1 both give 16.
        EXPECT_EQ(panel.getIllustrationHeight(), r.status >= 2 && r.status <= 11 && r.view != 0 ? 80 : 16);
    }
}

TEST_F(TooltipTest, SingleRowAndDocumentTexts)
{
    // The first column picks the kind of document: 0 expects single-row texts, 1 document texts
    // and 2 one-shot texts. With imported set, the headline loses its "Einreihiges Panorama - "
    // prefix and the remark becomes empty.
    struct Row {
        int panoMode, status;
        bool imported;
        std::wstring headline, infoStart, remark;
    } rows[] = {
        {0, 1, false, L"Einreihiges Panorama - Einzelbilder importieren",
         L"Mit 'Importieren...' können die Einzelbilder für das Panorama geladen werden.\n\nOrdnen Sie", L""},
        {2, 0, false, L"One-Shot-Panorama - Bild importieren",
         L"Mit 'Importieren...' kann das One-Shot-Panorama für die Verarbeitung geladen werden", L""},
        {0, 5, false, L"Einreihiges Panorama - Bearbeiten und fertigstellen",
         L"Die Darstellung zeigt nun eine Vorschau des Panoramas.", kRemarkSingle},
        {0, 5, true, L"Panorama bearbeiten und fertigstellen", L"Die Darstellung zeigt nun eine Vorschau", L""},
        {0, 12, false, L"Einreihiges Panorama - Nachbearbeiten und ausgeben", kOutput, L""},
        {0, 12, true, L"Panorama nachbearbeiten und ausgeben", kOutput, L""},
        {1, 1, false, L"Dokument zusammenfügen - Einzelbilder importieren",
         L"Mit 'Importieren...' können die Teilbilder des Dokuments geladen werden.", L""},
        {1, 7, false, L"Dokument zusammenfügen - Bearbeiten und fertigstellen",
         L"Die Darstellung zeigt nun eine Vorschau des Dokuments.", kRemarkSingle},
        {1, 12, false, L"Dokument zusammenfügen - Nachbearbeiten und ausgeben", kOutput, L""},
    };
    for (const Row& r : rows) {
        SingleDoc doc;
        // Stops the test if the mode is refused, since every expectation below depends on it.
        ASSERT_TRUE(doc.setPanoMode(r.panoMode));
        doc.setStatus(r.status);
        doc.imported(r.imported);
        TooltipWindow panel(this);
        panel.pano = &doc;
        SCOPED_TRACE(testing::Message() << "mode " << r.panoMode << " status " << r.status);
        EXPECT_EQ(headline(panel), r.headline);
        EXPECT_EQ(info(panel).substr(0, r.infoStart.size()), r.infoStart);
        EXPECT_EQ(remark(panel), r.remark);
        // Stays at 16 even for statuses 5 and 7, where a multi-row document in view 1 or 2 gets
        // 80.
        EXPECT_EQ(panel.getIllustrationHeight(), 16);
    }
}

TEST_F(TooltipTest, NoDocumentAndShortBuffers)
{
    TooltipWindow panel(this);
    EXPECT_EQ(headline(panel), L"");
    EXPECT_EQ(info(panel), L"");
    EXPECT_EQ(remark(panel), L"");
    EXPECT_EQ(panel.getRemarkHeight(), 0);
    int w = -1, h = -1;
    // An invalid non-null pointer, like the -1 sizes, proves that getIllustration really writes
    // its outputs when there is no document. It is only compared, never dereferenced.
    unsigned* px = reinterpret_cast<unsigned*>(1);
    panel.getIllustration(&w, &h, &px);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(px, nullptr);

    SingleDoc doc;
    doc.setStatus(1);
    panel.pano = &doc;
    wchar_t buf[10];
    std::fill(std::begin(buf), std::end(buf), L'#');
    panel.getHeadlineText(buf, 10);
    EXPECT_EQ(std::wstring(buf), L"Einreihig"); // nine characters and the terminator
    // A text with a per-cent sign is copied, never used as a format.
    panel.getInfoText(buf, 1);
    // The headline call left 'E' here, so a zero proves that a buffer of one character receives
    // just the terminator.
    EXPECT_EQ(buf[0], L'\0');
}

TEST_F(TooltipTest, StartsHiddenWithTheFoldFromTheSetting)
{
    for (bool setting : {true, false}) {
        config.stitch.OverlayTooltip = setting;
        // Built inside the loop because the fold state is taken from the setting at construction;
        // it is the inverse, so a setting of true starts unfolded.
        TooltipWindow panel(this);
        EXPECT_EQ(panel.collapsed, !setting);
        EXPECT_FALSE(panel.shown);
        EXPECT_FALSE(panel.contentValid);
        EXPECT_FALSE(panel.pressed);
        EXPECT_EQ(panel.width, 100);
        EXPECT_EQ(panel.height, 50);
        EXPECT_EQ(panel.buffer.size(), QSize(10, 10));
        EXPECT_FALSE(panel.hit(250, 10)); // hidden
    }
}

TEST_F(TooltipTest, HiddenPanelDrawsNothingAndStaysInvalid)
{
    TooltipWindow panel(this);
    SingleDoc doc;
    QImage c = canvas(300, 200, 0xFF112233);
    // copy() makes a deep copy, so pixels written to the canvas cannot show up in the reference as
    // well.
    const QImage before = c.copy();
    panel.copy2QImage(&doc, &c, QRect(0, 0, 300, 200));
    EXPECT_EQ(c, before);
    EXPECT_FALSE(panel.contentValid);
    EXPECT_EQ(panel.pano, &doc);
    // Even a hidden panel stores the document and gets its full-size buffer; only the drawing and
    // the blending are skipped.
    EXPECT_EQ(panel.buffer.size(), QSize(148, 640));
}

TEST_F(TooltipTest, FoldedButtonBlendsIntoTheCornerWithARoundedLowerLeft)
{
    config.stitch.OverlayTooltip = false;
    TooltipWindow panel(this);
    panel.shown = true;
    SingleDoc doc;
    const uint32_t under = 0xFF4080C0;
    QImage c = canvas(300, 200, under);
    panel.copy2QImage(&doc, &c, QRect(0, 0, 300, 200));
    EXPECT_TRUE(panel.contentValid);
    EXPECT_EQ(panel.width, 22);
    EXPECT_EQ(panel.height, 22);
    // Averages two colours in one operation. Clearing the lowest bit of each channel keeps the
    // shift from pushing it into the channel below. Here 0x4080C0 + 0x202020 = 0x60A0E0, and
    // shifted right by one that is 0x305070.
    const uint32_t half = ((under & 0xFEFEFEu) + (0x202020u & 0xFEFEFEu)) >> 1;
    EXPECT_EQ(word(c, 278, 1), half);      // background, averaged, top byte cleared
    EXPECT_EQ(word(c, 299, 21), half);     // lower right: square
    EXPECT_EQ(word(c, 278, 0), half);      // upper left: square
    EXPECT_EQ(word(c, 277, 1), under);     // left of the panel
    EXPECT_EQ(word(c, 290, 22), under);    // below it
    // The icon is opaque: its centre is not the blended background.
    EXPECT_NE(word(c, 278 + 10, 10), half);
    // Rows 18..21 lose 1, 1, 2 and 3 pixels at the left.
    const int cut[4] = {1, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
        const int y = 18 + i;
        // A column must keep the canvas colour exactly when it lies in the cut. In row 20, i is 2
        // and the cut is 2, so columns 278 and 279 are untouched and 280 to 282 are drawn.
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(word(c, 278 + j, y) == under, j < cut[i]) << "row " << y << " column " << j;
    }
}

TEST_F(TooltipTest, UnfoldedPanelLayoutAndPixelKinds)
{
    config.stitch.OverlayTooltip = true;
    MultiDoc doc;
    doc.setStatus(5);
    doc.setDisplayMode(1);
    TooltipWindow panel(this);
    panel.shown = true;
    const uint32_t under = 0xFF806040;
    // Wider than the 300 pixel viewport stub, which shows that the panel is placed by the canvas
    // width when drawn: its left edge is 400 - 148 = 252.
    QImage c = canvas(400, 700, under);
    panel.copy2QImage(&doc, &c, QRect(0, 0, 400, 700));
    ASSERT_EQ(panel.width, 148);
    const int hh = panel.getHeadlineHeight(), th = panel.getInfoTextHeight(), rh = panel.getRemarkHeight();
    EXPECT_GT(rh, 0);
    // The 80 is the illustration strip for status 5 in view 1, and 26 is the fixed remainder.
    // Heights of text depend on the font, so they are asked from the panel instead of being
    // written as numbers.
    EXPECT_EQ(panel.height, hh + 80 + th + rh + 26);
    EXPECT_LE(panel.height, 612);
    const int left = 400 - 148;

    // The engraved rule under the headline is opaque white over black.
    EXPECT_EQ(word(c, left + 40, 4 + hh - 2), 0xFFFFFFu);
    EXPECT_EQ(word(c, left + 40, 4 + hh - 1), 0x000000u);
    // Background right of the text rectangle: averaged with the canvas.
    EXPECT_EQ(word(c, left + 147, 1), ((under & 0xFEFEFEu) + (0x202020u & 0xFEFEFEu)) >> 1);
    // The mouse picture: its beige body, written opaque with red on top.
    const int pictureTop = 4 + hh + 8;
    // The top byte of a buffer word selects how it is combined. The picture has 0x00 there and is
    // copied, just as text with 0xFF is, while the background has 0x80 and is averaged with the
    // canvas.
    EXPECT_EQ(word(panel.buffer, 42 + 40, pictureTop + 45), 0x00E8DCC0u);
    EXPECT_EQ(word(c, left + 42 + 40, pictureTop + 45), 0xE8DCC0u);
    // Text pixels (T = 0xFF) are copied as they are: some white text exists.
    bool text = false;
    // Glyph positions depend on the font, so the info text's rows are searched for one pixel that
    // is fully opaque, not black, and identical in buffer and canvas. The loops stop at the first
    // hit.
    for (int y = 4 + hh + 80; y < 4 + hh + 80 + th && !text; ++y)
        for (int x = 0; x < 148 && !text; ++x)
            text = (word(panel.buffer, x, y) >> 24) == 0xFF && word(c, left + x, y) == (word(panel.buffer, x, y) & 0xFFFFFFu)
                   && (word(panel.buffer, x, y) & 0xFFFFFFu) != 0;
    EXPECT_TRUE(text);
    // Nothing below the panel.
    EXPECT_EQ(word(c, left + 50, panel.height), under);
}

TEST_F(TooltipTest, ThumbnailViewLeavesAGapInsteadOfThePicture)
{
    config.stitch.OverlayTooltip = true;
    MultiDoc doc;
    doc.setStatus(5);
    TooltipWindow panel(this);
    panel.shown = true;
    QImage c = canvas(300, 700, 0xFF000000);
    panel.copy2QImage(&doc, &c, QRect(0, 0, 300, 700));
    EXPECT_EQ(panel.height, panel.getHeadlineHeight() + 16 + panel.getInfoTextHeight() + 0 + 26);
    // Probes a column that lies within the picture in the test above. The top byte 0x80 marks
    // plain background, so nothing was drawn into the 16 pixel gap.
    EXPECT_EQ(word(panel.buffer, 82, 4 + panel.getHeadlineHeight() + 8) >> 24, 0x80u);
}

TEST_F(TooltipTest, DirtyRectangleDecidesWhetherToComposite)
{
    config.stitch.OverlayTooltip = false;
    TooltipWindow panel(this);
    panel.shown = true;
    SingleDoc doc;
    // The folded panel covers columns 278 to 299 and rows 0 to 21. The second row also depends on
    // the panel having been sized: its rectangle starts at row 30 and would overlap the initial
    // height of 50.
    struct Row {
        QRect dirty;
        bool drawn;
    } rows[] = {
        {QRect(0, 0, 100, 100), false},           // left of the panel
        {QRect(0, 30, 300, 50), false},           // below it
        {QRect(278, 21, 1, 1), true},             // its last pixel
        {QRect(290, 0, 200, 5), true},            // partly outside the canvas
        {QRect(0, 0, 279, 1), true},              // reaches its first column
    };
    for (const Row& r : rows) {
        QImage c = canvas(300, 200, 0xFF336699);
        panel.copy2QImage(&doc, &c, r.dirty);
        // The same pixel is probed for all rows. The rectangle of one pixel at (278, 21) does not
        // contain it, yet it must change, so touching the panel anywhere blends more than the
        // dirty part.
        EXPECT_EQ(word(c, 290, 5) != 0xFF336699u, r.drawn) << r.dirty.x() << "," << r.dirty.y();
    }
}

TEST_F(TooltipTest, NarrowCanvasIsClipped)
{
    config.stitch.OverlayTooltip = true;
    SingleDoc doc;
    doc.setStatus(5);
    TooltipWindow panel(this);
    panel.shown = true;
    // Smaller than the panel both ways, so the left edge falls at 100 - 148 = -48 and the rows
    // below 29 have no canvas to go to.
    QImage c = canvas(100, 30, 0xFF000000);
    panel.copy2QImage(&doc, &c, QRect(0, 0, 100, 30));
    ASSERT_EQ(panel.width, 148);
    // Column 0 of the canvas is panel column 48, in the headline's rows.
    const uint32_t p = word(panel.buffer, 48, 1);
    // Top bytes 1 to 253 are averaged, while 0, 254 and 255 are copied. The canvas is black and
    // adds nothing to the sum, so the average is simply half the panel's colour.
    const uint32_t expect = (p >> 24) >= 1 && (p >> 24) <= 253 ? (p & 0xFEFEFEu) >> 1 : p & 0xFFFFFFu;
    EXPECT_EQ(word(c, 0, 1), expect);
}

TEST_F(TooltipTest, LeftClickFoldsAndUnfoldsRightClickDoesNothing)
{
    config.stitch.OverlayTooltip = false;
    TooltipWindow panel(this);
    panel.shown = true;
    SingleDoc doc;
    QImage c = canvas(300, 200, 0xFF000000);
    panel.copy2QImage(&doc, &c, QRect(0, 0, 300, 200));
    ASSERT_EQ(panel.width, 22);
    // The four corners of the range: column 278 and row 21 still belong to the panel, columns 277
    // and 300 and row 22 do not.
    EXPECT_TRUE(panel.hit(278, 0));
    EXPECT_TRUE(panel.hit(299, 21));
    EXPECT_FALSE(panel.hit(277, 0));
    EXPECT_FALSE(panel.hit(299, 22));
    EXPECT_FALSE(panel.hit(300, 0));

    panel.MouseMove(290, 5, nullptr, 0);
    EXPECT_EQ(lastCursor, 18); // folded: the what's-this arrow

    orx::_trect repaint{};
    // The last argument is the button, 2 for right and 1 for left. A right click must leave the
    // fold state, the drawn content and the repaint rectangle as they were.
    panel.ButtonDown(290, 5, &repaint, 0, 2);
    EXPECT_FALSE(panel.pressed);
    EXPECT_TRUE(panel.collapsed);
    EXPECT_TRUE(panel.contentValid);
    EXPECT_EQ(repaint.right, 0);

    // The click flips the fold state, stores it in the setting and marks the content stale, but
    // draws nothing itself. The caller gets the area to repaint.
    panel.ButtonDown(290, 5, &repaint, 4, 1);
    EXPECT_TRUE(panel.pressed);
    EXPECT_FALSE(panel.collapsed);
    EXPECT_TRUE(config.stitch.OverlayTooltip);
    EXPECT_FALSE(panel.contentValid);
    EXPECT_EQ(repaint.left, 300 - 148);
    EXPECT_EQ(repaint.top, 0);
    EXPECT_EQ(repaint.right, 300);
    // This is the height of the buffer, not of the unfolded content, whose height is settled only
    // when copy2QImage draws it. It may therefore reach past the 400 pixel viewport.
    EXPECT_EQ(repaint.bottom, 640);
    panel.MouseMove(290, 5, nullptr, 4);
    EXPECT_EQ(lastCursor, 0); // unfolded: the pointing hand
    panel.ButtonUp(290, 5, nullptr, 0, 1);
    EXPECT_FALSE(panel.pressed);

    // Needed before the next hit test, since this draw gives the panel its unfolded width of 148
    // and moves its left edge to 300 - 148 = 152.
    panel.copy2QImage(&doc, &c, QRect(0, 0, 300, 200));
    EXPECT_TRUE(panel.contentValid);
    EXPECT_EQ(panel.width, 148);
    EXPECT_TRUE(panel.hit(152, 0));

    panel.ButtonDown(200, 5, &repaint, 0, 1);
    EXPECT_TRUE(panel.collapsed);
    EXPECT_FALSE(config.stitch.OverlayTooltip);

    // Hidden: no reaction at all.
    panel.shown = false;
    panel.ButtonDown(290, 5, &repaint, 0, 1);
    // The panel was already folded, so a click that still got through would have unfolded it and
    // made this false.
    EXPECT_TRUE(panel.collapsed);
}

TEST_F(TooltipTest, RendererOwnsThePanelAndBlendsItAfterPainting)
{
    config.stitch.OverlayTooltip = false;
    SingleDoc doc;
    doc.setStatus(1);
    orx::PreviewRenderer renderer(&doc, this);
    ASSERT_NE(renderer.helpPanel, nullptr);
    EXPECT_EQ(renderer.helpPanel->host, static_cast<void*>(this));
    QImage c = canvas(300, 200, 0xFF000000);
    DisplayProps props(nullptr, this);
    // The first pass runs with the panel hidden; the second differs only in shown, so contentValid
    // turning true comes from that flag.
    renderer.render(&doc, &props, &c, QRect(0, 0, 300, 200));
    EXPECT_FALSE(renderer.helpPanel->contentValid); // hidden until the window shows it
    renderer.helpPanel->shown = true;
    renderer.render(&doc, &props, &c, QRect(0, 0, 300, 200));
    EXPECT_TRUE(renderer.helpPanel->contentValid);
    EXPECT_EQ(renderer.helpPanel->pano, &doc);
    const uint32_t bgWord = orx::EditorColors::editor_background & 0xFFFFFFu;
    // The expected value mixes the panel with the editor background and not with the black the
    // canvas was filled with. That holds only if the renderer paints its background first and
    // blends the panel afterwards.
    EXPECT_EQ(word(c, 280, 1), ((bgWord & 0xFEFEFEu) + (0x202020u & 0xFEFEFEu)) >> 1);
}

} // namespace

namespace {

// "Komplett zurücksetzen" and a render move the document on without anyone
// marking the panel stale: it is drawn anew from the document's state, the
// same as a panel that never showed the old texts.
TEST_F(TooltipTest, APanelWhoseDocumentMovedOnIsDrawnAnew)
{
    config.stitch.OverlayTooltip = true;
    SingleDoc doc;
    doc.setStatus(12);
    TooltipWindow panel(this);
    panel.shown = true;
    QImage c = canvas(300, 700, 0xFF000000);
    panel.copy2QImage(&doc, &c, QRect(0, 0, 300, 700));
    ASSERT_TRUE(panel.contentValid);
    // A deep copy, because the panel draws over its buffer in the loop. Only the panel's own width
    // and height are taken, as the buffer is larger and the rows below are not part of the
    // picture.
    const QImage rendered = panel.buffer.copy(0, 0, panel.width, panel.height);
    // Goes to status 1 and back to 12, so both changes have to be noticed with contentValid still
    // true from the draw before.
    for (int status : {1, 12}) {
        SCOPED_TRACE(status);
        doc.setStatus(status);
        panel.copy2QImage(&doc, &c, QRect(0, 0, 300, 700));
        TooltipWindow fresh(this);
        fresh.shown = true;
        QImage c2 = canvas(300, 700, 0xFF000000);
        fresh.copy2QImage(&doc, &c2, QRect(0, 0, 300, 700));
        EXPECT_EQ(panel.height, fresh.height);
        EXPECT_TRUE(panel.buffer.copy(0, 0, panel.width, panel.height)
                    == fresh.buffer.copy(0, 0, fresh.width, fresh.height));
        // Status 12 must reproduce the first picture exactly and status 1 must not, which shows
        // that the comparison with the fresh panel does not pass merely because both pictures
        // never change.
        EXPECT_EQ(status == 12, panel.buffer.copy(0, 0, panel.width, panel.height) == rendered);
    }
}

} // namespace
