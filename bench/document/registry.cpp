/*
 * Sets up the image formats and the engine for the benches and splits a run into timed stages.
 * bindRegistry creates the global ImageIO object with a host table of callbacks, points the
 * configuration at the temporary folder and reports whether a JPEG module was found; startEngine
 * then prepares the worker pool and the tables. StageClock holds one running stage: onStatus turns
 * status texts into calls of next, which closes that stage and opens another. print sees closed
 * stages only, so a last call of next has to come before it.
 */
#include "bench/document/registry.h"

#include "app/shell/host/host_hooks.h"
#include "app/shell/host/pano_interface.h"
#include "core/blending/disk_stream_image.h"
#include "core/detection/registration_config.h"
#include "core/detection/worb_detector.h"
#include "core/image/byte_luts.h"
#include "core/image/thread_pool.h"
#include "core/registration/image_compare.h"
#include "core/registration/plane_projection.h"
#include "io/color_management.h"
#include "io/image_io.h"

#include <QString>

#include <cstdio>
#include <filesystem>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

void (*writeProgressHook)(int, int) = nullptr;

std::string programFolder()
{
    // With an error code nothing is thrown here; if the link cannot be resolved, the current
    // folder is the answer.
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec)
        return "./";
    const std::filesystem::path own = exe.parent_path();
    if (std::filesystem::exists(own / "io" / ImageIO::kFormatsModule, ec))
        return own.string() + "/";
    return (own.parent_path() / "bin").string() + "/";
}

bool bindRegistry(const std::string& programDir, const std::string& tempFolder)
{
    orx::ImageIOHost host;
    // The hook is looked up at each call, so a bench may set or clear it after the registry is
    // bound.
    host.progress = [](int done, int total) {
        if (writeProgressHook)
            writeProgressHook(done, total);
    };
    host.programDir = StringToWStringFile(programDir);
    host.appDataDir = "/tmp/";
    // Both message callbacks drop their text, so a caller learns of a missing JPEG module from the
    // return value only.
    host.showError = [](const std::wstring&, const std::wstring&) {};
    host.fatal = [](const std::wstring&) {};
    Formats = new ImageIO(nullptr, nullptr, host);
    config.TempRoot = QString::fromStdString(tempFolder).toStdWString();
    config.TempSub = L"";
    initPanoInterface();
    orx::hostHooks().jpgFilterID = [] { return Formats ? Formats->jpegId : -1; };
    // Only the JPEG module decides the result; other formats are not checked.
    return Formats->jpegId >= 0;
}

void startEngine(int threads, const std::string& tempFolder)
{
    // The calling thread takes slot 0 before the pool is initialised.
    orx::FuncThread::threadIds[0] = pthread_self();
    orx::initFuncThreadMultiThreading();
    orx::FuncThread::overrideNumberOfCores(threads);
    InitRegistrationConfig(&GlobalRegConfig, 1);
    orx::ByteLUTs::initLUTs();
    orx::ImageCompare::init();
    orx::fc_static_init();
    orx::OxDetection::WORBDetector::init();
    orx::ColorManagement::init();
    orx::OxRenderer::DiskStreamImgManager::global_init(tempFolder);
}

long peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

void StageClock::start()
{
    // Clearing the list lets one clock time several runs in turn.
    started_ = Clock::now();
    name_ = "load";
    if (::isatty(STDERR_FILENO))
        std::fprintf(stderr, "orx-stitch: load...\n");
    stages_.clear();
}

void StageClock::next(const std::string& name)
{
    // A progress line per stage when someone watches.
    if (name != "end" && ::isatty(STDERR_FILENO))
        std::fprintf(stderr, "orx-stitch: %s...\n", name.c_str());
    // One reading ends the old stage and starts the new one, so no time is lost between stages and
    // they add up to the whole run.
    const auto now = Clock::now();
    stages_.push_back({name_, std::chrono::duration<double>(now - started_).count()});
    name_ = name;
    started_ = now;
}

void StageClock::onStatus(const wchar_t* text)
{
    const std::string s = QString::fromWCharArray(text).toStdString();
    // Starting from the running name makes an unknown text change nothing. The comparisons below
    // match only at the start of the text, so "Bilder ausrichten" may be followed by anything.
    std::string name = name_;
    if (s.rfind("Bilder analysieren", 0) == 0)
        name = "detection";
    else if (s.rfind("Bilder ausrichten", 0) == 0)
        name = "matching + adjustment";
    else if (s.rfind("Belichtung", 0) == 0)
        name = "exposure + horizon + crop";
    else if (s.rfind("Überblenden", 0) == 0)
        name = "render (blend)";
    // Repeated texts of one step do not split it. A step that comes back after another gets a
    // second entry in the list.
    if (name != name_)
        next(name);
}

void StageClock::print() const
{
    double total = 0;
    // Stages under half a millisecond are left out here and in the table by the same test, so the
    // shares refer to the rows shown: 3 s and 1 s give 75 % and 25 %.
    for (const auto& st : stages_)
        if (st.first != "end" && st.second > 0.0005)
            total += st.second;
    std::printf("  %-28s %8s %7s\n", "stage", "wall", "share");
    for (const auto& st : stages_)
        if (st.first != "end" && st.second > 0.0005)
            std::printf("  %-28s %8.2f s %5.1f %%\n", st.first.c_str(), st.second,
                        total > 0 ? 100.0 * st.second / total : 0.0);
    std::printf("  %-28s %8.2f s\npeak RSS %ld MB\n", "total", total, peakRssMb());
}
