/*
 * Lets the user choose RAW conversion settings and shows one file decoded into previewImage. The
 * preview button moves the controls into config.stitch before it decodes again, while the other
 * controls leave the picture as it is. Painting goes backwards: renderCanvas calls renderLine for
 * each row, which maps every viewport pixel through the scroll position and zoom to an image
 * pixel. The zoom actions, the wheel and a resize in fit mode change only zoom, then refresh the
 * scroll bars and request a repaint. INT_MAX in lastX marks that no drag is running.
 */
#include "app/dialogs/raw_settings_dialog.h"

#include "app/dialogs/progress.h"
#include "app/shell/dpi_scale.h"
#include "app/shell/host/config.h"
#include "core/image/local_number.h"
#include "core/preview/editor_colors.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"
#include "io/image_io.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolBar>
#include <QWheelEvent>

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Set while the brightness spin box drives the slider, so that the slider's slot does not write
// back into the spin box. One flag serves all instances, which works because they share the GUI
// thread.
bool no_modify = false;

const unsigned char* identityTable()
{
    // Local statics are built on first use, so the table is ready for the static pointers below
    // whatever the order of initialisation.
    static unsigned char t[256];
    static const bool filled = [] {
        for (int i = 0; i < 256; ++i)
            t[i] = static_cast<unsigned char>(i);
        return true;
    }();
    (void)filled;
    return t;
}

} // namespace

const unsigned char* RawSettingsDialog::RedG = identityTable();
const unsigned char* RawSettingsDialog::GreenG = identityTable();
const unsigned char* RawSettingsDialog::BlueG = identityTable();

RawSettingsDialog::RawSettingsDialog(QWidget* parent, std::wstring file) : QDialog(parent)
{
    setupUi(this);
    // The order counts: controlsToSettings and settingsToControls take index 0 as 16 bits and
    // index 1 as 8 bits.
    depthBox->addItem(QObject::tr("16 Bit/Kanal"));
    depthBox->addItem(QObject::tr("8 Bit/Kanal"));

    auto* host = new QMainWindow(tbWidget);
    // QMainWindow makes itself a top-level window even with a parent; this flag embeds it in
    // tbWidget, so that it can carry the toolbar inside the dialog.
    host->setWindowFlags(Qt::Widget);
    host->setFixedHeight(32);
    host->setMinimumWidth(300);
    host->setMaximumWidth(400);
    host->setContextMenuPolicy(Qt::NoContextMenu);
    auto* bar = new QToolBar(host);
    bar->setMinimumWidth(300);
    bar->setMaximumWidth(400);
    bar->setIconSize(QSize(16, 21));
    bar->setFloatable(false);
    bar->setMovable(false);
    host->addToolBar(bar);
    fitAction = bar->addAction(QIcon(QStringLiteral(":/mainTBIcons/BMPS/png/ZOOMALL.png")), QString());
    fitAction->setCheckable(true);
    rSizeAction = bar->addAction(QIcon(QStringLiteral(":/mainTBIcons/BMPS/png/ZOOM11.png")), QString());
    zoomInAction = bar->addAction(QIcon(QStringLiteral(":/mainTBIcons/BMPS/png/ZOOMIN.png")), QString());
    zoomOutAction = bar->addAction(QIcon(QStringLiteral(":/mainTBIcons/BMPS/png/ZOOMOUT.png")), QString());
    connect(fitAction, &QAction::triggered, this, &RawSettingsDialog::fitAction_triggered);
    connect(rSizeAction, &QAction::triggered, this, &RawSettingsDialog::rSizeAction_triggered);
    connect(zoomInAction, &QAction::triggered, this, &RawSettingsDialog::zoomInAction_triggered);
    connect(zoomOutAction, &QAction::triggered, this, &RawSettingsDialog::zoomOutAction_triggered);
    zoomLabel = new QLabel(QObject::tr(" Ansicht: 100%"), bar);
    zoomLabel->setMargin(8);
    bar->addWidget(zoomLabel);

    path = WStringToStringFile(file);
    zoom = 1.0;
    wheelSum = 0;
    fitAction->setChecked(true);
    previewImage = nullptr;
    cms = new orx::ColorManagement();
    preview->setRenderHost(this);
    preview->viewport()->installEventFilter(this);
    lastX = lastY = INT_MAX;
    QFont f = label->font();
    f.setPointSize(15);
    label->setFont(f);
    dpiScale(this, false);
}

