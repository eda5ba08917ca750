// The poster dialog: form, printer choice, units and the size controls.
// The preview is in poster_preview.cpp, the print run in poster_print.cpp.

#include "app/dialogs/print_poster_dialog.h"
#include "app/dialogs/dialog_widgets.h"

#include "app/shell/app_paths.h"
#include "app/shell/dpi_scale.h"
#include "app/shell/host/settings_file.h"
#include "core/sourceimage/pano_image.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QStyle>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

// Builds the poster form and turns its input into a page grid for the preview and the print run.
// The constructor goes in a fixed order: printer, its metrics, widgets, image data, saved
// settings, first fill of the controls. After that a change of size or border goes into layout_,
// which the page count, scroll bars, image position and redraw then follow. Values that code shows
// in the controls are mostly set with signals blocked, so they do not come back as user input.
// Borders, their unit and the overlap outlive the dialog in the settings file, and the printer
// choice lasts in statics.
QPrinterInfo PrintPosterDialog::current_printerinfo;
// True once current_printerinfo holds a chosen printer. Both are static, so a later dialog in the
// same process starts with the printer of an earlier one.
bool PrintPosterDialog::qprinter_valid = false;
StripSink PrintPosterDialog::stripSink;
// Called once in the constructor to read and once in the destructor to write. A replacement has to
// be set before the dialog is created, and it must be callable, since calling an empty
// std::function throws.
std::function<std::wstring()> PrintPosterDialog::settingsFile = [] { return orx::settingsFileName(AppDataDir); };

