/*
 * Runs the tool window for the editing steps: it holds ten panels and shows at most one of them at
 * a time. SetMode picks the panel, title and description from the edit mode and the kind of
 * document, setCurrentPanel sets the widths, and SetDetailed arranges the buttons and the height.
 * showEvent reads the subtype that SetMode stored, so SetMode comes first; it also copies the
 * settings that Cancel later writes back. The document is looked up through target() when it is
 * needed instead of being kept between calls. Steps that belong to the surrounding program, such
 * as starting a stitch, go through toolboxHooks(), where a hook may be unset.
 */
#include "app/toolbox/toolbox_dialog.h"

#include "app/dialogs/progress.h"
#include "app/shell/dpi_scale.h"
#include "app/shell/host/config.h"
#include "app/window/mdi_child_win.h"
#include "app/window/project_document.h"
#include "app/window/window_hooks.h"
#include "core/editing/hotspots/hotspots.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/editing/base_mouse_handler.h"
#include "core/preview/display_props.h"
#include "core/preview/preview_renderer.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QShowEvent>
#include <QTimer>

// The destructor clears this pointer if it refers to the dialog being destroyed, so users of it
// have to expect null.
ToolboxDialog* Toolbox = nullptr;

// The table is created on first use, so it can be filled from any place without depending on the
// order in which globals are initialised. The reference always leads to the same table.
ToolboxHooks& toolboxHooks()
{
    static ToolboxHooks e;
    return e;
}

// Menus take their icon size from this metric, so the two popup menus show 32 pixel icons; other
// metrics come from the base style.
int MyIconStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == QStyle::PM_SmallIconSize)
        return 32;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

namespace {

QWidget* newPanel(QWidget* parent)
{
    auto* w = new QWidget(parent);
    // The explicit hide matters: Qt shows the children of a dialog together with it, except those
    // that were hidden by a call.
    w->hide();
    return w;
}

// Calls a hook that may be unset and does nothing in that case, which saves the callers their own
// test.
template <class F, class... A>
void callEnd(const F& f, A&&... a)
{
    if (f)
        f(std::forward<A>(a)...);
}

} // namespace

