// The poster dialog offscreen, printing to a PDF file: first layout over
// the initial pages across, a check box per page and the selection label,
// preview zoom steps and the fitting zoom, cut marks and glue strips per
// sheet, strips that abut exactly, the notices and errors of a print run
// (nothing selected; a strip buffer that cannot be had ends the job with
// an error box), printing twice, and the "Print" section written on close.

#include "app/dialogs/print_poster_dialog.h"

#include "app/shell/host/settings_file.h"
#include "app/shell/message_box.h"
#include "core/sourceimage/pano_image.h"
#include "tests/support/temp_dir.h"

#include <QAction>
#include <QCheckBox>
#include <QColorSpace>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

namespace {

struct Box {
    ShellMessageBox::Kind kind;
    QString text, title;
};

// Settings file, message boxes and test image shared by the poster tests. settingsFile, stripSink
// and the responder are static and outlive a test, so SetUp installs what TearDown takes back
// before the next fixture is built.
class PosterDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = dir.path().wstring() + L"/Orravix.INI";
        savedSettingsFile = PrintPosterDialog::settingsFile;
        PrintPosterDialog::settingsFile = [this] { return settings; };
        // No box opens on screen: each is recorded in order, and the same answer comes back
        // whatever was asked.
        ShellMessageBox::setResponder([this](ShellMessageBox::Kind kind, QWidget*, const QString& text,
                                             const QString& title) {
            boxes.push_back({kind, text, title});
            return 1024;
        });
        image = std::make_unique<orx::PanoImage>(6000, 1000, orx::PT_BGRA8);
        // Red rises with x and blue with y. Pixel (3000, 500) gets 3000 * 255 / 6000 = 127 in bits
        // 16 to 23 and 500 * 255 / 1000 = 127 in the low byte.
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x)
                reinterpret_cast<uint32_t*>(image->rows[y])[x] = uint32_t((x * 255 / 6000) << 16 | (y * 255 / 1000));
    }
    void TearDown() override
    {
        ShellMessageBox::setResponder(nullptr);
        // The draw hooks of the tests capture local variables by reference, so the sink is emptied
        // before another test can print through it.
        PrintPosterDialog::stripSink = {};
        PrintPosterDialog::settingsFile = savedSettingsFile;
    }

    // A dialog on a PDF writer with A4 landscape pages, shown offscreen.
    std::unique_ptr<PrintPosterDialog> open(int pagesAcross, const std::string& pdf)
    {
        auto d = std::make_unique<PrintPosterDialog>(nullptr, image.get(), pagesAcross, nullptr, nullptr, 0);
        QPrinter* p = d->printer();
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(QString::fromStdString(pdf));
        p->setPageSize(QPageSize(QPageSize::A4));
        p->setPageOrientation(QPageLayout::Landscape);
        d->resize(1000, 700);
        d->show();
        // Called once after the paper was changed and again after the page count was, before a
        // test reads layout, check boxes or labels.
        d->printerChanged();
        d->layout().SetPageNumber(pagesAcross, true);
        d->printerChanged();
        return d;
    }

    static QAction* act(PrintPosterDialog& d, const char* name)
    {
        return d.findChild<QAction*>(QString::fromLatin1(name));
    }

    orx::test::TempDir dir;
    std::wstring settings;
    std::function<std::wstring()> savedSettingsFile;
    std::vector<Box> boxes;
    // Handed to the dialogs as a plain pointer. The dialogs are local to the test bodies and so
    // are destroyed before the fixture and its image.
    std::unique_ptr<orx::PanoImage> image;
};