namespace {

using dialog_widgets::trq;

// Looks the text up in the "PrintPosterDialog" context. Qt reads the source text as UTF-8, so the
// umlauts in the literals depend on this file staying UTF-8 encoded.
QString trForm(const char* text)
{
    return QCoreApplication::translate("PrintPosterDialog", text);
}

QPushButton* button(QWidget* parent, const char* name, const char* text, const char* tip)
{
    auto* b = new QPushButton(trForm(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default unless told otherwise. Without this, pressing
    // Enter in a size box could click a button such as "+10 %" and resize the poster.
    b->setAutoDefault(false);
    b->setToolTip(trForm(tip));
    b->setStatusTip(trForm(tip));
    return b;
}

// The resource picture, or the style's picture of the same meaning where
// the resources hold none (an icon-only tool button must stay visible).
QAction* action(QWidget* parent, const char* name, const char* icon, const char* text,
                QStyle::StandardPixmap fallback)
{
    const QString path = QString::fromLatin1(icon);
    const QIcon picture = QFile::exists(path) ? QIcon(path) : parent->style()->standardIcon(fallback);
    auto* a = new QAction(picture, trForm(text), parent);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

} // namespace

bool PrintPosterDialog::printTargetExists()
{
    // Qt's PDF writer is part of its print support and needs no installed
    // printer, so there is always somewhere to print to.
    return true;
}

// Returns a new QPrinter that the caller must delete. While qprinter_valid is set, the remembered
// printer is used and the name is not looked at. Otherwise the system default is the starting
// point, a printer with exactly the given name replaces it, and the first installed printer steps
// in when there is no default. An unknown name therefore ends at the default printer and reports
// no error.
QPrinter* PrintPosterDialog::GetCurrentPrinter(const QString& name)
{
    if (qprinter_valid)
        return new QPrinter(current_printerinfo, QPrinter::HighResolution);
    QPrinterInfo choice = QPrinterInfo::defaultPrinter();
    const QList<QPrinterInfo> all = QPrinterInfo::availablePrinters();
    if (!name.isEmpty())
        for (const QPrinterInfo& p : all)
            if (p.printerName() == name)
                choice = p;
    if (choice.isNull() && !all.isEmpty())
        choice = all.first();
    // With no printer installed the result writes PDF. This choice is not remembered, so the next
    // call searches again and finds a printer installed in the meantime.
    if (choice.isNull()) {
        qprinter_valid = false;
        auto* pdf = new QPrinter(QPrinter::HighResolution);
        pdf->setOutputFormat(QPrinter::PdfFormat);
        return pdf;
    }
    current_printerinfo = choice;
    qprinter_valid = true;
    return new QPrinter(current_printerinfo, QPrinter::HighResolution);
}

PrintPosterDialog::PrintPosterDialog(QWidget* parent, orx::PanoImage* image, int pagesAcross, void* displayTransform,
                                     unsigned char* iccProfile, int iccLength)
    : QDialog(parent), initialPages_(pagesAcross)
{
    // The printer has to come first, because readMetrics takes the page size from it and the unit
    // conversions used further down return 0 without it.
    printer_ = GetCurrentPrinter(QString());
    readMetrics();
    buildForm();
    dpiScale(this, false);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);

    // job_ takes the image pointer and not the pixels, so the image must stay alive while the
    // dialog uses it. A null image is allowed: the size becomes 0 x 0, the depth 32 bits, and the
    // size controls are disabled. An image with 3 bytes per pixel gives 24 bits.
    job_.image = image;
    job_.width = image ? image->width : 0;
    job_.height = image ? image->height : 0;
    job_.bitsPerPixel = image ? 8 * image->bytesPerPixel : 32;
    job_.displayTransform = displayTransform;
    job_.icc = iccProfile;
    job_.iccLength = iccLength;
    layout_.imageWidth = job_.width;
    layout_.imageHeight = job_.height;
    layout_.hres = job_.hres;
    layout_.vres = job_.vres;

    const PrintSettings s = PrintSettings::read(settingsFile());
    // The index order left, top, right, bottom is shared by the destructor, the border boxes and
    // the four border slots. The numbers are in borderUnit, not in pixels.
    layout_.borders[0] = s.borderLeft;
    layout_.borders[1] = s.borderTop;
    layout_.borders[2] = s.borderRight;
    layout_.borders[3] = s.borderBottom;
    layout_.borderUnit = s.borderUnit;
    overlap_ = s.filler;
    // Glue strips, cut marks and position are not part of what is saved, so each new dialog starts
    // with both marks on and the poster at the upper left.
    glueStrips_ = true;
    cutMarks_ = true;
    layout_.position = 0;
    unitBox_->setCurrentIndex(0);
    UpdateImageControls();
    UpdateBorderControls();
    // The preview gets its host last, when job_, layout_ and the controls all hold their starting
    // values.
    previewArea_->setRenderHost(this);
}

PrintPosterDialog::~PrintPosterDialog()
{
    // The preview is a child widget, which Qt deletes after this body has run and the dialog part
    // of the object is gone. Clearing the host first keeps it from holding a pointer to a
    // destroyed host.
    previewArea_->setRenderHost(nullptr);
    delete printer_;
    // Saving happens here and not in a button handler, so the borders, their unit and the overlap
    // are kept however the dialog was closed, also after "Schließen".
    PrintSettings s;
    s.borderLeft = layout_.borders[0];
    s.borderTop = layout_.borders[1];
    s.borderRight = layout_.borders[2];
    s.borderBottom = layout_.borders[3];
    s.borderUnit = layout_.borderUnit;
    s.filler = overlap_;
    s.write(settingsFile());
    // The boxes are children of the preview's viewport. Deleting them here, while the viewport
    // still exists, takes them off its child list, so Qt does not delete them a second time.
    for (QCheckBox* b : pageBoxes_)
        delete b;
    delete contextMenu_;
}

// Creates all widgets and actions, fills the combo boxes and binds the slots last. It reads no
// settings and no image data; the constructor puts the values in afterwards.
void PrintPosterDialog::buildForm()
{
    setObjectName(QStringLiteral("PrintPosterDialog"));
    setWindowTitle(trForm("Druckvorschau"));
    setWindowModality(Qt::ApplicationModal);
    setModal(true);
    resize(680, 480);
    setMinimumSize(680, 480);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    topToolbarWidget_ = new QWidget(this);
    topToolbarWidget_->setObjectName(QStringLiteral("topToolbarWidget"));
    topToolbarWidget_->setFixedHeight(34);
    previewArea_ = new ScrollCanvasWidget(this);
    previewArea_->setObjectName(QStringLiteral("previewArea"));
    previewArea_->setMinimumSize(320, 256);
    // With this policy a right click makes the widget emit a signal instead of opening a menu
    // itself, so a handler has to show contextMenu_.
    previewArea_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("pageControl1"));
    tabs->setFixedHeight(107);
    main->addWidget(topToolbarWidget_);
    // The stretch of 1 gives the preview all the extra height when the dialog grows, as the strip
    // above and the tabs below have fixed heights.
    main->addWidget(previewArea_, 1);
    main->addWidget(tabs);

    auto* printAction =
        action(this, "printAction", ":/mainTBIcons/BMPS/png/PRINTER.png", "Drucken", QStyle::SP_FileIcon);
    auto* setupAction = action(this, "printerSetupAction", ":/mainTBIcons/BMPS/png/TOOL2.png", "Einrichten...",
                               QStyle::SP_FileDialogDetailedView);
    auto* pageSizeAction = action(this, "pageSizeAction", ":/mainTBIcons/BMPS/png/pagesize.png",
                                  "Ganzes Poster anzeigen", QStyle::SP_TitleBarMaxButton);
    auto* zoomInAction =
        action(this, "zoomInAction", ":/mainTBIcons/BMPS/png/ZOOMIN.png", "zoomIn", QStyle::SP_ArrowUp);
    zoomInAction->setToolTip(trForm("Ansicht vergrößern"));
    auto* zoomOutAction =
        action(this, "zoomOutAction", ":/mainTBIcons/BMPS/png/ZOOMOUT.png", "zoomOut", QStyle::SP_ArrowDown);
    zoomOutAction->setToolTip(trForm("Ansicht verkleinern"));
    auto* cancelAction =
        action(this, "cancelAction", ":/mainTBIcons/BMPS/png/Exit.png", "Schließen", QStyle::SP_DialogCloseButton);
    auto* selectAll = new QAction(trForm("Alle Seiten zum Drucken auswählen"), this);
    selectAll->setObjectName(QStringLiteral("selectAllPagesAction"));
    auto* deselect = new QAction(trForm("Auswahl aufheben"), this);
    deselect->setObjectName(QStringLiteral("deselectPagesAction"));

    // Tab "Bild".
    auto* imageTab = new QWidget(tabs);
    imageTab->setObjectName(QStringLiteral("tabSheet1"));
    auto* imageLayout = new QHBoxLayout(imageTab);
    auto* sizeBox = new QGroupBox(trForm("Größe"), imageTab);
    sizeBox->setObjectName(QStringLiteral("sizeBox"));
    sizeBox->setMinimumWidth(660);
    imageLayout->addWidget(sizeBox);
    auto* grid = new QGridLayout(sizeBox);
    widthLabel_ = new QLabel(trForm("Breite:"), sizeBox);
    widthLabel_->setObjectName(QStringLiteral("widthLabel"));
    heightLabel_ = new QLabel(trForm("Höhe:"), sizeBox);
    heightLabel_->setObjectName(QStringLiteral("heightLabel"));
    widthEdit_ = dialog_widgets::namedSpinBox(sizeBox, "widthEdit", 0, 19999);
    heightEdit_ = dialog_widgets::namedSpinBox(sizeBox, "heightEdit", 0, 19999);
    unitBox_ = new QComboBox(sizeBox);
    unitBox_->setObjectName(QStringLiteral("unitBox"));
    auto* bigger = button(sizeBox, "bigger10Button", "+10 %", "Bild 10% vergrößern");
    auto* smaller = button(sizeBox, "smaller10Button", "-10 %", "Bild 10% verkleinern");
    auto* pageWidth = button(sizeBox, "pageWidthButton", "Auf Seitenbreite", "Seitenbreite komplett ausfüllen");
    auto* pageHeight = button(sizeBox, "pageHeightButton", "Auf Seitenhöhe", "Seitenhöhe komplett ausfüllen");
    auto* positionLabel = new QLabel(trForm("Position:"), sizeBox);
    positionLabel->setObjectName(QStringLiteral("positionLabel"));
    positionBox_ = new QComboBox(sizeBox);
    positionBox_->setObjectName(QStringLiteral("positionBox"));
    // This text and the one of selectedLabel_ are placeholders. UpdatePageLabel replaces both
    // during construction, through UpdateImageControls.
    pagesLabel_ = new QLabel(trForm("Seitenzahl: 99 x 99 Seiten"), sizeBox);
    pagesLabel_->setObjectName(QStringLiteral("pagesLabel"));
    selectedLabel_ = new QLabel(trForm("0 Seite(n) ausgewählt"), sizeBox);
    selectedLabel_->setObjectName(QStringLiteral("selectedLabel"));
    grid->addWidget(widthLabel_, 0, 0);
    grid->addWidget(widthEdit_, 0, 1);
    grid->addWidget(heightLabel_, 1, 0);
    grid->addWidget(heightEdit_, 1, 1);
    grid->addWidget(unitBox_, 0, 2);
    grid->addWidget(bigger, 0, 3);
    grid->addWidget(smaller, 1, 3);
    grid->addWidget(pageWidth, 0, 4);
    grid->addWidget(pageHeight, 1, 4);
    grid->addWidget(positionLabel, 0, 5);
    grid->addWidget(positionBox_, 0, 6);
    grid->addWidget(pagesLabel_, 1, 5, 1, 2);
    grid->addWidget(selectedLabel_, 1, 7);
    tabs->addTab(imageTab, trForm("Bild"));

    // Tab "Einstellungen".
    auto* settingsTab = new QWidget(tabs);
    settingsTab->setObjectName(QStringLiteral("tabSheet2"));
    auto* settingsLayout = new QHBoxLayout(settingsTab);
    settingsLayout->setSpacing(6);
    settingsLayout->setContentsMargins(4, 2, 4, 2);
    auto* borderBox = new QGroupBox(trForm("Seitenränder"), settingsTab);
    borderBox->setObjectName(QStringLiteral("borderBox"));
    borderBox->setMinimumWidth(320);
    auto* borderGrid = new QGridLayout(borderBox);
    borderUnitBox_ = new QComboBox(borderBox);
    borderUnitBox_->setObjectName(QStringLiteral("borderUnitBox"));
    // These names have to stay in the index order of layout_.borders, because UpdateBorderControls
    // and the border slots match box and border by index alone.
    const char* names[4] = {"leftBorderEdit", "topBorderEdit", "rightBorderEdit", "bottomBorderEdit"};
    const char* labels[4] = {"links:", "oben:", "rechts:", "unten:"};
    for (int i = 0; i < 4; ++i) {
        borderEdits_[i] = dialog_widgets::namedSpinBox(borderBox, names[i], 0, 1000);
        // Two borders go in each row, each as a label and a box. For i = 3 ("unten:") that is row
        // 1, label in column 2 and box in column 3, which leaves column 4 to the unit box.
        borderGrid->addWidget(new QLabel(trForm(labels[i]), borderBox), i / 2, (i % 2) * 2);
        borderGrid->addWidget(borderEdits_[i], i / 2, (i % 2) * 2 + 1);
    }
    borderGrid->addWidget(borderUnitBox_, 0, 4);
    auto* markersBox = new QGroupBox(trForm("Markierungen"), settingsTab);
    markersBox->setObjectName(QStringLiteral("markersBox"));
    auto* markersLayout = new QVBoxLayout(markersBox);
    cutMarkersBox_ = new QCheckBox(trForm("Schnittmarken"), markersBox);
    cutMarkersBox_->setObjectName(QStringLiteral("cutMarkersBox"));
    glueStripsBox_ = new QCheckBox(trForm("Kleberänder"), markersBox);
    glueStripsBox_->setObjectName(QStringLiteral("glueStripsBox"));
    markersLayout->addWidget(cutMarkersBox_);
    markersLayout->addWidget(glueStripsBox_);
    auto* fillerBox = new QGroupBox(trForm("Überfüllung"), settingsTab);
    fillerBox->setObjectName(QStringLiteral("fillerBox"));
    auto* fillerLayout = new QHBoxLayout(fillerBox);
    // The overlap is in millimetres whatever unit the other boxes use, and this range limits it to
    // 0 to 2.
    fillEdit_ = dialog_widgets::namedSpinBox(fillerBox, "fillEdit", 0, 2);
    const char* fillTip = "Mit überlappenden Bereichen an den Klebestellen drucken, um weiße Ränder nach Schneiden "
                          "und Kleben zu vermeiden.";
    fillEdit_->setToolTip(trForm(fillTip));
    fillEdit_->setStatusTip(trForm(fillTip));
    fillerLayout->addWidget(new QLabel(trForm("links und oben:"), fillerBox));
    fillerLayout->addWidget(fillEdit_);
    fillerLayout->addWidget(new QLabel(trForm("mm"), fillerBox));
    settingsLayout->addWidget(borderBox);
    settingsLayout->addWidget(markersBox);
    settingsLayout->addWidget(fillerBox);
    settingsLayout->addStretch(1);
    tabs->addTab(settingsTab, trForm("Einstellungen"));

    // Items added in code, before the slots are bound, so that filling them
    // runs no handler.
    unitBox_->addItems({trq("Millimeter"), trq("Zoll")});
    // The index of an item is handed to the layout as the position. The list runs down the
    // columns, so 0 to 2 are left, 3 to 5 middle and 6 to 8 right, with 4 as the centre.
    // Reordering the items would change what a choice does.
    positionBox_->addItems({trq("Links-oben"), trq("Links-Mitte"), trq("Links-unten"), trq("Mitte-oben"),
                            trq("Zentriert"), trq("Mitte-unten"), trq("Rechts-oben"), trq("Rechts-Mitte"),
                            trq("Rechts-unten")});
    borderUnitBox_->addItems({trq("Millimeter"), trq("Zoll")});

    toolbarHost_ = new QMainWindow(topToolbarWidget_, Qt::WindowFlags());
    // A main window is always made a window of its own; this one is a plain
    // child that only hosts the tool bar.
    toolbarHost_->setWindowFlags(Qt::Widget);
    auto* barLayout = new QHBoxLayout(topToolbarWidget_);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->addWidget(toolbarHost_);
    toolbarHost_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    toolbarHost_->setMinimumSize(600, 34);
    toolbarHost_->setContextMenuPolicy(Qt::NoContextMenu);
    auto* bar = new QToolBar(toolbarHost_);
    bar->setFloatable(false);
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QFont font = bar->font();
    font.setPointSize(12);
    bar->setFont(font);
    toolbarHost_->addToolBar(bar);
    bar->addAction(printAction);
    bar->addAction(setupAction);
    bar->addSeparator();
    bar->addAction(pageSizeAction);
    bar->addAction(zoomInAction);
    bar->addAction(zoomOutAction);
    bar->addSeparator();
    bar->addAction(cancelAction);
    printAction->setIconText(trForm("Drucken"));
    setupAction->setIconText(trForm("Einrichten..."));
    // The bar shows text beside the icons, and an action without an icon text falls back to its
    // normal text. Both have to be empty for these three to appear as bare icons.
    for (QAction* a : {pageSizeAction, zoomInAction, zoomOutAction}) {
        a->setIconText(QString());
        a->setText(QString());
    }
    cancelAction->setIconText(trForm("Schließen"));

    contextMenu_ = new QMenu(this);
    contextMenu_->addAction(selectAll);
    contextMenu_->addAction(deselect);
    // Binds each slot named on_<object name>_<signal> to the child with that object name. It must
    // run after all children exist and have their names. Renaming an object or a slot alone still
    // compiles, but the control then does nothing.
    QMetaObject::connectSlotsByName(this);
}

// Must run again whenever printer_ or its page setup changes, since the conversions and the page
// layout work from this copy and do not ask the printer.
void PrintPosterDialog::readMetrics()
{
    if (!printer_) {
        layout_.metrics = {};
        return;
    }
    // Millimetres from the resolution, not the whole-millimetre metric, so
    // that conversions keep their precision.
    PrinterMetrics m;
    m.widthPx = printer_->width();
    m.heightPx = printer_->height();
    const double dx = printer_->logicalDpiX(), dy = printer_->logicalDpiY();
    // For example, 4960 pixels at 600 dpi give 4960 * 25.4 / 600 = 209.97 mm, where the
    // whole-millimetre metric could say just 210. That metric is the fallback for a printer that
    // reports no resolution, which also avoids a division by zero.
    m.widthMm = dx > 0 ? m.widthPx * 25.4 / dx : printer_->widthMM();
    m.heightMm = dy > 0 ? m.heightPx * 25.4 / dy : printer_->heightMM();
    layout_.metrics = m;
}

// Unit 1 is inches and any other value counts as millimetres. The horizontal flag picks the axis,
// because a printer may have different resolutions across and down. Without a printer the result
// is 0.
double PrintPosterDialog::unitToPixels(double value, int unit, bool horizontal) const
{
    if (!printer_)
        return 0;
    return unit == 1 ? inch2pixel(layout_.metrics, value, horizontal) : mm2pixel(layout_.metrics, value, horizontal);
}

double PrintPosterDialog::pixelsToUnit(double value, int unit, bool horizontal) const
{
    if (!printer_)
        return 0;
    return unit == 1 ? pixel2inch(layout_.metrics, value, horizontal) : pixel2mm(layout_.metrics, value, horizontal);
}

double PrintPosterDialog::mmToPixels(double mm) const
{
    // Takes the horizontal resolution, also for lengths that are later used vertically.
    return printer_ ? mm2pixel(layout_.metrics, mm, true) : 0;
}

// Gets the grid from the layout, or 1 x 1 without an image, and keeps one check box per page in
// step with it. Call it after a change to the poster size, the borders or the metrics.
void PrintPosterDialog::UpdatePageCount()
{
    if (job_.image)
        layout_.UpdatePageCount();
    else
        layout_.pagesAcross = layout_.pagesDown = 1;
    // The boxes are rebuilt when the grid changes and left alone otherwise, so the user's page
    // selection survives a resize that keeps the same grid. A new grid starts with all pages
    // ticked: 3 across and 2 down give 6 ticked boxes.
    if (layout_.pagesAcross != builtAcross_ || layout_.pagesDown != builtDown_) {
        builtAcross_ = layout_.pagesAcross;
        builtDown_ = layout_.pagesDown;
        for (QCheckBox* b : pageBoxes_)
            delete b;
        pageBoxes_.clear();
        const int n = builtAcross_ * builtDown_;
        pageBoxes_.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            auto* box = new QCheckBox(previewArea_->viewport());
            box->setToolTip(trq("Diese Seite drucken"));
            box->setChecked(true);
            box->setEnabled(true);
            box->show();
            // Connected after setChecked, so that ticking a new box does not run the handler while
            // pageBoxes_ is still being filled.
            connect(box, &QCheckBox::stateChanged, this, &PrintPosterDialog::checkBox_stateChanged);
            pageBoxes_.push_back(box);
        }
    }
    UpdatePageLabel();
}