// Builds the panels, fills the boxes, and connects the panels' signals last. In the other order,
// filling an empty combo box would already send index changes to slots that expect a document and
// finished panels.
ToolboxDialog::ToolboxDialog(QWidget* parent, const QList<QAction*>& editActions) : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint | Qt::MSWindowsFixedSizeDialogHint);
    alignUpdating = false;

    focalPanel = newPanel(this);
    focal.setupUi(focalPanel);
    blendPanel = newPanel(this);
    blend.setupUi(blendPanel);
    alignPanel = newPanel(this);
    align.setupUi(alignPanel);
    alignMrPanel = newPanel(this);
    alignMr.setupUi(alignMrPanel);
    hotspotsPanel = newPanel(this);
    hotspots.setupUi(hotspotsPanel);
    exposurePanel = newPanel(this);
    exposure.setupUi(exposurePanel);
    detailsPanel = newPanel(this);
    details.setupUi(detailsPanel);
    for (QPushButton* b : {details.tilesNullButton, details.tilesResetButton}) {
        QFont f = b->font();
        f.setPointSize(12);
        b->setFont(f);
    }
    renderPanel = newPanel(this);
    render.setupUi(renderPanel);
    QFont bold = render.mpLabel->font();
    bold.setWeight(QFont::Bold);
    render.mpLabel->setFont(bold);
    horizonPanel = newPanel(this);
    horizon.setupUi(horizonPanel);
    graphicsPanel = newPanel(this);
    graphics.setupUi(graphicsPanel);
    // The panels share one layout. A hidden widget takes no room there, so the dialog fits
    // whichever panel is shown.
    for (QWidget* p : {focalPanel, blendPanel, alignPanel, alignMrPanel, hotspotsPanel, exposurePanel, detailsPanel,
                       renderPanel, horizonPanel, graphicsPanel})
        mainLayout->addWidget(p);

    for (const char* t : {"Digitalkamera", "Analog 35mm-Film", "APS Panorama", "APS HD", "APS Classic",
                          "Andere Filmgröße"})
        focal.camTypeBox->addItem(tr(t));
    for (const char* t : {"Regulär  (keine Verzeichnung)", "Regulär  (geringe Verzeichnung)",
                          "Regulär  (starke Verzeichnung)", "Vollbild-Fischauge", "Rundbild-Fischauge"})
        focal.lensCombo->addItem(tr(t));
    for (const char* t : {"Niedrig (schnell)", "Normal", "Hoch", "Sehr Hoch (langsam)"})
        focal.detectionBox->addItem(tr(t));
    // The order of the entries in the render boxes is fixed by the code that reads them as
    // numbers: index 1 is bicubic, index 1 is adaptive blending, projection 0 is spherical and
    // completion 0 is the colour fill. Reordering them changes what is stored.
    render.interpolationBox->addItem(tr("Bilinear"));
    render.interpolationBox->addItem(tr("Bikubisch"));
    render.blendMethodBox->addItem(tr("Statisches Multiband (Standard)"));
    render.blendMethodBox->addItem(tr("Adaptives Multiband (Anti-Ghost)"));
    render.cropProjectionBox->addItem(tr("Sphärisch (Equirectangular)"));
    render.cropProjectionBox->addItem(tr("Zylindrisch"));
    render.completionBox->addItem(tr("Farbe ergänzen"));
    render.completionBox->addItem(tr("Einfache Randerweiterung"));
    blend.blendMultibandBox->addItem(tr("Statisches Multiband (Standard)"));
    blend.blendMultibandBox->addItem(tr("Adaptives Multiband (Anti-Ghost)"));
    for (const char* t : {"Keiner", "Einzoomen", "Überblenden", "Einzoomen und Überblenden"})
        hotspots.hsEffectBox->addItem(tr(t));

    hsPopup = new QMenu(this);
    // QWidget::setStyle does not take ownership, so the dialog keeps this pointer and deletes the
    // style in its destructor. The same holds for lfStyle.
    hsStyle = new MyIconStyle;
    hsPopup->setStyle(hsStyle);
    const char* hsTexts[] = {"Pfeil nach oben (nur Flash)", "Pfeil nach rechts (nur Flash)",
                             "Pfeil nach unten (nur Flash)", "Pfeil nach links (nur Flash)", "Ellipse (nur Flash)",
                             "Freiform (nur Flash)", "Bitmap (Flash/HTML5)"};
    for (int i = 0; i < 7; ++i) {
        // The first six entries use numbered pictures that start at 1, so i = 0 loads HS1.png; the
        // seventh has a picture of its own.
        const QString icon = i < 6 ? QStringLiteral(":/hotspots/BMPS/png/HS%1.png").arg(i + 1)
                                   : QStringLiteral(":/hotspots/BMPS/png/bitmaphotspot.png");
        auto* a = new QAction(QIcon(icon), tr(hsTexts[i]), this);
        connect(a, &QAction::triggered, this, &ToolboxDialog::hsEntry1Clicked);
        hsActions.push_back(a);
    }
    hsPopup->addActions(hsActions);
    connect(hsPopup, &QMenu::aboutToShow, this, &ToolboxDialog::hsPopup_aboutToShow);
    lfPopup = new QMenu(this);
    lfStyle = new MyIconStyle;
    lfPopup->setStyle(lfStyle);
    for (int i = 0; i < 7; ++i) {
        // The pictures count from 0 and the texts from 1: the entry "Variante 1" shows
        // flare_typ0.png. Its action runs the same slot as the entries of the hotspot menu.
        auto* a = new QAction(QIcon(QStringLiteral(":/hotspots/BMPS/png/flare_typ%1.png").arg(i)),
                              tr("Variante %1").arg(i + 1), this);
        connect(a, &QAction::triggered, this, &ToolboxDialog::hsEntry1Clicked);
        lfActions.push_back(a);
    }
    lfPopup->addActions(lfActions);
    connect(lfPopup, &QMenu::aboutToShow, this, &ToolboxDialog::lfPopup_aboutToShow);
    hotspots.hsFormButton->setIconSize(QSize(32, 32));

    updating = false;
    detailed = true;
    mode = 0;
    wizardPending = false;
    showPending = hidePending = false;
    currentPanel = nullptr;
    // Puts the dialog into a defined state with one panel before it is first shown; SetMode
    // replaces this choice.
    setCurrentPanel(detailsPanel);

    QFont lensBold = focal.lensCombo->font();
    lensBold.setWeight(QFont::Bold);
    // The font is set as item data, so just the second lens entry is bold and the others keep the
    // font of the box.
    focal.lensCombo->setItemData(1, lensBold, Qt::FontRole);

    using T = ToolboxDialog;
    // Names the overload with the number, since some Qt versions also have these signals with a
    // text argument and a plain member pointer would be ambiguous there.
    const auto comboIdx = qOverload<int>(&QComboBox::currentIndexChanged);
    const auto spinInt = qOverload<int>(&QSpinBox::valueChanged);
    const auto spinDbl = qOverload<double>(&QDoubleSpinBox::valueChanged);
    connect(focal.exifButton, &QPushButton::clicked, this, &T::exifButtonClicked);
    connect(focal.focalLengthMode, comboIdx, this, &T::focalLengthModeIndexChanged);
    connect(focal.defineButton, &QPushButton::clicked, this, &T::defineButtonClicked);
    connect(focal.camTypeBox, comboIdx, this, &T::camTypeBoxIndexChanged);
    connect(focal.cropImgButton, &QPushButton::clicked, this, &T::cropImgButtonClicked);
    connect(focal.projComboBox, comboIdx, this, &T::projComboBoxIndexChanged);
    connect(focal.detectionBox, comboIdx, this, &T::detectionBoxIndexChanged);
    // The check boxes are connected through clicked, which setChecked in code does not send. The
    // valueChanged and currentIndexChanged signals also fire when code sets a new value, so
    // refresh code has to block them or the slots have to tolerate it.
    connect(focal.badCPRemovalBox, &QCheckBox::clicked, this, &T::badCPRemovalBoxClicked);
    connect(focal.vignettingBox, &QCheckBox::clicked, this, &T::vignettingBoxClicked);
    connect(focal.lensCombo, comboIdx, this, &T::lensComboIndexChanged);
    connect(focal.horizonEdit, spinInt, this, &T::horizonEditValueChanged);
    connect(focal.converterBox, &QCheckBox::clicked, this, &T::converterBoxClicked);
    connect(focal.focalLength, spinDbl, this, &T::focalLengthValueChanged);
    connect(focal.estEdit, spinInt, this, &T::estEditValueChanged);
    connect(focal.filmWidth, spinDbl, this, &T::filmWidthValueChanged);
    connect(focal.filmHeight, spinDbl, this, &T::filmHeightValueChanged);
    connect(focal.converterEdit, spinDbl, this, &T::converterEditValueChanged);
    connect(align.ovXEdit, spinInt, this, &T::ovXEditValueChanged);
    connect(align.ovYEdit, spinInt, this, &T::ovYEditValueChanged);
    connect(alignMr.mrYawEdit, spinDbl, this, &T::mrYawEditValueChanged);
    connect(alignMr.mrPitchEdit, spinDbl, this, &T::mrPitchEditValueChanged);
    connect(alignMr.mrRollEdit, spinDbl, this, &T::mrRollEditValueChanged);
    connect(exposure.expCorrCheck, &QCheckBox::clicked, this, &T::expCorrCheckClicked);
    connect(exposure.expMatchCheck, &QCheckBox::clicked, this, &T::expMatchCheckClicked);
    connect(exposure.exposureNoBandBox, &QCheckBox::clicked, this, &T::exposureNoBandBoxClicked);
    connect(exposure.expCorrAmBar, &QSlider::valueChanged, this, &T::expCorrAmBarValueChanged);
    connect(exposure.expCorrBrightBar, &QSlider::valueChanged, this, &T::expCorrBrightBarValueChanged);
    connect(exposure.expMatchAmBar, &QSlider::valueChanged, this, &T::expMatchAmBarValueChanged);
    connect(exposure.expMatchBrightBar, &QSlider::valueChanged, this, &T::expMatchBrightBarValueChanged);
    connect(details.tileDiffBox, &QCheckBox::clicked, this, &T::tileDiffBoxClicked);
    connect(details.tilesNullButton, &QPushButton::clicked, this, &T::tilesNullButtonClicked);
    connect(details.tilesResetButton, &QPushButton::clicked, this, &T::tilesResetButtonClicked);
    connect(details.tileNextButton, &QPushButton::clicked, this, &T::tileNextButtonClicked);
    connect(details.tilePrevButton, &QPushButton::clicked, this, &T::tilePrevButtonClicked);
    connect(details.tileLeftButton, &QPushButton::clicked, this, &T::tileLeftButtonClicked);
    connect(details.tileRightButton, &QPushButton::clicked, this, &T::tileRightButtonClicked);
    connect(details.tileUpButton, &QPushButton::clicked, this, &T::tileUpButtonClicked);
    connect(details.tileDownButton, &QPushButton::clicked, this, &T::tileDownButtonClicked);
    connect(details.tileResetButton, &QPushButton::clicked, this, &T::tileResetButtonClicked);
    connect(blend.blendMultibandBox, comboIdx, this, &T::blendMultibandBoxIndexChanged);
    connect(blend.blendWidthBar, &QSlider::valueChanged, this, &T::blendWidthBarValueChanged);
    connect(blend.blendPosBar, &QSlider::valueChanged, this, &T::blendPosBarValueChanged);
    connect(horizon.horMoveHorizontallyBox, &QCheckBox::clicked, this, &T::horMoveHorizontallyBoxClicked);
    connect(horizon.horRot90Item, &QPushButton::clicked, this, &T::horRot90ItemClicked);
    connect(horizon.horRot180Item, &QPushButton::clicked, this, &T::horRot180ItemClicked);
    connect(horizon.horRot270Item, &QPushButton::clicked, this, &T::horRot270ItemClicked);
    connect(horizon.horRotAutoItem, &QPushButton::clicked, this, &T::horRotAutoItemClicked);
    connect(hotspots.hsEffectBox, comboIdx, this, &T::hsEffectBoxIndexChanged);
    connect(hotspots.hsProjectionBox, comboIdx, this, &T::hsProjectionTypeChanged);
    connect(hotspots.newLFButton, &QPushButton::clicked, this, &T::newLFButtonClicked);
    connect(hotspots.newHSButton, &QPushButton::clicked, this, &T::newHSButtonClicked);
    connect(hotspots.delHSButton, &QPushButton::clicked, this, &T::delHSButtonClicked);
    connect(hotspots.hsFormButton, &QPushButton::clicked, this, &T::hsFormButtonClicked);
    // The fill and the border colour button run the same slot.
    connect(hotspots.hsColorButton, &QPushButton::clicked, this, &T::hsColorButtonClicked);
    connect(hotspots.hsBorderButton, &QPushButton::clicked, this, &T::hsColorButtonClicked);
    connect(hotspots.hsUrlEdit, &QLineEdit::textChanged, this, &T::hsUrlEditChanged);
    connect(hotspots.hsTargetEdit, &QLineEdit::textChanged, this, &T::hsTargetEditChanged);
    connect(hotspots.hsNameEdit, &QPlainTextEdit::textChanged, this, &T::hsNameEditChanged);
    connect(graphics.addLayerButton, &QPushButton::clicked, this, &T::addLayerButtonClicked);
    connect(graphics.delLayerButton, &QPushButton::clicked, this, &T::delLayerButtonClicked);
    connect(graphics.graphicsProjBox, comboIdx, this, &T::graphicsProjBoxIndexChanged);
    connect(graphics.typeBox, comboIdx, this, &T::graphicsTypeBoxIndexChanged);
    connect(graphics.mrYawEdit, spinDbl, this, &T::graphicsYawEditValueChanged);
    connect(graphics.mrPitchEdit, spinDbl, this, &T::graphicsPitchEditValueChanged);
    connect(graphics.mrRollEdit, spinDbl, this, &T::graphicsRollEditValueChanged);
    connect(graphics.mrSizeEdit, spinDbl, this, &T::graphicsSizeEditValueChanged);
    connect(render.cropProjectionBox, comboIdx, this, &T::cropProjectionBoxIndexChanged);
    connect(render.completionBox, comboIdx, this, &T::completionBoxIndexChanged);
    connect(render.cropSphereButton, &QPushButton::clicked, this, &T::cropSphereButtonClicked);
    connect(render.completionColorButton, &QPushButton::clicked, this, &T::completionColorButtonClicked);
    connect(render.renderSaveImgButton, &QPushButton::clicked, this, &T::renderSaveImgButtonClicked);
    connect(render.renderSaveFlashButton, &QPushButton::clicked, this, &T::renderSaveFlashButtonClicked);
    connect(render.cropSizeBar, &QSlider::valueChanged, this, &T::cropSizeBarValueChanged);
    connect(render.cropSizeEdit, spinInt, this, &T::cropSizeEditValueChanged);
    connect(render.pixelXEdit, spinInt, this, &T::pixelXEditValueChanged);
    connect(render.pixelYEdit, spinInt, this, &T::pixelYEditValueChanged);

    blendTimer = new QTimer(this);
    // The timer repeats every 400 ms until it is stopped. SetOverlap, the Ready button and
    // hideEvent call its slot directly when it is still running, so a waiting blend change is not
    // carried over into the next state.
    blendTimer->setInterval(400);
    connect(blendTimer, &QTimer::timeout, this, &T::blendTimerUpdate);

    editModesButtonMenu = new QMenu(this);
    // The menu shows the caller's actions and does not own them. Hiding one in
    // editModesButtonMenu_aboutToShow therefore hides it in other menus and bars that use it too.
    editModesButtonMenu->addActions(editActions);
    connect(editModesButtonMenu, &QMenu::aboutToShow, this, &T::editModesButtonMenu_aboutToShow);
    render.editSwitchButton->setMenu(editModesButtonMenu);

    // Comes last because the panels and their widgets have to exist before the dialog is scaled.
    dpiScale(this, false);
}