RawSettingsDialog::~RawSettingsDialog()
{
    // The base class deletes the child widgets only after this body, so the preview outlives
    // previewImage and cms. It must stop calling back into the dialog before they go.
    preview->viewport()->removeEventFilter(this);
    preview->setRenderHost(nullptr);
    FreePreview();
    delete cms;
}

// Without an image the size counts as 1 x 1, which keeps the divisions in fitAction_triggered away
// from zero.
int RawSettingsDialog::imageWidth() const { return previewImage ? previewImage->width : 1; }
int RawSettingsDialog::imageHeight() const { return previewImage ? previewImage->height : 1; }

void RawSettingsDialog::FreePreview()
{
    delete previewImage;
    previewImage = nullptr;
}

// Row callback for LoadImgRow: returns the row's address inside the image, so the decoder writes
// in place, and null for a missing image or a row out of range.
unsigned char* RawSettingsDialog::rbufferBits_getline(void* image, int row)
{
    auto* img = static_cast<orx::PanoImage*>(image);
    return img && row >= 0 && row < img->height ? img->rows[row] : nullptr;
}

void RawSettingsDialog::controlsToSettings()
{
    orx::_STITCHCONFIG& s = config.stitch;
    s.RawAutoWB = autoWBBox->isChecked() ? 1 : 0;
    s.RawCameraWB = cameraWBBox->isChecked() ? 1 : 0;
    s.RawBrightness = float(brightBar->value() / 100.0);
    s.Raw16Bit = depthBox->currentIndex() == 0 ? 1 : 0;
    const int c = colorModeBox->currentIndex();
    // Indexes 0, 1 and 2 are stored as 1, 2 and 4. settingsToControls shows any other stored value
    // as index 0, so the next call here turns it into 1.
    s.RawColorProfile = c == 2 ? 4 : c == 1 ? 2 : 1;
}

void RawSettingsDialog::settingsToControls()
{
    const orx::_STITCHCONFIG& s = config.stitch;
    depthBox->setCurrentIndex(s.Raw16Bit ? 0 : 1);
    cameraWBBox->setChecked(s.RawCameraWB != 0);
    autoWBBox->setChecked(s.RawAutoWB != 0);
    brightBar->setValue(int(std::floor(double(s.RawBrightness) * 100.0 + 0.5)));
    colorModeBox->setCurrentIndex(s.RawColorProfile == 2 ? 1 : s.RawColorProfile == 4 ? 2 : 0);
    // Only the visibility depends on colour management; the hidden box keeps its index, and
    // controlsToSettings still stores it.
    const bool cm = orx::ColorManagement::cmsEnabled;
    colorModeBox->setVisible(cm);
    colorModeLabel->setVisible(cm);
}

void RawSettingsDialog::OpenPreview()
{
    FreePreview();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Progress::Show(0);
    orx::_PreviewStruct record;
    std::memset(&record, 0, sizeof record);
    // PreviewInfo supplies the size and LoadImgRow later gets the same record. The product is
    // taken in long long because 50000 x 50000, 2.5 billion, would overflow an int before the
    // limit could reject it.
    if (Formats && Formats->PreviewInfo(path.c_str(), nullptr, static_cast<orx::PanoImage*>(nullptr), 1, 1, false,
                                        &record, static_cast<orx::ExifInfo*>(nullptr))
        && record.width > 0 && record.height > 0
        && (long long)record.width * record.height <= kMaxPreviewPixels) {
        try {
            previewImage = new orx::PanoImage(record.width, record.height, orx::PT_BGRA8);
        } catch (const std::bad_alloc&) {
            previewImage = nullptr;
        }
        if (previewImage) {
            const bool loaded =
                Formats->LoadImgRow(path.c_str(), rbufferBits_getline, previewImage, record.width, record.height, true,
                                    &record, 0, 1, static_cast<orx::ExifInfo*>(nullptr), false, nullptr);
            // A failed load leaves undefined pixels: no preview then.
            if (!loaded)
                FreePreview();
            else
                cms->setMemoryInputProfile(previewImage->iccProfile, previewImage->iccProfileLength);
        }
    }
    Progress::Close();
    QApplication::restoreOverrideCursor();
}

void RawSettingsDialog::repaintPreview() { preview->viewport()->update(); }

void RawSettingsDialog::on_previewButton_clicked()
{
    FreePreview();
    controlsToSettings();
    OpenPreview();
    updateScrollBars();
    repaintPreview();
}

void RawSettingsDialog::on_brightBar_valueChanged(int)
{
    if (!no_modify)
        brightEdit->setValue(brightBar->value() / 100.0);
}

