// Every dialog, the tool window and the image manager, opened offscreen in
// German (the source texts) and in English (the program's catalogue): each
// shows its whole texts, no text of the other language, and its numbers
// with the locale's decimal separator.

#include "app/dialogs/about_dialog.h"
#include "app/dialogs/cam_edit_dialog.h"
#include "app/dialogs/crop_dialog.h"
#include "app/dialogs/focal_settings_dialog.h"
#include "app/dialogs/formats_dialog.h"
#include "app/dialogs/keypoint_editor_dialog.h"
#include "app/dialogs/license_box.h"
#include "app/dialogs/location_dialog.h"
#include "app/dialogs/mask_dialog.h"
#include "app/dialogs/one_shot_import_dialog.h"
#include "app/dialogs/pano_import_dialog.h"
#include "app/dialogs/pano_info_dialog.h"
#include "app/dialogs/pic_info_dialog.h"
#include "app/dialogs/popup_overview_dialog.h"
#include "app/dialogs/prefs_dialog.h"
#include "app/dialogs/print_poster_dialog.h"
#include "app/dialogs/progress.h"
#include "app/dialogs/project_type_dialog.h"
#include "app/dialogs/raw_settings_dialog.h"
#include "app/dialogs/rectilinear_dialog.h"
#include "app/dialogs/save_dialogs.h"
#include "app/dialogs/update_check_dialog.h"
#include "app/shell/host/config.h"
#include "app/toolbox/toolbox_dialog.h"
#include "app/window/im_tree_widget.h"
#include "app/window/image_manage_widget.h"
#include "app/window/mdi_child_win.h"
#include "app/window/rotate_dialog.h"
#include "app/window/size_dialog.h"
#include "core/detection/control_points.h"
#include "core/detection/image_match.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/project/metadata/exif_info.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"
#include "io/image_io.h"
#include "platform/effects/effect_dialogs.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/support/text_fit.h"
#include "tests/app/shell/mainwindow/main_window_fixture.h"
#include "viewerexport/applet_config.h"
#include "viewerexport/applet_settings_dialog.h"
#include "viewerexport/export_dialog.h"
#include "viewerexport/fov_dialog.h"
#include "viewerexport/info_dialog.h"
#include "viewerexport/quality_dialog.h"
#include "viewerexport/toolbar_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMenu>
#include <QMultiHash>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Visit = std::function<void(QWidget&)>;

// Returns a new image that the caller owns. The pixels are written as whole 32-bit values, which
// works because the format is fixed to four bytes per pixel here.
orx::PanoImage* flat(int w, int h, uint32_t colour)
{
    auto* img = new orx::PanoImage(w, h, orx::PT_BGRA8);
    // Goes through the row pointers one row at a time, so nothing depends on the rows lying next
    // to each other in memory.
    for (int y = 0; y < h; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(img->rows[y]), w, colour);
    return img;
}

// Three 200 x 100 images, aligned and linked in a chain, with EXIF tags
// and a rendered result: every dialog finds something to show.
struct Doc : orx::PanoramaMultiRow {
    // Builds by hand the state the dialogs read: images first, then the pairs that refer to them
    // by index, then the sets, the status and the result. The pairs name images 0 to 2, so the
    // number of images and the pair loop must change together.
    Doc() : orx::PanoramaMultiRow(L"texts", 3)
    {
        for (int i = 0; i < 3; ++i) {
            orx::PanoImage* img = flat(200, 100, 0x00406080);
            // The first angle runs 0, 40, 80 and posX below runs 0, 150, 300. With pictures 200
            // wide, neighbours therefore share 50 pixels in the source layout.
            img->orientation = {40.0 * i, 0, 0, 60};
            // The beginnings "/photos/" and "IMG_000" come back in cases() as texts that stay
            // alike in both languages. A new path or name here needs the same change there, or the
            // language test reports it as untranslated.
            img->fileName = "/photos/IMG_000" + std::to_string(i) + ".JPG";
            img->srState.posX = 150 * i;
            img->exif = new orx::ExifInfo;
            // The values are texts with a decimal point, as in "18.5" or "0.004". A dialog that
            // shows one of them unconverted in German is caught by the decimal separator test.
            for (const auto& [id, name, value] :
                 std::vector<std::tuple<int, const char*, const char*>>{{271, "Make", "Maker"},
                                                                       {272, "Model", "M1"},
                                                                       {282, "XResolution", "72"},
                                                                       {33434, "ExposureTime", "0.004"},
                                                                       {33437, "FNumber", "5.6"},
                                                                       {37386, "FocalLength", "18.5"}}) {
                orx::_exif_tag_info t;
                t.id = id;
                t.name = name;
                t.value = value;
                img->exif->tagList.push_back(t);
            }
            // The same pointer goes into the image list and the connected list, so a change to one
            // image shows in both. The full-size list gets an image of its own, constructed from
            // the first.
            getImages()->push_back(img);
            getConnectedImages()->push_back(img);
            getFullsizeImages()->push_back(new orx::PanoImage(img));
        }
        // Two rounds give the pairs 0-1 and 1-2, which is the chain: images 0 and 2 have no direct
        // link.
        for (int a = 0; a < 2; ++a) {
            auto* p = new orx::OxMatching::MatchingImgPair(matchingImages(), a, a + 1, {200, 100}, {200, 100}, 170,
                                                           170, nullptr, nullptr);
            // The coordinates and the error below have fractions on purpose, so that a dialog
            // listing them has a decimal separator to show.
            p->addInlier(150.5, 20.25, 10.5, 22.75, false, false);
            p->addInlier(170.5, 80.25, 30.5, 81.75, false, false);
            p->rmsError = 0.55;
            imageMatch()->addMatchingImgPair(p);
        }
        // Runs after both pairs are in, because the sets are made from the pairs present at that
        // moment.
        imageMatch()->createSets();
        setStatus(9);
        // The result image and the two size members must agree, and SetUp gives the viewer export
        // the same 1203 x 150.
        result_ = flat(1203, 150, 0x00808080);
        panoWidth_ = 1203;
        panoHeight_ = 150;
    }
    // Writes the inherited member directly, so that the tool window case can put the document on a
    // step without going through the main window.
    void setEditMode(int m) { editMode_ = m; }
};