int PrintPosterDialog::selectedPages() const
{
    return int(std::count_if(pageBoxes_.begin(), pageBoxes_.end(), [](QCheckBox* b) { return b->isChecked(); }));
}

void PrintPosterDialog::UpdatePageLabel()
{
    pagesLabel_->setText(trq("Seitenzahl: %1 x %2 Seiten").arg(layout_.pagesAcross).arg(layout_.pagesDown));
    selectedLabel_->setText(trq("%1 Seite(n) ausgewählt").arg(selectedPages()));
}

// Shows the layout's size and position in the controls. Without an image they are disabled and the
// two size boxes keep their old numbers.
void PrintPosterDialog::UpdateImageControls()
{
    const bool on = job_.image != nullptr;
    for (QWidget* w : std::initializer_list<QWidget*>{widthEdit_, heightEdit_, widthLabel_, heightLabel_, unitBox_,
                                                      positionBox_})
        w->setEnabled(on);
    {
        const QSignalBlocker block(positionBox_);
        positionBox_->setCurrentIndex(layout_.position);
    }
    if (on) {
        // A spin box rounds what it shows. If its signal got through, the rounded number would go
        // back into the layout as a new size, and merely switching the unit could alter the
        // poster.
        const QSignalBlocker bw(widthEdit_), bh(heightEdit_);
        const int unit = unitBox_->currentIndex();
        widthEdit_->setValue(pixelsToUnit(layout_.shownWidth(), unit, true));
        heightEdit_->setValue(pixelsToUnit(layout_.shownHeight(), unit, false));
    }
    UpdatePageLabel();
}

