/*
 * Turns a zoom index, a fitted view or a wheel turn into a magnification, draws the numbered
 * thumbnails of an image strip, builds the image an editor works on, and translates Qt mouse
 * events for a renderer. ZoomBar holds the index and the fit state; its buttons and wheel() change
 * them, then run the applied callback, which wire() has to set first. Reading the magnification of
 * a fitted view writes the index back, so a later step starts near the fitted size. Scroll
 * positions count canvas pixels, so a change of scale converts them.
 */
#include "app/dialogs/editor_dialog_support.h"

#include "app/window/scroll_canvas_widget.h"
#include "app/window/thumb_image.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QWheelEvent>

#include <algorithm>

namespace editor_dialog {

double magnification(int i)
{
    // Index 0 gives 16, 14 gives 2, 15 gives 1, 16 gives 1/2 and 30 gives 1/16.
    if (i < 15)
        return 16.0 - i;
    return 1.0 / (i - 14);
}

int fitIndex(double m)
{
    // The comparison is strict: m = 0.3 gives 18, whose magnification is 1/4, and m = 1 gives 16.
    // Anything of 1/15 or less ends at 29.
    for (int i = 0; i < 30; ++i)
        if (magnification(i) < m)
            return i;
    return 29;
}

double fitMagnification(int viewW, int viewH, int imageW, int imageH)
{
    if (imageW <= 0 || imageH <= 0)
        return 1.0;
    const double h = double(viewH) / imageH;
    // An 800 by 600 view of a 4000 by 2000 image gives ratios of 0.3 and 0.2, so 0.2 is returned
    // and the whole width fits.
    const double w = std::min(100.0, double(viewW) / imageW);
    return std::min(h, w);
}

double zoomMagnification(bool fit, int* index, QAbstractButton* fitButton, const QWidget* viewport,
                         const orx::PanoImage* image)
{
    // setChecked emits toggled but not clicked, so the handler connected in ZoomBar::wire does not
    // run again from here.
    fitButton->setChecked(fit);
    if (!fit)
        return magnification(*index);
    if (!image)
        return 1.0;
    const double m = fitMagnification(viewport->width(), viewport->height(), image->width, image->height);
    *index = fitIndex(m);
    return m;
}

void stepZoom(ZoomStep step, int* index, bool* fit)
{
    *fit = false;
    // In stops at index 1 and Out at 30; an index of 0, left by a fitted view, is not changed by
    // In.
    if (step == ZoomStep::In && *index > 1)
        --*index;
    else if (step == ZoomStep::Out && *index <= 29)
        ++*index;
    else if (step == ZoomStep::Actual)
        *index = 15;
}

void ZoomBar::wire(QAbstractButton* in, QAbstractButton* out, QAbstractButton* actual, QAbstractButton* fitButton,
                   std::function<void()> applied)
{
    // The handlers below hold this, so the ZoomBar has to stay at its address as long as the
    // buttons can be clicked.
    applied_ = std::move(applied);
    QObject::connect(in, &QAbstractButton::clicked, in, [this] { step(ZoomStep::In); });
    QObject::connect(out, &QAbstractButton::clicked, out, [this] { step(ZoomStep::Out); });
    QObject::connect(actual, &QAbstractButton::clicked, actual, [this] { step(ZoomStep::Actual); });
    QObject::connect(fitButton, &QAbstractButton::clicked, fitButton, [this, fitButton] {
        fit = fitButton->isChecked();
        applied_();
    });
}

void ZoomBar::step(ZoomStep s)
{
    stepZoom(s, &index, &fit);
    applied_();
}

bool ZoomBar::wheel(const QEvent* e)
{
    int notch = 0;
    if (e->type() != QEvent::Wheel)
        return false;
    if (!wheelNotch(e, &wheelAccu_, &notch))
        return false;
    if (notch > 0)
        step(ZoomStep::In);
    else if (notch < 0)
        step(ZoomStep::Out);
    // True also when the turn has not yet made a notch, so the event counts as taken while the
    // amount builds up.
    return true;
}

bool wheelNotch(const QEvent* e, int* accumulator, int* notch)
{
    *notch = 0;
    if (QApplication::mouseButtons() & (Qt::LeftButton | Qt::RightButton))
        return false;
    *accumulator += static_cast<const QWheelEvent*>(e)->angleDelta().y();
    if (*accumulator >= 120)
        *notch = 1;
    else if (*accumulator <= -120)
        *notch = -1;
    // The rest is dropped and one event makes one notch at most: three turns of 50 sum to 150,
    // give 1 and leave 0.
    if (*notch != 0)
        *accumulator = 0;
    return true;
}

void imageScrollBars(ScrollCanvasWidget* canvas, const orx::PanoImage* image, double scale)
{
    if (!canvas)
        return;
    if (image) {
        canvas->scrollBars(true, 2, int(image->width / scale));
        canvas->scrollBars(false, 2, int(image->height / scale));
    } else {
        canvas->scrollBars(true, 2, 10);
        canvas->scrollBars(false, 2, 10);
        canvas->scrollBars(true, 0, 0);
        canvas->scrollBars(false, 0, 0);
    }
}

void changeScale(ScrollCanvasWidget* canvas, const orx::PanoImage* image, double* scale, double s)
{
    // Read before the ranges change, while the positions still belong to the old scale. Position
    // 300 at scale 2 is image column 600, which is position 600 at scale 1.
    const int h = canvas ? canvas->scrollBars(true, 1, 0) : 0, v = canvas ? canvas->scrollBars(false, 1, 0) : 0;
    const double old = *scale;
    *scale = s;
    if (s != old)
        imageScrollBars(canvas, image, s);
    if (canvas) {
        canvas->scrollBars(true, 0, int(h * old / s + 0.5));
        canvas->scrollBars(false, 0, int(v * old / s + 0.5));
    }
}

namespace {

void outlined(QPainter& p, const QRect& r, const QString& text, int flags)
{
    // The order matters: the white text goes last, over the four copies shifted by one pixel that
    // form its edge.
    const struct {
        int dx, dy;
        QColor c;
    } passes[] = {{-1, 0, QColor(0x90, 0x90, 0x90)}, {0, -1, QColor(0x90, 0x90, 0x90)},
                  {0, 1, QColor(0x60, 0x60, 0x60)}, {1, 0, Qt::black}, {0, 0, Qt::white}};
    for (const auto& s : passes) {
        p.setPen(s.c);
        p.drawText(r.translated(s.dx, s.dy), flags, text);
    }
}

} // namespace

QTableWidgetItem* thumbItem(orx::PanoramaBase* document, orx::PanoImage* image, const QString& tooltip,
                            QTableWidget* strip, int number, bool marked, unsigned background, bool keepTransparent,
                            const QFont& font)
{
    const int side = strip->iconSize().width();
    QImage icon(side, side, QImage::Format_RGB32);
    createThumbImage(document, image, icon, background, keepTransparent);
    {
        // The block ends the painter before the icon is converted to a pixmap.
        QPainter p(&icon);
        p.setFont(font);
        outlined(p, QRect(QPoint(1, 1), QPoint(side - 1, side - 1)), QString::number(number),
                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
        if (marked)
            outlined(p, QRect(QPoint(1, 1), QPoint(side - 2, side - 2)), QStringLiteral("*"),
                     Qt::AlignRight | Qt::AlignTop);
    }
    // The item belongs to no table yet; the caller owns it until it is put into one.
    auto* item = new QTableWidgetItem(QIcon(QPixmap::fromImage(icon)), QString());
    item->setToolTip(tooltip);
    return item;
}

QString thumbTooltip(orx::PanoramaBase* document, int i)
{
    orx::PanoImage* img = nullptr;
    // The full-size list is used only when the document is multi-row or both lists are equally
    // long; a null entry falls back to the image list.
    if (document->isMultiRow() || document->fullsizeImageCount() == document->imageCount())
        img = document->fullsizeImage(i);
    if (!img)
        img = document->image(i);
    const std::wstring name = orx::PanoramaBase::ExtractFileNameW(img->fileName);
    // The name is filled in last, so a percent sign in it is not taken for a placeholder.
    return QObject::tr("#%1 (%2)").arg(i + 1).arg(QString::fromStdWString(name));
}

void prepareStrip(QTableWidget* strip, int columns)
{
    strip->setRowCount(1);
    strip->setColumnCount(columns);
    strip->horizontalHeader()->hide();
    strip->verticalHeader()->hide();
    strip->horizontalHeader()->setDefaultSectionSize(84);
    strip->horizontalHeader()->setMinimumSectionSize(84);
    strip->verticalHeader()->setDefaultSectionSize(84);
    strip->verticalHeader()->setMinimumSectionSize(84);
}

void setStripColours(QTableWidget* strip, unsigned base, unsigned highlight)
{
    QPalette pal = strip->palette();
    pal.setColor(QPalette::All, QPalette::Base, QColor::fromRgb(base | 0xFF000000u));
    pal.setColor(QPalette::All, QPalette::Highlight, QColor::fromRgb(highlight | 0xFF000000u));
    strip->setPalette(pal);
}

QFont thumbFont()
{
    QFont f(QStringLiteral("Tahoma"));
    f.setBold(true);
    f.setWeight(QFont::Bold);
    f.setPixelSize(11);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

orx::PanoImage* buildWorkingCopy(orx::PanoramaBase* doc, int n)
{
    if (!doc || n < 0 || n >= doc->imageCount())
        return nullptr;
    orx::PanoImage* source = nullptr;
    const orx::_TmpImgFile* record = nullptr;
    // Keeps a copy of the record in this scope, so the pointer taken to it below is still good at
    // the Reload.
    orx::_TmpImgFile fullRecord;
    double factor = 1.0;
    if (doc->isMultiRow() || n < doc->fullsizeImageCount()) {
        source = doc->fullsizeImage(n);
        // A full-size image out of memory has its temporary file.
        if (source && !source->hasStorage()) {
            fullRecord = doc->fullsizeTmpFile(n);
            record = fullRecord.path.empty() ? nullptr : &fullRecord;
        }
        if (source)
            factor = doc->isMultiRow() ? 1.0 : doc->previewScale();
    }
    if (!source) {
        source = doc->image(n);
        factor = doc->previewScale();
        std::vector<orx::_TmpImgFile>* started = doc->startedTmpFiles();
        if (started && size_t(n) < started->size() && !(*started)[size_t(n)].path.empty())
            record = &(*started)[size_t(n)];
    }
    const bool hadPixels = source->hasStorage();
    auto* copy = new orx::PanoImage(source);
    // Pixels already in memory are neither reloaded nor replayed. The history is that of image n
    // even when the source is the full-size image.
    if (record && !hadPixels) {
        copy->Reload(*record, static_cast<bool (*)(orx::_TmpImgFile, orx::BaseImage*)>(nullptr), nullptr);
        doc->applyHistory(copy, &doc->image(n)->history, factor);
    }
    orx::PanoImage* working = doc->image(n);
    // The mask, too, comes from image n and not from the source. The caller owns the returned
    // copy.
    if (working->maskEnabled() && working->getMask())
        copy->applyMask(working->getMask());
    return copy;
}

int mouseFlags(const QEvent* e)
{
    // Shift with the left button held gives 1 + 4 = 5. On a release, buttons() no longer includes
    // the button that was let go.
    const auto* m = static_cast<const QMouseEvent*>(e);
    int f = 0;
    if (m->modifiers() & Qt::ShiftModifier)
        f |= 1;
    if (m->modifiers() & Qt::ControlModifier)
        f |= 2;
    if (m->buttons() & Qt::LeftButton)
        f |= 4;
    if (m->buttons() & Qt::RightButton)
        f |= 8;
    return f;
}

int mouseButton(const QEvent* e)
{
    const auto b = static_cast<const QMouseEvent*>(e)->button();
    return b == Qt::LeftButton ? 1 : b == Qt::RightButton ? 2 : 0;
}

void repaintArea(ScrollCanvasWidget* canvas, const orx::_trect& r)
{
    if (!canvas || (r.right <= 1 && r.bottom <= 1))
        return;
    // right and bottom are exclusive while QRect takes inclusive corners, hence the 1 less.
    canvas->viewport()->update(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)));
    canvas->viewport()->repaint();
}

void selectStripCell(QTableWidget* strip, int n)
{
    const QSignalBlocker b(strip);
    if (n >= 0 && n < strip->columnCount())
        strip->setCurrentCell(0, n);
    else
        strip->setCurrentItem(nullptr);
}

} // namespace editor_dialog