ToolboxDialog::~ToolboxDialog()
{
    // The menus are children of the dialog and are destroyed after this body. They get the
    // application style back first, so they don't refer to a deleted style until then.
    hsPopup->setStyle(QApplication::style());
    delete hsStyle;
    lfPopup->setStyle(QApplication::style());
    delete lfStyle;
    blendTimer->stop();
    delete blendTimer;
    blendTimer = nullptr;
    // Both globals are cleared only if they point at this dialog; another instance may have taken
    // them over.
    if (Toolbox == this)
        Toolbox = nullptr;
    if (CurOwner == this)
        CurOwner = nullptr;
}

// Finds what the dialog works on. A set target hook replaces the lookup completely; otherwise it
// is the active project window and its document. Callers test the result once and then use doc
// directly, but check window separately because it may be null.
ToolboxTarget ToolboxDialog::target() const
{
    if (toolboxHooks().target)
        return toolboxHooks().target();
    ToolboxTarget t;
    t.window = activeProjectWindow();
    if (t.window && t.window->document())
        t.doc = t.window->document()->panorama();
    return t;
}

// Switches the document first and then the window, so that the window changes over to a document
// already in the new mode. The index matters to the document alone, and t.doc has to be set.
void ToolboxDialog::setEditModes(const ToolboxTarget& t, int m, int index)
{
    t.doc->EditMode(m, index);
    if (t.window)
        t.window->EditMode(m);
}