// A save box runs modally: the visit happens while it is open.
void visitSaveBox(SaveBoxBase& box, const Visit& visit)
{
    // Execute blocks, so the visit is queued beforehand and runs from the event loop of the open
    // box. Capturing by reference is sound because box and visit outlive that call. The reject
    // ends the loop and lets Execute return.
    QTimer::singleShot(0, [&] {
        if (QDialog* d = box.box()) {
            visit(*d);
            d->reject();
        }
    });
    box.Execute();
}

// A dialog that a module function runs modally.
void visitModal(const std::function<void()>& run, const Visit& visit)
{
    // The function gives no access to its window, so a timer looks for the active modal widget
    // every 5 ms while run() blocks. The visibility check holds the visit back until the window
    // has been shown.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, visit] {
        if (QWidget* w = QApplication::activeModalWidget(); w && w->isVisible()) {
            // Stopped before the visit, since a visit that processes events would otherwise let
            // the timer fire again and visit the same window twice.
            timer->stop();
            visit(*w);
            // Either way the window must go away, because run() returns only when its modal loop
            // ends.
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
            else
                w->close();
        }
    });
    timer->start();
    run();
    // Deleted after run() has returned, when the timer's callback can no longer be executing.
    delete timer;
}

// Takes over the window and destroys it on return, so a visit must copy what it wants to keep.
// Events are processed after show() so that layouts and show handlers have run before the texts
// are read.
template <typename W>
void visitShown(std::unique_ptr<W> w, const Visit& visit)
{
    w->show();
    QApplication::processEvents();
    visit(*w);
}

// One window under test. Calling open builds it afresh, hands it to the visit while it is shown
// and takes it down again. A case may visit more than once: the tool window does so nine times,
// once per step.
struct DialogCase {
    const char* name;
    std::function<void(const Visit&)> open;
    // Beginnings of texts the dialog shows alike in every language.
    QStringList alikeBeginnings = {};
};

// Holds the document and settings the windows work on. The windows reach them partly through
// constructor arguments and partly through global hooks, which SetUp points at this fixture.
class DialogTexts : public ::testing::Test {
protected:
    // Runs once for the whole suite, before the first window is built, while the per-test state is
    // set in SetUp.
    static void SetUpTestSuite()
    {
        // As at start-up: colour management before the catalogues.
        orx::ColorManagement::init();
        orx::test::bindFormats();
        orx::initAppletConfig();
    }
    void SetUp() override
    {
        // The configuration is global and a dialog may write to it, so TearDown puts this copy
        // back for the next test.
        savedConfig_ = config;
        toolboxHooks() = {};
        // The hook refers to doc_ of this fixture object, which lives for one test. TearDown
        // therefore empties the hooks before the object goes.
        toolboxHooks().target = [this] { return ToolboxTarget{nullptr, &doc_}; };
        RotateDialog::documentSource() = [this] { return static_cast<orx::PanoramaBase*>(&doc_); };
        // The limit of 1023 leaves the last of the 1024 characters at the zero it was initialised
        // with, so the path stays terminated.
        std::wcsncpy(path_, L"/tmp/tour", 1023);
        orx::applet_params = {};
        orx::applet_params.width = 1203;
        orx::applet_params.height = 150;
        orx::applet_params.scale = 100;
        // Called last because it works on the record as it stands, with width, height and scale
        // already filled in.
        orx::updateScaledSize(orx::applet_params);
    }
    void TearDown() override
    {
        toolboxHooks() = {};
        config = savedConfig_;
    }

