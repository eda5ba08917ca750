// The poster dialog's print run: every ticked page as one sheet of one
// job, with cut marks, glue strips and its image part sent in strips.
//
// Strips reach the printer through QPainter::drawImage, scaled into their
// rectangle in printer pixels. Qt's paint engines take image data as sRGB,
// so a strip tagged with the image's ICC profile is converted to sRGB
// before it is drawn: the colours the printing system gets are the ones
// the profile means.

#include "app/dialogs/print_poster_dialog.h"
#include "app/dialogs/dialog_widgets.h"

#include "app/dialogs/progress.h"
#include "app/shell/message_box.h"
#include "core/sourceimage/pano_image.h"

#include <QCheckBox>
#include <QColorSpace>
#include <QFileDialog>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using dialog_widgets::trq;

// Used when stripSink.draw is not set; a replacement receives the same strip and target rectangle.
void defaultDraw(QPainter* painter, const QImage& strip, const QRect& target)
{
    painter->drawImage(target, strip);
}

} // namespace

// Copies the columns from firstColumn up to, but not including, endColumn into 4-byte pixels, with
// the first and third channels exchanged. The fourth byte is not written, so the caller must have
// filled it. Bad arguments leave the buffer as it is.
void PrintPosterDialog::print_getline(const PrintPosterDef* job, int row, unsigned char* buffer, int firstColumn,
                                      int endColumn)
{
    if (!job || !job->image || !buffer || row < 0 || row >= job->image->height || firstColumn >= endColumn)
        return;
    const orx::PanoImage* img = job->image;
    // Cut to the image width; columns beyond it are not written and keep what the buffer held.
    firstColumn = std::max(firstColumn, 0);
    endColumn = std::min(endColumn, img->width);
    unsigned char* out = buffer;
    // Eight bytes per pixel mean four 16-bit channels, of which the high byte is used.
    if (img->bytesPerPixel == 8) {
        const auto* p = reinterpret_cast<const uint16_t*>(img->rows[row]);
        for (int x = firstColumn; x < endColumn; ++x, out += 4) {
            out[0] = uint8_t(p[4 * x + 2] >> 8);
            out[1] = uint8_t(p[4 * x + 1] >> 8);
            out[2] = uint8_t(p[4 * x] >> 8);
        }
    } else {
        const unsigned char* p = img->rows[row];
        for (int x = firstColumn; x < endColumn; ++x, out += 4) {
            out[0] = p[4 * x + 2];
            out[1] = p[4 * x + 1];
            out[2] = p[4 * x];
        }
    }
}

// A sheet has a strip right of its image area unless it is in the last column, and one below
// unless it is in the last row: the neighbour's part gets glued there. A strip too small for its
// gaps is left out.
QList<QRect> PrintPosterDialog::glueRects(const PosterLayout& layout, double mmToPx, int column, int row,
                                         int pageWidth, int pageHeight, const orx::_trect& t)
{
    // A gap of 0.6 mm on all sides of a strip. With 10 pixels per millimetre, c is 6; an image
    // area ending at 900 on a page 1000 wide gives a strip from 906 to 992.
    const int c = int(0.6 * mmToPx);
    QList<QRect> rects;
    if (column < layout.pagesAcross - 1 && t.right + c < pageWidth - c + 1 && t.top + c < t.bottom - c + 1)
        rects.append(QRect(QPoint(t.right + c, t.top + c), QPoint(pageWidth - c - 2, t.bottom - c - 1)));
    if (row < layout.pagesDown - 1 && t.left + c < t.right - c + 1 && t.bottom + c < pageHeight - c + 1)
        rects.append(QRect(QPoint(t.left + c, t.bottom + c), QPoint(t.right - c - 1, pageHeight - c - 2)));
    return rects;
}