void ToolboxDialog::repaint(const ToolboxTarget& t)
{
    if (t.window)
        t.window->RepaintPano();
}

void ToolboxDialog::updateScrollBars(const ToolboxTarget& t)
{
    if (t.window && t.window->displayProps())
        t.window->displayProps()->UpdateScrollBars();
}

void ToolboxDialog::sendContentChanged()
{
    if (QWidget* main = parentWidget()) {
        QEvent ev(static_cast<QEvent::Type>(kContentChangedEvent));
        // sendEvent handles the event before it returns, which is why an event on the stack is
        // enough here. postEvent would need one on the heap.
        QCoreApplication::sendEvent(main, &ev);
    }
}

void ToolboxDialog::setDesc(const QString& text)
{
    Desc->setText(text);
    Desc2->setText(Desc->text());
}

// Prepares the dialog for one step but does not show it. The stored mode and subtype later decide
// what showing, Ok, Cancel and closing do.
void ToolboxDialog::SetMode(int m, bool a, bool b, int sub)
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    // Hides the old panel before the mode changes. A mode without a panel then leaves currentPanel
    // null, and only the title and the description are updated.
    setCurrentPanel(nullptr);
    mode = m;
    modeA = a;
    modeB = b;
    subtype = sub;
    const int P = t.doc->getPanoMode();
    QWidget* panel = nullptr;
    switch (m) {
    case 2:
        panel = focalPanel;
        // The focal and the hotspot step always open unfolded; most other modes keep the fold
        // state that is in effect.
        detailed = true;
        setWindowTitle(P == 3 ? tr("Brennweite einstellen") : tr("Brennweite und Horizont einstellen"));
        setDesc(P == 3 ? tr("Um Bilder korrekt zusammenzufügen, müssen die Kamera-Brennweite und evtl. vorhandene "
                            "Linsenverzeichnung beachtet werden.")
                       : tr("Um Bilder korrekt zusammenzufügen, müssen die Kamera-Brennweite, evtl. vorhandene "
                            "Linsenverzeichnung und die Lage des Horizonts beachtet werden."));
        break;
    case 3:
        // Multi-row documents are aligned by yaw, pitch and roll and others by the overlap of two
        // images, so each gets its own panel.
        panel = P == 3 ? alignMrPanel : alignPanel;
        setWindowTitle(tr("Bildausrichtung bearbeiten"));
        setDesc(P == 3 ? tr("Sie können mit der Maus ein Bild greifen und verschieben oder an den Ecken drehen.")
                       : tr("Sie können durch einen Mausklick den Überlappungsbereich zweier Bilder auswählen und "
                            "diesen durch Ziehen mit der Maus verschieben."));
        break;
    case 4:
        panel = detailsPanel;
        setWindowTitle(tr("Detailanpassungen"));
        setDesc(tr("Korrigieren Sie Details, indem Sie eine Kachel im Überlappungsbereich markieren und die "
                   "Bildteile mit der Maus zueinander verschieben. Alternativ kann mit dem Steuerkreuz im Dialog "
                   "pixelgenau verschoben werden."));
        break;
    case 5:
        panel = exposurePanel;
        setWindowTitle(tr("Helligkeitskorrekturen"));
        setDesc(tr("Im oberen Teil des Fensters kann die automatische Korrektur sowie die Helligkeit des "
                   "Gesamtbildes eingestellt werden. Das Gleiche ist im unteren Teil für die Einzelbilder möglich."));
        break;
    case 6:
        panel = blendPanel;
        setWindowTitle(tr("Überblendungen bearbeiten"));
        setDesc(tr("Sie können den Überblendbereich durch Ziehen der Markierungslinien verändern. Dadurch können "
                   "z.B. Duplikate ausgeblendet werden, die etwa durch fahrende Autos oder laufende Personen "
                   "entstehen."));
        break;
    case 7: {
        // Subtype 2 is the render step with its options. The other uses of mode 7 show just title
        // and text.
        panel = sub == 2 ? renderPanel : nullptr;
        const int S = t.doc->getStatus();
        // The status is tested before the kind of document: up to 4 the step is a plain crop, and
        // the texts about finishing and rendering apply from 5 on.
        if (S <= 4) {
            setWindowTitle(tr("Bild beschneiden"));
            setDesc(tr("An den Markierungslinien kann die Fläche des Bildes eingestellt werden. An den Ecken kann "
                       "der Bereich gedreht werden."));
        } else if (P == 3) {
            setWindowTitle(tr("Panorama fertigstellen"));
            setDesc(tr("An den Markierungslinien kann die Fläche des Panoramas eingestellt werden.\nDas "
                       "Panoramabild wird dann in hoher Qualität berechnet."));
        } else if (P == 1) {
            setWindowTitle(tr("Fertigstellen"));
            setDesc(tr("An den Markierungslinien kann die Fläche des Bildes eingestellt werden. An den Ecken kann "
                       "der Bereich gedreht werden.\nDas Bild wird dann in hoher Qualität berechnet."));
        } else if (P == 2) {
            setWindowTitle(tr("Panorama fertigstellen"));
            setDesc(tr("An den Markierungslinien kann die Fläche des Panoramas eingestellt werden.\nDas "
                       "Panoramabild wird anschließend fertiggestellt."));
        } else {
            setWindowTitle(tr("Panorama fertigstellen"));
            setDesc(tr("An den Markierungslinien kann die Fläche des Panoramas eingestellt werden. An den Ecken "
                       "kann der Bereich gedreht werden.\nDas Panoramabild wird dann in hoher Qualität berechnet."));
        }
        break;
    }
    case 9:
        panel = hotspotsPanel;
        detailed = true;
        setWindowTitle(tr("Hotspots bearbeiten"));
        setDesc(tr("Hotspots werden in interaktive Panoramen eingebettet. Ein Hotspot ist ein Bereich oder eine "
                   "Grafik mit einer Verknüpfung auf eine Webseite oder ein anderes Panorama. Geben Sie als URL die "
                   "Ziel-Adresse und ggf. eine kurze Beschreibung an."));
        break;
    case 11:
        panel = horizonPanel;
        setWindowTitle(tr("Horizont begradigen"));
        setDesc(tr("Sie können mit der Maus das Panorama verschieben und drehen. Bringen Sie das Panorama in eine "
                   "Position, bei der alle vertikalen Elemente im Bild senkrecht verlaufen und der Horizont auf der "
                   "Markierung liegt."));
        break;
    case 12:
        panel = graphicsPanel;
        setWindowTitle(tr("Grafiken einfügen"));
        setDesc(tr("Sie können hier Bilddateien, wie z.B. Logos, in das Panoramabild einfügen. Die eingefügten "
                   "Grafiken werden anschließend beim Berechnen/Zuschneiden in das Bild integriert."));
        break;
    default:
        break;
    }
    if (panel) {
        setCurrentPanel(panel);
        panel->show();
    }
    // Runs for modes without a panel too, since the button row depends on currentPanel.
    SetDetailed(detailed);
}