    // Builds the list only; no window exists until a case is opened. A list made under one
    // language can therefore be opened under another, and the texts follow the language in force
    // at that time. The functions point to members of this fixture, so the list must not outlive
    // it.
    std::vector<DialogCase> cases()
    {
        Doc* d = &doc_;
        return {
            {"about", [](const Visit& v) { visitShown(std::make_unique<AboutDialog>(nullptr), v); },
             {QStringLiteral("Version ")}},
            {"camera data", [](const Visit& v) { visitShown(std::make_unique<CamEditDialog>(nullptr), v); }},
            {"crop", [d](const Visit& v) { visitShown(std::make_unique<CropDialog>(nullptr, d, 0), v); }},
            {"focal presets", [](const Visit& v) { visitShown(std::make_unique<FocalSettingsDialog>(nullptr), v); }},
            {"formats", [](const Visit& v) { visitShown(std::make_unique<FormatsDialog>(nullptr), v); }},
            {"control points",
             [d](const Visit& v) { visitShown(std::make_unique<KeypointEditorDialog>(nullptr, d, 0, 1, -1), v); }},
            {"license box",
             [](const Visit& v) {
                 // The tr calls sit inside the function so that they run when the box is opened,
                 // under the language of that moment, and not when the list is built.
                 visitShown(std::make_unique<LicenseBox>(QMessageBox::Information, QObject::tr("Hinweis"),
                                                         QObject::tr("Fehler"), QDialogButtonBox::Ok, nullptr),
                            v);
             }},
            {"geotagging", [](const Visit& v) { visitShown(std::make_unique<LocationDialog>(nullptr), v); }},
            {"mask", [d](const Visit& v) { visitShown(std::make_unique<MaskDialog>(nullptr, d, 0), v); }},
            {"one-shot import", [](const Visit& v) { visitShown(std::make_unique<OneShotImportDialog>(nullptr), v); }},
            {"panorama import", [](const Visit& v) { visitShown(std::make_unique<PanoImportDialog>(nullptr), v); }},
            {"panorama information",
             [d](const Visit& v) {
                 auto w = std::make_unique<PanoInfoDialog>(nullptr);
                 // Document and, in the next case, image are plain members set from outside. They
                 // must be in place before visitShown shows the dialog.
                 w->document = d;
                 visitShown(std::move(w), v);
             },
             {QStringLiteral("/photos/")}},
            {"picture information",
             [d](const Visit& v) {
                 auto w = std::make_unique<PicInfoDialog>(nullptr);
                 w->image = d->image(0);
                 w->pano = d;
                 visitShown(std::move(w), v);
             },
             {QStringLiteral("/photos/"), QStringLiteral("Maker"), QStringLiteral("M1")}},
            {"overview", [](const Visit& v) { visitShown(std::make_unique<PopupOverviewDialog>(nullptr), v); }},
            {"preferences", [](const Visit& v) { visitShown(std::make_unique<PrefsDialog>(nullptr), v); }},
            {"poster",
             [d](const Visit& v) {
                 visitShown(std::make_unique<PrintPosterDialog>(nullptr, d->resultImage(), 2, nullptr, nullptr, 0), v);
             }},
            {"progress", [](const Visit& v) { visitShown(std::make_unique<ProgressDialog>(nullptr), v); }},
            {"new project", [d](const Visit& v) { visitShown(std::make_unique<ProjectTypeDialog>(nullptr, d), v); },
             {QStringLiteral("Orravix ")}},
            {"raw settings",
             [](const Visit& v) { visitShown(std::make_unique<RawSettingsDialog>(nullptr, L"/nonexistent.dng"), v); }},
            {"projection",
             [d](const Visit& v) {
                 auto w = std::make_unique<RectilinearDialog>(nullptr);
                 // The result image and its angles are handed over before the dialog is shown,
                 // here the full 360 degrees across and 45 degrees up and down.
                 w->setPano(d->resultImage(), 0, 360, -45, 45, true, true, nullptr, nullptr);
                 visitShown(std::move(w), v);
             }},
            {"save box",
             [](const Visit& v) {
                 VSaveDialogEx box;
                 box.SetParent(nullptr);
                 // As each save does: the filter in the language of the moment.
                 if (Formats) {
                     Formats->SetupSaveFilter(false, false, false, false);
                     box.SetFilter(Formats->saveFilter());
                 }
                 visitSaveBox(box, v);
             }},
            {"layered save box",
             [](const Visit& v) {
                 VSaveLayerDialog box;
                 // The context is spelled out because this function belongs to no Qt class. Text
                 // and context must both match the catalogue entry, otherwise translate returns
                 // the German source unchanged.
                 box.SetFilter(QCoreApplication::translate("OrravixQT", "Multipage-TIFF (*.tif;*.tiff)|*.tif;*.tiff")
                                   .toStdWString());
                 visitSaveBox(box, v);
             }},
            {"update check", [](const Visit& v) { visitShown(std::make_unique<UpdateCheckDialog>(nullptr), v); }},
            {"scale", [](const Visit& v) { visitShown(std::make_unique<SizeDialog>(nullptr), v); }},
            {"rotate", [](const Visit& v) { visitShown(std::make_unique<RotateDialog>(nullptr), v); }},
            {"tool window",
             [d](const Visit& v) {
                 auto tb = std::make_unique<ToolboxDialog>(nullptr);
                 tb->show();
                 // Each step's panel in turn: focal, alignment, details,
                 // exposure, blending, hotspots, render, horizon, graphics.
                 for (const auto& [mode, subtype] : std::vector<std::pair<int, int>>{
                          {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 2}, {8, 1}, {11, 1}, {12, 1}}) {
                     // The document and the window are both put on the step, since the window
                     // finds the document through the hook from SetUp. The events are processed
                     // before the visit so that the panel just switched in has its layout.
                     d->setEditMode(mode);
                     tb->SetMode(mode, true, mode == 7, subtype);
                     tb->FormUpdate();
                     QApplication::processEvents();
                     v(*tb);
                 }
             }},
            {"image manager",
             [d](const Visit& v) {
                 // As in a project window: the manager is docked while the
                 // project is empty and the photographs come later.
                 QMainWindow host;
                 host.resize(1600, 900);
                 host.setCentralWidget(new QWidget);
                 orx::PanoramaBase empty(L"empty", 1);
                 // The host is the parent and deletes the dock at the end of the function, hence
                 // the plain new.
                 auto* dock = new ImageManageWidget(&host, &empty);
                 host.addDockWidget(Qt::RightDockWidgetArea, dock);
                 host.show();
                 dock->show();
                 QApplication::processEvents();
                 // Swaps the empty document for the filled one while the dock is already visible,
                 // then rebuilds the items and the status before the events are processed and the
                 // texts read.
                 dock->setPanorama(d);
                 dock->rearrangeItems();
                 dock->updatePanoramaStatus(true);
                 QApplication::processEvents();
                 v(*dock);
             },
             {QStringLiteral("IMG_000")}},
            {"image manager before alignment",
             [](const Visit& v) {
                 // A project not yet aligned shows its image properties.
                 Doc unaligned;
                 // Replaces the 9 set by the constructor. The case uses a document of its own so
                 // that doc_ keeps its status for the other cases. It is declared before the host
                 // and so outlives the dock that points to it.
                 unaligned.setStatus(1);
                 QMainWindow host;
                 host.resize(1600, 900);
                 host.setCentralWidget(new QWidget);
                 auto* dock = new ImageManageWidget(&host, &unaligned);
                 host.addDockWidget(Qt::RightDockWidgetArea, dock);
                 host.show();
                 dock->show();
                 QApplication::processEvents();
                 QApplication::processEvents();
                 v(*dock);
             },
             {QStringLiteral("IMG_000")}},
            {"sharpen",
             [](const Visit& v) {
                 orx::effects::SharpenParams p{};
                 // The sharpen editor is a function that returns when its window is closed, so it
                 // goes through visitModal instead of visitShown.
                 visitModal([&] { orx::effects::editSharpen(nullptr, p); }, v);
             }},
            {"viewer export",
             [this](const Visit& v) {
                 // Gets pointers to path_ and to the global export settings, both filled by SetUp,
                 // not copies made for this case.
                 visitShown(std::make_unique<MainDlg>(nullptr, path_, &orx::applet_params), v);
             }},
            {"viewer settings", [](const Visit& v) { visitShown(std::make_unique<AppletSettingsDlg>(nullptr), v); }},
            {"viewer quality", [](const Visit& v) { visitShown(std::make_unique<QualityDlg>(nullptr), v); }},
            {"viewer information", [](const Visit& v) { visitShown(std::make_unique<InfoDlg>(nullptr), v); }},
            {"viewer field of view", [](const Visit& v) { visitShown(std::make_unique<FovDlg>(nullptr, 2000, 1000), v); }},
            {"viewer toolbar",
             [this](const Visit& v) { visitShown(std::make_unique<ToolbarDlg>(nullptr, &toolbar_), v); }},
        };
    }