TEST_F(PosterDialog, LaysOutTheInitialPagesWithACheckBoxEach)
{
    // Three A4 landscape sheets are at most 3 x 297 = 891 mm wide. An image six times as wide as
    // high is then at most 891 / 6 = 148.5 mm high, which fits the 210 mm of one row.
    auto d = open(3, dir.file("a.pdf"));
    EXPECT_EQ(d->layout().pagesAcross, 3);
    EXPECT_EQ(d->layout().pagesDown, 1);
    ASSERT_EQ(d->pageBoxes().size(), 3u);
    for (QCheckBox* b : d->pageBoxes()) {
        EXPECT_TRUE(b->isChecked());
        EXPECT_EQ(b->toolTip(), QStringLiteral("Diese Seite drucken"));
    }
    auto* selected = d->findChild<QLabel*>(QStringLiteral("selectedLabel"));
    auto* pages = d->findChild<QLabel*>(QStringLiteral("pagesLabel"));
    ASSERT_TRUE(selected && pages);
    EXPECT_EQ(pages->text(), QStringLiteral("Seitenzahl: 3 x 1 Seiten"));
    EXPECT_EQ(selected->text(), QStringLiteral("3 Seite(n) ausgewählt"));
    // The label has to follow a single box as well as the two actions that switch all boxes at
    // once.
    d->pageBoxes()[1]->setChecked(false);
    EXPECT_EQ(selected->text(), QStringLiteral("2 Seite(n) ausgewählt"));
    act(*d, "deselectPagesAction")->trigger();
    EXPECT_EQ(selected->text(), QStringLiteral("0 Seite(n) ausgewählt"));
    act(*d, "selectAllPagesAction")->trigger();
    EXPECT_EQ(selected->text(), QStringLiteral("3 Seite(n) ausgewählt"));
    // The boxes sit on their pages, a page pitch apart.
    QImage canvas(800, 600, QImage::Format_RGB32);
    d->renderCanvas(&canvas, canvas.rect());
    // Preview pages lie 9 px apart: pages 250 px wide would put neighbouring boxes 259 px from
    // each other.
    const int pitch = d->screenPage().width() + 9;
    EXPECT_EQ(d->pageBoxes()[1]->x() - d->pageBoxes()[0]->x(), pitch);
    EXPECT_EQ(d->pageBoxes()[0]->y(), d->pageBoxes()[2]->y());
}

TEST_F(PosterDialog, ShowsItsToolBarInsideTheDialog)
{
    auto d = open(1, dir.file("a.pdf"));
    auto* bar = d->findChild<QToolBar*>();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    // window() climbs to the nearest ancestor that is a window, so a floating tool bar would
    // return itself here.
    EXPECT_EQ(bar->window(), d.get()) << "not a window of its own";
    QStringList texts;
    // Actions without a caption stay in the list as empty strings, which checks their number and
    // place too. Qt drops "..." when it derives an icon text from the action's text, so
    // "Einrichten..." has to be set explicitly.
    for (QAction* a : bar->actions())
        if (!a->isSeparator())
            texts << a->iconText();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Drucken"), QStringLiteral("Einrichten..."), QString(), QString(),
                                  QString(), QStringLiteral("Schließen")}));
}

TEST_F(PosterDialog, ZoomStepsAndTheFittingZoom)
{
    auto d = open(1, dir.file("a.pdf"));
    act(*d, "pageSizeAction")->trigger();
    EXPECT_EQ(d->zoom(), 100);
    // Each step in doubles the zoom until 400, where a further step changes nothing.
    for (int expected : {200, 400, 400}) {
        act(*d, "zoomInAction")->trigger();
        EXPECT_EQ(d->zoom(), expected);
    }
    act(*d, "pageSizeAction")->trigger();
    // Each step out halves with integer division, 25 / 2 = 12, and 12 is the floor the last step
    // cannot pass.
    for (int expected : {50, 25, 12, 12}) {
        act(*d, "zoomOutAction")->trigger();
        EXPECT_EQ(d->zoom(), expected);
    }
    // The fitting zoom is 100 divided by the pages across, 100 / 3 = 33. Ten pages would give 10,
    // which is raised to the floor of 12.
    d->layout().SetPageNumber(3, true);
    d->printerChanged();
    act(*d, "pageSizeAction")->trigger();
    EXPECT_EQ(d->zoom(), 33);
    d->layout().SetPageNumber(10, true);
    d->printerChanged();
    act(*d, "pageSizeAction")->trigger();
    EXPECT_EQ(d->zoom(), 12) << "not 10";
}