// Sets the widths before the heights are worked out, then hides the other panels and shows the
// given one. A null panel hides all ten and uses the narrow width.
void ToolboxDialog::setCurrentPanel(QWidget* panel)
{
    const double s = getDpiScale(this);
    // The focal panel is wider than the rest. At a scale of 1.5 the dialog is limited to 459
    // pixels and the texts to 445, against 576 and 562 for the focal panel.
    int W = int(306 * s), w = int(297 * s);
    if (panel == focalPanel) {
        W = int(384 * s);
        w = int(375 * s);
    } else {
        focalPanel->hide();
    }
    setMaximumWidth(W);
    bannerWidget->setMinimumWidth(W);
    backgroundLabel->setMinimumWidth(W);
    // With equal minimum and maximum width, adjustSize can change only the height of the two
    // description labels.
    for (QLabel* l : {Desc, Desc2}) {
        l->setMinimumWidth(w);
        l->setMaximumWidth(w);
        l->adjustSize();
    }
    bannerWidget->adjustSize();
    backgroundLabel->adjustSize();
    for (QWidget* p : {focalPanel, blendPanel, alignPanel, alignMrPanel, hotspotsPanel, exposurePanel, detailsPanel,
                       renderPanel, horizonPanel, graphicsPanel})
        if (p != panel)
            p->hide();
    if (panel)
        panel->show();
    currentPanel = panel;
    adjustSize();
}

