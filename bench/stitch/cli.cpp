/*
 * Turns the stitcher's command line into checked options, finds the photographs and the output
 * format, and manages the temporary folder of a run. Argument, folder and output checks report
 * problems as text, leaving the caller to print them and choose the exit code. WorkFolder::create
 * clears what dead runs left, makes the folder and starts a thread that waits for stop signals. On
 * a normal end the destructor removes the folder; on a signal that thread does so and ends the
 * process, sharing the folder names and a mutex with the rest. create must therefore run before
 * worker threads start.
 */
#include "bench/stitch/cli.h"

#include "core/image/thread_pool.h"
#include "io/image_io.h"
#include "shared/replacing_target.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cmath>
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

// create builds folder names from this prefix and ownerOf recognises them by it; a changed prefix
// would leave folders made under the old one lying around.
const char* const kPrefix = "orx-stitch-";
const char* const kFilesFolder = "files";

std::string lower(std::string s)
{
    // The unsigned char parameter matters: tolower is undefined for the negative values that bytes
    // above 127 have where char is signed.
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
    // For "orx-stitch-4711-AbC123" n is 11 and dash 15, and the length 22 equals dash + 7: the
    // dash and the six characters mkdtemp fills in. With ".gone" it is 27, or dash + 12.
    const size_t n = std::strlen(kPrefix);
    if (name.compare(0, n, kPrefix) != 0)
        return -1;
    const size_t dash = name.find('-', n);
    // At most nine digits, so the number fits a 32-bit pid without overflow; an empty pid is
    // refused as well.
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

// Deletes the folders of runs whose process is gone. Errors are swallowed, as a leftover that
// cannot be removed should not stop the new run.
void removeLeftovers(const fs::path& parent)
{
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const long pid = ownerOf(it->path().filename().string());
        // Signal 0 only asks whether the process exists. Any error but ESRCH, such as EPERM for
        // another user's process, means it may be alive and its folder stays. A pid of 0 has to be
        // skipped, since kill would take it as the caller's process group.
        if (pid <= 0 || pid == long(::getpid()) || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        std::error_code rm;
        // is_directory follows links, so the second test keeps a symbolic link to a folder out of
        // the removal.
        if (it->is_directory(rm) && !it->is_symlink(rm))
            fs::remove_all(it->path(), rm);
    }
}

// create fills both before it starts the signal thread, which then reads them without a lock; they
// must not change after that.
std::string g_folder;                   // read by the signal thread
std::vector<std::string> g_saveFolders; // likewise: where the fresh files of saves go

// Held by the signal thread from the moment it takes a signal until it ends
// the process: an exit on another road (the work failing as its folder goes)
// waits for it instead of ending the process halfway through the removal.
std::mutex& stopping()
{
    // Allocated and never freed, so it still exists while static objects are being destroyed and
    // the signal thread may hold it.
    static std::mutex* m = new std::mutex;
    return *m;
}

// Runs at exit. With no signal taken it passes straight through; otherwise the lock is never
// released and the caller blocks until the signal thread ends the process.
void waitForStop()
{
    stopping().lock();
    stopping().unlock();
}

} // namespace

void printVersion() { std::printf("orx-stitch %s\n", ORX_VERSION); }

