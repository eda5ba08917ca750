// The projection dialog: form, controls and their refresh, the result tab,
// saving and printing the result, and field-of-view mode. The preview and
// its mouse navigation are in rectilinear_preview.cpp.

#include "app/dialogs/rectilinear_dialog.h"
#include "app/dialogs/dialog_widgets.h"

#include "app/dialogs/fov_preview.h"
#include "app/dialogs/print_poster_dialog.h"
#include "app/dialogs/projection_view.h"
#include "app/dialogs/save_dialogs.h"
#include "app/shell/dpi_scale.h"
#include "app/shell/host/config.h"
#include "app/shell/message_box.h"
#include "core/image/local_number.h"
#include "core/document/panorama_base.h"
#include "core/projection/images/panorama_transform.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"
#include "io/image_io.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <new>

// Keeps the current view and target size in vals_ and treats it as the master copy: controls,
// mouse events and setView change it, then testConstraints and renderPreview run, in that order.
// setPano has to come first, since it creates the previewRender_ transform that the other methods
// adjust, and they skip it while it is empty. Typed values reach vals_ through a delayed timer,
// and locked_ stops values written back into the controls from starting that timer again. The
// final picture comes from a separate transform with the same view, lands in resultImage_, and is
// then painted, zoomed, saved and printed from there.
QRgb RectilinearDialog::shadowColor = 0xA0A0A0;
// Planar tilt remembered while the planet tab is in front. The tilt controls allow -90 to 90, so
// -100 can't be a real value and means that nothing has been remembered yet. Being static, it
// carries over from one dialog instance to the next.
double RectilinearDialog::old_planar_tilt = -100;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// Format id of the last successful save from this dialog while the program
// runs; -1 until then (JPEG is proposed).
int projectionSaveFormat = -1;

using dialog_widgets::trq;

// The German source text is the lookup key within the "RectilinearDialog" context. Changing a
// literal passed here therefore loses its translation, and Qt then shows the literal itself.
QString trForm(const char* text)
{
    return QCoreApplication::translate("RectilinearDialog", text);
}