    Doc doc_;
    orx::_AppletToolbarRecord toolbar_{};
    wchar_t path_[1024] = {};
    orx::_CONFIG savedConfig_;
};

// The program's English catalogue, or null where none was built.
QTranslator* english()
{
#ifdef ORX_CATALOGUE_DIR
    // Both statics are set up on the first call, so the file is loaded once and later calls return
    // the same pointer. Installing and removing the catalogue rely on that, as Qt identifies a
    // translator by its address.
    static QTranslator t;
    static const bool loaded = t.load(QLocale(QLocale::English), QStringLiteral("orravix"), QStringLiteral("_"),
                                      QStringLiteral(ORX_CATALOGUE_DIR), QStringLiteral(".qm"));
    return loaded ? &t : nullptr;
#else
    return nullptr;
#endif
}

// One language for the duration of a scope: the catalogue and the locale.
struct Language {
    // Must exist before a window is built, because texts and number formats are taken while the
    // window is being set up. German needs no translator: the source texts are German already.
    explicit Language(bool inEnglish) : inEnglish_(inEnglish)
    {
        QLocale::setDefault(inEnglish ? QLocale(QLocale::English, QLocale::UnitedStates)
                                      : QLocale(QLocale::German, QLocale::Germany));
        if (inEnglish && english())
            QCoreApplication::installTranslator(english());
    }
    ~Language()
    {
        // The same condition as in the constructor, so the catalogue is removed exactly when this
        // object installed it.
        if (inEnglish_ && english())
            QCoreApplication::removeTranslator(english());
        // Goes back to the C locale and not to the previous default. These scopes are therefore
        // used one after another and not nested.
        QLocale::setDefault(QLocale::c());
    }
    bool inEnglish_;
};

// The words of a text, rich text read as the view shows it; file names,
// patterns and numbers with units are no words.
QSet<QString> wordsOf(const QString& text)
{
    // In plain text the ampersand marks a shortcut key and would split a word, so "&Datei" is read
    // as "Datei".
    const QString plain =
        Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : QString(text).remove('&');
    // A token counts when it is two or more letters with nothing but quotes, brackets or
    // punctuation around them. "„Datei“," gives "Datei", while "*.tif", "18mm" and "IMG_0001.JPG"
    // give nothing, as does a hyphenated word.
    static const QRegularExpression word(QStringLiteral("^[(\"„']*([A-Za-zÄÖÜäöüß]{2,})[)\"“':;,.!?]*$"));
    QSet<QString> words;
    for (const QString& token : plain.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        if (const QRegularExpressionMatch m = word.match(token); m.hasMatch())
            words.insert(m.captured(1));
    return words;
}

// Texts the catalogue keeps the same in English (names, units, numbers).
QSet<QString> textsAlikeInBoth()
{
    QSet<QString> result;
#ifdef ORX_CATALOGUE_SOURCE
    QFile f(QStringLiteral(ORX_CATALOGUE_SOURCE));
    // An unreadable file gives an empty set, as does a build without the catalogue source. The
    // dialog test asserts that the set is filled before it relies on it.
    if (!f.open(QIODevice::ReadOnly))
        return result;
    QXmlStreamReader xml(&f);
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Remembers the source until the translation of the same message follows. "Pixel"
        // translated as "Pixel" goes into the set; "Datei" translated as "File" does not.
        if (xml.name() == QLatin1String("source"))
            source = xml.readElementText();
        else if (xml.name() == QLatin1String("translation") && xml.readElementText() == source)
            result.insert(source);
    }
#endif
    return result;
}