void RawSettingsDialog::on_brightEdit_valueChanged(double)
{
    // setValue emits valueChanged before it returns, so the flag has to be set around the call.
    no_modify = true;
    // Rounded: 0.29 is 28.999... in binary and would truncate to 28.
    brightBar->setValue(int(std::floor(brightEdit->value() * 100.0 + 0.5)));
    no_modify = false;
}

// Writes the defaults to the controls and to config at once, but does not decode: the picture
// stays until the next OpenPreview.
void RawSettingsDialog::on_resetButton_clicked()
{
    brightBar->setValue(100);
    cameraWBBox->setChecked(true);
    autoWBBox->setChecked(true);
    depthBox->setCurrentIndex(0);
    colorModeBox->setCurrentIndex(0);
    orx::_STITCHCONFIG& s = config.stitch;
    s.Raw16Bit = 1;
    s.RawCameraWB = 1;
    s.RawAutoWB = 1;
    s.RawBrightness = 1.0f;
    s.RawColorProfile = 1;
}

void RawSettingsDialog::on_okButton_clicked()
{
    controlsToSettings();
    accept();
}

void RawSettingsDialog::fitAction_triggered()
{
    if (!fitAction->isChecked())
        return;
    const QSize v = preview->viewport()->size();
    // The smaller ratio makes both sides fit, and the 2 pixels leave room for the frame. A 4000 x
    // 2000 image in an 802 x 602 viewport gets min(0.2, 0.3) = 0.2.
    zoom = std::min(double(v.width() - 2) / imageWidth(), double(v.height() - 2) / imageHeight());
    updateScrollBars();
    repaintPreview();
}

void RawSettingsDialog::rSizeAction_triggered()
{
    fitAction->setChecked(false);
    zoom = 1.0;
    updateScrollBars();
    repaintPreview();
}

void RawSettingsDialog::zoomInAction_triggered()
{
    // A fitted zoom is first snapped to a power of two: 0.3 goes to 0.25 and doubles to 0.5, 3
    // goes to 2 and doubles to 4.
    if (fitAction->isChecked()) {
        if (zoom < 1.0)
            zoom = std::exp2(std::floor(std::log2(zoom)));
        else if (zoom > 1.0)
            zoom = std::exp2(std::ceil(std::log2(zoom)) - 1.0);
    }
    fitAction->setChecked(false);
    // Tested before doubling, so 8 still becomes 16, and 16 stays.
    if (zoom < 10.0)
        zoom *= 2.0;
    updateScrollBars();
    repaintPreview();
}

void RawSettingsDialog::zoomOutAction_triggered()
{
    // Snaps upwards, the reverse of zooming in: 0.3 goes to 0.5 and halves to 0.25, 3 goes to 4
    // and halves to 2. The limit below is tested before halving, so 0.125 still becomes 0.0625.
    if (fitAction->isChecked()) {
        if (zoom < 1.0)
            zoom = 2.0 * std::exp2(std::floor(std::log2(zoom)));
        else
            zoom = std::exp2(std::ceil(std::log2(zoom)));
    }
    fitAction->setChecked(false);
    if (zoom > 0.1)
        zoom /= 2.0;
    updateScrollBars();
    repaintPreview();
}

void RawSettingsDialog::updateScrollBars()
{
    zoomLabel->setText(QObject::tr(" Ansicht: %1%").arg(orx::localNumber(zoom * 100.0, 2)));
    preview->scrollBars(true, 2, previewImage ? int(previewImage->width * zoom) : 1);
    preview->scrollBars(false, 2, previewImage ? int(previewImage->height * zoom) : 1);
}

