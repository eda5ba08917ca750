/*
 * Lets the user turn the current image by an angle and previews the result row by row. The
 * dialog's slots write their values into RotPrevVals under the preview's request lock and ask for
 * a new pass; the pass copies them into passVals, works out its geometry at row 0 and colours the
 * rows from that copy. The geometry step also decides whether automatic cropping is offered and
 * posts the answer back to the dialog, which enables or disables the crop box. Angles are degrees
 * in the controls and radians in the shared values.
 */
#include "app/window/rotate_dialog.h"

#include "app/shell/dpi_scale.h"
#include "app/shell/host/config.h"
#include "app/window/mdi_child_win.h"
#include "app/window/window_hooks.h"
#include "core/document/panorama_base.h"
#include "core/preview/editor_colors.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDial>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMutexLocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Shared between the slots and the preview pass; the dialog writes it with requestLock held.
_rotprev_strct RotPrevVals;

namespace {
constexpr double kPi = 3.14159265358979323846;

// The copy a pass works on, taken under the request lock at its start.
_rotprev_strct passVals;
RotateDialog* rotDlg = nullptr;

void takePassCopy()
{
    passVals = RotPrevVals;
}

uint32_t rgbOf(const QColor& c)
{
    return uint32_t(c.rgb()) & 0xFFFFFFu;
}

} // namespace

void Ui_RotateDialog::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("RotateDialog"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setFixedSize(530, 460);
    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(4, 4, 4, 8);
    groupBox = new QGroupBox(dialog);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    degControl = new QDial(groupBox);
    degControl->setObjectName(QStringLiteral("degControl"));
    degControl->setGeometry(420, 56, 89, 77);
    degControl->setRange(0, 36000);
    degControl->setWrapping(true);
    degControl->setNotchTarget(45);
    degControl->setNotchesVisible(true);
    label = new QLabel(groupBox);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(420, 8, 93, 16);
    degEdit = new QDoubleSpinBox(groupBox);
    degEdit->setObjectName(QStringLiteral("degEdit"));
    degEdit->setGeometry(420, 28, 77, 21);
    degEdit->setRange(0, 360);
    degEdit->setSingleStep(0.1);
    degEdit->setWrapping(true);
    label_2 = new QLabel(groupBox);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setGeometry(500, 28, 16, 16);
    cropBox = new QCheckBox(groupBox);
    cropBox->setObjectName(QStringLiteral("cropBox"));
    cropBox->setGeometry(12, 380, 271, 20);
    rasterBox = new QCheckBox(groupBox);
    rasterBox->setObjectName(QStringLiteral("rasterBox"));
    rasterBox->setGeometry(300, 380, 211, 20);
    verticalLayout->addWidget(groupBox);
    buttonBox = new QDialogButtonBox(dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttonBox->setCenterButtons(true);
    verticalLayout->addWidget(buttonBox);
    retranslateUi(dialog);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Connects slots such as on_cropBox_stateChanged by object name, so the controls and their
    // names must exist by now. Renaming a control cuts its slot off without a compile error.
    QMetaObject::connectSlotsByName(dialog);
}

void Ui_RotateDialog::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("RotateDialog", "Bild drehen"));
    label->setText(QCoreApplication::translate("RotateDialog", "Winkel:"));
    label_2->setText(QCoreApplication::translate("RotateDialog", "°"));
    cropBox->setText(QCoreApplication::translate("RotateDialog", "Ränder automatisch beschneiden"));
    rasterBox->setText(QCoreApplication::translate("RotateDialog", "Raster einblenden"));
}

std::function<orx::PanoramaBase*()>& RotateDialog::documentSource()
{
    static std::function<orx::PanoramaBase*()> source = [] {
        MDIChildWin* c = activeProjectWindow();
        return c && c->document() ? c->document()->panorama() : nullptr;
    };
    return source;
}

// Three tables of 256 bytes in a row for red, green and blue, used by DoRotateLinePreview; null
// means no correction.
const unsigned char*& RotateDialog::gammaTables()
{
    static const unsigned char* tables = nullptr;
    return tables;
}

RotateDialog::RotateDialog(QWidget* parent)
    : QDialog(parent)
{
    setupUi(this);
    rotDlg = this;
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint);
    // Must exist before the boxes are set below: setChecked can run the slots connected in
    // setupUi, and these use preview_.
    preview_ = new CallbackPreview(groupBox);
    preview_->setObjectName(QStringLiteral("RotateImgPreview"));
    preview_->setGeometry(10, 10, 400, 360);
    preview_->setLineCallback(&RotateCallback);
    preview_->setPassStart(&takePassCopy);
    degEdit->setValue(0);
    degControl->setValue(0);
    cropBox->setChecked(config.RotCrop);
    rasterBox->setChecked(config.RotShowRaster);
    dpiScale(this, false);
}