void printHelp()
{
    // The limits in this text are written by hand and have to follow those in parseOptions; only
    // the pool maximum is filled in from the code.
    std::printf(
        "usage: orx-stitch FOLDER [--out FILE] [--threads N] [--mode doc] [--360] [--raw FILE]\n"
        "       orx-stitch --multirow FOLDER [--out FILE] [--threads N] [--level N] [--scale S]\n"
        "                  [--lens T] [--focal MM] [--no-refine] [--pairs] [--blend B]\n"
        "       orx-stitch --help | --version\n"
        "\n"
        "Stitches the photographs of FOLDER (JPEG, TIFF, PNG, sorted by name) into one\n"
        "panorama: a single row by default, any arrangement up to the full sphere with\n"
        "--multirow. The format of the result follows the extension of --out (.jpg,\n"
        ".tif, .psd, .psb, .png, .btf; default orx-stitch.jpg).\n"
        "\n"
        "  --out FILE     where the panorama goes; its folder is checked before the stitch\n"
        "  --threads N    worker threads, 1 to 1024 (the pool runs at most %d)\n"
        "  --mode doc     a flat document project (translation only)\n"
        "  --360          the row closes a full circle\n"
        "  --raw FILE     also the rendered pixels before encoding (two int32 sizes, rows)\n"
        "  --level N      multi-row detection quality, 0 to 3 (default 1)\n"
        "  --scale S      multi-row output scale, 0.01 to 1 (default 1)\n"
        "  --lens T       multi-row lens type: 0 none, 1 small, 2 strong distortion,\n"
        "                 3 full-frame fisheye, 4 circular fisheye\n"
        "  --focal MM     multi-row fixed focal length, 1 to 1000 mm (35 mm equivalent)\n"
        "  --no-refine    multi-row: no control-point refinement\n"
        "  --pairs        multi-row: the residual of every pair\n"
        "  --blend B      multi-row blender: auto (the program's choice, default: seams up\n"
        "                 to 100 megapixels), static (stripes) or seams (seam-placing)\n"
        "\n"
        "Beside a saved multi-row panorama goes FILE.txt with the orientation of every\n"
        "photograph. Temporary files go to a folder below $TMPDIR (else /tmp), removed at\n"
        "the end, on Ctrl-C (with the part of a save under way), and by the next run after\n"
        "a kill. Exit code 0 when the panorama (and FILE.txt) was saved, 1 when it was not,\n"
        "2 for a wrong command line.\n",
        orx::FuncThread::kMaxLoopThreads);
}

// On failure *out keeps its value, so the default in Options survives a bad argument.
bool parseThreads(const char* text, int* out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    // strtol reports overflow only through errno and does not clear it on success, so an older
    // error would otherwise reject a good number.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < 1 || v > 1024)
        return false;
    *out = int(v);
    return true;
}

namespace {

// A whole number from lo to hi and nothing else.
bool parseInt(const char* text, long lo, long hi, int* out)
{
    // For an empty text strtol returns 0 with end on the terminator, which would pass as a valid 0
    // for --level and --lens.
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    *out = int(v);
    return true;
}

// A finite number from lo to hi and nothing else (no nan, no inf).
bool parseNumber(const char* text, double lo, double hi, double* out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    // A nan compares false with both limits and would slip through without the isfinite test.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

} // namespace

// Goes over the arguments twice: first for help, version and --multirow, then for the rest. On
// false, why holds the message and o may be partly filled.
bool parseOptions(int argc, char** argv, Options* o, std::string* why)
{
    *o = Options{};
    // Knowing --multirow beforehand lets the options be checked in any order, so "--level 2
    // --multirow" works. Help and version return at once, before any other argument can be found
    // wrong.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            o->help = true;
            return true;
        }
        if (!std::strcmp(argv[i], "--version")) {
            o->version = true;
            return true;
        }
        if (!std::strcmp(argv[i], "--multirow"))
            o->multirow = true;
    }
    // Options of one road only, and what their value must be.
    const char* const singleOnly[] = {"--mode", "--360", "--raw"};
    const char* const multiOnly[] = {"--level", "--scale", "--lens", "--focal", "--no-refine", "--pairs", "--blend"};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        for (const char* s : singleOnly)
            if (o->multirow && a == s) {
                *why = a + " is an option of the single row, not of --multirow";
                return false;
            }
        for (const char* m : multiOnly)
            if (!o->multirow && a == m) {
                *why = a + " is an option of --multirow";
                return false;
            }
        // An option whose branch below reads v has to be listed here, or v would be null.
        const bool takesValue = a == "--out" || a == "--threads" || a == "--mode" || a == "--raw" || a == "--level" ||
                                a == "--scale" || a == "--lens" || a == "--focal" || a == "--blend";
        if (takesValue && i + 1 >= argc) {
            *why = a + " needs a value";
            return false;
        }
        // Steps over the value, so it is not read as an option or folder in the next round, even
        // if it starts with a dash.
        const char* v = takesValue ? argv[++i] : nullptr;
        // Already handled in the first pass; without this empty branch it would end as an unknown
        // option.
        if (a == "--multirow") {
        } else if (a == "--out") {
            o->out = v;
        } else if (a == "--threads") {
            if (!parseThreads(v, &o->threads)) {
                *why = "--threads needs a whole number from 1 to 1024";
                return false;
            }
        } else if (a == "--mode") {
            if (std::strcmp(v, "doc") != 0) {
                *why = "--mode knows only \"doc\"";
                return false;
            }
            o->documentMode = true;
        } else if (a == "--360") {
            o->full360 = true;
        } else if (a == "--raw") {
            o->raw = v;
        } else if (a == "--level") {
            if (!parseInt(v, 0, 3, &o->level)) {
                *why = "--level needs a whole number from 0 to 3";
                return false;
            }
        } else if (a == "--scale") {
            if (!parseNumber(v, 0.01, 1.0, &o->scale)) {
                *why = "--scale needs a number from 0.01 to 1";
                return false;
            }
        } else if (a == "--lens") {
            if (!parseInt(v, 0, 4, &o->lens)) {
                *why = "--lens needs a lens type from 0 to 4";
                return false;
            }
        } else if (a == "--focal") {
            if (!parseNumber(v, 1.0, 1000.0, &o->focal)) {
                *why = "--focal needs a focal length from 1 to 1000 mm";
                return false;
            }
        } else if (a == "--no-refine") {
            o->refine = false;
        } else if (a == "--pairs") {
            o->pairs = true;
        } else if (a == "--blend") {
            o->blend = v;
            if (o->blend != "static" && o->blend != "seams" && o->blend != "auto") {
                *why = "--blend takes static, seams or auto";
                return false;
            }
        } else if (!a.empty() && a[0] != '-') {
            // A second name is an error rather than a replacement, which also catches an unquoted
            // folder name with a space in it.
            if (!o->folder.empty()) {
                *why = "one photo folder only, not also " + a;
                return false;
            }
            o->folder = a;
        } else {
            *why = "unknown option " + a;
            return false;
        }
    }
    if (o->folder.empty()) {
        *why = "no photo folder given";
        return false;
    }
    return true;
}