// Words the catalogue keeps in both languages: those in the source and the
// translation of one message ("ISO", "HFoV", "Pixel" in "%1 Pixel").
QSet<QString> wordsAlikeInBoth()
{
    QSet<QString> result;
#ifdef ORX_CATALOGUE_SOURCE
    QFile f(QStringLiteral(ORX_CATALOGUE_SOURCE));
    if (!f.open(QIODevice::ReadOnly))
        return result;
    QXmlStreamReader xml(&f);
    // Holds the words of the latest source element. The intersection is made on a copy, because
    // intersect changes the set it is called on. "Bild %1 Pixel" and "Image %1 Pixel" leave just
    // "Pixel".
    QSet<QString> source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("source"))
            source = wordsOf(xml.readElementText());
        else if (xml.name() == QLatin1String("translation"))
            result.unite(QSet<QString>(source).intersect(wordsOf(xml.readElementText())));
    }
#endif
    return result;
}

// Shown when its page is turned to: hidden by nothing but the pages of
// tab widgets and stacks.
bool onSomePage(const QWidget* w, const QWidget* root)
{
    // Climbs from the widget to the root, which itself is not tested. A hidden widget is excused
    // when its parent is a stack, since a stack hides its pages that are not current; a tab widget
    // keeps its pages in such a stack. isVisible would not do, as it is false for everything on
    // those pages.
    for (; w && w != root; w = w->parentWidget())
        if (w->isHidden() && !qobject_cast<const QStackedWidget*>(w->parentWidget()))
            return false;
    return true;
}