void RawSettingsDialog::renderLine(int x0, int x1, int y, unsigned char* line)
{
    auto* out = reinterpret_cast<uint32_t*>(line);
    const QSize v = preview->viewport()->size();
    const int sw = std::max(1, int(imageWidth() * zoom)), sh = std::max(1, int(imageHeight() * zoom));
    // An image smaller than the viewport is centred; a larger one starts at minus the scroll
    // position. With scroll 150 and zoom 2, ox is -150 and viewport column 0 shows image column
    // 75.
    const int ox = v.width() > sw ? (v.width() - sw) / 2 : -preview->horizontalScrollBar()->value();
    const int oy = v.height() > sh ? (v.height() - sh) / 2 : -preview->verticalScrollBar()->value();
    const int iw = imageWidth(), ih = imageHeight();
    // The sign is tested first because a small negative quotient would truncate to 0 and pass for
    // the first column.
    auto mapX = [&](int x) { return x - ox >= 0 ? int((x - ox) / zoom) : -1; };
    const int iy = y - oy >= 0 ? int((y - oy) / zoom) : -1;
    const bool rowIn = y >= oy && y < oy + sh && iy < ih;
    const bool rowNear = y >= oy - 1 && y <= oy + sh;
    for (int x = x0; x < x1; ++x) {
        const bool colIn = x >= ox && x < ox + sw && mapX(x) < iw;
        if (rowIn && colIn) {
            if (previewImage) {
                const uint32_t p = reinterpret_cast<const uint32_t*>(previewImage->rows[iy])[mapX(x)];
                out[x] = (p & 0xFF000000u) | (uint32_t(RedG[(p >> 16) & 0xFF]) << 16) |
                         (uint32_t(GreenG[(p >> 8) & 0xFF]) << 8) | BlueG[p & 0xFF];
            } else {
                out[x] = 0;
            }
        } else if (rowNear && x >= ox - 1 && x <= ox + sw) {
            out[x] = 0; // the one-pixel frame
        } else {
            out[x] = orx::EditorColors::editor_background;
        }
    }
}

void RawSettingsDialog::renderCanvas(QImage* bitmap, QRect)
{
    for (int y = 0; y < bitmap->height(); ++y)
        renderLine(0, bitmap->width(), y, bitmap->scanLine(y));
    // Runs after the gamma tables and over the whole bitmap, background and frame included. It
    // needs the input profile that OpenPreview took from the image, hence the test for one.
    if (previewImage && cms)
        cms->applyDisplayTransform(bitmap, 0, 0, bitmap->width(), bitmap->height(), true);
}

bool RawSettingsDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == preview->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: previewMouseDown(static_cast<QMouseEvent*>(event)); break;
        case QEvent::MouseButtonRelease: previewMouseUp(static_cast<QMouseEvent*>(event)); break;
        case QEvent::MouseMove: previewMouseMove(static_cast<QMouseEvent*>(event)); break;
        case QEvent::Resize:
            fitAction_triggered();
            repaintPreview();
            break;
        // Returning true consumes the wheel, so the scroll area does not scroll as well as zoom.
        // The other events go on to the base class.
        case QEvent::Wheel: previewMouseWheel(static_cast<QWheelEvent*>(event)); return true;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void RawSettingsDialog::previewMouseDown(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        lastX = int(e->position().x());
        lastY = int(e->position().y());
    }
}

void RawSettingsDialog::previewMouseUp(QMouseEvent*) { lastX = lastY = INT_MAX; }

void RawSettingsDialog::previewMouseMove(QMouseEvent* e)
{
    preview->viewport()->setCursor(Qt::PointingHandCursor);
    if (!(e->buttons() & Qt::LeftButton) || lastX == INT_MAX)
        return;
    const int x = int(e->position().x()), y = int(e->position().y());
    // Operation 1 reads the scroll position and 0 sets it. Moving the mouse from 100 to 110 lowers
    // the position by 10, so the image follows the pointer. lastX and lastY then advance, as each
    // event adds only its own distance.
    preview->scrollBars(true, 0, preview->scrollBars(true, 1, 0) + lastX - x);
    preview->scrollBars(false, 0, preview->scrollBars(false, 1, 0) + lastY - y);
    lastX = x;
    lastY = y;
}

void RawSettingsDialog::previewMouseWheel(QWheelEvent* e)
{
    if (e->buttons() & Qt::LeftButton)
        return;
    // Fine-grained wheels send small deltas, so four events of 30 make one zoom step. The sum
    // restarts at 0 and any surplus is dropped: a single delta of 240 is also one step.
    wheelSum += e->angleDelta().y();
    if (wheelSum >= 120) {
        wheelSum = 0;
        zoomInAction_triggered();
    } else if (wheelSum <= -120) {
        wheelSum = 0;
        zoomOutAction_triggered();
    }
}

void RawSettingsDialog::closeEvent(QCloseEvent* event) { QDialog::closeEvent(event); }

void RawSettingsDialog::showEvent(QShowEvent* event)
{
    // The image must exist before fitAction_triggered computes a zoom from its size. That call
    // returns early when fit is off, so the scroll bars are updated separately. Each show event
    // decodes again and reloads the controls from config.
    OpenPreview();
    settingsToControls();
    fitAction_triggered();
    updateScrollBars();
    QDialog::showEvent(event);
}