// Returns the exit code for a wrong command line, so the caller can pass it straight on.
int usageError(const std::string& why)
{
    std::fprintf(stderr, "orx-stitch: %s\nTry orx-stitch --help.\n", why.c_str());
    return 2;
}

// Zero or less asks for one thread per core. Either way the result is cut to what the pool can
// run, so it may be lower than --threads.
int poolThreads(int requested)
{
    const int ideal = requested > 0 ? requested : orx::FuncThread::numberOfCores();
    return std::clamp(ideal, 1, orx::FuncThread::kMaxLoopThreads);
}

// False means the folder could not be read. A photograph that is unusable goes to skipped with its
// reason, and a folder without photographs gives true and an empty list.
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
        // A separate error code, so that one unreadable entry is skipped without ending the
        // listing.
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
    // Directory order is arbitrary. The comparison is by bytes, so "img10.jpg" comes before
    // "img2.jpg".
    std::sort(out->begin(), out->end());
    return true;
}

// Returns an empty string when the place will do, otherwise the reason it won't.
std::string checkOutputPlace(const std::string& out)
{
    if (out.empty())
        return "no output name";
    std::error_code ec;
    if (fs::is_directory(out, ec))
        return out + " is a folder";
    // A bare name such as "pano.jpg" has no parent path and means the current folder.
    fs::path folder = fs::path(out).parent_path();
    if (folder.empty())
        folder = ".";
    if (!fs::is_directory(folder, ec))
        return "no folder " + folder.string() + " for " + out;
    if (::access(folder.c_str(), W_OK) != 0)
        return "cannot write into " + folder.string() + ": " + std::strerror(errno);
    return {};
}