RotateDialog::~RotateDialog()
{
    preview_->Stop();
    // A newer dialog may have taken over the pointer; it is then left alone.
    if (rotDlg == this)
        rotDlg = nullptr;
}

// Starts from angle 0 each time and fills in the shared inputs before Start lets a pass use them.
// Without a valid current index the image pointer stays null, and DoRotateLinePreview then leaves
// the rows untouched.
void RotateDialog::showEvent(QShowEvent* e)
{
    angle_ = 0;
    orx::PanoramaBase* doc = documentSource() ? documentSource()() : nullptr;
    {
        QMutexLocker lock(&preview_->requestLock());
        _rotprev_strct& v = RotPrevVals;
        v.angle = 0;
        v.image = nullptr;
        v.cm = nullptr;
        if (doc && doc->currentIndex() >= 0 && doc->currentIndex() < doc->imageCount()) {
            v.image = doc->image(doc->currentIndex());
            v.cm = doc->colorManagement();
        }
        const QPalette& p = palette();
        v.background = rgbOf(p.color(QPalette::Window));
        v.dark = rgbOf(p.color(QPalette::Shadow));
        v.light = rgbOf(p.color(QPalette::Light));
        v.crop = cropBox->isChecked();
        v.cropEnabled = cropBox->isEnabled();
        v.raster = config.RotShowRaster;
        v.width = preview_->width();
        v.height = preview_->height();
    }
    preview_->Start();
    FormUpdate();
    QDialog::showEvent(e);
}

void RotateDialog::hideEvent(QHideEvent* e)
{
    preview_->Stop();
    QDialog::hideEvent(e);
}

void RotateDialog::FormUpdate()
{
    while (angle_ > 360)
        angle_ -= 360;
    {
        // Blocked signals keep these two updates from running the slots and asking for passes.
        const QSignalBlocker a(degEdit);
        const QSignalBlocker b(degControl);
        degEdit->setValue(angle_);
        degControl->setValue(int(angle_ * 100));
    }
}

void RotateDialog::on_degControl_valueChanged(int value)
{
    angle_ = value / 100.0;
    {
        QMutexLocker lock(&preview_->requestLock());
        RotPrevVals.angle = angle_ / 180 * kPi;
    }
    {
        const QSignalBlocker b(degEdit);
        degEdit->setValue(angle_);
    }
    preview_->Render();
}

void RotateDialog::on_degEdit_valueChanged(double value)
{
    angle_ = value;
    {
        QMutexLocker lock(&preview_->requestLock());
        RotPrevVals.angle = angle_ / 180 * kPi;
    }
    {
        const QSignalBlocker b(degControl);
        degControl->setValue(int(angle_ * 100));
    }
    preview_->Render();
}

void RotateDialog::on_cropBox_stateChanged(int)
{
    {
        QMutexLocker lock(&preview_->requestLock());
        RotPrevVals.crop = cropBox->isChecked();
    }
    preview_->Render();
}

void RotateDialog::on_rasterBox_stateChanged(int)
{
    {
        QMutexLocker lock(&preview_->requestLock());
        RotPrevVals.raster = rasterBox->isChecked();
    }
    preview_->Render();
}

void RotateDialog::on_buttonBox_accepted()
{
    // Saved on OK alone; Cancel goes straight to reject and leaves the configuration as it was.
    config.RotCrop = cropBox->isChecked();
    config.RotShowRaster = rasterBox->isChecked();
    accept();
}

void RotateDialog::customEvent(QEvent* e)
{
    const int type = int(e->type());
    if (type != kRotateCropOffered && type != kRotateCropRefused)
        return;
    const bool offered = type == kRotateCropOffered;
    // A pass posts its verdict each time, and the Render below asks for another pass; without this
    // return the two would go on for ever.
    if (cropBox->isEnabled() == offered)
        return;
    cropBox->setEnabled(offered);
    {
        QMutexLocker lock(&preview_->requestLock());
        RotPrevVals.cropEnabled = offered;
    }
    // The crop lines follow the box's state.
    preview_->Render();
}

const _rotprev_strct& RotateDialog::passValues()
{
    return passVals;
}

// Row 0 has to come first in a pass, because it fills in the geometry that the later rows read
// from passVals.
int RotateDialog::RotateCallback(int y, unsigned char* line)
{
    if (y == 0)
        InitRotatePreview(&passVals, passVals.width, passVals.height);
    DoRotateLinePreview(passVals, passVals.width, y, line);
    return 0;
}

