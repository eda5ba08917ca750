// A poster of the rendered ring panorama printed to a PDF file over 3 x 2
// sheets and read back with the poppler tools: six pages of the chosen
// paper, each page's image part matching its crop of the panorama, grey
// glue strips in the right and bottom borders of inner sheets only, and
// cut marks at the image corners. Skips with a message without the test
// photographs or without pdfinfo and pdftoppm.

#include "app/dialogs/print_poster_dialog.h"

#include "app/shell/message_box.h"
#include "core/blending/disk_stream_image.h"
#include "core/document/panorama_base.h"
#include "core/image/byte_luts.h"
#include "core/registration/image_compare.h"
#include "core/sourceimage/pano_image.h"
#include "io/image_io.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/shared_files.h"

#include <QImage>
#include <QPageSize>
#include <QPrinter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace orx;

namespace {

std::string run(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    ::pclose(p);
    return out;
}

bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

class PosterPdf : public ::testing::Test {
protected:
    void SetUp() override
    {
        ring = test::testdataDir() / "durlach_ring";
        ORX_NEED_SHARED_FILES(ring / "P1060369.JPG");
        if (!haveTool("pdfinfo") || !haveTool("pdftoppm"))
            FAIL() << "pdfinfo or pdftoppm missing (package poppler-utils, see scripts/install-deps)";
        ASSERT_TRUE(test::bindFormats());
        ByteLUTs::initLUTs();
        ImageCompare::init();
        const fs::path tmp = dir.path() / "pano_temp";
        fs::create_directory(tmp);
        test::installHost(tmp.string() + "/", 0x53, &rec);
        OxRenderer::DiskStreamImgManager::global_init(tmp.string() + "/");
        started = true;
        settings = dir.path().wstring() + L"/Orravix.INI";
        savedSettingsFile = PrintPosterDialog::settingsFile;
        PrintPosterDialog::settingsFile = [this] { return settings; };
        ShellMessageBox::setResponder([this](ShellMessageBox::Kind, QWidget*, const QString& text, const QString&) {
            boxes.push_back(text);
            return 1024;
        });
    }
    void TearDown() override
    {
        ShellMessageBox::setResponder(nullptr);
        if (savedSettingsFile)
            PrintPosterDialog::settingsFile = savedSettingsFile;
        if (started)
            OxRenderer::DiskStreamImgManager::global_exit();
    }


    fs::path ring;
    test::TempDir dir;
    test::HostRecorder rec;
    bool started = false;
    std::wstring settings;
    std::function<std::wstring()> savedSettingsFile;
    std::vector<QString> boxes;
};

// Mean absolute difference per channel between the page raster inside r
// and the panorama's source rectangle s sampled at the same places.
double meanDifference(const QImage& page, const QRect& r, const PanoImage& pano, const orx::_trect& s)
{
    double sum = 0;
    long n = 0;
    const double sx = double(s.right - s.left + 1) / r.width(), sy = double(s.bottom - s.top + 1) / r.height();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            // Average the source block under the raster pixel.
            const int x0 = s.left + int((x - r.left()) * sx), x1 = std::max(x0 + 1, s.left + int((x + 1 - r.left()) * sx));
            const int y0 = s.top + int((y - r.top()) * sy), y1 = std::max(y0 + 1, s.top + int((y + 1 - r.top()) * sy));
            double c[3] = {0, 0, 0};
            int k = 0;
            for (int v = y0; v < std::min(y1, pano.height); ++v)
                for (int u = x0; u < std::min(x1, pano.width); ++u, ++k) {
                    const unsigned char* p = pano.rows[v] + 4 * u;
                    c[0] += p[2];
                    c[1] += p[1];
                    c[2] += p[0];
                }
            if (k == 0)
                continue;
            const QRgb q = page.pixel(x, y);
            sum += std::fabs(qRed(q) - c[0] / k) + std::fabs(qGreen(q) - c[1] / k) + std::fabs(qBlue(q) - c[2] / k);
            n += 3;
        }
    return n ? sum / n : 1e9;
}