// Takes the place of QWidget::adjustSize for calls on this dialog. The Qt version limits a window
// to two thirds of the screen, while this one resizes to the full size hint.
void ToolboxDialog::adjustSize()
{
    // Applies the style first, so that the hint is measured with the final fonts and margins.
    ensurePolished();
    const QSize hint = sizeHint();
    if (layout())
        layout()->activate();
    // An invalid hint has negative sides; the size then stays as it is.
    if (hint.width() >= 0 && hint.height() >= 0)
        resize(hint);
}

// Switches between the folded and the unfolded form and between two button rows. Full panels get
// Ok and Cancel and cannot be folded; the others get the details, previous, next and ready
// buttons.
void ToolboxDialog::SetDetailed(bool d)
{
    // Lifts the height limit that an earlier state may have left, because the resizing below could
    // not grow past it.
    setMaximumHeight(16777215);
    detailed = d;
    QWidget* P = currentPanel;
    const bool full = isFullPanel(P);
    OkButton->setVisible(full);
    CancelButton->setVisible(full);
    LoadButton->setVisible(P == focalPanel);
    SaveButton->setVisible(P == focalPanel);
    for (QWidget* b : {static_cast<QWidget*>(detailsButton), static_cast<QWidget*>(prevButton),
                       static_cast<QWidget*>(nextButton), static_cast<QWidget*>(ReadyButton)})
        b->setVisible(!full);
    ResetButton->setVisible(!full || P == renderPanel);
    // A request to fold is overruled for a full panel, since its only controls would disappear
    // with it.
    if (full)
        detailed = true;
    const double s = getDpiScale(this);
    const int row1 = int(7 * s), row2 = int(39 * s);
    QPushButton* ref = nullptr;
    auto moveY = [](QWidget* b, int y) { b->move(b->x(), y); };
    if (detailed && full) {
        for (QPushButton* b : {OkButton, CancelButton, LoadButton, SaveButton})
            moveY(b, row1);
        // In the render panel Ok and Cancel are visible together with Reset, so Reset moves to the
        // left edge. For other panels it takes the x position of Cancel.
        if (P == renderPanel)
            ResetButton->move(int(8 * s), row1);
        else if (P)
            ResetButton->move(CancelButton->x(), row1);
        ref = OkButton;
    } else {
        moveY(detailsButton, row1);
        for (QPushButton* b : {prevButton, nextButton, ReadyButton})
            moveY(b, row2);
        ResetButton->move(CancelButton->x(), row2);
        ref = ReadyButton;
    }
    // The row ends 7 scaled pixels below the lowest button. At a scale of 1 a Ready button at y 39
    // with a height of 25 gives 71.
    const int h = int(ref->y() + ref->height() + 7 * s);
    bottomWidget->setMinimumHeight(h);
    bottomWidget->setMaximumHeight(h);
    bottomWidget->resize(bottomWidget->width(), h);
    if (P)
        P->setVisible(detailed);
    setMinimumHeight(0);
    // Visibility and size are changed in turns because each change alters the size hint that the
    // next adjustSize reads.
    bannerWidget->setVisible(detailed);
    adjustSize();
    topWidget->setVisible(detailed);
    adjustSize();
    bannerWidget->setVisible(detailed);
    adjustSize();
}

void ToolboxDialog::on_detailsButton_clicked() { SetDetailed(!detailed); }

// Takes off one character per round and turns the last two into dots, until the text fits:
// "Panorama" becomes "Panor..", then "Pano..". It stops below five characters, so the shortest
// result has four and may still be wider than asked.
QString ToolboxDialog::ShortenString(QWidget* widget, QString text, int width)
{
    const QFontMetrics fm(widget->font());
    while (fm.horizontalAdvance(text) > width && text.size() >= 5) {
        text.chop(1);
        const qsizetype n = text.size();
        if (n > 2)
            text[n - 1] = QLatin1Char('.');
        if (n >= 3)
            text[n - 2] = QLatin1Char('.');
    }
    return text;
}

// Moves to another overlap or image and brings it into view. The index is not checked here: the
// previous and next buttons pass one less or one more than the current index, and a false result
// from EditOV suppresses the scrolling.
void ToolboxDialog::SetOverlap(int index, bool scroll)
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    // A waiting blend update is carried out before EditOV changes the current index, while it
    // still refers to the overlap it was made for.
    if (blendTimer->isActive())
        blendTimerUpdate();
    if (t.doc->getPanoMode() == orx::kPanoMultiRow) {
        const bool ok = t.doc->EditOV(index);
        // The index is read again after EditOV, so the view follows what the document really
        // selected and not what was asked for.
        if (scroll && ok && t.window && t.window->renderer())
            t.window->renderer()->centerView(t.window->displayProps(), t.doc->currentIndex());
    } else if (t.doc->editMode() != 12) {
        Progress::Show(0);
        const bool ok = t.doc->EditOV(index);
        if (scroll && ok && t.window) {
            // Mode 5 corrects the brightness of single images, so the view goes to the image; the
            // other modes go to the overlap.
            if (t.doc->editMode() == 5)
                t.window->ScrollToImage(t.doc->currentIndex());
            else
                t.window->ScrollToOverlap(t.doc->currentIndex());
        }
        Progress::Close();
    }
    updateScrollBars(t);
    if (t.window)
        t.window->UpdateTitle();
    repaint(t);
    FormUpdate();
    sendContentChanged();
}