// Fits the turned image into a preview of M x D pixels: rotates the corners around the image
// centre, moves them to zero, shrinks them if they do not fit and centres them. A 796 x 400 image
// at angle 0 in 400 x 360 gives N 2, a box of 398 x 200 and an area of x 1 to 399 and y 80 to 280.
// Below 3 pixels M - 2 or D - 2 is no usable divisor, and nothing is changed.
void RotateDialog::InitRotatePreview(_rotprev_strct* v, int M, int D)
{
    if (!v->image || M < 3 || D < 3)
        return;
    const double w = v->image->width, h = v->image->height;
    const double c = std::cos(v->angle), s = std::sin(v->angle);
    const double cx[4] = {-w / 2, w / 2, w / 2, -w / 2}; // TL, TR, BR, BL
    const double cy[4] = {-h / 2, -h / 2, h / 2, h / 2};
    double x[4], y[4];
    for (int i = 0; i < 4; ++i) {
        x[i] = cx[i] * c - cy[i] * s;
        y[i] = cx[i] * s + cy[i] * c;
    }
    const double minX = *std::min_element(x, x + 4), minY = *std::min_element(y, y + 4);
    for (int i = 0; i < 4; ++i) {
        x[i] -= minX;
        y[i] -= minY;
    }
    double L = *std::max_element(x, x + 4), C = *std::max_element(y, y + 4);
    const double N = std::max(L / (M - 2), C / (D - 2));
    if (N > 1) {
        for (int i = 0; i < 4; ++i) {
            x[i] /= N;
            y[i] /= N;
        }
        L /= N;
        C /= N;
    }
    const double O = (M - L) / 2;
    // The limits 1 and M - 1 leave room in the row for the frame lines at x0 - 1 and x1.
    v->x0 = std::max(1, int(O));
    v->x1 = std::min(int(O + L + 0.5), M - 1);
    const double P = (D - C) / 2;
    v->y0 = std::max(1, int(P));
    v->y1 = std::min(int(P + C + 0.5), D - 1);
    for (int i = 0; i < 4; ++i) {
        x[i] += O;
        y[i] += P;
    }
    double* m = v->m;
    // The rows are the top left corner and the vectors from it to the top right and bottom left
    // ones. A position (u, v) in the image, from 0 to 1, thus lands on (1, u, v) times this
    // matrix.
    m[0] = x[0], m[1] = y[0], m[2] = 1;
    m[3] = x[1] - x[0], m[4] = y[1] - y[0], m[5] = 0;
    m[6] = x[3] - x[0], m[7] = y[3] - y[0], m[8] = 0;
    for (int i = 0; i < 4; ++i) {
        v->X[i] = int(x[i]);
        v->Y[i] = int(y[i]);
    }
    // Sorting loses the corner order, so it follows the matrix. The middle values X[1], X[2], Y[1]
    // and Y[2] bound the crop rectangle.
    std::sort(v->X, v->X + 4);
    std::sort(v->Y, v->Y + 4);
    // Cropping is offered when that rectangle covers more than about a quarter of the bounding
    // box. For a 398 x 200 box at angle 0 it is 399 * 201 = 80199 against 19901, so it is offered;
    // a 200 x 200 square turned by 45 degrees leaves next to nothing and is refused.
    const bool offered = int(L * C) / 4 + 1 < (v->X[2] - v->X[1] + 1) * (v->Y[2] - v->Y[1] + 1);
    // postEvent may be called from another thread and takes ownership of the event.
    if (rotDlg)
        QCoreApplication::postEvent(rotDlg,
                                    new QEvent(QEvent::Type(offered ? kRotateCropOffered : kRotateCropRefused)));
}