TEST_F(PosterPdf, RingOverThreeByTwoSheets)
{
    std::vector<std::string> photos = test::reducedRingPhotos(ring.string(), dir.path().string());
    ASSERT_EQ(photos.size(), 9u);
    PanoramaBase doc(L"ring", 1);
    ASSERT_TRUE(doc.loadImages(&photos, false, nullptr, -1));
    doc.setStatus(1);
    _panoconfig* pc = doc.config();
    pc->sensorPreset = 1;
    pc->focalSearchMode = 2;
    pc->userFocalLength = pc->focalLength = 25.0;
    ASSERT_TRUE(doc.Stitch(true, false, nullptr, nullptr, true));
    ASSERT_TRUE(doc.CalcCrop(true));
    ASSERT_NE(doc.Render(), 0);
    PanoImage* pano = doc.resultImage();
    ASSERT_NE(pano, nullptr);
    ASSERT_EQ(pano->bytesPerPixel, 4);
    const double aspect = double(pano->width) / pano->height;

    // Paper 200 mm wide with 8-mm borders (184 mm inside): three sheets
    // across make 552 mm, and a paper height that puts the poster's height
    // at 1.4 sheets gives two rows.
    const double insideHeight = 552.0 / aspect / 1.4;
    const QSizeF paper(200, std::round(insideHeight + 16));
    const std::string pdf = dir.file("ring.pdf");
    {
        PrintPosterDialog d(nullptr, pano, 3, nullptr, nullptr, 0);
        QPrinter* p = d.printer();
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(QString::fromStdString(pdf));
        p->setPageSize(QPageSize(paper, QPageSize::Millimeter, QStringLiteral("poster"), QPageSize::ExactMatch));
        p->setPageOrientation(QPageLayout::Portrait);
        p->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        d.resize(900, 700);
        d.show();
        d.printerChanged();
        d.layout().SetPageNumber(3, true);
        d.printerChanged();
        ASSERT_EQ(d.layout().pagesAcross, 3);
        ASSERT_EQ(d.layout().pagesDown, 2);
        ASSERT_EQ(d.pageBoxes().size(), 6u);
        const PosterLayout layout = d.layout();
        // The print replaces the dialog's printer: its resolution is read first.
        const int printed = p->resolution();
        ASSERT_TRUE(d.PrintPosterImg());
        EXPECT_TRUE(boxes.empty());

        // Six pages of the chosen paper.
        const std::string info = run("pdfinfo '" + pdf + "'");
        EXPECT_NE(info.find("Pages:           6"), std::string::npos) << info;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(info, m, std::regex("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"))) << info;
        EXPECT_NEAR(std::stod(m[1]), paper.width() / 25.4 * 72, 1.0);
        EXPECT_NEAR(std::stod(m[2]), paper.height() / 25.4 * 72, 1.0);

        // Each page rendered at 60 dpi against its crop of the panorama.
        const int dpi = 60;
        const std::string prefix = dir.file("page");
        run("pdftoppm -r " + std::to_string(dpi) + " -png '" + pdf + "' '" + prefix + "'");
        const double toRaster = double(dpi) / printed;
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 3; ++column) {
                SCOPED_TRACE(testing::Message() << "sheet " << column << "," << row);
                const int number = row * 3 + column + 1;
                QImage page(QString::fromStdString(prefix + "-" + std::to_string(number) + ".png"));
                ASSERT_FALSE(page.isNull()) << number;
                page = page.convertToFormat(QImage::Format_RGB32);
                orx::_trect s, t;
                layout.GetImgRect(column, row, &s, &t, 0);
                const QRect r(QPoint(int(std::ceil(t.left * toRaster)) + 2, int(std::ceil(t.top * toRaster)) + 2),
                              QPoint(int(t.right * toRaster) - 2, int(t.bottom * toRaster) - 2));
                ASSERT_GT(r.width(), 20);
                ASSERT_GT(r.height(), 20);
                // The crop shrinks with the raster rectangle.
                const double ux = double(s.right - s.left + 1) / ((t.right - t.left + 1) * toRaster);
                const double uy = double(s.bottom - s.top + 1) / ((t.bottom - t.top + 1) * toRaster);
                orx::_trect inner = s;
                inner.left = s.left + int((r.left() - t.left * toRaster) * ux);
                inner.top = s.top + int((r.top() - t.top * toRaster) * uy);
                inner.right = s.left + int((r.right() + 1 - t.left * toRaster) * ux) - 1;
                inner.bottom = s.top + int((r.bottom() + 1 - t.top * toRaster) * uy) - 1;
                const double same = meanDifference(page, r, *pano, inner);
                EXPECT_LT(same, 15.0);
                // The same rectangle a tenth of the panorama aside matches
                // clearly worse: the test sees where the part came from.
                orx::_trect aside = inner;
                const int shift = pano->width / 10 * (column == 2 ? -1 : 1);
                aside.left += shift;
                aside.right += shift;
                EXPECT_GT(meanDifference(page, r, *pano, aside), same + 5.0);

                // Glue strips: grey in the right border of the first two
                // columns and the bottom border of the first row, paper
                // white where the sheet is the poster's edge.
                const int pw = layout.metrics.widthPx, ph = layout.metrics.heightPx;
                const QPoint right(int((t.right + pw) / 2 * toRaster), int((t.top + t.bottom) / 2 * toRaster));
                const QPoint below(int((t.left + t.right) / 2 * toRaster), int((t.bottom + ph) / 2 * toRaster));
                const int greyRight = qGray(page.pixel(right)), greyBelow = qGray(page.pixel(below));
                if (column < 2)
                    EXPECT_NEAR(greyRight, 0xB0, 12) << "glue strip on the right";
                else
                    EXPECT_GT(greyRight, 245) << "no glue strip on the last column";
                if (row == 0)
                    EXPECT_NEAR(greyBelow, 0xB0, 12) << "glue strip below";
                else
                    EXPECT_GT(greyBelow, 245) << "no glue strip on the last row";

                // The top-left cut mark: a dark line in the border left of
                // the image's top edge, 2 to 10 mm off the corner.
                const double mm = dpi / 25.4;
                int darkest = 255;
                const int ty = int(t.top * toRaster);
                for (int x = int(t.left * toRaster - 9 * mm); x < int(t.left * toRaster - 3 * mm); ++x)
                    for (int y = ty - 1; y <= ty + 1; ++y)
                        if (x >= 0 && y >= 0)
                            darkest = std::min(darkest, qGray(page.pixel(x, y)));
                EXPECT_LT(darkest, 170) << "cut mark";
            }
    }
}

} // namespace