// What a dialog shows in words: title, labels, buttons (the toolkit's own
// standard buttons aside), group and tab titles, list entries and the
// cells of its lists and tables.
QStringList visibleTexts(QWidget& dialog)
{
    // The language test compares two of these lists position by position. The collection order
    // must not depend on the language, and empty texts are kept so that the positions stay
    // aligned.
    QStringList texts{dialog.windowTitle()};
    for (auto* label : dialog.findChildren<QLabel*>())
        if (onSomePage(label, &dialog))
            texts << label->text();
    for (auto* button : dialog.findChildren<QAbstractButton*>()) {
        auto* box = qobject_cast<QDialogButtonBox*>(button->parentWidget());
        auto* push = qobject_cast<QPushButton*>(button);
        // Standard buttons such as OK get their text from Qt and not from the program's catalogue.
        // A button the program adds to the box with its own text reports NoButton and is included.
        if (onSomePage(button, &dialog) && (!box || !push || box->standardButton(push) == QDialogButtonBox::NoButton))
            texts << button->text();
    }
    // Group titles, tab titles and combo box entries are taken without the onSomePage test, so
    // those of a hidden part are included as well.
    for (auto* group : dialog.findChildren<QGroupBox*>())
        texts << group->title();
    for (auto* tabs : dialog.findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
    for (auto* box : dialog.findChildren<QComboBox*>())
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
    for (auto* view : dialog.findChildren<QAbstractItemView*>()) {
        QAbstractItemModel* m = view->model();
        // Combo box entries have been collected above, so a view directly inside a combo box is
        // left out here.
        if (!m || qobject_cast<QComboBox*>(view->parentWidget()))
            continue;
        for (int c = 0; c < m->columnCount(); ++c)
            texts << m->headerData(c, Qt::Horizontal).toString();
        // Walks the model depth first through a std::function, which lets the lambda call itself.
        // It descends from column 0 alone, where tree models customarily hang their children.
        std::function<void(const QModelIndex&)> rows = [&](const QModelIndex& parent) {
            for (int r = 0; r < m->rowCount(parent); ++r)
                for (int c = 0; c < m->columnCount(parent); ++c) {
                    const QModelIndex i = m->index(r, c, parent);
                    texts << m->data(i).toString();
                    if (c == 0)
                        rows(i);
                }
        };
        // The invalid index stands for the root of the model, so this starts at the top-level
        // rows.
        rows(QModelIndex());
    }
    return texts;
}

// Joins the texts of all visits of one case into one list, so the nine steps of the tool window
// follow one another.
QStringList textsOf(const DialogCase& c)
{
    QStringList all;
    c.open([&](QWidget& w) { all << visibleTexts(w); });
    return all;
}

// Opens the cases under German and then English and reports each cut text with ADD_FAILURE, which
// does not stop the test: one run lists the cut texts of all dialogs. Without a built catalogue
// the German half still runs.
TEST_F(DialogTexts, EveryDialogShowsItsWholeTextsInBothLanguages)
{
    for (const bool inEnglish : {false, true}) {
        if (inEnglish && !english())
            continue;
        const Language language(inEnglish);
        for (const DialogCase& c : cases())
            c.open([&](QWidget& w) {
                for (const orx::test::CutText& cut : orx::test::cutTexts(&w))
                    ADD_FAILURE() << c.name << (inEnglish ? " (English): " : " (German): ") << describe(cut);
            });
    }
}

// A text that stays the same in both languages, and that the catalogue does
// not keep alike on purpose, was left out of the catalogue, sits there under
// a context its code does not use, or comes from outside the program (a
// module, a table) untranslated.
TEST_F(DialogTexts, DialogsShowNoGermanUnderTheEnglishCatalogue)
{
    if (!english())
        GTEST_SKIP() << "no catalogue built";
    const QSet<QString> alike = textsAlikeInBoth();
    const QSet<QString> alikeWords = wordsAlikeInBoth();
    // With an empty set, names and units kept alike on purpose would all be reported. Stopping
    // here points to the catalogue source instead.
    ASSERT_FALSE(alike.isEmpty());
    for (const DialogCase& c : cases()) {
        QStringList german, inEnglish;
        {
            // The two languages have separate blocks so that the first is fully undone before the
            // second begins. The case is opened anew in each, and the lists of texts outlive both
            // windows.
            const Language l(false);
            german = textsOf(c);
        }
        {
            const Language l(true);
            inEnglish = textsOf(c);
        }
        // The loop below pairs the texts by position, so lists of different length would compare
        // unrelated texts. The assertion ends the test at that point.
        ASSERT_EQ(german.size(), inEnglish.size()) << c.name;
        int translated = 0;
        for (qsizetype i = 0; i < german.size(); ++i) {
            // Two letters in a row make a text worth checking. "200" or "x" may stay the same
            // without a catalogue entry.
            const bool hasWords = german[i].contains(QRegularExpression(QStringLiteral("[A-Za-zÄÖÜäöüß]{2}")));
            if (german[i] != inEnglish[i]) {
                ++translated;
                // A translated text may still carry German words that its
                // code joins in untranslated.
                QSet<QString> kept = wordsOf(german[i]);
                // Leaves the words common to both versions. "Breite 200 Pixel" against "Width 200
                // Pixel" leaves "Pixel", which passes if the catalogue keeps that word in some
                // message or one of the case's alike beginnings contains it.
                kept.intersect(wordsOf(inEnglish[i]));
                for (const QString& w : kept)
                    EXPECT_TRUE(alikeWords.contains(w) || std::ranges::any_of(c.alikeBeginnings, [&](const QString& b) {
                                    return b.contains(w);
                                }))
                        << c.name << " keeps the word '" << w.toStdString() << "' in: "
                        << inEnglish[i].left(300).toStdString();
            } else if (hasWords && std::ranges::none_of(c.alikeBeginnings,
                                                        [&](const QString& b) { return german[i].startsWith(b); })) {
                // An unchanged text must be in the catalogue as a whole, with source and
                // translation equal. Containing words that are alike is not enough.
                EXPECT_TRUE(alike.contains(german[i])) << c.name << " stays alike: " << german[i].toStdString();
            }
        }
        // A dialog in which no text changes fails, even when each of its texts is excused by
        // itself.
        EXPECT_GT(translated, 0) << c.name;
    }
}

// A number with a decimal point in the German program (or a comma in the
// English one) was formatted without the locale.
TEST_F(DialogTexts, NumbersShowTheLocalesDecimalSeparator)
{
    for (const bool inEnglish : {false, true}) {
        if (inEnglish && !english())
            continue;
        const Language language(inEnglish);
        // The pattern also matches a grouped number: "1,203" in English and "1.203" in German
        // count as foreign. Numbers are thus expected without a thousands separator as well.
        const QRegularExpression foreign(inEnglish ? QStringLiteral("\\d,\\d") : QStringLiteral("\\d\\.\\d"));
        // Dates ("28.12.26") are no decimals.
        const QRegularExpression date(QStringLiteral("\\b\\d{1,2}[./]\\d{1,2}[./]\\d{2,4}\\b"));
        for (const DialogCase& c : cases())
            for (const QString& t : textsOf(c)) {
                // Version numbers and file paths have points in both languages, so a text that
                // starts with an alike beginning is skipped as a whole.
                if (std::ranges::any_of(c.alikeBeginnings, [&](const QString& b) { return t.startsWith(b); }))
                    continue;
                // Dates are cut out before the search, since "28.12.26" would otherwise match the
                // German pattern. The removal works on a copy because t is const.
                EXPECT_FALSE(QString(t).remove(date).contains(foreign))
                    << c.name << (inEnglish ? " (English): " : " (German): ") << t.toStdString();
            }
    }
}

// The menu entry and the window it opens carry one name.
TEST_F(DialogTexts, PreferencesOpenUnderTheirMenuName)
{
    for (const bool inEnglish : {false, true}) {
        if (inEnglish && !english())
            continue;
        const Language language(inEnglish);
        PrefsDialog d(nullptr);
        // In German no translator is installed, so translate returns "Einstellungen..." itself and
        // the title must be the same without the dots. In English both sides go through the
        // catalogue.
        EXPECT_EQ((d.windowTitle() + QStringLiteral("...")).toStdString(),
                  QCoreApplication::translate("OrravixQTClass", "Einstellungen...").toStdString());
    }
}

// A help text that names a button or menu entry in quotes names it as the
// catalogue translates that entry: the English reader looks for the same
// words on the button.
TEST(CatalogueTexts, QuotedEntryNamesReadAsTheEntriesDo)
{
#ifndef ORX_CATALOGUE_SOURCE
    GTEST_SKIP() << "no catalogue source";
#else
    QFile f(QStringLiteral(ORX_CATALOGUE_SOURCE));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    std::vector<std::pair<QString, QString>> messages;
    // Allows several translations per source, because the same German text can occur in different
    // contexts and be translated differently in each.
    QMultiHash<QString, QString> translations;
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            const QString t = xml.readElementText();
            messages.emplace_back(source, t);
            translations.insert(source, t);
        }
    }
    ASSERT_FALSE(messages.empty());
    // Finds 3 to 60 characters between quotes, without a quote or line break inside. From "Mit
    // 'Speichern' sichern" it takes "Speichern"; if the catalogue has that as "Save", the English
    // text must contain "save" in upper or lower case.
    const QRegularExpression quoted(QStringLiteral("['\"„“]([^'\"„“”\n]{3,60})['\"“”]"));
    int named = 0;
    for (const auto& [german, english] : messages)
        for (const QRegularExpressionMatch& m : quoted.globalMatch(german)) {
            const QStringList entry = translations.values(m.captured(1));
            // Most quoted text need not be an entry name. The lookup is exact, so a quote is
            // checked only when the catalogue has precisely that text as a source.
            if (entry.isEmpty())
                continue;
            ++named;
            // One matching translation is enough, since the help text does not tell which context
            // it means.
            EXPECT_TRUE(std::ranges::any_of(entry, [&](const QString& e) {
                return english.contains(e, Qt::CaseInsensitive);
            })) << "'" << m.captured(1).toStdString() << "' (" << entry.front().toStdString() << ") in: "
                << english.left(200).toStdString();
        }
    // Without at least one quoted name found in the catalogue the loop would pass without having
    // compared anything.
    EXPECT_GT(named, 0);