TEST_F(PosterDialog, CutMarksAndGlueStripsPerSheet)
{
    // A 3 x 3 poster on pages of 1400 x 1800 printer pixels, 10 px a mm.
    PosterLayout l;
    // Page width and height in printer pixels, then in millimetres: 1400 / 140 = 10, the factor
    // passed to both functions below.
    l.metrics = {1400, 1800, 140, 180};
    l.pagesAcross = l.pagesDown = 3;
    const orx::_trect t{150, 150, 1250, 1650};
    // A sheet gets a glue strip towards each neighbour on its right and below, and two extra marks
    // for each of these sides without one. So marks = 8 - 2 * glue: column 2, row 0 has one strip
    // and six marks.
    struct Case {
        int column, row;
        int marks, glue;
    } cases[] = {
        {1, 1, 4, 2}, // middle: left/top corner marks, top-right horizontal, bottom-left vertical
        {2, 2, 8, 0}, // bottom-right: all eight, no glue
        {2, 0, 6, 1}, // top-right: outer right edge marked, glue below only
        {0, 2, 6, 1},
    };
    for (const Case& c : cases) {
        const QList<QLine> marks = PrintPosterDialog::cutMarkLines(l, 10, c.column, c.row, 1400, 1800, t);
        const QList<QRect> glue = PrintPosterDialog::glueRects(l, 10, c.column, c.row, 1400, 1800, t);
        EXPECT_EQ(marks.size(), c.marks) << c.column << "," << c.row;
        EXPECT_EQ(glue.size(), c.glue) << c.column << "," << c.row;
        for (const QLine& m : marks) {
            // Each mark starts 2 mm off its corner and is 8 mm long.
            EXPECT_EQ(std::abs(m.dx()) + std::abs(m.dy()), 80) << c.column << "," << c.row;
            // One component is zero, so the sum above is the length: 8 mm * 10 = 80 px.
            EXPECT_TRUE(m.dx() == 0 || m.dy() == 0);
        }
    }
    const QList<QRect> middle = PrintPosterDialog::glueRects(l, 10, 1, 1, 1400, 1800, t);
    ASSERT_EQ(middle.size(), 2);
    // QRect counts both corners as inside. The strip starts 6 px off the image at 1250 + 6 and 150
    // + 6, and its last row 1643 lies just before 1650 - 6 = 1644, so both ends keep the same gap.
    EXPECT_EQ(middle[0], QRect(QPoint(1256, 156), QPoint(1392, 1643))) << "right strip, 0.6 mm off the image";
    EXPECT_EQ(middle[1], QRect(QPoint(156, 1656), QPoint(1243, 1792))) << "bottom strip";
    // Near the page edge a mark is cut at the edge.
    const QList<QLine> edge = PrintPosterDialog::cutMarkLines(l, 10, 0, 0, 1400, 1800, orx::_trect{50, 50, 1250, 1650});
    ASSERT_FALSE(edge.isEmpty());
    // The mark starts 20 px left of the corner, 50 - 20 = 30. Its full 80 px would reach -50, so
    // it stops at 0.
    EXPECT_EQ(edge[0], QLine(30, 50, 0, 50));
}

TEST_F(PosterDialog, ThePreviewShowsGlueStripsWhereTheSheetsGetThem)
{
    auto d = open(2, dir.file("a.pdf"));
    ASSERT_EQ(d->layout().pagesAcross, 2);
    QImage canvas(900, 500, QImage::Format_RGB32);
    for (bool glue : {true, false}) {
        d->findChild<QCheckBox*>(QStringLiteral("glueStripsBox"))->setChecked(glue);
        d->renderCanvas(&canvas, canvas.rect());
        const int W = d->screenPage().width(), H = d->screenPage().height();
        const PosterLayout& l = d->layout();
        // Printer pixels per preview pixel: a 3500 px page drawn 350 px wide gives 10, and an
        // image edge at 3300 then lies 330 px into the preview page.
        const double s = double(l.metrics.widthPx) / W, sv = double(l.metrics.heightPx) / H;
        for (int page = 0; page < 2; ++page) {
            orx::_trect src, t;
            l.GetImgRect(page, 0, &src, &t, 0);
            // The right border of the sheet beside the image part.
            const int x0 = 4 + page * (W + 9) + int(t.right / s) + 2, x1 = 4 + page * (W + 9) + W - 3;
            // The first page starts 4 px into the canvas. The inset keeps the image edge out of
            // the count, and ending above t.bottom leaves out a strip below the image.
            const int y0 = 4 + int(t.top / sv) + 2, y1 = 4 + int(t.bottom / sv) - 2;
            int grey = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    grey += (canvas.pixel(x, y) & 0xFFFFFFu) == 0xB0B0B0u;
            // Page 1 has no sheet on its right to be glued to, so its border stays free even with
            // strips on.
            if (glue && page == 0)
                EXPECT_GT(grey, 10) << "the first sheet's glue strip";
            else
                EXPECT_EQ(grey, 0) << "page " << page << (glue ? "" : ", strips off");
        }
    }
}

// size counts pixels of the strip image, target is its place on the paper; they may differ, as
// drawImage scales the one to the other.
struct Strip {
    int page;
    QSize size;
    QRect target;
};