// Each mark runs outwards from 2 mm to 10 mm off a corner of the image area, in line with one of
// its edges, so that it never touches the image itself. It is shortened at the sheet's edge, and
// dropped if even its inner end would lie outside.
QList<QLine> PrintPosterDialog::cutMarkLines(const PosterLayout& layout, double mmToPx, int column, int row,
                                            int pageWidth, int pageHeight, const orx::_trect& t)
{
    const int g = int(2 * mmToPx), e = int(10 * mmToPx);
    // The target's right and bottom are excluded, so the last image pixel is one less.
    const int x0 = t.left, y0 = t.top, x1 = t.right - 1, y1 = t.bottom - 1;
    const bool lastColumn = column == layout.pagesAcross - 1, lastRow = row == layout.pagesDown - 1;
    QList<QLine> lines;
    // With 10 pixels per millimetre and x0 = 150 the mark runs from 130 to 50; with x0 = 60 it
    // runs from 40 to 0, and with x0 = 15 there is none.
    if (x0 - g >= 0)
        lines.append(QLine(x0 - g, y0, std::max(0, x0 - e), y0));
    if (y0 - g >= 0)
        lines.append(QLine(x0, y0 - g, x0, std::max(0, y0 - e)));
    if (x1 + g <= pageWidth)
        lines.append(QLine(x1 + g, y0, std::min(pageWidth, x1 + e), y0));
    // Marks in line with the right edge are drawn only in the last column, and those in line with
    // the bottom edge only in the last row; elsewhere a glue strip continues past that edge.
    if (lastColumn && y0 - g >= 0)
        lines.append(QLine(x1, y0 - g, x1, std::max(0, y0 - e)));
    if (lastRow && x0 - g >= 0)
        lines.append(QLine(x0 - g, y1, std::max(0, x0 - e), y1));
    if (y1 + g <= pageHeight)
        lines.append(QLine(x0, y1 + g, x0, std::min(pageHeight, y1 + e)));
    if (lastRow && x1 + g <= pageWidth)
        lines.append(QLine(x1 + g, y1, std::min(pageWidth, x1 + e), y1));
    if (lastColumn && y1 + g <= pageHeight)
        lines.append(QLine(x1, y1 + g, x1, std::min(pageHeight, y1 + e)));
    return lines;
}

// Serves printer and preview alike: all sizes are in the units of the painter it gets, and mmToPx
// must be given in the same units.
void PrintPosterDialog::PrintGlue(const PosterLayout& layout, double mmToPx, QPainter* painter, int column, int row,
                                  int pageWidth, int pageHeight, const orx::_trect& target)
{
    if (!painter)
        return;
    // Without a pen the filled area keeps exactly the size that glueRects worked out.
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0xB0B0B0));
    const QList<QRect> rects = glueRects(layout, mmToPx, column, row, pageWidth, pageHeight, target);
    if (!rects.isEmpty())
        painter->drawRects(rects);
}

void PrintPosterDialog::PrintCutmarks(const PosterLayout& layout, double mmToPx, QPainter* painter, int column,
                                      int row, int pageWidth, int pageHeight, const orx::_trect& target)
{
    if (!painter)
        return;
    // Width 0 is a cosmetic pen, one device pixel wide at any resolution.
    painter->setPen(QPen(Qt::black, 0));
    const QList<QLine> lines = cutMarkLines(layout, mmToPx, column, row, pageWidth, pageHeight, target);
    if (!lines.isEmpty())
        painter->drawLines(lines);
}

// Prints the image part of one sheet, including the overlap. Unlike the preview, which skips a
// sheet without an image part, it fails here, and PrintPosterImg then ends the job.
bool PrintPosterDialog::PrintImagePart(QPainter* painter, int column, int row, QString* error)
{
    const double overlap = mmToPixels(overlap_);
    orx::_trect source, target;
    layout_.GetImgRect(column, row, &source, &target, overlap);
    if (source.right - source.left + 1 < 1 || source.bottom - source.top + 1 < 1) {
        *error = trq("Fehler beim Drucken");
        return false;
    }
    // Printer pixels per source pixel across the part, with both ends counted: 1000 columns onto
    // target columns 0 to 3999 give 4.0. From this and the part's width the plan sets the rows per
    // band and the strip width.
    const double ratio = double(target.right + 1 - target.left) / (source.right - source.left + 1);
    const StripPlan plan = planStrips(ratio, source.right - source.left + 1);
    return Stretch2Printer(painter, source, target, plan.rows, plan.stripWidth, error);
}