void PrintPosterDialog::UpdateBorderControls()
{
    {
        const QSignalBlocker block(borderUnitBox_);
        borderUnitBox_->setCurrentIndex(layout_.borderUnit);
    }
    // Blocked because each box would otherwise run borderChanged, which writes the rounded value
    // back and recounts the pages while the other boxes still show old numbers.
    for (int i = 0; i < 4; ++i) {
        const QSignalBlocker block(borderEdits_[i]);
        borderEdits_[i]->setValue(layout_.borders[i]);
    }
    const QSignalBlocker bc(cutMarkersBox_), bg(glueStripsBox_), bf(fillEdit_);
    cutMarkersBox_->setChecked(cutMarks_);
    glueStripsBox_->setChecked(glueStrips_);
    fillEdit_->setValue(overlap_);
}

void PrintPosterDialog::on_unitBox_currentIndexChanged(int)
{
    // The layout holds the poster size in pixels, so a new unit changes the numbers shown and not
    // the poster.
    UpdateImageControls();
}

void PrintPosterDialog::on_borderUnitBox_currentIndexChanged(int index)
{
    const int old = layout_.borderUnit;
    layout_.borderUnit = index == 1 ? 1 : 0;
    // Without this return, a call that leaves the unit as it was would scale the borders a second
    // time.
    if (old == layout_.borderUnit)
        return;
    const double factor = layout_.borderUnit == 0 ? 25.4 : 1 / 25.4;
    for (double& b : layout_.borders)
        b *= factor;
    // The range first when it grows, last when it shrinks, so that no value
    // is cut by the box on the way.
    if (layout_.borderUnit == 0)
        for (QDoubleSpinBox* e : borderEdits_)
            e->setMaximum(1000);
    // Copied first because setValue is not blocked here: each box that changes runs borderChanged,
    // which writes to layout_.borders and may have CheckBorder adjust it before the loop reaches
    // the later boxes.
    const double values[4] = {layout_.borders[0], layout_.borders[1], layout_.borders[2], layout_.borders[3]};
    for (int i = 0; i < 4; ++i)
        borderEdits_[i]->setValue(values[i]);
    if (layout_.borderUnit == 1)
        for (QDoubleSpinBox* e : borderEdits_)
            e->setMaximum(40);
}