#endif
}

// The main window's menus over a multi-row project: each entry, its tool
// tip and its status tip in English, also those the menus' rules set.
class MainWindowTexts : public orx::test::MainWindowFixture {
protected:
    // Object name of the entry (its menu's for a submenu) -> its three texts.
    std::map<std::string, QStringList> menuTexts()
    {
        window->startingUp = false;
        window->createMDIChild(L"Projekt", 2);
        settle();
        window->UpdateControls(false);
        std::map<std::string, QStringList> texts;
        for (QMenu* menu : window->findChildren<QMenu*>()) {
            // Sends the signal Qt emits before a menu opens, so that handlers bound to it set
            // their texts without the menu being shown. The entries are read after that.
            emit menu->aboutToShow();
            for (QAction* a : menu->actions()) {
                // Object names do not change with the language, which is what lets the German and
                // English maps be matched by key. Separators and unnamed entries have no such key
                // and are left out.
                const QString key = a->menu() ? a->menu()->objectName() : a->objectName();
                if (a->isSeparator() || key.isEmpty())
                    continue;
                // An entry that sits in several menus has one record, written again at each visit.
                texts[key.toStdString()] = {a->text(), a->toolTip(), a->statusTip()};
            }
        }
        return texts;
    }
    // A new main window in English, its texts taken from the catalogue.
    void rebuildInEnglish()
    {
        // The old window and its file dialogs go before the catalogue is installed. The new window
        // and its dialogs are built afterwards, so their texts are English from the start.
        window.reset();
        settle();
        shellServices().releaseFileDialogs();
        QCoreApplication::installTranslator(english());
        window = std::make_unique<OrravixQT>();
        window->resize(1000, 700);
        window->show();
        shellServices().createFileDialogs(*window);
        settle();
    }
};

TEST_F(MainWindowTexts, MenusOfAMultiRowProjectShowNoGermanInEnglish)
{
    if (!english())
        GTEST_SKIP() << "no catalogue built";
    const std::map<std::string, QStringList> german = menuTexts();
    // Checks that the baseline really is German before the catalogue comes in. Two English maps
    // would make the comparison below meaningless.
    ASSERT_EQ(german.at("actionStitchPartial").front(), QStringLiteral("Panorama ausrichten"));
    rebuildInEnglish();
    const std::map<std::string, QStringList> inEnglish = menuTexts();
    // Window and catalogue are both gone before the assertions that follow. An assertion that ends
    // the test early then leaves no translator behind for later tests.
    window.reset();
    settle();
    QCoreApplication::removeTranslator(english());
    const QSet<QString> alike = textsAlikeInBoth();
    const QRegularExpression words(QStringLiteral("[A-Za-zÄÖÜäöüß]{2}"));
    for (const auto& [name, texts] : german) {
        const auto it = inEnglish.find(name);
        // Both windows must offer the same named entries; an entry found only in the German one
        // ends the test with its name.
        ASSERT_NE(it, inEnglish.end()) << name;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // The catalogue may hold the text with its shortcut mark or without, and Qt derives a
            // missing tool tip from the entry text without the mark. Both forms are therefore
            // looked up below.
            const QString plain = QString(texts[i]).remove(QLatin1Char('&'));
            if (texts[i] == it->second[i] && plain.contains(words))
                EXPECT_TRUE(alike.contains(texts[i]) || alike.contains(plain))
                    << name << " stays alike: " << texts[i].toStdString();
        }
    }
}