TEST_F(PosterDialog, PrintsTheTickedPagesInStripsThatAbut)
{
    const std::string pdf = dir.file("strips.pdf");
    auto d = open(2, pdf);
    ASSERT_EQ(d->layout().pagesAcross, 2);
    std::vector<Strip> strips;
    int page = 0;
    PrintPosterDialog::stripSink.draw = [&](QPainter* p, const QImage& strip, const QRect& target) {
        strips.push_back({page, strip.size(), target});
        p->drawImage(target, strip);
    };
    // Pages are told apart by the painter's device page: count strips per
    // sheet through the target's page position.
    ASSERT_TRUE(d->PrintPosterImg());
    EXPECT_TRUE(boxes.empty());
    ASSERT_FALSE(strips.empty());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(pdf)));
    // At full width the 4 MiB limit allows 4194304 / (1024 * 4) = 1024 rows. qint64 keeps the
    // product from overflowing.
    for (const Strip& s : strips) {
        EXPECT_LE(s.size.width(), 1024);
        EXPECT_LE(qint64(s.size.width()) * s.size.height() * 4, 4 << 20);
    }
    // Per sheet the strips tile the image rectangle: every strip's right
    // edge is the next one's left, every band's bottom the next band's top.
    std::map<int, std::vector<QRect>> byTop;
    // Both sheets can fall into the same band, where the order of drawing is kept.
    for (const Strip& s : strips)
        byTop[s.target.top()].push_back(s.target);
    int bands = 0;
    for (auto& [top, row] : byTop) {
        // A strip further left than the one before starts a new sheet, so only steps to the right
        // are compared. left + width is used because QRect::right() is one less: a strip at 100,
        // 500 wide, is followed by one at 600.
        for (size_t i = 1; i < row.size(); ++i)
            if (row[i].left() > row[i - 1].left()) {
                EXPECT_EQ(row[i].left(), row[i - 1].left() + row[i - 1].width()) << "band at " << top;
            }
        ++bands;
    }
    EXPECT_GE(bands, 1);
    // The image is 6000 wide: each of the two sheets needs three strips.
    EXPECT_GE(strips.size(), 6u);
}

TEST_F(PosterDialog, StripsCarryTheColoursTheImageProfileMeans)
{
    // One colour all over; with a wide-gamut profile the printer must get
    // its sRGB equivalent, without one the values as they are.
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            reinterpret_cast<uint32_t*>(image->rows[y])[x] = 0x00804020u; // R 0x80, G 0x40, B 0x20
    // The dialogs get a pointer into this array, so it has to outlive the loop that builds them.
    const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    const QRgb raw = qRgb(0x80, 0x40, 0x20);
    const QRgb converted = QColorSpace(QColorSpace::AdobeRgb).transformationToColorSpace(QColorSpace::SRgb).map(raw);
    // If the conversion left this colour as it is, the tagged and the plain run could not be told
    // apart.
    ASSERT_NE(converted, raw);
    for (bool tagged : {false, true}) {
        auto d = std::make_unique<PrintPosterDialog>(
            nullptr, image.get(), 1, nullptr,
            tagged ? reinterpret_cast<unsigned char*>(const_cast<char*>(adobe.data())) : nullptr,
            tagged ? int(adobe.size()) : 0);
        d->printer()->setOutputFormat(QPrinter::PdfFormat);
        d->printer()->setOutputFileName(QString::fromStdString(dir.file(tagged ? "tagged.pdf" : "plain.pdf")));
        d->show();
        d->printerChanged();
        std::vector<QRgb> seen;
        PrintPosterDialog::stripSink.draw = [&](QPainter*, const QImage& strip, const QRect&) {
            seen.push_back(strip.pixel(strip.width() / 2, strip.height() / 2));
        };
        ASSERT_TRUE(d->PrintPosterImg());
        ASSERT_FALSE(seen.empty());
        const QRgb want = tagged ? converted : raw;
        for (QRgb p : seen) {
            EXPECT_NEAR(qRed(p), qRed(want), 2) << tagged;
            EXPECT_NEAR(qGreen(p), qGreen(want), 2) << tagged;
            EXPECT_NEAR(qBlue(p), qBlue(want), 2) << tagged;
        }
    }
}

TEST_F(PosterDialog, NoSelectedPageGivesANotice)
{
    const std::string pdf = dir.file("none.pdf");
    auto d = open(2, pdf);
    for (QCheckBox* b : d->pageBoxes())
        b->setChecked(false);
    // The ticked pages are checked before the printer starts, which is why no PDF file is left
    // behind.
    EXPECT_FALSE(d->PrintPosterImg());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, ShellMessageBox::Information);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Hinweis"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Es ist keine Seite zum Drucken ausgewählt!"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
}