void ToolboxDialog::on_prevButton_clicked()
{
    if (const ToolboxTarget t = target())
        SetOverlap(t.doc->currentIndex() - 1, true);
}

void ToolboxDialog::on_nextButton_clicked()
{
    if (const ToolboxTarget t = target())
        SetOverlap(t.doc->currentIndex() + 1, true);
}

void ToolboxDialog::on_ReadyButton_clicked()
{
    if (blendTimer->isActive())
        blendTimerUpdate();
    // Only subtype 1 continues with the stitch. The dialog is not hidden here.
    if (subtype == 1)
        callEnd(toolboxHooks().stitchPartial);
}

void ToolboxDialog::editModesButtonMenu_aboutToShow()
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    const int P = t.doc->getPanoMode();
    const int count = t.doc->imageCount();
    int N = count;
    // N counts the images that can be edited together, which in a multi-row document are the
    // connected ones, while count covers all loaded images.
    if (auto* mr = dynamic_cast<orx::PanoramaMultiRow*>(t.doc))
        N = int(mr->getConnectedImages()->size());
    else if (P == 3)
        N = 0;
    // The places in this table match the menu order given below. With P = 3, five images and one
    // of them connected, mask, control points, exposure, horizon and graphics stay visible; focal,
    // alignment, details and blending are hidden.
    const bool visible[9] = {N >= 2 && P != 1, count >= 2,           P == 3 && count >= 2,
                             N >= 2,           N >= 2 && P != 1 && P != 3, N >= 2 && P != 3,
                             true,             P == 3,               true};
    // Menu order: focal, mask, control points, alignment, details, blending,
    // exposure, horizon, graphics.
    const QList<QAction*> actions = editModesButtonMenu->actions();
    // The second limit keeps the loop inside the table if the caller passed more actions than
    // there are entries.
    for (int i = 0; i < actions.size() && i < 9; ++i)
        actions[i]->setVisible(visible[i]);
}

// Notes real changes of visibility for showEvent and hideEvent. Qt also sends these events when a
// window is minimised and restored, and the step must not be set up or ended again then. The test
// has to come before the base call, which changes isVisible.
void ToolboxDialog::setVisible(bool visible)
{
    if (visible && !isVisible())
        showPending = true;
    if (!visible && isVisible())
        hidePending = true;
    QDialog::setVisible(visible);
}

void ToolboxDialog::showEvent(QShowEvent* e)
{
    if (!showPending) {
        QDialog::showEvent(e);
        return;
    }
    showPending = false;
    // Runs before the document is looked up, so that the enableAll call in hideEvent has its
    // counterpart even when no project is open.
    callEnd(toolboxHooks().disableAll);
    const ToolboxTarget t = target();
    if (!t) {
        QDialog::showEvent(e);
        return;
    }
    orx::_panoconfig* c = t.doc->config();
    OkButton->setEnabled(true);
    if (t.doc->editMode() == 2) {
        c->focalSearchMode = c->focalSearchResult;
        UpdateCamBox();
    }
    // Cancel in the hotspot step calls restoreHotspots, so the state is saved before the user can
    // change anything.
    if (subtype == 5)
        t.doc->backupHotspots();
    // A selection left from an earlier step is dropped.
    if (t.doc->hotspots())
        t.doc->hotspots()->selected = nullptr;
    config.stitch.MRHorizontalOnly = 0;
    horizon.horMoveHorizontallyBox->setChecked(false);
    // Passing false keeps the crop of the last render as long as the alignment has not changed
    // since.
    if (subtype == 2)
        initRenderBox(false);
    // Taken after the search mode and the render settings were adjusted above, so Cancel returns
    // to the state the dialog opened with. The lens proposal below comes later and can therefore
    // be undone.
    documentBackup = *c;
    hotspotSettingsBackup[0] = config.AppletHotspotColor;
    hotspotSettingsBackup[1] = config.AppletHotspotBorderColor;
    hotspotSettingsBackup[2] = config.AppletHotspotBlendFX;
    FormUpdate();
    // A typed focal length of 15.99 or less, for example 14, proposes a lens type for strong
    // distortion; 16 does not. lensTypeFixed is set with it, so the next show does not replace the
    // user's choice.
    if (t.doc->editMode() == 2 && c->userFocalLength <= 15.99 && config.stitch.autoStrongDistortion
        && !c->lensTypeFixed) {
        if (t.doc->isMultiRow())
            c->mrLensType = 2;
        else
            c->srBarrelMode = 3;
        c->lensTypeFixed = true;
    }
    // Output files are chosen anew each time the dialog is opened, so a render does not write to
    // the file of an earlier one by itself.
    imageTarget.clear();
    viewerTarget.clear();
    imageFormatId = 0;
    render.flashFileName->clear();
    render.imgFileName->clear();
    // The second refresh is needed because the lens type and the output files were changed after
    // the first.
    FormUpdate();
    QDialog::showEvent(e);
    // The focal step keeps the place the user gave the window; the first show
    // has none yet and goes beside the project windows like every other step.
    if (t.doc->editMode() != 2 || !placed_) {
        placed_ = true;
        if (QWidget* main = parentWidget()) {
            const int MW = main->width();
            const int X = main->isMaximized() ? 0 : main->x();
            // Centres the dialog at seven ninths of the main window's width and leaves y alone.
            // With a main window at x 100 that is 1800 wide, the centre is at 1500, and a dialog
            // 306 wide goes to x 1347.
            move(X + (2 * MW) / 3 + MW / 9 - width() / 2, y());
        }
    }
}