// Cuts the part into bands of rows and each band into strips, and draws them left to right, top to
// bottom. Every strip starts where the last one ended, so rounding leaves neither gaps nor
// overlaps.
bool PrintPosterDialog::Stretch2Printer(QPainter* painter, const orx::_trect& source, const orx::_trect& target,
                                        int rows, int stripWidth, QString* error)
{
    const int sw = source.right - source.left + 1, sh = source.bottom - source.top + 1;
    const double sx = double(target.right + 1 - target.left) / sw;
    const double sy = double(target.bottom + 1 - target.top) / sh;
    const int p0 = progress_ ? progress_->progressBar->value() : 0;
    // One buffer per part, one strip wide (within 4 MiB by the plan), reused
    // for every strip; its fourth bytes stay 255 so that strips are opaque.
    QImage buffer;
    // The hook can refuse the buffer; that, a plan without rows or width and a failed allocation
    // all end in the same error.
    const bool allowed = !stripSink.allocate || stripSink.allocate(rows);
    if (allowed && rows > 0 && stripWidth > 0)
        buffer = QImage(stripWidth, rows, QImage::Format_RGBX8888);
    if (buffer.isNull()) {
        // A sheet with a blank image part would pass for printed.
        *error = trq("Fehler beim Drucken");
        return false;
    }
    buffer.fill(Qt::white);
    QColorSpace space;
    if (job_.icc && job_.iccLength > 0)
        space = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char*>(job_.icc), job_.iccLength));
    // An unreadable profile gives an invalid space: the strips then stay untagged and unconverted.
    // Strips already in sRGB are spared the conversion.
    const bool convert = space.isValid() && space != QColorSpace(QColorSpace::SRgb);
    auto draw = stripSink.draw ? stripSink.draw : defaultDraw;

    int t = 0, bandBottom = 0;
    for (int y0 = 0; y0 < sh; y0 += rows) {
        int dy = 0;
        if (y0 == 0) {
            t = int(y0 * sy + 0.5) + target.top;
        } else {
            // The band starts at the last one's bottom, and dy is the distance to its ideal start,
            // which the height makes up for. With sy = 1.5, three rows per band and top 0, the
            // bands end at 5, 10 and 14: the third should start at 9, so dy is -1 and its height 4
            // instead of 5.
            t = bandBottom;
            dy = (int(y0 * sy + 0.5) + target.top) - bandBottom;
        }
        int edge = 0;
        for (int x0 = 0; x0 < sw; x0 += stripWidth) {
            const int first = source.left + x0;
            // source.right is included, so the last strip is narrower: 2500 columns in strips of
            // 1000 give 1000, 1000 and 500.
            const int last = std::min(source.left + x0 + stripWidth - 1, source.right);
            const int count = last - first + 1;
            int v = 0;
            // Counts the rows really filled in v; the last band may have fewer than the plan's,
            // and height and copy go by v.
            for (int j = 0; j < rows && y0 + j < sh; ++j, ++v)
                print_getline(&job_, source.top + y0 + j, buffer.scanLine(j), first, last + 1);
            int dx = 0, left = 0;
            if (x0 == 0) {
                left = int(x0 * sx + 0.5) + target.left;
            } else {
                // The same correction as for the bands, here from strip to strip within one band.
                left = edge;
                dx = (int(x0 * sx + 0.5) + target.left) - edge;
            }
            const int width = int(dx + count * sx + 0.5);
            const int height = int(v * sy + 0.5 + dy);
            // Every strip of a band computes the same value, since t, dy and v do not change
            // across it.
            bandBottom = t + height;
            // A copy per strip: the engine may keep the image it was given.
            QImage strip = buffer.copy(0, 0, count, v);
            if (space.isValid())
                strip.setColorSpace(space);
            if (convert)
                strip.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
            draw(painter, strip, QRect(left, t, width, height));
            edge = left + width;
        }
        // Counts from the band's first row, so 250 rows in bands of 100 show 0, 40 and 80. The
        // wide type keeps y0 * 100 from overflowing.
        if (progress_)
            progress_->progressBar->setValue(p0 + int((long long)y0 * 100 / sh));
    }
    return true;
}