QLabel* label(QWidget* parent, const char* name, const char* text)
{
    auto* l = new QLabel(trForm(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// The object name is more than a label: connectSlotsByName uses it to find the matching
// on_..._clicked slot, so a renamed button would silently stop working.
QPushButton* zoomButton(QWidget* parent, const char* name, const char* icon, const char* tip)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFlat(true);
    b->setIcon(QIcon(QString::fromLatin1(icon)));
    b->setToolTip(trForm(tip));
    b->setStatusTip(trForm(tip));
    return b;
}

// The text is both the menu caption and the translation key, while the size applied comes from the
// two numbers. Both have to be edited together.
struct Preset {
    const char* text;
    int width, height;
};
// The index ties an entry to sizeActions_ and to the object name sizeAction1 to sizeAction10. The
// loops in the constructor and in sizeAction1Clicked use the literal 10, so a longer or shorter
// table needs those changed as well.
constexpr Preset kPresets[10] = {
    {"2400x1500Pixel", 2400, 1500},  {"4000x2400 Pixel", 4000, 2400}, {"1600x900 Pixel", 1600, 900},
    {"3200x1800 Pixel", 3200, 1800}, {"2400x2400 Pixel", 2400, 2400}, {"1024x768 Pixel", 1024, 768},
    {"1280x720 Pixel", 1280, 720},   {"1600x1200 Pixel", 1600, 1200}, {"1920x1080 Pixel", 1920, 1080},
    {"2560x1600 Pixel", 2560, 1600},
};

} // namespace

// The order matters. The form must exist before anything refers to its widgets, and the slots
// named on_... are connected last, so setting up the controls doesn't trigger a preview before
// there is an image.
RectilinearDialog::RectilinearDialog(QWidget* parent) : QDialog(parent)
{
    buildForm();
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // Starts in normal mode with only the Close button; setToFOVPreview swaps the button boxes and
    // shows the vertical angle.
    okCancelBox_->hide();
    vertFOVLabel_->hide();

    sizeMenu_ = new QMenu(this);
    for (int i = 0; i < 10; ++i) {
        sizeActions_[i] = new QAction(trForm(kPresets[i].text), this);
        sizeActions_[i]->setObjectName(QStringLiteral("sizeAction%1").arg(i + 1));
        sizeMenu_->addAction(sizeActions_[i]);
        connect(sizeActions_[i], &QAction::triggered, this, &RectilinearDialog::sizeAction1Clicked);
    }
    // Half a second without further input ends an edit, so typing 1920 leads to one refresh and
    // not to four.
    editTimer_ = new QTimer(this);
    editTimer_->setInterval(500);
    connect(editTimer_, &QTimer::timeout, this, &RectilinearDialog::editTimerTimer);
    refreshTimer_ = new QTimer(this);
    // 33 ms gives about 30 ticks per second.
    refreshTimer_->setInterval(33);
    connect(refreshTimer_, &QTimer::timeout, this, &RectilinearDialog::refreshTimerTimer);

    // Without tracking, Qt reports mouse moves only while a button is held.
    preview_->setMouseTracking(true);
    preview_->installEventFilter(this);
    previewArea_->viewport()->installEventFilter(this);

    vals_ = PanoPrevVals{};
    vals_.previewWidth = preview_->width();
    vals_.previewHeight = preview_->height();
    vals_.bicubic = config.stitch.BicubicPerspective != 0;
    // Taken from the active palette, so the colour fits the desktop theme; the initial grey only
    // holds until the first dialog is built.
    shadowColor = previewSheet_->palette().color(QPalette::Shadow).rgb();

    // removeTab takes the page out without deleting it. on_renderButton_clicked inserts the same
    // page again once there is a picture to show.
    tabWidget_->removeTab(tabWidget_->indexOf(resultSheet_));
    previewArea_->setRenderHost(this);
    dpiScale(this, false);
    // Connects slots by the pattern on_<objectName>_<signal>. It only finds children that already
    // exist and have their object names set.
    QMetaObject::connectSlotsByName(this);
}

RectilinearDialog::~RectilinearDialog()
{
    // The area is a child widget, and children are deleted by the base class after this body has
    // run. Clearing the host keeps it from asking a half-destroyed dialog to paint.
    previewArea_->setRenderHost(nullptr);
    editTimer_->stop();
    refreshTimer_->stop();
    // The result tab is not in the tab widget after construction; it is
    // parented to the dialog and goes with it.
}

// Builds the whole widget tree in code. The object names must match the on_... slots exactly, as
// the constructor connects them by name. Both tabs are added here, and the constructor then takes
// the result tab out again.
void RectilinearDialog::buildForm()
{
    setObjectName(QStringLiteral("RectilinearDialog"));
    setWindowTitle(trForm("Projektion erstellen"));
    resize(800, 600);
    setMinimumSize(800, 600);
    setWindowModality(Qt::ApplicationModal);
    setContextMenuPolicy(Qt::NoContextMenu);
    setSizeGripEnabled(true);
    auto* main = new QVBoxLayout(this);
    tabWidget_ = new QTabWidget(this);
    tabWidget_->setObjectName(QStringLiteral("tabWidget"));
    main->addWidget(tabWidget_, 1);
    auto* boxes = new QHBoxLayout;
    closeBox_ = new QDialogButtonBox(QDialogButtonBox::Close, this);
    closeBox_->setObjectName(QStringLiteral("closeBox"));
    closeBox_->setFixedHeight(32);
    okCancelBox_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okCancelBox_->setObjectName(QStringLiteral("okCancelBox"));
    okCancelBox_->setCenterButtons(true);
    okCancelBox_->setFixedHeight(32);
    boxes->addWidget(okCancelBox_);
    boxes->addWidget(closeBox_);
    main->addLayout(boxes);
    connect(closeBox_, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(okCancelBox_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(okCancelBox_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Tab "Auswahl".
    previewSheet_ = new QWidget(tabWidget_);
    previewSheet_->setObjectName(QStringLiteral("previewSheet"));
    auto* sheet = new QHBoxLayout(previewSheet_);
    auto* left = new QVBoxLayout;
    auto* group = new QGroupBox(trForm("Vorschau"), previewSheet_);
    group->setObjectName(QStringLiteral("groupBox_3"));
    auto* groupLayout = new QVBoxLayout(group);
    preview_ = new PaintCanvas(group);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    groupLayout->addWidget(preview_);
    left->addWidget(group, 1);
    auto* band = new QHBoxLayout;
    qualityLabel_ = label(previewSheet_, "qualityLabel", "TextLabel");
    qualityLabel_->setMinimumWidth(200);
    qualityLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    qualityLabel_->setWordWrap(true);
    qualityLabel_->setFixedHeight(49);
    renderButton_ = new QPushButton(trForm("Bild erstellen"), previewSheet_);
    renderButton_->setObjectName(QStringLiteral("renderButton"));
    renderButton_->setFixedWidth(157);
    QFont bold = renderButton_->font();
    bold.setBold(true);
    renderButton_->setFont(bold);
    // In a QDialog push buttons are auto-default, so Enter in a spin box could press one. Turning
    // that off here and on the other buttons keeps Enter from starting a long rendering.
    renderButton_->setAutoDefault(false);
    renderButton_->setToolTip(trForm("Diese Ansicht in der eingestellten Zielgröße berechnen"));
    renderButton_->setStatusTip(renderButton_->toolTip());
    band->addWidget(qualityLabel_, 1);
    band->addWidget(renderButton_);
    left->addLayout(band);
    sheet->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    auto* rightHost = new QWidget(previewSheet_);
    rightHost->setFixedWidth(245);
    rightHost->setLayout(right);
    sheet->addWidget(rightHost);
    projectionWidget_ = new QTabWidget(rightHost);
    projectionWidget_->setObjectName(QStringLiteral("projectionWidget"));
    projectionWidget_->setMaximumHeight(256);
    right->addWidget(projectionWidget_);

    planarTab_ = new QWidget(projectionWidget_);
    planarTab_->setObjectName(QStringLiteral("planarTab"));
    auto* pg = new QGridLayout(planarTab_);
    panoramaLabel_ = label(planarTab_, "panoramaLabel", "Panorama");
    pg->addWidget(panoramaLabel_, 0, 0, 1, 2);
    pg->addWidget(label(planarTab_, "label", "Horizontale Ausrichtung (°):"), 1, 0);
    panEdit_ = dialog_widgets::namedSpinBox(planarTab_, "panEdit", 0, 360);
    pg->addWidget(panEdit_, 1, 1);
    pg->addWidget(label(planarTab_, "label_3", "Vertikale Ausrichtung (°):"), 2, 0);
    tiltEdit_ = dialog_widgets::namedSpinBox(planarTab_, "tiltEdit", -90, 90);
    pg->addWidget(tiltEdit_, 2, 1);
    pg->addWidget(label(planarTab_, "label_5", "Horz. Bildwinkel (HFOV):"), 3, 0);
    hfovEdit_ = dialog_widgets::namedSpinBox(planarTab_, "hfovEdit", 1, 160);
    pg->addWidget(hfovEdit_, 3, 1);
    vertFOVLabel_ = label(planarTab_, "vertFOVLabel", "");
    pg->addWidget(vertFOVLabel_, 4, 0, 1, 2);
    planarValidBox_ = new QCheckBox(trForm("Nur innerhalb gültigem Bereich"), planarTab_);
    planarValidBox_->setObjectName(QStringLiteral("planarValidBox"));
    pg->addWidget(planarValidBox_, 5, 0, 1, 2);
    keystoningBox_ = new QCheckBox(trForm("Stürzende Linien vermeiden"), planarTab_);
    keystoningBox_->setObjectName(QStringLiteral("keystoningBox"));
    pg->addWidget(keystoningBox_, 6, 0, 1, 2);
    projectionWidget_->addTab(planarTab_, trForm("Planar/Perspektivisch"));

    littlePlanetTab_ = new QWidget(projectionWidget_);
    littlePlanetTab_->setObjectName(QStringLiteral("littlePlanetTab"));
    auto* lg = new QGridLayout(littlePlanetTab_);
    panoramaLabel_2_ = label(littlePlanetTab_, "panoramaLabel_2", "Panorama");
    lg->addWidget(panoramaLabel_2_, 0, 0, 1, 3);
    lg->addWidget(label(littlePlanetTab_, "label_10", "Horizontale Ausrichtung (°):"), 1, 0);
    panEdit_2_ = dialog_widgets::namedSpinBox(littlePlanetTab_, "panEdit_2", 0, 360);
    lg->addWidget(panEdit_2_, 1, 1, 1, 2);
    lg->addWidget(label(littlePlanetTab_, "label_4", "Vertikale Ausrichtung (°):"), 2, 0);
    tiltEdit_2_ = dialog_widgets::namedSpinBox(littlePlanetTab_, "tiltEdit_2", -90, 90);
    lg->addWidget(tiltEdit_2_, 2, 1, 1, 2);
    lg->addWidget(label(littlePlanetTab_, "label_11", "Zoom:"), 3, 0);
    planetZoom_ = new QSlider(Qt::Horizontal, littlePlanetTab_);
    planetZoom_->setObjectName(QStringLiteral("planetZoom"));
    planetZoom_->setRange(1, 100);
    planetZoom_->setTickPosition(QSlider::TicksBelow);
    lg->addWidget(planetZoom_, 3, 1);
    lpZoomLabel_ = label(littlePlanetTab_, "lpZoomLabel", "0");
    lg->addWidget(lpZoomLabel_, 3, 2);
    projectionWidget_->addTab(littlePlanetTab_, trForm("Little Planet"));

    destBox_ = new QGroupBox(trForm("Zielgröße"), rightHost);
    destBox_->setObjectName(QStringLiteral("destBox"));
    auto* dg = new QGridLayout(destBox_);
    destLabel_ = label(destBox_, "destLabel", "");
    dg->addWidget(destLabel_, 0, 0, 1, 3);
    dg->addWidget(label(destBox_, "label_8", "Max. Breite:"), 1, 0);
    widthEdit_ = new QSpinBox(destBox_);
    widthEdit_->setObjectName(QStringLiteral("widthEdit"));
    // The upper limit also bounds the memory for a result: 32000 x 32000 pixels at 4 bytes each
    // are about 4.1 GB, and twice that at 8 bytes.
    widthEdit_->setRange(10, 32000);
    dg->addWidget(widthEdit_, 1, 1);
    dg->addWidget(label(destBox_, "label_6", "Pixel"), 1, 2);
    dg->addWidget(label(destBox_, "label_9", "Max. Höhe:"), 2, 0);
    heightEdit_ = new QSpinBox(destBox_);
    heightEdit_->setObjectName(QStringLiteral("heightEdit"));
    heightEdit_->setRange(10, 32000);
    dg->addWidget(heightEdit_, 2, 1);
    dg->addWidget(label(destBox_, "label_7", "Pixel"), 2, 2);
    presetsButton_ = new QPushButton(trForm("Vorgaben..."), destBox_);
    presetsButton_->setObjectName(QStringLiteral("presetsButton"));
    presetsButton_->setAutoDefault(false);
    dg->addWidget(presetsButton_, 3, 0, 1, 3);
    bicubicBox_ = new QCheckBox(trForm("Bikubisch interpolieren"), destBox_);
    bicubicBox_->setObjectName(QStringLiteral("bicubicBox"));
    dg->addWidget(bicubicBox_, 4, 0, 1, 3);
    right->addWidget(destBox_);
    auto* hint = label(rightHost, "label_2",
                       "Hinweis: Wählen Sie bei gedrückter Maustaste den gewünschten Bildausschnitt. Mit dem "
                       "Mausrad kann in das Bild gezoomt werden (HFOV).");
    hint->setWordWrap(true);
    right->addWidget(hint);
    right->addStretch(1);
    tabWidget_->addTab(previewSheet_, trForm("Auswahl"));

    // Tab "Ergebnis".
    resultSheet_ = new QWidget(this);
    resultSheet_->setObjectName(QStringLiteral("resultSheet"));
    auto* rl = new QVBoxLayout(resultSheet_);
    previewArea_ = new ScrollCanvasWidget(resultSheet_);
    previewArea_->setObjectName(QStringLiteral("previewArea"));
    previewArea_->setFrameShape(QFrame::NoFrame);
    rl->addWidget(previewArea_, 1);
    auto* bar = new QHBoxLayout;
    zoomLabel_ = label(resultSheet_, "zoomLabel", "Ansicht: 1:1");
    bar->addWidget(zoomLabel_);
    bar->addWidget(zoomButton(resultSheet_, "rSizeButton", ":/mainTBIcons/BMPS/png/ZOOM11.png", "Originalgröße"));
    bar->addWidget(
        zoomButton(resultSheet_, "zoomOutButton", ":/mainTBIcons/BMPS/png/ZOOMOUT.png", "Ansicht verkleinern"));
    bar->addWidget(
        zoomButton(resultSheet_, "zoomInButton", ":/mainTBIcons/BMPS/png/ZOOMIN.png", "Ansicht vergrößern"));
    bar->addStretch(1);
    saveButton_ = new QPushButton(QIcon(QStringLiteral(":/mainTBIcons/BMPS/png/filesave_img.png")),
                                  trForm("Speichern unter..."), resultSheet_);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setFixedSize(153, 25);
    saveButton_->setAutoDefault(false);
    printButton_ = new QPushButton(QIcon(QStringLiteral(":/mainTBIcons/BMPS/png/PRINTER.png")),
                                   trForm("Drucken..."), resultSheet_);
    printButton_->setObjectName(QStringLiteral("printButton"));
    printButton_->setFixedSize(153, 25);
    printButton_->setAutoDefault(false);
    bar->addWidget(saveButton_);
    bar->addWidget(printButton_);
    rl->addLayout(bar);
    tabWidget_->addTab(resultSheet_, trForm("Ergebnis"));
}

QWidget* RectilinearDialog::previewWidget() const
{
    return preview_;
}

bool RectilinearDialog::onPlanetTab() const
{
    return projectionWidget_->currentWidget() == littlePlanetTab_;
}

// Makes a fresh transform over the source image on each call; the caller owns it. The section
// limits are kept in degrees and converted to radians here, so a yaw range of 0 to 360 becomes 0
// to about 6.283. The image is passed as a plain pointer, so it must outlive the transform.
std::unique_ptr<orx::PanoramaTransform> RectilinearDialog::makeTransform() const
{
    orx::_map_section s{yawMin_ * kDeg, yawMax_ * kDeg, tiltMin_ * kDeg, tiltMax_ * kDeg};
    return std::make_unique<orx::PanoramaTransform>(sourceImage_, 0, s, spherical_ ? 4 : 2, displayTransform_);
}

// Gives a separate transform the projection and view the user sees, so that the size label and the
// final picture agree with the preview. The planet tab uses type 8 with its zoom; the planar tab
// uses 256 or 1, depending on the keystoning box, and the horizontal angle.
void RectilinearDialog::setupLikePreview(orx::PanoramaTransform& t) const
{
    if (onPlanetTab()) {
        t.setDstProjectionType(8);
        t.setLittlePlanetView(vals_.pan, vals_.tilt, vals_.planetZoom);
    } else {
        t.setDstProjectionType(keystoningBox_->isChecked() ? 256 : 1);
        t.setCheckContraints(planarValidBox_->isChecked());
        t.setView(vals_.pan, vals_.tilt, vals_.hfov);
    }
}

// Takes over a new source and starts from a default view. The dialog keeps the pointers without
// owning them. A null image leaves previewRender_ empty, which the other methods test for. The new
// transform has none of the limits given to setMinMaxHFov before, so these must be set again after
// each call.
void RectilinearDialog::setPano(orx::PanoImage* image, double yawMin, double yawMax, double tiltMin, double tiltMax,
                                bool spherical, bool wrap360, void* displayTransform, orx::PanoramaBase* document)
{
    // The old transform was made with the previous image pointer, so it goes before that pointer
    // is replaced.
    previewRender_.reset();
    sourceImage_ = image;
    yawMin_ = yawMin;
    yawMax_ = yawMax;
    tiltMin_ = tiltMin;
    tiltMax_ = tiltMax;
    spherical_ = spherical;
    wrap360_ = wrap360;
    displayTransform_ = displayTransform;
    document_ = document;
    if (!image)
        return;
    vals_.tilt = 0;
    // Half the yaw span: 180 for a range of 0 to 360.
    vals_.pan = (yawMax - yawMin) / 2;
    // Starts with 60 degrees, or with the whole span if the panorama is narrower: a 40 degree
    // image starts at 40.
    vals_.hfov = yawMax - yawMin < 60 ? yawMax - yawMin : 60;
    previewRender_ = makeTransform();
    // Field-of-view mode ignores the two check boxes, which are hidden there, and always uses type
    // 1 with the constraints on.
    if (fovMode_) {
        previewRender_->setDstProjectionType(1);
        previewRender_->setCheckContraints(true);
    } else {
        previewRender_->setDstProjectionType(keystoningBox_->isChecked() ? 256 : 1);
        previewRender_->setCheckContraints(planarValidBox_->isChecked());
    }
    testConstraints();
    renderPreview();
}

// Shared by the spin boxes. Each edit starts the 500 ms afresh, so only the last one of a quick
// series takes effect. While locked_ is set the change comes from the program itself and must not
// be read back as user input.
void RectilinearDialog::restartEditTimer()
{
    if (locked_)
        return;
    editTimer_->stop();
    editTimer_->start();
}

void RectilinearDialog::on_hfovEdit_valueChanged(double) { restartEditTimer(); }
void RectilinearDialog::on_panEdit_valueChanged(double) { restartEditTimer(); }
void RectilinearDialog::on_tiltEdit_valueChanged(double) { restartEditTimer(); }
void RectilinearDialog::on_panEdit_2_valueChanged(double) { restartEditTimer(); }
void RectilinearDialog::on_tiltEdit_2_valueChanged(double) { restartEditTimer(); }
void RectilinearDialog::on_widthEdit_valueChanged(int) { restartEditTimer(); }
void RectilinearDialog::on_heightEdit_valueChanged(int) { restartEditTimer(); }

// Moves the values typed by the user into vals_ and refreshes the preview only if one of them
// differs. It is also called directly by the tab change, to store the values without waiting.
void RectilinearDialog::editTimerTimer()
{
    locked_ = true;
    // The timer repeats by default; stopping it here makes it fire once per series of edits.
    editTimer_->stop();
    bool changed = false;
    auto take = [&changed](auto& stored, auto value) {
        if (stored != value) {
            stored = value;
            changed = true;
        }
    };
    // Both tabs have their own pan and tilt boxes but share one stored view, so only the boxes of
    // the tab in front may be read. Reading the others could overwrite the view with stale values.
    if (onPlanetTab()) {
        take(vals_.pan, panEdit_2_->value());
        take(vals_.tilt, tiltEdit_2_->value());
        take(vals_.planetZoom, planetZoom_->value());
    } else {
        take(vals_.pan, panEdit_->value());
        take(vals_.tilt, tiltEdit_->value());
    }
    // Handled apart from the other values because the vertical angle label depends on it.
    if (vals_.hfov != hfovEdit_->value()) {
        vals_.hfov = hfovEdit_->value();
        changed = true;
        SetVertLabel();
    }
    take(vals_.outputWidth, widthEdit_->value());
    take(vals_.outputHeight, heightEdit_->value());
    if (changed) {
        testConstraints();
        renderPreview();
    }
    locked_ = false;
}

// Takes effect at once without the edit timer, so the preview follows the slider while it is
// dragged.
void RectilinearDialog::on_planetZoom_valueChanged(int value)
{
    if (locked_)
        return;
    vals_.planetZoom = value;
    testConstraints();
    renderPreview();
}

// Writes vals_ back into the controls of both tabs and renews the derived labels. setValue emits
// valueChanged, so locked_ must be set before the first one and cleared after the last; otherwise
// a refresh would start the edit timer and cause another refresh.
void RectilinearDialog::UpdatePreviewControls()
{
    locked_ = true;
    hfovEdit_->setValue(vals_.hfov);
    panEdit_->setValue(vals_.pan);
    panEdit_2_->setValue(vals_.pan);
    tiltEdit_->setValue(vals_.tilt);
    tiltEdit_2_->setValue(vals_.tilt);
    widthEdit_->setValue(vals_.outputWidth);
    heightEdit_->setValue(vals_.outputHeight);
    planetZoom_->setValue(vals_.planetZoom);
    lpZoomLabel_->setText(QString::number(vals_.planetZoom));
    SetVertLabel();
    if (sourceImage_) {
        // A temporary transform with the full target size works out the result height, so the size
        // of the preview transform stays untouched. The width shown is the chosen one, while the
        // number of rows follows from the projection and can differ from the height entered.
        std::unique_ptr<orx::PanoramaTransform> t = makeTransform();
        t->setRenderSize(vals_.outputWidth, vals_.outputHeight);
        setupLikePreview(*t);
        const int rows = t->getRenderHeight(nullptr, nullptr, nullptr);
        destLabel_->setText(trq("Ergebnis: %1 x %2 Pixel").arg(vals_.outputWidth).arg(rows));
        double centre = 0, corner = 0;
        resolutionSteps(*t, vals_.pan, vals_.tilt, vals_.hfov, vals_.outputWidth, rows, &centre, &corner);
        qualityLabel_->setText(trq("Qualität der Bildauflösung für\ndiese Ausschnittsgröße: %1")
                                   .arg(ratingText(rateResolution(centre, corner))));
    }
    locked_ = false;
}

// Derives the vertical angle from the horizontal one through the focal length in pixels. For 1600
// x 1200 and 90 degrees, f is 800 / tan(45°) = 800, and the result is 2 * atan(600 / 800), about
// 73.74 degrees.
void RectilinearDialog::SetVertLabel()
{
    // isHidden asks whether the label itself was hidden, not whether it is on screen. The text is
    // therefore already filled in before the dialog opens in field-of-view mode.
    if (vertFOVLabel_->isHidden())
        return;
    const double f = (vals_.outputWidth / 2.0) / std::tan(vals_.hfov * kDeg / 2);
    const double v = 2 * std::atan((vals_.outputHeight / 2) / f) / kDeg;
    vertFOVLabel_->setText(trq("Vert. Bildwinkel (VFOV): %1").arg(orx::localNumber(v, 2)));
}

// Carries the view over between the tabs. The pan is kept, but the tilt isn't: the planet starts
// at 90, and the planar tab gets back the tilt it had before. With a planar tilt of 15, going to
// the planet and back gives 15, 90, 15.
void RectilinearDialog::on_projectionWidget_currentChanged(int)
{
    if (!onPlanetTab()) {
        panEdit_->setValue(panEdit_2_->value());
        tiltEdit_->setValue(old_planar_tilt > -100 ? old_planar_tilt : 0);
        // The constraint test below works on the stored view: it must see
        // the planar values, not the planet's tilt of 90.
        vals_.pan = panEdit_->value();
        vals_.tilt = tiltEdit_->value();
        if (previewRender_) {
            previewRender_->setDstProjectionType(keystoningBox_->isChecked() ? 256 : 1);
            // The type and the check flag are noted, replaced by type 1 with constraints on for a
            // single test, and then put back. The view coming from the planet tab is thus tested
            // under the strict planar rules, whatever the check boxes say.
            const int type = previewRender_->getDstProjectionType();
            const bool check = previewRender_->getCheckConstraints();
            previewRender_->setDstProjectionType(1);
            previewRender_->setCheckContraints(true);
            testConstraints();
            previewRender_->setDstProjectionType(type);
            previewRender_->setCheckContraints(check);
        }
        qualityLabel_->show();
    } else {
        panEdit_2_->setValue(panEdit_->value());
        old_planar_tilt = tiltEdit_->value();
        tiltEdit_2_->setValue(90);
        if (previewRender_)
            previewRender_->setDstProjectionType(8);
        qualityLabel_->hide();
    }
    // The setValue calls above have started the edit timer. Running its handler now stores the
    // values at once and stops it. It refreshes only on a change, and the planar branch has
    // already stored pan and tilt, hence the two calls after it.
    editTimerTimer();
    testConstraints();
    renderPreview();
}

void RectilinearDialog::on_keystoningBox_stateChanged(int)
{
    // The validity option is offered only for plain planar projection, so it disappears with
    // keystoning on and stays hidden in field-of-view mode.
    planarValidBox_->setVisible(!keystoningBox_->isChecked() && !fovMode_);
    // On the planet tab the transform must keep type 8. The box is read again when the user
    // returns to the planar tab.
    if (previewRender_ && !onPlanetTab())
        previewRender_->setDstProjectionType(keystoningBox_->isChecked() ? 256 : 1);
    testConstraints();
    renderPreview();
}

void RectilinearDialog::on_planarValidBox_stateChanged(int)
{
    if (previewRender_ && !onPlanetTab())
        previewRender_->setCheckContraints(planarValidBox_->isChecked());
    testConstraints();
    renderPreview();
}

void RectilinearDialog::on_bicubicBox_stateChanged(int)
{
    vals_.bicubic = bicubicBox_->isChecked();
    testConstraints();
    renderPreview();
}

void RectilinearDialog::on_presetsButton_clicked()
{
    sizeMenu_->exec(presetsButton_->mapToGlobal(QPoint(0, presetsButton_->height())));
}

// One slot serves all ten actions; sender() tells which was chosen, and its index picks the
// preset. The size goes straight into vals_, so the refresh doesn't wait for the edit timer.
void RectilinearDialog::sizeAction1Clicked()
{
    for (int i = 0; i < 10; ++i)
        if (sender() == sizeActions_[i]) {
            vals_.outputWidth = kPresets[i].width;
            vals_.outputHeight = kPresets[i].height;
            testConstraints();
            renderPreview();
            return;
        }
}

// Loads the saved options each time the dialog appears; hideEvent is the counterpart that stores
// them. setChecked calls the slots above only if the state really changes.
void RectilinearDialog::showEvent(QShowEvent* event)
{
    bicubicBox_->setChecked(config.stitch.BicubicPerspective != 0);
    planarValidBox_->setChecked(config.stitch.CheckConstraints != 0);
    // In field-of-view mode the keystoning box plays no part, so the setting is neither loaded
    // here nor stored on hiding. This keeps the user's choice for the normal dialog.
    if (!fovMode_)
        keystoningBox_->setChecked(config.stitch.ConvergingVerticals != 0);
    vals_.previewWidth = preview_->width();
    vals_.previewHeight = preview_->height();
    if (sourceImage_) {
        const QString size = trq("Ausgangsgröße: %1 x %2 Pixel").arg(sourceImage_->width).arg(sourceImage_->height);
        panoramaLabel_->setText(size);
        panoramaLabel_2_->setText(size);
    }
    QDialog::showEvent(event);
}

void RectilinearDialog::hideEvent(QHideEvent* event)
{
    config.stitch.BicubicPerspective = bicubicBox_->isChecked() ? 1 : 0;
    config.stitch.CheckConstraints = planarValidBox_->isChecked() ? 1 : 0;
    if (!fovMode_)
        config.stitch.ConvergingVerticals = keystoningBox_->isChecked() ? 1 : 0;
    QDialog::hideEvent(event);
}

// Handles the mouse for both picture areas without subclassing their widgets. Events of the
// preview are passed on after handling, so the widget still gets them. In the result view the left
// button drags the picture, and the wheel zooms.
bool RectilinearDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == preview_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            previewMouseDown(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonRelease:
            previewMouseUp(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseMove:
            previewMouseMove(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::Wheel:
            previewMouseWheel(static_cast<QWheelEvent*>(event));
            break;
        // The widget already has its new size when this event arrives, so the stored preview size
        // can be read from it directly.
        case QEvent::Resize:
            vals_.previewWidth = preview_->width();
            vals_.previewHeight = preview_->height();
            testConstraints();
            renderPreview();
            break;
        default:
            break;
        }
        return QDialog::eventFilter(watched, event);
    }
    if (watched == previewArea_->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(event);
            if (m->button() == Qt::LeftButton) {
                dragX_ = int(m->position().x());
                dragY_ = int(m->position().y());
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            // Marks that no drag is in progress. The move handler tests it, so a move with the
            // button held but without a recorded press doesn't make the picture jump.
            dragX_ = dragY_ = 0x7FFFFFFF;
            break;
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(event);
            previewArea_->viewport()->setCursor(Qt::PointingHandCursor);
            if ((m->buttons() & Qt::LeftButton) && dragX_ != 0x7FFFFFFF) {
                const int x = int(m->position().x()), y = int(m->position().y());
                // Scrolls against the mouse movement so that the picture follows the pointer:
                // moving from x = 100 to x = 90 raises the scroll position by 10. The start point
                // is then moved along, so each event adds only its own step.
                previewArea_->horizontalScrollBar()->setValue(previewArea_->horizontalScrollBar()->value() + dragX_ - x);
                previewArea_->verticalScrollBar()->setValue(previewArea_->verticalScrollBar()->value() + dragY_ - y);
                dragX_ = x;
                dragY_ = y;
            }
            break;
        }
        case QEvent::Wheel:
            resultWheel(static_cast<QWheelEvent*>(event));
            // Consumes the event; otherwise the scroll area would scroll as well as zoom.
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Result view.

namespace {

// orx::DisplayProps' scale rule: level n > 0 shows 1:(n + 1), -n (n + 1):1.
int scaleBy(int value, int level)
{
    return level > 0 ? value / (level + 1) : value * (1 - level);
}

// The opposite direction, from screen to source. Because of the integer division a round trip
// isn't exact: at level -1, 7 becomes 3 and then 6 with scaleBy.
int scaleInv(int value, int level)
{
    return level > 0 ? value * (level + 1) : value / (1 - level);
}

} // namespace

// Adds up wheel movement until it reaches 120, the value of one usual wheel notch, so that
// fine-stepping devices don't zoom too fast. Turning forward lowers the level and enlarges. The
// level stays between -6 (7:1) and 9 (1:10). With the left button held the wheel is ignored, as
// the picture may be being dragged.
void RectilinearDialog::resultWheel(QWheelEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        return;
    wheelDelta_ += event->angleDelta().y();
    if (wheelDelta_ >= 120) {
        wheelDelta_ = 0;
        zoomLevel_ = std::max(-6, zoomLevel_ - 1);
    } else if (wheelDelta_ <= -120) {
        wheelDelta_ = 0;
        zoomLevel_ = std::min(9, zoomLevel_ + 1);
    } else {
        return;
    }
    resultZoomChanged();
}

void RectilinearDialog::resultZoomChanged()
{
    updateScrollBars();
    UpdateZoomLabel();
    previewArea_->viewport()->update();
}

void RectilinearDialog::on_zoomOutButton_clicked()
{
    // Has the same limit as the wheel: from 8 the level can still go to 9, but no further.
    if (zoomLevel_ <= 8)
        ++zoomLevel_;
    resultZoomChanged();
}

void RectilinearDialog::on_zoomInButton_clicked()
{
    if (zoomLevel_ >= -5)
        --zoomLevel_;
    resultZoomChanged();
}

void RectilinearDialog::on_rSizeButton_clicked()
{
    zoomLevel_ = 0;
    resultZoomChanged();
}

void RectilinearDialog::UpdateZoomLabel()
{
    zoomLabel_->setText(zoomLevel_ > 0 ? trq("Ansicht: 1:%1").arg(zoomLevel_ + 1)
                                       : trq("Ansicht: %1:1").arg(1 - zoomLevel_));
}

// Sets the scroll range to the size of the picture at the current zoom, or to 1 if there is no
// result. It has to run whenever the level or the picture changes.
void RectilinearDialog::updateScrollBars()
{
    const int w = resultImage_ ? scaleBy(resultImage_->width, zoomLevel_) : 1;
    const int h = resultImage_ ? scaleBy(resultImage_->height, zoomLevel_) : 1;
    previewArea_->scrollBars(true, 2, w);
    previewArea_->scrollBars(false, 2, h);
}

// Paints the visible part of the result by taking the nearest source pixel for each screen pixel.
// Positions are fixed-point numbers with 12 fraction bits: at level 1 the step is 8192, so column
// 10 shows source column 20. Anything outside the picture becomes white.
void RectilinearDialog::renderCanvas(QImage* canvas, QRect)
{
    if (!resultImage_ || !canvas)
        return;
    const int step = scaleInv(4096, zoomLevel_);
    // Going to source pixels and back snaps the scroll position to a whole enlarged pixel. At 2:1
    // an offset of 7 becomes 6, which is source column 3, so the first pixel shown isn't cut in
    // half.
    const int hx = scaleBy(scaleInv(previewArea_->scrollBars(true, 1, 0), zoomLevel_), zoomLevel_);
    const int hy = scaleBy(scaleInv(previewArea_->scrollBars(false, 1, 0), zoomLevel_), zoomLevel_);
    const orx::PanoImage& img = *resultImage_;
    const bool wide = img.bytesPerPixel == 8;
    for (int r = 0; r < canvas->height(); ++r) {
        auto* out = reinterpret_cast<uint32_t*>(canvas->scanLine(r));
        // Computed in 64 bits because position times step can exceed 32 bits on large pictures.
        const long long sy = ((long long)hy * step + (long long)r * step) >> 12;
        for (int c = 0; c < canvas->width(); ++c) {
            const long long sx = ((long long)hx * step + (long long)c * step) >> 12;
            if (img.height < 1 || sy < 0 || sy >= img.height || sx < 0 || sx >= img.width) {
                out[c] = 0xFFFFFFu;
                continue;
            }
            if (wide) {
                const auto* p = reinterpret_cast<const uint16_t*>(img.rows[sy]) + 4 * sx;
                // With 16 bits per channel only the high byte of each is shown, so 0xFFFF becomes
                // 0xFF. The fourth channel is left out here, just as the mask removes it in the
                // 32-bit case.
                out[c] = uint32_t(p[0] >> 8) | uint32_t(p[1] >> 8) << 8 | uint32_t(p[2] >> 8) << 16;
            } else {
                out[c] = reinterpret_cast<const uint32_t*>(img.rows[sy])[sx] & 0xFFFFFFu;
            }
        }
    }
    // Works on the canvas only, so painting leaves the pixels that are later saved or printed
    // unchanged.
    if (displayTransform_)
        orx::ColorManagement::applyDisplayTransform(displayTransform_, canvas, 0, 0, canvas->width(),
                                                    canvas->height(), true);
}

// Renders the current view at the target size and opens the result tab. If it fails, the previous
// result is already gone while its tab may still be there. This is why painting, saving and
// printing each test for an empty resultImage_.
void RectilinearDialog::on_renderButton_clicked()
{
    if (!sourceImage_)
        return;
    std::unique_ptr<orx::PanoramaTransform> t = makeTransform();
    setupLikePreview(*t);
    t->setRenderSize(vals_.outputWidth, vals_.outputHeight);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Frees the old picture before the new one is made, so that two possibly huge images needn't
    // fit in memory together.
    resultImage_.reset();
    orx::PanoImage* made = nullptr;
    try {
        made = t->renderPanoImage(vals_.bicubic ? orx::IM_BICUBIC : orx::IM_BILINEAR);
    } catch (const std::bad_alloc&) {
        made = nullptr;
    }
    resultImage_.reset(made);
    QApplication::restoreOverrideCursor();
    if (!made || !made->rows) {
        // The result of up to 32000 x 32000 pixels may not fit in memory.
        resultImage_.reset();
        ShellMessageBox::critical(this, trq("Nicht genügend Speicher, um das Bild zu erstellen."), trq("Fehler"));
        return;
    }
    // Only the first successful rendering has to insert the tab; later ones find it at position 1.
    if (tabWidget_->indexOf(resultSheet_) != 1)
        tabWidget_->insertTab(1, resultSheet_, trForm("Ergebnis"));
    printButton_->setEnabled(PrintPosterDialog::printTargetExists());
    saveButton_->setEnabled(true);
    tabWidget_->setCurrentWidget(resultSheet_);
    zoomLevel_ = 0;
    updateScrollBars();
    UpdateZoomLabel();
    previewArea_->viewport()->update();
}

// Uses the shared save dialog and puts back what it borrows: the dialog's parent and the current
// directory. The format of a successful save is proposed the next time.
void RectilinearDialog::on_saveButton_clicked()
{
    orx::PanoImage* result = resultImage_.get();
    if (!result || !SaveDialog || !Formats)
        return;
    if (projectionSaveFormat < 0)
        projectionSaveFormat = Formats->jpegId;
    SaveDialog->SetFileName(L"unbenannt");
    Formats->SetupSaveFilter(result);
    // The list of formats depends on the image, so a format id and its position in the filter list
    // aren't the same. saveIndex turns the id into a position, and saveIndexToID turns the user's
    // choice back.
    SaveDialog->SetFilterIndex(Formats->saveIndex(result, projectionSaveFormat));
    const QString cwd = QDir::currentPath();
    if (config.ProjectionSaveDir.empty())
        config.ProjectionSaveDir = QDir::toNativeSeparators(QDir::homePath()).toStdWString();
    SaveDialog->SetInitialDir(config.ProjectionSaveDir);
    QWidget* parent = SaveDialog->GetParent();
    SaveDialog->SetParent(this);
    if (SaveDialog->Execute()) {
        const QString chosen = QDir::fromNativeSeparators(QString::fromStdWString(SaveDialog->GetFileName()));
        // The folder is remembered as soon as it is chosen, even if writing fails; the format is
        // remembered only after a successful save.
        config.ProjectionSaveDir = QDir::toNativeSeparators(QFileInfo(chosen).absolutePath()).toStdWString();
        const int id = Formats->saveIndexToID(result, SaveDialog->GetFilterIndex());
        // Without a document or colour management the profile stays null with length 0.
        unsigned char* icc = nullptr;
        int length = 0;
        if (document_ && document_->colorManagement())
            document_->colorManagement()->getMemoryInputProfile(&icc, &length);
        const std::string path = chosen.toStdString();
        if (Formats->save(result, nullptr, path.c_str(), id, nullptr, icc, length))
            projectionSaveFormat = id;
        else
            ShellMessageBox::critical(this, trq("Fehler beim Speichern! Datenträger voll oder schreibgeschützt!"),
                                      trq("Fehler!"));
    }
    SaveDialog->SetParent(parent);
    QDir::setCurrent(cwd);
}

void RectilinearDialog::on_printButton_clicked()
{
    if (!resultImage_)
        return;
    unsigned char* icc = nullptr;
    int length = 0;
    if (document_ && document_->colorManagement())
        document_->colorManagement()->getMemoryInputProfile(&icc, &length);
    // The print dialog works on the picture still owned by resultImage_, so that must not be
    // replaced until exec returns.
    auto* dialog = new PrintPosterDialog(this, resultImage_.get(), 1, displayTransform_, icc, length);
    dialog->exec();
    delete dialog;
    update();
}

// ---- Field-of-view mode.

void RectilinearDialog::setToFOVPreview(int width, int height)
{
    fovMode_ = true;
    vals_.outputWidth = width;
    vals_.outputHeight = height;
    okCancelBox_->show();
    vertFOVLabel_->show();
    for (QWidget* w : std::initializer_list<QWidget*>{qualityLabel_, destBox_, bicubicBox_, closeBox_, renderButton_,
                                                      planarValidBox_, keystoningBox_})
        w->hide();
    if (previewRender_) {
        previewRender_->setDstProjectionType(1);
        previewRender_->setCheckContraints(true);
    }
    testConstraints();
    renderPreview();
}

void RectilinearDialog::hideLittlePlanetTab()
{
    // indexOf gives -1 once the tab is gone, so a second call does nothing.
    const int i = projectionWidget_->indexOf(littlePlanetTab_);
    if (i >= 0)
        projectionWidget_->removeTab(i);
}

// Sets the view in the transform and in vals_ alike, as both hold a copy. Call it after setPano,
// which would otherwise replace the values with its defaults.
void RectilinearDialog::setView(double pan, double tilt, double hfov)
{
    if (previewRender_)
        previewRender_->setView(pan, tilt, hfov);
    vals_.pan = pan;
    vals_.tilt = tilt;
    vals_.hfov = hfov;
    testConstraints();
    renderPreview();
}

void RectilinearDialog::setMinMaxHFov(double minHfov, double maxHfov)
{
    // The limits are kept in the transform alone. Without a previous setPano they would be lost.
    if (previewRender_)
        previewRender_->setMinMaxHFov(minHfov, maxHfov);
    testConstraints();
    renderPreview();
}

void RectilinearDialog::getView(double* pan, double* tilt, double* hfov) const
{
    if (pan)
        *pan = vals_.pan;
    if (tilt)
        *tilt = vals_.tilt;
    if (hfov)
        *hfov = vals_.hfov;
}

// ---- The start-view picker.

bool chooseFieldOfView(QWidget* parent, FovPreviewRequest& r)
{
    if (!r.image)
        return false;
    auto* dialog = new RectilinearDialog(parent);
    dialog->setWindowTitle(trq("Sichtfeld einstellen..."));
    dialog->hideLittlePlanetTab();
    // The tilt limits change sign and so also swap places to keep the lower one first: -30 to 50
    // becomes -50 to 30. This call comes before the next three because they need the transform it
    // creates.
    dialog->setPano(r.image, 0, r.hfov, -r.tiltMax, -r.tiltMin, r.spherical, r.wrap360, r.displayTransform, nullptr);
    dialog->setToFOVPreview(r.viewerWidth, r.viewerHeight);
    dialog->setView(r.pan, r.tilt, r.viewHfov);
    dialog->setMinMaxHFov(r.minHfov, r.maxHfov);
    // 1 is the value of QDialog::Accepted.
    const bool chosen = dialog->exec() == 1;
    if (chosen)
        dialog->getView(&r.pan, &r.tilt, &r.viewHfov);
    delete dialog;
    return chosen;
}