// Common path of the four border slots; value is in the current border unit. Borders take space
// from the page, so the page count comes first and the scroll bars and image position follow from
// it.
void PrintPosterDialog::borderChanged(int which, double value)
{
    layout_.borders[which] = value;
    // When CheckBorder returns true, all four boxes are refilled from the layout, not just the
    // edited one. They are blocked so that this does not call borderChanged again.
    if (printer_ && layout_.CheckBorder()) {
        for (int i = 0; i < 4; ++i) {
            const QSignalBlocker block(borderEdits_[i]);
            borderEdits_[i]->setValue(layout_.borders[i]);
        }
    }
    UpdatePageCount();
    updateScrollBars();
    if (job_.image)
        layout_.PositionPosterImg(layout_.position);
    previewArea_->viewport()->update();
}

void PrintPosterDialog::on_leftBorderEdit_valueChanged(double value) { borderChanged(0, value); }
void PrintPosterDialog::on_topBorderEdit_valueChanged(double value) { borderChanged(1, value); }
void PrintPosterDialog::on_rightBorderEdit_valueChanged(double value) { borderChanged(2, value); }
void PrintPosterDialog::on_bottomBorderEdit_valueChanged(double value) { borderChanged(3, value); }

// The entered width goes to the layout in pixels, and the height box then shows the height the
// layout reports. The box the user is typing in is not rewritten, which would disturb the input.
void PrintPosterDialog::on_widthEdit_valueChanged(double value)
{
    if (lockEdit_ || !job_.image)
        return;
    layout_.setWidthPixels(unitToPixels(value, unitBox_->currentIndex(), true));
    // While this is set, both size slots return at once. The height written below therefore cannot
    // come back as a height entry and change the width just typed.
    lockEdit_ = true;
    {
        const QSignalBlocker block(heightEdit_);
        heightEdit_->setValue(pixelsToUnit(layout_.shownHeight(), unitBox_->currentIndex(), false));
    }
    lockEdit_ = false;
    UpdatePageCount();
    updateScrollBars();
    layout_.PositionPosterImg(layout_.position);
    previewArea_->viewport()->repaint();
}