// Returns the first format that can save the extension, or -1. known collects the extensions of
// all savers, separated by spaces, whether or not one matched.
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
        // A filter such as "JPEG|*.jpg;*.jpeg" is cut at the bar, split at the semicolons and
        // stripped of its stars, giving ".jpg" and ".jpeg". Without a bar the whole text counts as
        // patterns.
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
            // Catch-all patterns would match nothing useful and only clutter the list.
            if (p.empty() || p == ".*")
                continue;
            // The spaces around both sides make this a whole-word search; otherwise ".tif" would
            // count as present once ".tiff" is.
            if ((" " + *known + " ").find(" " + p + " ") == std::string::npos)
                *known += (known->empty() ? "" : " ") + p;
            if (found < 0 && !ext.empty() && p == ext)
                found = id;
        }
    }
    return found;
}

// root_ stays empty when create failed, so nothing is deleted then. The error code form keeps an
// exception from leaving the destructor.
WorkFolder::~WorkFolder()
{
    if (!root_.empty()) {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
}

// Returns false with errno set when the folder cannot be made. saves names the output files, whose
// unfinished parts a signal has to clear away too.
bool WorkFolder::create(const std::vector<std::string>& saves)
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
    // The old mask is kept so that a failure below can restore it. Threads already running are not
    // affected by the block and could still be ended by the signal.
    const bool blocked = pthread_sigmask(SIG_BLOCK, &set, &previous) == 0;
    // mkdtemp replaces the six X in place, hence the writable data(), and makes the folder
    // accessible to its owner only.
    std::string tmpl = (parent / (std::string(kPrefix) + std::to_string(long(::getpid())) + "-XXXXXX")).string();
    // The program's files go one level down: whatever makes its folder when
    // missing (the disk store does at start) cannot bring back the top folder
    // once the signal thread has moved it away, as a plain mkdir needs the
    // parent.
    const bool made = ::mkdtemp(tmpl.data()) != nullptr;
    if (!made || ::mkdir((tmpl + "/" + kFilesFolder).c_str(), 0700) != 0) {
        // Saved first, because rmdir and the mask call may overwrite errno before the caller reads
        // it.
        const int why = errno;
        if (made)
            ::rmdir(tmpl.c_str());
        if (blocked)
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        errno = why;
        return false;
    }
    root_ = tmpl;
    // Ends in a slash, so a file name can be appended directly.
    path_ = tmpl + "/" + kFilesFolder + "/";
    g_folder = tmpl;
    g_saveFolders.clear();
    for (const std::string& target : saves) {
        std::string folder = orx::ReplacingTarget::freshFolderOf(target);
        if (folder.empty())
            folder = ".";
        // Several outputs often share a folder; each is listed once so it is searched once.
        if (std::find(g_saveFolders.begin(), g_saveFolders.end(), folder) == g_saveFolders.end())
            g_saveFolders.push_back(folder);
    }
    // With the signals not blocked there is nothing to wait for: they keep their default action,
    // and the next run clears the folder if one of them ends this one.
    if (!blocked)
        return true;
    // The static makes a repeated create register the handler only once.
    static const bool waits = std::atexit(waitForStop) == 0;
    (void)waits;
    // The thread takes its own copy of set, as it outlives this call.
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
        // If the rename failed, the folder is emptied under its old name.
        const std::string target = ec ? g_folder : gone;
        // remove_all can fail when another thread adds a file during the removal, so it is tried
        // up to five times.
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::error_code rm;
            fs::remove_all(target, rm);
            if (!fs::exists(target, rm))
                break;
        }
        // A save under way leaves its target as it was: its fresh file goes,
        // whichever format module made it.
        for (const std::string& folder : g_saveFolders)
            orx::ReplacingTarget::removeOwn(folder);
        std::fprintf(stderr, "\norx-stitch: stopped by signal %d; temporary files removed\n", sig);
        // _Exit skips the exit handlers; exit would run waitForStop on this thread, which already
        // holds the mutex. The code follows the shell convention: 130 for SIGINT, which is 2.
        std::_Exit(128 + sig);
    }).detach();
    return true;
}

// Progress goes to a terminal only, so a redirected error output holds no stage lines.
void stageLine(const std::string& stage)
{
    if (::isatty(STDERR_FILENO))
        std::fprintf(stderr, "orx-stitch: %s...\n", stage.c_str());
}

std::string utf8(const std::wstring& text) { return QString::fromStdWString(text).toUtf8().toStdString(); }

} // namespace orxcli
