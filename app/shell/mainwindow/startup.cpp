#include "app/shell/mainwindow/startup.h"
#include "app/shell/mainwindow/dialogs_binding.h"
#include "app/shell/mainwindow/menu_actions.h"
#include "app/shell/mainwindow/project_windows_binding.h"
#include "app/shell/mainwindow/toolbox_binding.h"

#include "app/dialogs/progress.h"
#include "app/shell/app_events.h"
#include "app/shell/app_paths.h"
#include "app/shell/command_line.h"
#include "app/shell/host/host_hooks.h"
#include "app/shell/host/config.h"
#include "app/shell/host/pano_interface.h"
#include "app/shell/mainwindow/formats_binding.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/pano_application.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/shell/mainwindow/viewer_export.h"
#include "app/shell/message_box.h"
#include "app/shell/shell_hooks.h"
#include "app/shell/temp_folder.h"
#include "io/color_management.h"
#include "io/effects_host.h"
#include "core/blending/disk_stream_image.h"
#include "core/detection/registration_config.h"
#include "core/detection/worb_detector.h"
#include "core/image/bmp_io.h"
#include "core/image/byte_luts.h"
#include "core/project/metadata/camdb.h"
#include "core/sourceimage/pano_image.h"
#include "core/image/thread_pool.h"
#include "core/preview/preview_renderer.h"
#include "core/project/project_file.h"
#include "core/registration/image_compare.h"
#include "core/registration/plane_projection.h"

#include <QAction>
#include <QChildEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>
#include <new>

namespace {

void call(const std::function<void()>& f)
{
    if (f)
        f();
}

// The services of the core that have landed; the others stay unset until
// their modules exist.
void connectCoreServices(ShellServices& s)
{
    if (!s.initWorkerPool)
        s.initWorkerPool = [] {
            // The GUI thread is thread 0 of the pool.
            orx::FuncThread::threadIds[0] = pthread_self();
            for (int i = 1; i < 8; ++i)
                orx::FuncThread::threadIds[i] = pthread_t();
            orx::initFuncThreadMultiThreading();
        };
    if (!s.exitWorkerPool)
        s.exitWorkerPool = [] { orx::exitFuncThreadMultiThreading(); };
    if (!s.initRegistrationConfig)
        s.initRegistrationConfig = [] { InitRegistrationConfig(&GlobalRegConfig, 1); };
    if (!s.initStaticTables)
        s.initStaticTables = [] {
            // The solver tables join here once their module exists.
            orx::ByteLUTs::initLUTs();
            orx::ImageCompare::init();
            orx::fc_static_init();
            orx::OxDetection::WORBDetector::init();
            // The project file draws its embedded thumbnail through the
            // preview renderer (the two libraries do not link each other).
            orx::ProjectFile::thumbRenderer = &orx::PreviewRenderer::renderThumb;
        };
    if (!s.initColourManagement)
        s.initColourManagement = [] { orx::ColorManagement::init(); };
    if (!s.exitColourManagement)
        s.exitColourManagement = [] { orx::ColorManagement::exit(); };
    if (!s.startDiskStream)
        s.startDiskStream = [](const std::string& temp) { orx::OxRenderer::DiskStreamImgManager::global_init(temp); };
    if (!s.stopDiskStream)
        s.stopDiskStream = [] { orx::OxRenderer::DiskStreamImgManager::global_exit(); };
    if (!s.bindEffects)
        s.bindEffects = [](OrravixQT& window, QMenu* menu) {
            // Without a main window the host shows nothing itself; the shell
            // reports a missing module and ends the program.
            FX = new PFilters(menu, nullptr, ExeDir);
            if (FX->count() == 0) {
                window.failStartup(kExitNoEffects, FX->errorText() + QStringLiteral(" (%1)").arg(QString::fromStdWString(ExeDir)));
                return;
            }
            // The host binds its entries without the main window (it shows
            // nothing itself), so the entries reach the window here.
            for (QAction* action : menu->actions())
                if (action->data().toInt() >= PFilters::kFirstMenuId)
                    QObject::connect(action, &QAction::triggered, &window, &OrravixQT::effect_triggered);
            orx::HostHooks& e = orx::hostHooks();
            e.filterGetParams = [](int effect, orx::RawParams* params) { return FX && FX->getParams(effect, params) ? 1 : 0; };
            e.filterSetParams = [](orx::RawParams* params) { return FX && FX->setParams(params) ? 1 : 0; };
            e.filterGetID = [](int kind) { return FX ? FX->batchMenuId(kind) : 0; };
            e.filterApply = [](int effect, orx::PanoramaBase* pano, orx::PanoImage* image) {
                try {
                    return FX && image && FX->applyFilter(pano, image, effect) ? 1 : 0;
                } catch (const std::bad_alloc&) {
                    return 0;
                }
            };
        };
    connectFormatServices(s);
    connectProjectWindowServices(s);
    connectActionHandlers(s);
    connectToolWindow();
    if (!s.loadCameraDatabase)
        s.loadCameraDatabase = [](const std::string& factoryFile, const std::string& userFile) {
            delete orx::Digicams;
            orx::Digicams = new orx::CamDB(factoryFile.c_str(), userFile.c_str());
        };
    if (!s.releaseCameraDatabase)
        s.releaseCameraDatabase = [] {
            delete orx::Digicams;
            orx::Digicams = nullptr;
        };
    if (!s.releaseEffects)
        s.releaseEffects = [] {
            orx::hostHooks().filterGetParams = nullptr;
            orx::hostHooks().filterSetParams = nullptr;
            orx::hostHooks().filterGetID = nullptr;
            orx::hostHooks().filterApply = nullptr;
            delete FX;
            FX = nullptr;
        };
}

std::string utf8(const std::wstring& s)
{
    return QString::fromStdWString(s).toUtf8().toStdString();
}

} // namespace