// Checks the selection and the printer, opens one job, sends the ticked sheets row by row and then
// sets up a new printer object. It returns false if nothing is ticked, the file choice is
// cancelled or a step fails; only the cancelled choice shows no message.
bool PrintPosterDialog::PrintPosterImg()
{
    if (selectedPages() == 0) {
        ShellMessageBox::information(this, trq("Es ist keine Seite zum Drucken ausgewählt!"), trq("Hinweis"));
        return false;
    }
    if (!printer_ || !printer_->isValid()) {
        ShellMessageBox::critical(this, trq("Fehler beim Drucken"), trq("Fehler"));
        return false;
    }
    // A PDF writer needs its file before the job starts.
    if (printer_->outputFormat() == QPrinter::PdfFormat && printer_->outputFileName().isEmpty()) {
        const QString file = QFileDialog::getSaveFileName(this, trq("Drucken..."), QString(), trq("PDF (*.pdf)"));
        if (file.isEmpty())
            return false;
        printer_->setOutputFileName(file.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)
                                        ? file
                                        : file + QStringLiteral(".pdf"));
    }
    printer_->setDocName(QStringLiteral("Panorama-Bild"));
    QPainter painter;
    if (!painter.begin(printer_)) {
        ShellMessageBox::critical(this, trq("Fehler beim Drucken"), trq("Fehler"));
        return false;
    }
    // Without a paper width in millimetres one pixel counts as a millimetre for marks and strips.
    const double mmToPx = layout_.metrics.widthMm == 0 ? 1.0 : mmToPixels(1.0);
    const int pw = layout_.metrics.widthPx, ph = layout_.metrics.heightPx;
    bool first = true;
    for (int row = 0; row < layout_.pagesDown; ++row)
        for (int column = 0; column < layout_.pagesAcross; ++column) {
            const size_t index = size_t(column + row * layout_.pagesAcross);
            if (index >= pageBoxes_.size() || !pageBoxes_[index]->isChecked())
                continue;
            QString error;
            // begin has already opened the first sheet, so a new page is asked for only from the
            // second ticked one on; otherwise the job would start with a blank sheet.
            bool ok = first || printer_->newPage();
            if (!ok)
                error = trq("Fehler beim Drucken");
            first = false;
            if (ok) {
                // One progress window per sheet. Stretch2Printer finds it through the member and
                // tests for null, so the pointer must be cleared as soon as the window is deleted.
                progress_ = new ProgressDialog(this);
                progress_->setWindowTitle(trq("Drucken..."));
                progress_->setWindowModality(Qt::WindowModal);
                progress_->open();
                painter.setBackgroundMode(Qt::TransparentMode);
                orx::_trect source, target;
                // Marks and glue strips follow the image area without overlap, while
                // PrintImagePart asks for its rectangles with it. The image comes last and covers
                // them where they meet.
                layout_.GetImgRect(column, row, &source, &target, 0);
                if (cutMarks_)
                    PrintCutmarks(layout_, mmToPx, &painter, column, row, pw, ph, target);
                if (glueStrips_)
                    PrintGlue(layout_, mmToPx, &painter, column, row, pw, ph, target);
                ok = PrintImagePart(&painter, column, row, &error);
                delete progress_;
                progress_ = nullptr;
            }
            // The first failure ends the whole job; the remaining ticked pages are not tried.
            if (!ok) {
                ShellMessageBox::critical(this, error, trq("Fehler"));
                painter.end();
                return false;
            }
        }
    // Output errors can show up only when the job is closed, so this result counts too.
    if (!painter.end()) {
        ShellMessageBox::critical(this, trq("Fehler beim Drucken"), trq("Fehler"));
        return false;
    }
    // The name is needed to get the same printer again and must be read before the object goes.
    // The painter has ended by now, as a paint device must outlive its painter.
    const QString name = printer_->printerName();
    delete printer_;
    qprinter_valid = false;
    printer_ = GetCurrentPrinter(name);
    UpdatePaperPos();
    // The new printer object may report other metrics, so page count, image position and zoom are
    // worked out again, much as on first show.
    if (job_.image) {
        UpdatePageCount();
        updateScrollBars();
        UpdateImageControls();
        layout_.PositionPosterImg(layout_.position);
        fittingZoom();
        UpdatePaperPos();
        previewArea_->viewport()->update();
    }
    return true;
}
