#include "bench/stitch/cli.h"

#include "core/image/thread_pool.h"
#include "io/image_io.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace orxcli {

namespace {

const char* const kPrefix = "orx-stitch-";
const char* const kFilesFolder = "files";

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool isPhoto(const fs::path& p)
{
    const std::string e = lower(p.extension().string());
    return e == ".jpg" || e == ".jpeg" || e == ".tif" || e == ".tiff" || e == ".png";
}

// The pid in "orx-stitch-<pid>-XXXXXX", or -1.
long ownerOf(const std::string& name)
{
    const size_t n = std::strlen(kPrefix);
    if (name.compare(0, n, kPrefix) != 0)
        return -1;
    const size_t dash = name.find('-', n);
    if (dash == std::string::npos || dash == n || dash - n > 9)
        return -1;
    // A folder being removed after a signal carries ".gone".
    const bool gone = name.size() == dash + 12 && name.compare(dash + 7, 5, ".gone") == 0;
    if (name.size() != dash + 7 && !gone)
        return -1;
    const std::string digits = name.substr(n, dash - n);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::atol(digits.c_str());
}

void removeLeftovers(const fs::path& parent)
{
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const long pid = ownerOf(it->path().filename().string());
        if (pid <= 0 || pid == long(::getpid()) || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        std::error_code rm;
        if (it->is_directory(rm) && !it->is_symlink(rm))
            fs::remove_all(it->path(), rm);
    }
}

std::string g_folder; // read by the signal thread

// Held by the signal thread from the moment it takes a signal until it ends
// the process: an exit on another road (the work failing as its folder goes)
// waits for it instead of ending the process halfway through the removal.
std::mutex& stopping()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

void waitForStop()
{
    stopping().lock();
    stopping().unlock();
}

} // namespace

void printVersion() { std::printf("orx-stitch %s\n", ORX_VERSION); }

void printHelp()
{
    std::printf(
        "usage: orx-stitch FOLDER [--out FILE] [--threads N] [--mode doc] [--360] [--raw FILE]\n"
        "       orx-stitch --multirow FOLDER [--out FILE] [--level N] [--scale S] [--no-refine]\n"
        "                  [--threads N] [--lens T] [--focal MM] [--pairs] [--blend B]\n"
        "       orx-stitch --help | --version\n"
        "\n"
        "Stitches the photographs of FOLDER (JPEG, TIFF, PNG, sorted by name) into one\n"
        "panorama: a single row by default, any arrangement up to the full sphere with\n"
        "--multirow. The format of the result follows the extension of --out (.jpg,\n"
        ".tif, .psd, .psb, .png, .btf; default orx-stitch.jpg for a single row).\n"
        "\n"
        "  --out FILE     where the panorama goes; its folder is checked before the stitch\n"
        "  --threads N    worker threads, 1 to 1024 (the pool runs at most %d)\n"
        "  --mode doc     a flat document project (translation only)\n"
        "  --360          the row closes a full circle\n"
        "  --raw FILE     also the rendered pixels before encoding (two int32 sizes, rows)\n"
        "  --level N      multi-row detection quality\n"
        "  --scale S      multi-row output scale\n"
        "  --lens T       multi-row lens type (0 none ... 4 circular fisheye)\n"
        "  --focal MM     multi-row fixed focal length, 35 mm equivalent\n"
        "  --pairs        multi-row: the residual of every pair\n"
        "  --blend B      multi-row blender: static (stripes, default), seams (seam-placing)\n"
        "                 or auto (the program's choice: seams up to 100 megapixels)\n"
        "\n"
        "Temporary files go to a folder below $TMPDIR (else /tmp), removed at the end,\n"
        "on Ctrl-C, and by the next run after a kill. Exit code 0 when the panorama was\n"
        "saved, 1 when it was not, 2 for a wrong command line.\n",
        orx::FuncThread::kMaxLoopThreads);
}

bool parseThreads(const char* text, int* out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < 1 || v > 1024)
        return false;
    *out = int(v);
    return true;
}

int poolThreads(int requested)
{
    const int ideal = requested > 0 ? requested : orx::FuncThread::numberOfCores();
    return std::clamp(ideal, 1, orx::FuncThread::kMaxLoopThreads);
}

bool listPhotographs(const std::string& folder, std::vector<std::string>* out, std::vector<std::string>* skipped,
                     std::string* error)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        *error = "cannot read folder " + folder + ": " + ec.message();
        return false;
    }
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            *error = "cannot read folder " + folder + ": " + ec.message();
            return false;
        }
        if (!isPhoto(it->path()))
            continue;
        std::error_code st;
        const bool regular = it->is_regular_file(st);
        if (st) {
            skipped->push_back(it->path().string() + ": " + st.message());
            continue;
        }
        if (regular)
            out->push_back(it->path().string());
        else
            skipped->push_back(it->path().string() + ": not a regular file");
    }
    std::sort(out->begin(), out->end());
    return true;
}