QLocale toolkitLocale(const QLocale& system, bool programTranslated)
{
    return programTranslated || system.language() == QLocale::German ? system : QLocale(QLocale::German, QLocale::Germany);
}

bool loadToolkitCatalogue(QTranslator& translator, const QLocale& locale, const QString& programDir)
{
    const QString name = QStringLiteral("qt");
    // A catalogue shipped beside the program wins; the system's packages
    // keep theirs in the toolkit's translations folder.
    for (const QString& dir : {programDir, QLibraryInfo::path(QLibraryInfo::TranslationsPath)})
        if (!dir.isEmpty()
            && translator.load(locale, name, QStringLiteral("_"), dir, QStringLiteral(".qm")))
            return true;
    return false;
}

void runCommandLinePlan(OrravixQT& window, CommandLinePlan& plan)
{
    ShellServices& s = shellServices();
    if (plan.mode == CommandLinePlan::Nothing)
        return;
    if (plan.mode == CommandLinePlan::Projects) {
        window.startingUp = false;
        for (const QString& path : plan.projects)
            if (s.loadProject)
                s.loadProject(window, QFileInfo(path).absoluteFilePath().toStdWString(), false);
        return;
    }

    // Relative names mean the folder the program was started in, which the
    // program leaves later (dialogs, project loads): made absolute here.
    for (std::string& image : plan.images)
        image = QFileInfo(QString::fromStdString(image)).absoluteFilePath().toStdString();
    if (plan.importDir && !plan.images.empty())
        config.ImportDir =
            QDir::toNativeSeparators(QFileInfo(QString::fromStdString(plan.images.front())).absolutePath() + "/")
                .toStdWString();
    else if (plan.importDir)
        config.ImportDir = *plan.importDir;
    window.onNewProject();
    QWidget* w = window.activeProjectWindow();
    if (!w)
        return; // no project window: the start-up event still follows

    QChildEvent after(static_cast<QEvent::Type>(AppEvent::AfterImages), w);
    QCoreApplication::sendEvent(&window, &after);
    window.startingUp = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Progress::Show(0);
    const int index = taskIndexForTask(plan.task);
    if (index >= 0)
        window.taskIndexChanged(index);
    if (s.loadImages)
        s.loadImages(window, w, plan.images);
    plan.images.clear();
    Progress::Close();
    window.CheckZoom();
    if (s.afterImport)
        s.afterImport(window, w);
    window.UpdateControls(false);
    QApplication::restoreOverrideCursor();
}