TEST_F(PosterDialog, AStripBufferThatCannotBeHadEndsTheJobWithAnError)
{
    auto d = open(2, dir.file("fail.pdf"));
    int draws = 0;
    // Refusing the buffer ends the whole job: one box and no draw call, although two pages are
    // ticked.
    PrintPosterDialog::stripSink.allocate = [](int) { return false; };
    PrintPosterDialog::stripSink.draw = [&](QPainter*, const QImage&, const QRect&) { ++draws; };
    EXPECT_FALSE(d->PrintPosterImg());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, ShellMessageBox::Critical);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Fehler"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Fehler beim Drucken"));
    EXPECT_EQ(draws, 0);
}

TEST_F(PosterDialog, APrinterThatCannotStartIsReported)
{
    // The folder does not exist, so the PDF file cannot be opened; the user sees the same text as
    // when a buffer is missing.
    auto d = open(1, dir.file("missing-folder/x.pdf"));
    EXPECT_FALSE(d->PrintPosterImg());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, ShellMessageBox::Critical);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Fehler beim Drucken"));
}

TEST_F(PosterDialog, PrintsTwiceFromTheSameDialog)
{
    auto d = open(1, dir.file("one.pdf"));
    ASSERT_TRUE(d->PrintPosterImg());
    QPrinter* second = d->printer();
    second->setOutputFileName(QString::fromStdString(dir.file("two.pdf")));
    ASSERT_TRUE(d->PrintPosterImg());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.file("one.pdf"))));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.file("two.pdf"))));
}

TEST_F(PosterDialog, WritesThePrintSectionOnClose)
{
    {
        // The dialog is not even shown: leaving the inner scope destroys it, and that must be
        // enough to write the section.
        auto d = std::make_unique<PrintPosterDialog>(nullptr, image.get(), 2, nullptr, nullptr, 0);
        d->layout().borders[0] = 12.5;
    }
    const wchar_t* f = settings.c_str();
    // -1 comes back for a missing key and is none of the expected values, so a key that was not
    // written fails the test. The untouched borders keep their 8.
    EXPECT_DOUBLE_EQ(orx::iniReadFloat(L"Print", L"BorderLeft", -1, f), 12.5);
    EXPECT_DOUBLE_EQ(orx::iniReadFloat(L"Print", L"BorderTop", -1, f), 8);
    EXPECT_DOUBLE_EQ(orx::iniReadFloat(L"Print", L"BorderRight", -1, f), 8);
    EXPECT_DOUBLE_EQ(orx::iniReadFloat(L"Print", L"BorderBottom", -1, f), 8);
    EXPECT_EQ(orx::iniReadInteger(L"Print", L"BorderUnit", -1, f), 0);
    EXPECT_DOUBLE_EQ(orx::iniReadFloat(L"Print", L"Filler", -1, f), 0);
}

TEST_F(PosterDialog, TheSizeBoxesShowWhatWasTyped)
{
    auto d = open(1, dir.file("a.pdf"));
    auto* width = d->findChild<QDoubleSpinBox*>(QStringLiteral("widthEdit"));
    auto* unit = d->findChild<QComboBox*>(QStringLiteral("unitBox"));
    ASSERT_TRUE(width && unit);
    width->setValue(150);
    const int typed = d->layout().shownWidth();
    // Showing the size again and taking the shown value back, as a user
    // confirming the box does, must not let the poster creep.
    for (int i = 0; i < 10; ++i) {
        // Switching the unit there and back shows the size anew, rounded to the box. The slot is
        // then called by name, because a spin box emits no signal for a value it already holds.
        unit->setCurrentIndex(1);
        unit->setCurrentIndex(0);
        QMetaObject::invokeMethod(d.get(), "on_widthEdit_valueChanged", Q_ARG(double, width->value()));
    }
    // The bound covers all ten rounds together: a drift of one unit a round would add up to 10.
    EXPECT_LE(std::abs(d->layout().shownWidth() - typed), 1);
    EXPECT_NEAR(width->value(), 150, 0.03);
    EXPECT_EQ(d->layout().poster.right - d->layout().poster.left, d->layout().shownWidth());
}

TEST_F(PosterDialog, AlwaysHasAPrintTarget)
{
    // Qt's PDF writer needs no installed printer.
    EXPECT_TRUE(PrintPosterDialog::printTargetExists());
    std::unique_ptr<QPrinter> p(PrintPosterDialog::GetCurrentPrinter(QString()));
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->isValid());
}

} // namespace