// Mirror of the width slot: the height is the input and the width box follows. Keep the two in
// step when changing either.
void PrintPosterDialog::on_heightEdit_valueChanged(double value)
{
    if (lockEdit_ || !job_.image)
        return;
    layout_.setHeightPixels(unitToPixels(value, unitBox_->currentIndex(), false));
    lockEdit_ = true;
    {
        const QSignalBlocker block(widthEdit_);
        widthEdit_->setValue(pixelsToUnit(layout_.shownWidth(), unitBox_->currentIndex(), true));
    }
    lockEdit_ = false;
    UpdatePageCount();
    updateScrollBars();
    layout_.PositionPosterImg(layout_.position);
    previewArea_->viewport()->repaint();
}

// Shared last step of the four size buttons, run after layout_ has its new size. Both size boxes
// are refilled here, since neither was the source of the change. It expects an image, which the
// callers check.
void PrintPosterDialog::pageRefresh()
{
    UpdatePageCount();
    updateScrollBars();
    layout_.PositionPosterImg(layout_.position);
    UpdateImageControls();
    fittingZoom();
    UpdatePaperPos();
    previewArea_->viewport()->update();
    previewArea_->viewport()->repaint();
}

void PrintPosterDialog::on_bigger10Button_clicked()
{
    if (!job_.image)
        return;
    layout_.bigger10();
    pageRefresh();
}