void ToolboxDialog::hideEvent(QHideEvent* e)
{
    QDialog::hideEvent(e);
    if (!hidePending)
        return;
    hidePending = false;
    // A hotspot that was about to be placed is given up, because the panel that started it is no
    // longer there.
    if (HotspotPlacement* p = toolboxHooks().hotspotPlacement ? toolboxHooks().hotspotPlacement() : nullptr)
        p->clearPending();
    if (blendTimer->isActive())
        blendTimerUpdate();
    // Counterpart of disableAll in showEvent; it comes last, when the waiting blend change has
    // been dealt with.
    callEnd(toolboxHooks().enableAll);
}

// Qt calls this for the Escape key and the close button. Steps that can be cancelled are treated
// as if Cancel had been pressed; in the others nothing happens and the window stays open, since
// QDialog::reject is not called.
void ToolboxDialog::reject()
{
    const ToolboxTarget t = target();
    if (t && (mode == 2 || subtype == 2 || subtype == 3 || subtype == 5))
        on_CancelButton_clicked();
}

// Puts back what the step changed, leaves its edit mode and hides the dialog. The settings are
// restored before any stitch hook runs, so the stitch works with the old values.
void ToolboxDialog::on_CancelButton_clicked()
{
    const ToolboxTarget t = target();
    if (!t) {
        hide();
        return;
    }
    orx::_panoconfig* c = t.doc->config();
    if (mode == 2) {
        // Copies back the listed lens and search settings one by one and not the whole backup, so
        // changes to other settings made in the meantime stay. A new setting in the focal panel
        // has to be added here to be undone by Cancel.
        const orx::_panoconfig& b = documentBackup;
        c->focalLength = b.focalLength;
        c->filmWidth = b.filmWidth;
        c->filmHeight = b.filmHeight;
        c->horizon = b.horizon;
        c->spherical = b.spherical;
        c->useHorizon = b.useHorizon;
        c->useExifFocal = b.useExifFocal;
        c->useConverter = b.useConverter;
        c->focalSearchMode = b.focalSearchMode;
        c->focalSearchRange = b.focalSearchRange;
        c->sensorPreset = b.sensorPreset;
        c->converterFactor = b.converterFactor;
        c->userFocalLength = b.userFocalLength;
        c->focalSearchResult = b.focalSearchResult;
        c->detectionLevel = b.detectionLevel;
        c->autoOptimize = b.autoOptimize;
        c->srFalloffMode = b.srFalloffMode;
        c->srFalloffAmount = b.srFalloffAmount;
        c->srFalloffValue2 = b.srFalloffValue2;
        c->mrFalloffMode = b.mrFalloffMode;
        c->srBarrelMode = b.srBarrelMode;
        c->barrelDistortion = b.barrelDistortion;
        c->mrLensType = b.mrLensType;
        repaint(t);
    }
    if (t.doc->editMode() == 2) {
        if (t.doc->getStatus() < 2) {
            setEditModes(t, 0, 0);
            // Cancel discards the edits but not the stitch that was waiting for this step: it
            // starts with the restored values. The flag is cleared first so that it starts once.
            if (wizardPending) {
                wizardPending = false;
                if (subtype == 4)
                    callEnd(toolboxHooks().stitch360);
                else if (subtype == 1)
                    callEnd(toolboxHooks().stitchPartial);
            } else {
                setEditModes(t, 1, t.doc->currentIndex());
            }
            callEnd(toolboxHooks().updateControls);
            repaint(t);
        } else {
            setEditModes(t, 0, 0);
            callEnd(toolboxHooks().stitchPartial);
        }
    }
    switch (subtype) {
    case 2:
        // The blend, depth and colour choices of the render panel are stored when Ok is handled,
        // so for them there is nothing to undo here.
        if (t.doc->getStatus() != 0) {
            setEditModes(t, 0, 0);
            updateScrollBars(t);
            repaint(t);
        }
        break;
    case 3:
        if (t.doc->getStatus() != 0) {
            // Mode 0 ends the crop, and mode 1 then opens the current image again.
            setEditModes(t, 0, 0);
            setEditModes(t, 1, t.doc->currentIndex());
            repaint(t);
            callEnd(toolboxHooks().updateControls);
        }
        break;
    case 5:
        if (t.window && t.window->mouseHandler()) {
            orx::_trect r{};
            // The handler is ended before restoreHotspots exchanges the data it works on.
            t.window->mouseHandler()->Deactivate(&r);
        }
        t.doc->restoreHotspots();
        if (t.doc->getStatus() != 0)
            setEditModes(t, 0, 0);
        repaint(t);
        // These three values live in the application settings and not in the document, so
        // restoreHotspots is not given them and they are put back by hand.
        config.AppletHotspotColor = hotspotSettingsBackup[0];
        config.AppletHotspotBorderColor = hotspotSettingsBackup[1];
        config.AppletHotspotBlendFX = hotspotSettingsBackup[2];
        break;
    default:
        break;
    }
    hide();
}