// A project before alignment, its window restored from the maximised state
// it opened in: the image manager is as wide as its contents ask, and its
// values stand side by side without a scroll bar.
TEST_F(MainWindowTexts, TheImageManagerOfARestoredProjectHoldsItsValues)
{
    ASSERT_TRUE(orx::test::bindFormats());
    std::vector<std::string> photos;
    for (const char* name : {"P1060369.JPG", "P1060370.JPG"}) {
        photos.push_back((dir.path() / name).string());
        // The photographs are written as real files because loadImages is called on their paths.
        // They are made once and loaded again for each language.
        ASSERT_TRUE(orx::test::writeJpeg(photos.back(), 4000, 3000, {18.5, "2024:06:01 10:20:30"}));
    }
    for (const bool inEnglish : {false, true}) {
        if (inEnglish && !english())
            continue;
        SCOPED_TRACE(inEnglish ? "English" : "German");
        const Language language(inEnglish);
        if (inEnglish)
            rebuildInEnglish();
        window->startingUp = false;
        window->resize(1600, 1000);
        window->createMDIChild(L"Projekt", 0);
        settle();
        auto* c = qobject_cast<MDIChildWin*>(window->activeProjectWindow());
        ASSERT_NE(c, nullptr);
        c->showMaximized();
        // Hands loadImages a list of its own, so photos is unchanged for the second language.
        std::vector<std::string> files = photos;
        ASSERT_TRUE(c->loadImages(files));
        c->showImageManager();
        settle();
        ImageManageWidget* dock = c->imageManager();
        ASSERT_NE(dock, nullptr);
        // The window was maximised while the images were loaded and the manager was opened, so the
        // dock has to find its width again at the smaller size. That step is what this test is
        // about.
        c->showNormal();
        // The dock's fitting and its shrinkable minimum wait for timers.
        for (int i = 0; i < 5; ++i) {
            QThread::msleep(5);
            settle();
        }
        ASSERT_FALSE(c->isMaximized());
        ASSERT_TRUE(dock->isVisible());
        // The length of the header is the total width of its visible columns, the measure for the
        // checks that follow.
        const int shownColumns = dock->imageTree->header()->length();
        ASSERT_GT(shownColumns, 128) << "the image and properties columns";
        // The three checks build on each other: the contents ask for at least their columns, the
        // dock gives at least what the contents ask for, and so the scroll bar has a maximum of 0,
        // which means there is nothing to scroll. The first to fail shows where width is lost.
        EXPECT_GE(dock->widget()->sizeHint().width(), shownColumns) << "the contents ask for their columns";
        EXPECT_GE(dock->widget()->width(), dock->widget()->sizeHint().width());
        EXPECT_EQ(dock->imageTree->horizontalScrollBar()->maximum(), 0)
            << "columns " << shownColumns << ", view " << dock->imageTree->viewport()->width() << ", window "
            << c->width();
        // The restored project window must lie wholly inside the area for project windows, so the
        // dock has not gained its width by pushing the window over the edge.
        EXPECT_TRUE(window->findChild<QMdiArea*>()->viewport()->rect().contains(c->geometry()));
        c->close();
        settle();
    }
    window.reset();
    settle();
    // rebuildInEnglish installs the catalogue on its own account, so it is removed here as well.
    // The window built with it has been destroyed just before.
    if (english())
        QCoreApplication::removeTranslator(english());
}

// The project window's source-images page and its image manager go by the
// names of the menu and the entry that reach them, in either language.
TEST_F(MainWindowTexts, TheSourceImagesGoByTheMenusNames)
{
    for (const bool inEnglish : {false, true}) {
        if (inEnglish && !english())
            continue;
        SCOPED_TRACE(inEnglish ? "English" : "German");
        const Language language(inEnglish);
        if (inEnglish)
            rebuildInEnglish();
        window->startingUp = false;
        window->createMDIChild(L"Projekt", 2);
        settle();
        auto* c = qobject_cast<MDIChildWin*>(window->activeProjectWindow());
        ASSERT_NE(c, nullptr);
        QTabWidget* tabs = c->tabWidget();
        int page = -1;
        // Finds the page by its display mode and not by its title, since the title is what is
        // being tested and changes with the language. If no page has mode 0, page stays at -1 and
        // the assertion stops the round.
        for (int t = 0; t < tabs->count(); ++t)
            if (MDIChildWin::displayModeOfPage(tabs, t) == 0)
                page = t;
        ASSERT_GE(page, 0);
        // The menu title has its shortcut mark removed before the comparison; the tab text is
        // compared as it stands.
        EXPECT_EQ(tabs->tabText(page).toStdString(),
                  window->ui.menuInputImages->title().remove(QLatin1Char('&')).toStdString());
        c->showImageManager();
        ASSERT_NE(c->imageManager(), nullptr);
        // The tool tip serves as the entry's name here, so the manager's title must follow
        // whenever that tip is reworded.
        EXPECT_EQ(c->imageManager()->windowTitle().toStdString(), window->ui.actionImgManage->toolTip().toStdString());
        c->close();
        settle();
    }
    // Same order as in the test before: the window goes first, its pending events are handled, and
    // then the catalogue is taken out.
    window.reset();
    settle();
    if (english())
        QCoreApplication::removeTranslator(english());
}

} // namespace