void PrintPosterDialog::on_smaller10Button_clicked()
{
    if (!job_.image)
        return;
    layout_.smaller10();
    pageRefresh();
}

void PrintPosterDialog::on_pageWidthButton_clicked()
{
    if (!job_.image)
        return;
    // The present page count is handed back as the target, with true for the direction across. The
    // height button does the same with the pages down and false.
    layout_.SetPageNumber(layout_.pagesAcross, true);
    pageRefresh();
}

void PrintPosterDialog::on_pageHeightButton_clicked()
{
    if (!job_.image)
        return;
    layout_.SetPageNumber(layout_.pagesDown, false);
    pageRefresh();
}

void PrintPosterDialog::on_positionBox_currentIndexChanged(int index)
{
    // Stored even without an image, because UpdateImageControls sets the box from layout_.position
    // and would otherwise undo the choice.
    layout_.position = index;
    if (job_.image)
        layout_.PositionPosterImg(index);
    previewArea_->viewport()->update();
}

void PrintPosterDialog::on_cutMarkersBox_stateChanged(int)
{
    cutMarks_ = cutMarkersBox_->isChecked();
    previewArea_->viewport()->update();
}

void PrintPosterDialog::on_glueStripsBox_stateChanged(int)
{
    glueStrips_ = glueStripsBox_->isChecked();
    previewArea_->viewport()->update();
}