std::string checkOutputPlace(const std::string& out)
{
    if (out.empty())
        return "no output name";
    std::error_code ec;
    if (fs::is_directory(out, ec))
        return out + " is a folder";
    fs::path folder = fs::path(out).parent_path();
    if (folder.empty())
        folder = ".";
    if (!fs::is_directory(folder, ec))
        return "no folder " + folder.string() + " for " + out;
    if (::access(folder.c_str(), W_OK) != 0)
        return "cannot write into " + folder.string() + ": " + std::strerror(errno);
    return {};
}

int formatForOutput(const std::string& out, std::string* known)
{
    const std::string ext = lower(fs::path(out).extension().string());
    known->clear();
    if (!Formats)
        return -1;
    int found = -1;
    for (int id = 0; id < Formats->formatCount(); ++id) {
        if (!Formats->isSaver(id))
            continue;
        const std::string filter = Formats->getFilter(id);
        const size_t bar = filter.find('|');
        const std::string patterns = lower(bar == std::string::npos ? filter : filter.substr(bar + 1));
        size_t at = 0;
        while (at < patterns.size()) {
            size_t semi = patterns.find(';', at);
            if (semi == std::string::npos)
                semi = patterns.size();
            std::string p = patterns.substr(at, semi - at);
            at = semi + 1;
            if (p.rfind("*", 0) == 0)
                p.erase(0, 1);
            if (p.empty() || p == ".*")
                continue;
            if ((" " + *known + " ").find(" " + p + " ") == std::string::npos)
                *known += (known->empty() ? "" : " ") + p;
            if (found < 0 && !ext.empty() && p == ext)
                found = id;
        }
    }
    return found;
}

WorkFolder::~WorkFolder()
{
    if (!root_.empty()) {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
}

bool WorkFolder::create()
{
    const char* tmp = std::getenv("TMPDIR");
    const fs::path parent = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
    removeLeftovers(parent);
    // The signals are taken by a thread of their own (every later thread
    // inherits the mask), which can remove the folder safely, unlike a
    // signal handler. They are blocked before the folder exists, so that a
    // signal in between cannot end the program and leave it behind.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigset_t previous;
    const bool blocked = pthread_sigmask(SIG_BLOCK, &set, &previous) == 0;
    std::string tmpl = (parent / (std::string(kPrefix) + std::to_string(long(::getpid())) + "-XXXXXX")).string();
    // The program's files go one level down: whatever makes its folder when
    // missing (the disk store does at start) cannot bring back the top folder
    // once the signal thread has moved it away, as a plain mkdir needs the
    // parent.
    const bool made = ::mkdtemp(tmpl.data()) != nullptr;
    if (!made || ::mkdir((tmpl + "/" + kFilesFolder).c_str(), 0700) != 0) {
        const int why = errno;
        if (made)
            ::rmdir(tmpl.c_str());
        if (blocked)
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        errno = why;
        return false;
    }
    root_ = tmpl;
    path_ = tmpl + "/" + kFilesFolder + "/";
    g_folder = tmpl;
    if (!blocked)
        return true;
    static const bool waits = std::atexit(waitForStop) == 0;
    (void)waits;
    std::thread([set] {
        int sig = 0;
        if (sigwait(&set, &sig) != 0)
            return;
        stopping().lock();
        // Out of the way first, so that no worker adds a file under the old
        // name while the folder is emptied; nor can the folder come back
        // under it, as the files lie one level down.
        const std::string gone = g_folder + ".gone";
        std::error_code ec;
        fs::rename(g_folder, gone, ec);
        const std::string target = ec ? g_folder : gone;
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::error_code rm;
            fs::remove_all(target, rm);
            if (!fs::exists(target, rm))
                break;
        }
        std::fprintf(stderr, "\norx-stitch: stopped by signal %d; temporary files removed\n", sig);
        std::_Exit(128 + sig);
    }).detach();
    return true;
}

std::string programFolder()
{
    std::error_code ec;
    const fs::path exe = fs::canonical("/proc/self/exe", ec);
    if (ec)
        return "./";
    const fs::path own = exe.parent_path();
    if (fs::exists(own / "io" / ImageIO::kFormatsModule, ec))
        return own.string() + "/";
    return (own.parent_path() / "bin").string() + "/";
}

void stageLine(const std::string& stage)
{
    if (::isatty(STDERR_FILENO))
        std::fprintf(stderr, "orx-stitch: %s...\n", stage.c_str());
}

std::string utf8(const std::wstring& text) { return QString::fromStdWString(text).toUtf8().toStdString(); }

} // namespace orxcli