// Colours one preview row. The order matters: colour management works on the image pixels before
// the raster is laid over them, the gamma tables apply to both, and the crop lines come last.
void RotateDialog::DoRotateLinePreview(const _rotprev_strct& v, int width, int y, unsigned char* bytes)
{
    if (!v.image || !bytes)
        return;
    auto* out = reinterpret_cast<uint32_t*>(bytes);
    const uint32_t opaque = 0xFF000000u;
    for (int x = 0; x < width; ++x)
        out[x] = v.background | opaque;
    if (y < v.y0 - 1 || y > v.y1)
        return;
    if (y == v.y0 - 1) {
        for (int x = std::max(0, v.x0 - 1); x <= v.x1 - 1 && x < width; ++x)
            out[x] = v.dark | opaque;
        return;
    }
    if (y == v.y1) {
        for (int x = std::max(0, v.x0); x <= v.x1 && x < width; ++x)
            out[x] = v.light | opaque;
        return;
    }
    if (v.x0 - 1 >= 0 && v.x0 - 1 < width)
        out[v.x0 - 1] = v.dark | opaque;
    if (v.x1 < width)
        out[v.x1] = v.light | opaque;

    // Adjugate of the mapping matrix (no division by the determinant).
    const double* m = v.m;
    double adj[9];
    adj[0] = m[4] * m[8] - m[5] * m[7];
    adj[1] = m[2] * m[7] - m[1] * m[8];
    adj[2] = m[1] * m[5] - m[2] * m[4];
    adj[3] = m[5] * m[6] - m[3] * m[8];
    adj[4] = m[0] * m[8] - m[2] * m[6];
    adj[5] = m[2] * m[3] - m[0] * m[5];
    adj[6] = m[3] * m[7] - m[4] * m[6];
    adj[7] = m[1] * m[6] - m[0] * m[7];
    adj[8] = m[0] * m[4] - m[1] * m[3];
    const orx::BaseImage* img = v.image;
    const int w = img->width, h = img->height;
    const bool sixteen = img->bytesPerPixel == 8;
    const uint32_t editorBg = orx::EditorColors::editor_background & 0xFFFFFFu;
    const int xEnd = std::min(v.x1, width);
    for (int x = std::max(0, v.x0); x < xEnd; ++x) {
        // The adjugate differs from the inverse by a constant factor, which cancels in hs / g and
        // hr / g, the position from 0 to 1. For a 796 x 400 image at angle 0 in a 400 x 360
        // preview, (200, 180) gives 0.5 and 0.5, hence source pixel (398, 200).
        const double g = x * adj[0] + y * adj[3] + adj[6];
        const double hs = x * adj[1] + y * adj[4] + adj[7];
        const double hr = x * adj[2] + y * adj[5] + adj[8];
        uint32_t p = editorBg;
        // The signs are tested before the cut to int, which would turn -0.4 into pixel 0 and smear
        // the edge outwards.
        if (g != 0 && hs / g > 0 && hr / g > 0) {
            const int sx = int(hs * w / g), sy = int(hr * h / g);
            if (sx >= 0 && sx < w && sy >= 0 && sy < h && img->rows) {
                const unsigned char* px = img->rows[sy] + size_t(sx) * size_t(img->bytesPerPixel);
                uint32_t b, gr, r, a;
                if (sixteen) {
                    // Takes the high byte of each 16-bit channel, stored low byte first.
                    b = px[1], gr = px[3], r = px[5], a = px[7];
                } else {
                    b = px[0], gr = px[1], r = px[2], a = px[3];
                }
                // An alpha of 255 shows the editor background here, not an opaque pixel.
                p = a == 255 ? editorBg : (r << 16) | (gr << 8) | b;
            }
        }
        out[x] = p | opaque;
    }
    if (v.cm && v.x0 < xEnd)
        v.cm->applyDisplayTransformLine(bytes, std::max(0, v.x0), xEnd);
    const bool cropLines = v.crop && v.cropEnabled;
    // A middle value equal to the outer one would put the line on the border, as at angle 0, so it
    // is left out.
    const bool cropRow = cropLines && ((y == v.Y[1] && v.Y[1] != v.Y[0]) || (y == v.Y[2] && v.Y[2] != v.Y[3]));
    const unsigned char* gamma = gammaTables();
    for (int x = std::max(0, v.x0); x < xEnd; ++x) {
        uint32_t p = out[x] & 0xFFFFFFu;
        if (v.raster && ((y % 32 == 0 && (x & 1)) || (x % 32 == 0 && (y & 1))))
            p = ~p & 0xFFFFFFu;
        if (gamma) {
            const uint32_t r = gamma[(p >> 16) & 0xFF], g = gamma[256 + ((p >> 8) & 0xFF)], b = gamma[512 + (p & 0xFF)];
            p = (r << 16) | (g << 8) | b;
        }
        const bool cropCol = cropLines && ((x == v.X[1] && v.X[1] != v.X[0]) || (x == v.X[2] && v.X[2] != v.X[3]));
        // Bit 4 gives dashes of four pixels on and four off. One combined test inverts a crossing
        // pixel once; two inversions would cancel.
        if ((cropCol && (y & 4)) || (cropRow && (x & 4)))
            p = ~p & 0xFFFFFFu;
        out[x] = p | opaque;
    }
}