// The overlap, like the two marks above, does not enter the page count here, so a redraw is
// enough.
void PrintPosterDialog::on_fillEdit_valueChanged(double value)
{
    overlap_ = value;
    previewArea_->viewport()->update();
}

void PrintPosterDialog::on_printerSetupAction_triggered()
{
    QPrintDialog dialog(printer_, this);
    // Printing to a file stays offered: a PDF file is a print target of its
    // own, also where no printer is installed.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    if (dialog.exec() == QDialog::Accepted) {
        if (dialog.printer() && dialog.printer() != printer_) {
            delete printer_;
            printer_ = dialog.printer();
        }
        // Copied before readMetrics overwrites it. If the page size in pixels is the same
        // afterwards, the layout is not worked through again and the page selection stays.
        const PrinterMetrics before = layout_.metrics;
        readMetrics();
        if (before.widthPx != layout_.metrics.widthPx || before.heightPx != layout_.metrics.heightPx)
            printerChanged();
    }
    previewArea_->viewport()->repaint();
}

// Expects fresh metrics in layout_. The poster keeps its place in the layout while the pages under
// it change, so the grid is counted again before scroll bars, position and zoom are brought in
// line.
void PrintPosterDialog::printerChanged()
{
    UpdatePaperPos();
    if (job_.image) {
        UpdatePageCount();
        updateScrollBars();
        UpdateImageControls();
        layout_.PositionPosterImg(layout_.position);
        fittingZoom();
        UpdatePaperPos();
        previewArea_->viewport()->update();
    }
}

void PrintPosterDialog::on_cancelAction_triggered()
{
    reject();
}

void PrintPosterDialog::on_printAction_triggered()
{
    PrintPosterImg();
}

void PrintPosterDialog::resizeEvent(QResizeEvent* event)
{
    // Keeps the tool bar as wide as the strip it sits in. buildForm calls resize before
    // toolbarHost_ exists, which works because Qt holds back the resize event of a hidden widget
    // until it is shown.
    toolbarHost_->setMinimumWidth(topToolbarWidget_->width());
    QDialog::resizeEvent(event);
}
