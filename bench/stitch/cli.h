#pragma once
// The parts of orx-stitch's command line that the single-row and the
// multi-row road share: options, the photographs of a folder, the output
// name and its format, the work folder, and the terminal's progress lines.
#include <string>
#include <vector>

namespace orxcli {

// "orx-stitch 2.6.7" and the usage text of both roads.
void printVersion();
void printHelp();

// The command line of both roads, read by one reader.
struct Options {
    bool help = false, version = false;
    bool multirow = false;
    std::string folder;
    std::string out = "orx-stitch.jpg";
    int threads = 0; // 0: one per core
    // The single row.
    bool documentMode = false, full360 = false;
    std::string raw;
    // The multi-row road.
    int level = 1;      // detection quality 0..3
    double scale = 1.0; // of the output, 0.01..1 as the render panel offers
    int lens = -1;      // 0..4; -1 the document's default
    double focal = 0.0; // fixed, 35 mm equivalent, 1..1000 as the focal panel offers; 0 none
    bool refine = true, pairs = false;
    std::string blend = "auto"; // static, seams or auto (the program's choice)
};

// Reads argv into *o. False with the reason in *why (one line naming the
// option) for a wrong command line: an unknown option, a value missing, not
// a number or out of its range, an option of the other road, or no folder.
// --help and --version end the reading with true.
bool parseOptions(int argc, char** argv, Options* o, std::string* why);
// Says why the command line is wrong and where the usage is; answers 2.
int usageError(const std::string& why);

// A thread count: a whole number from 1 to 1024 and nothing else.
bool parseThreads(const char* text, int* out);
// The threads the worker pool runs for a request (0: one per core).
int poolThreads(int requested);

// The photographs of a folder (JPEG, TIFF, PNG by extension), sorted by
// name. False with the reason when the folder cannot be read; entries of
// such a name that cannot be examined (a link loop, a dangling link) or are
// no regular file are left out and named in *skipped.
bool listPhotographs(const std::string& folder, std::vector<std::string>* out, std::vector<std::string>* skipped,
                     std::string* error);

// Why the output cannot be written there (a missing or unwritable folder, a
// folder of that name), or empty when it can. Checked before any work.
std::string checkOutputPlace(const std::string& out);
// The format of the output through the registry: the first format that
// saves files with the name's extension; -1 when none does, with the
// extensions that can be written in *known.
int formatForOutput(const std::string& out, std::string* known);

// The folder of this run's temporary files: "<$TMPDIR or /tmp>/orx-stitch-
// <pid>-XXXXXX/files". Creating it removes the folders of earlier runs whose
// process no longer runs (a kill leaves them) and arranges that Ctrl-C,
// SIGTERM and SIGHUP remove it before the process ends, together with the
// fresh file of a save under way to any of `saves` (the targets keep their
// old contents); the destructor removes it on every other way out. Create it
// before any thread starts.
class WorkFolder {
public:
    WorkFolder() = default;
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    bool create(const std::vector<std::string>& saves = {});
    // With a trailing "/".
    const std::string& path() const { return path_; }

private:
    std::string root_; // the folder under $TMPDIR that holds path_
    std::string path_;
};

// A line "orx-stitch: <stage>..." on stderr when it is a terminal.
void stageLine(const std::string& stage);

// UTF-8 of a program text (the C locale's %ls prints umlauts as nothing).
std::string utf8(const std::wstring& text);

} // namespace orxcli