void runCommandLine(OrravixQT& window, const QStringList& args)
{
    CommandLinePlan plan = parseCommandLine(args);
    runCommandLinePlan(window, plan);
}

int orravixMain(int argc, char** argv)
{
    ShellServices& s = shellServices();
    connectCoreServices(s);

    const QStringList languages = QLocale::system().uiLanguages();
    const QString language = languages.isEmpty() ? QLocale::system().name() : languages.first();

    auto app = std::make_unique<PanoApplication>(argc, argv);

    // The program folder joins the toolkit's plug-in paths; replacing them
    // would lose the system's image-format and print plug-ins.
    QCoreApplication::addLibraryPath(QDir(QCoreApplication::applicationDirPath()).absolutePath());

    initPaths();
    initPanoInterface();
    // The run's temporary files lie in a folder of its own, which a signal
    // (Ctrl-C, SIGTERM at logout) removes too; one that a kill leaves goes
    // at a later start.
    panoRunFolderOf = runFolderIn;
    releaseRunFoldersOnSignals();
    connectShellHooks();
    connectProgressHooks();
    // The temporary BMP writers tell of a failed write themselves (a full
    // temporary disk during a stitch would otherwise fail without a word).
    // A stage writes one file an image; under one progress window the user
    // hears of it once.
    orx::BmpIO::criticalMessage = [](const QString& text, const QString& title) {
        static QPointer<QObject> toldUnder;
        QObject* run = Progress::dialog();
        if (run && toldUnder == run)
            return;
        toldUnder = run;
        ShellMessageBox::critical(shellMainWindow(), text, title);
    };

    call(s.initColourManagement);
    call(s.initWorkerPool);
    call(s.initRegistrationConfig);
    call(s.initStaticTables);
    if (s.loadCameraDatabase)
        s.loadCameraDatabase(utf8(ExeDir + L"camdb.dat"), utf8(AppDataDir + L"camdb.dat"));

    // A missing catalogue leaves the German source texts.
    auto programTranslator = std::make_unique<QTranslator>();
    auto qtTranslator = std::make_unique<QTranslator>();
    const QString programDir = QString::fromStdWString(ExeDir);
    const bool translated = programTranslator->load(QLocale(language), QStringLiteral("orravix"), QStringLiteral("_"),
                                                    programDir, QStringLiteral(".qm"));
    if (translated)
        QCoreApplication::installTranslator(programTranslator.get());
    // The toolkit's buttons speak the language of the program's texts: the
    // locale's when the program has a catalogue for it, else German.
    if (loadToolkitCatalogue(*qtTranslator, toolkitLocale(QLocale(language), translated), programDir))
        QCoreApplication::installTranslator(qtTranslator.get());

    auto window = std::make_unique<OrravixQT>(nullptr, Qt::WindowFlags());
    PanoMain = window.get();
    createDebugConsole(*window);

    int code = window->startupExitCode();
    if (code == 0) {
        window->setVisible(true);
        code = window->startupExitCode();
    }
    std::unique_ptr<QStringList> args;
    if (code == 0) {
        args = std::make_unique<QStringList>(QCoreApplication::arguments().mid(1));
        runCommandLine(*window, *args);
        if (window->startingUp)
            QCoreApplication::postEvent(window.get(), new QChildEvent(static_cast<QEvent::Type>(AppEvent::StartUp),
                                                                      window->activeProjectWindow()));
        code = QApplication::exec();
    }

    call(s.releaseCameraDatabase);
    call(s.stopDiskStream);
    call(s.exitWorkerPool);
    call(s.exitColourManagement);

    args.reset();
    window.reset();
    qtTranslator.reset();
    programTranslator.reset();
    app.reset();
    releaseRunFolders();
    return code;
}
