// Reopening a saved multi-row project as the program's open does it
// (ProjectFile::loadProject), with the time between the document's status
// texts, so that the steps of the open (photographs, stitch-start files,
// render, result history) show. Prints figures.
//
//   bench_document_reopen make PHOTO_FOLDER PROJECT [SCALE]
//       imports the folder's photographs into a multi-row document, aligns,
//       renders at SCALE (default 0.5) and saves PROJECT;
//   bench_document_reopen open PROJECT [REPEATS]
//       opens PROJECT REPEATS times (default 3) and prints each open's steps.
#include "bench/document/registry.h"

#include "app/shell/host/pano_interface.h"
#include "core/document/panorama_multirow.h"
#include "core/project/project_file.h"
#include "core/sourceimage/pano_image.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The status callback gets no user pointer, so the running step is kept in these variables. open
// sets all three anew before each repeat.
Clock::time_point stepStart;
std::string stepName;
std::vector<std::pair<std::string, double>> steps;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A status text starts a step; texts naming one photograph after another
// ("Bild ... laden") are one step.
void onStatus(const wchar_t* text)
{
    std::string name = QString::fromWCharArray(text).toStdString();
    // "Bild 1 laden" and "Bild 2 laden" both become the same name, so the second one returns below
    // and the step runs on.
    if (name.rfind("Bild ", 0) == 0)
        name = "Bild ... laden";
    if (name == stepName)
        return;
    // The step is stored under its old name, so this must happen before stepName and stepStart are
    // overwritten.
    steps.push_back({stepName, since(stepStart)});
    stepName = name;
    stepStart = Clock::now();
}
void onProgress(int, int) {}
int onCanceled() { return 0; }
int onError(const wchar_t* text, const wchar_t*)
{
    std::fprintf(stderr, "error: %s\n", QString::fromWCharArray(text).toUtf8().constData());
    return 0;
}

// Stops with 1 at the first step that fails; 0 means that the project was saved.
int make(const std::string& folder, const std::string& project, double scale)
{
    std::vector<std::string> paths;
    for (const auto& e : fs::directory_iterator(folder)) {
        // Only these four spellings are taken; files with other extensions are passed over.
        const std::string ext = e.path().extension().string();
        if (ext == ".JPG" || ext == ".jpg" || ext == ".tif" || ext == ".png")
            paths.push_back(e.path().string());
    }
    // The order of a directory listing is unspecified, so sorting gives the document the same
    // image order each time. It compares characters: photo10.jpg comes before photo2.jpg.
    std::sort(paths.begin(), paths.end());
    orx::PanoramaMultiRow doc(L"bench", 1);
    if (!doc.loadImages(&paths, false, nullptr, -1) || !doc.StitchMultirow(true, false, false, false))
        return 1;
    // The scale has to be in the configuration before Render is called.
    doc.config()->renderScale = scale;
    if (doc.Render() == 0)
        return 1;
    std::printf("%zu photographs aligned, rendered %dx%d\n", paths.size(), doc.resultImage()->width,
                doc.resultImage()->height);
    return orx::ProjectFile::saveProject(project.c_str(), &doc) == 1 ? 0 : 1;
}

// Needs an absolute project path and at least one repeat; main sees to both.
int open(const std::string& project, int repeats)
{
    const fs::path previous = fs::current_path();
    // The opens run with the project's folder as the current one. A bare file name would have an
    // empty parent path here, and a relative path would no longer point to the project after the
    // change.
    fs::current_path(fs::path(project).parent_path());
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        steps.clear();
        stepName = "start";
        // The same reading starts the whole open and its first step, so building the document
        // falls into the step "start".
        const auto t = Clock::now();
        stepStart = t;
        int level = 0;
        char missing[orx::kProjectPathBufferSize] = {};
        int code;
        {
            // Each repeat loads into a new document with its own number. The document is destroyed
            // after the total is taken, so that time is not part of the figure.
            orx::PanoramaMultiRow doc(L"bench", 10 + r);
            code = orx::ProjectFile::loadProject(project.c_str(), &doc, &level, missing, nullptr);
            // No further status text closes the last step, so it is stored by hand.
            steps.push_back({stepName, since(stepStart)});
            const double total = since(t);
            best = std::min(best, total);
            std::printf("open %d: code %d, status %d, %.2f s\n", r + 1, code, doc.getStatus(), total);
        }
        // Steps under 5 ms are not printed, so the lines can add up to slightly less than the
        // total.
        for (const auto& [name, s] : steps)
            if (s >= 0.005)
                std::printf("  %-40s %7.2f s\n", name.c_str(), s);
        // Checked after printing, so a failed open still shows how far it came and where its time
        // went.
        if (code != orx::kLoadOk)
            return 1;
    }
    std::printf("best open: %.2f s\n", best);
    fs::current_path(previous);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s make PHOTO_FOLDER PROJECT [SCALE] | open PROJECT [REPEATS]\n", argv[0]);
        return 2;
    }
    const fs::path exe = fs::canonical("/proc/self/exe");
    const std::string programDir = (exe.parent_path().parent_path() / "bin").string() + "/";
    char tmpl[] = "/tmp/orx_reopen_bench_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path root = tmpl;
    fs::create_directory(root / "pano_temp");
    fs::permissions(root / "pano_temp", fs::perms::owner_all);
    const std::string temp = (root / "pano_temp").string() + "/";
    if (!bindRegistry(programDir, temp)) {
        std::fprintf(stderr, "format modules not found under %s\n", programDir.c_str());
        return 1;
    }
    // The disk store gets the same temporary folder that the registry was bound to.
    startEngine(0, temp);
    // bindRegistry calls initPanoInterface, so the bench puts its own callbacks in after that and
    // before a document does any work.
    orx::PanoInterface->setStatus = onStatus;
    orx::PanoInterface->setProgress = onProgress;
    orx::PanoInterface->canceled = onCanceled;
    orx::PanoInterface->progMsgBoxError = onError;
    const std::string what = argv[1];
    // This value stays for an unknown command and for "make" without a project path, so both exit
    // with 2 like the usage message.
    int rc = 2;
    // Both commands get the project as an absolute path; open changes the current folder and
    // depends on it.
    if (what == "make" && argc >= 4)
        rc = make(argv[2], fs::absolute(argv[3]).string(), argc > 4 ? std::atof(argv[4]) : 0.5);
    else if (what == "open")
        rc = open(fs::absolute(argv[2]).string(), argc > 3 ? std::max(1, std::atoi(argv[3])) : 3);
    // Only the temporary folder goes; a project written by make stays at the path the user gave.
    fs::remove_all(root);
    return rc;
}
