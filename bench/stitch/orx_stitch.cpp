// orx-stitch FOLDER [--out FILE] [--threads N] [--mode doc] [--360] [--raw FILE]
// orx-stitch --multirow FOLDER ... (bench/stitch/multirow_stitch.cpp)
// (the one usage: orxcli::printHelp)
//
// Runs the document's own road on the photographs of FOLDER (sorted by
// name): import, single-row stitch, automatic crop, render and save of the
// result through the image-format registry. Prints the time of each stage
// (from the progress texts the document and its stages report) and the
// peak resident memory. --raw also writes the result's pixels as they are
// before encoding (width and height as two 32-bit integers, then the rows),
// so that two builds' renders can be compared pixel by pixel.
#include "app/shell/host/host_hooks.h"
#include "app/shell/host/pano_interface.h"
#include "bench/stitch/cli.h"
#include "bench/stitch/multirow_stitch.h"
#include "bench/document/registry.h"
#include "core/blending/disk_stream_image.h"
#include "core/document/panorama_base.h"
#include "core/sourceimage/pano_image.h"
#include "core/image/thread_pool.h"
#include "io/color_management.h"
#include "io/image_io.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Stage {
    std::string name;
    double seconds = 0.0;
};

std::vector<Stage> stages;
std::wstring lastMessage; // the last message the document gave
Clock::time_point stageStart;
std::string stageName;

void closeStage()
{
    if (!stageName.empty())
        stages.push_back({stageName, std::chrono::duration<double>(Clock::now() - stageStart).count()});
    stageName.clear();
}

void openStage(const std::string& name)
{
    closeStage();
    stageName = name;
    stageStart = Clock::now();
}

// Progress texts of the stitch's stages, in English for the figures.
std::string stageOf(const std::wstring& text)
{
    const std::string s = QString::fromStdWString(text).toStdString();
    struct Map {
        const char* prefix;
        const char* name;
    };
    static const Map known[] = {
        {"Bilder verformen", "alignment: warp"},       {"Bildüberlappungen", "alignment: overlaps"},
        {"Merkmale", "detection"},                     {"Bildpaare", "matching"},
        {"Details anpassen", "overlaps (detail tiles)"}, {"Überblenden", "warp and blend"},
        {"Panoramabild berechnen", "render"},          {"Brennweite", "alignment: focal length"},
        {"Vignettierung", "alignment: vignetting"},    {"Bild ", "load"},
        {"Bilder analysieren", "overlap check"},
    };
    for (const Map& m : known)
        if (s.rfind(m.prefix, 0) == 0)
            return m.name;
    return "stitch: " + s;
}

bool writeRaw(const orx::PanoImage& img, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const int32_t size[2] = {img.width, img.height};
    bool ok = std::fwrite(size, sizeof size, 1, f) == 1;
    const size_t row = size_t(img.width) * size_t(img.bytesPerPixel);
    for (int y = 0; ok && y < img.height; ++y)
        ok = std::fwrite(img.rows[y], 1, row, f) == row;
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    // Lines in the order they happen, also into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Scripts read the output: the document's messages keep the C locale's
    // numbers whatever the shell's language.
    QLocale::setDefault(QLocale::c());
    orxcli::Options options;
    std::string why;
    if (!orxcli::parseOptions(argc, argv, &options, &why))
        return orxcli::usageError(why);
    if (options.help) {
        orxcli::printHelp();
        return 0;
    }
    if (options.version) {
        orxcli::printVersion();
        return 0;
    }
    if (options.multirow)
        return stitchMultirowMain(options);
    const std::string &folder = options.folder, &out = options.out, &raw = options.raw;
    const int threads = options.threads;
    const bool documentMode = options.documentMode, full360 = options.full360;
    // Everything that can be told before the stitch is told before it.
    if (const std::string why = orxcli::checkOutputPlace(out); !why.empty()) {
        std::fprintf(stderr, "orx-stitch: %s\n", why.c_str());
        return 1;
    }
    std::vector<std::string> paths, skipped;
    std::string listError;
    if (!orxcli::listPhotographs(folder, &paths, &skipped, &listError)) {
        std::fprintf(stderr, "orx-stitch: %s\n", listError.c_str());
        return 1;
    }
    for (const std::string& s : skipped)
        std::fprintf(stderr, "orx-stitch: left out %s\n", s.c_str());
    if (paths.empty()) {
        std::fprintf(stderr, "orx-stitch: no photographs in %s\n", folder.c_str());
        return 1;
    }

    orxcli::WorkFolder work;
    if (!work.create({out})) {
        std::fprintf(stderr, "orx-stitch: cannot create a temporary folder: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string& temp = work.path();
    const std::string programDir = programFolder();
    if (!bindRegistry(programDir, temp)) {
        std::fprintf(stderr, "orx-stitch: format modules not found under %s\n", programDir.c_str());
        return 1;
    }
    std::string known;
    const int formatId = orxcli::formatForOutput(out, &known);
    if (formatId < 0) {
        return orxcli::usageError("no image format writes " + out + "; the name must end in one of: " + known);
    }
    startEngine(threads, temp);

    orx::HostHooks& ends = orx::hostHooks();
    ends.progressStatus = [](const std::wstring& text) {
        const std::string name = stageOf(text);
        if (name != stageName) {
            openStage(name);
            orxcli::stageLine(name);
        }
    };
    // The focal estimate detects and matches features and then adjusts the
    // bundle under one status text; its progress (in 1/100 % of the stage)
    // shows where each part starts: matching at 25 %, the adjustment at 70 %.
    ends.progressSet = [](int done, int total) {
        if (total != 10000 || (stageName != "alignment: focal length" && stageName != "matching"))
            return;
        if (stageName == "alignment: focal length" && done >= 2500) {
            stageName = "detection";
            openStage("matching");
        }
        if (stageName == "matching" && done >= 7000)
            openStage("alignment: bundle adjustment");
    };
    // Messages go out as they come, so that a refused photograph is named
    // while the others load.
    ends.progressMessageBoxError = [](const std::wstring& t, const std::wstring&) {
        std::fprintf(stderr, "orx-stitch: %s\n", orxcli::utf8(t).c_str());
        lastMessage = t;
    };
    ends.messageBoxError = [](const std::wstring& t, const std::wstring&) {
        std::fprintf(stderr, "orx-stitch: %s\n", orxcli::utf8(t).c_str());
        lastMessage = t;
        return 0;
    };
    // A temporary file that could not be written ends the run with the
    // document's reason, told once; what came after it is no finding on the
    // photographs.
    const auto tempFailure = [](const orx::PanoramaBase& doc) {
        const std::wstring& why = doc.tempWriteFailure();
        if (!why.empty() && why != lastMessage)
            std::fprintf(stderr, "orx-stitch: %s\n", orxcli::utf8(why).c_str());
        return !why.empty();
    };

    std::printf("orx-stitch: %zu photographs of %s, %d thread(s)%s%s\n", paths.size(), folder.c_str(),
                orxcli::poolThreads(threads), documentMode ? ", document" : "", full360 ? ", 360 degrees" : "");
    const auto t0 = Clock::now();
    bool ok = true;
    {
        orx::PanoramaBase doc(L"orx-stitch", 1);
        if (documentMode)
            doc.setPanoMode(orx::kPanoDocument);
        openStage("load");
        orxcli::stageLine("load");
        // A photograph that cannot be taken has been named; the others go on.
        const bool all = doc.loadImages(&paths, true, nullptr, 3);
        closeStage();
        if (tempFailure(doc)) {
            ok = false;
        } else {
            if (!all)
                std::fprintf(stderr, "orx-stitch: %d of %zu photographs loaded\n", doc.imageCount(), paths.size());
            ok = doc.imageCount() >= 2;
            if (!ok)
                std::fprintf(stderr, "orx-stitch: a panorama needs at least two photographs\n");
        }
        if (ok) {
            // The focal panel's default: the EXIF focal length (35 mm equivalent), kept fixed.
            orx::_panoconfig* pc = doc.config();
            if (doc.exifFocalLength35() > 0.0) {
                pc->sensorPreset = 1;
                pc->focalSearchMode = 2;
                pc->userFocalLength = doc.exifFocalLength35();
                pc->focalLength = doc.exifFocalLength35();
            }
            std::vector<std::string> before;
            for (int i = 0; i < doc.imageCount(); ++i)
                before.push_back(doc.image(i)->fileName);
            openStage("stitch start");
            ok = doc.Stitch(full360, false, nullptr, nullptr, true);
            closeStage();
            // The stitch leaves out what overlaps none of the others (its
            // message has gone out above): name each for scripts.
            std::vector<std::string> after;
            for (int i = 0; i < doc.imageCount(); ++i)
                after.push_back(doc.image(i)->fileName);
            const bool diskFailed = !ok && tempFailure(doc);
            for (const std::string& name : before)
                if (!diskFailed && std::find(after.begin(), after.end(), name) == after.end())
                    std::fprintf(stderr, "orx-stitch: left out %s: it overlaps none of the other photographs\n",
                                 name.c_str());
            if (!ok)
                std::fprintf(stderr, "orx-stitch: stitch failed%s\n",
                             doc.wasCancelled() ? " (cancelled)"
                             : diskFailed       ? ": a temporary file could not be written"
                                                : "");
        }
        if (ok) {
            openStage("crop");
            orxcli::stageLine("crop");
            doc.CalcCrop(doc.config()->full360);
            closeStage();
            openStage("render");
            orxcli::stageLine("render");
            ok = doc.Render() != 0 && doc.resultImage();
            closeStage();
            if (!ok)
                std::fprintf(stderr, "orx-stitch: render failed (code %d)\n", doc.lastRenderCode());
        }
        if (ok) {
            orx::PanoImage* result = doc.resultImage();
            std::printf("result: %d x %d, %d strip images, hfov %.1f deg, focal %.2f mm\n", result->width,
                        result->height, doc.imageCount(), doc.config()->hfov, doc.config()->focalLength);
            const std::string xmp = doc.createXMPPanoProperties(config.PSphereXMP, doc.config()->spherical, result->width,
                                                                result->height, doc.config()->hfov, doc.minTilt(),
                                                                doc.maxTilt(), 0.0);
            unsigned char* icc = nullptr;
            int iccLength = 0;
            if (doc.colorManagement())
                doc.colorManagement()->getMemoryInputProfile(&icc, &iccLength);
            if (!raw.empty() && !writeRaw(*result, raw))
                std::fprintf(stderr, "orx-stitch: cannot write %s\n", raw.c_str());
            if (!Formats->isFormatQualified(formatId, result->width, result->height, result->bytesPerPixel == 8 ? 6 : 3)) {
                std::fprintf(stderr, "orx-stitch: %s cannot hold %d x %d pixels\n",
                             Formats->getFileFormatName(formatId).c_str(), result->width, result->height);
                ok = false;
            }
            if (ok) {
                openStage("save");
                orxcli::stageLine("save");
                Formats->clearLastError();
                ok = Formats->save(result, doc.image(0)->exif, out.c_str(), formatId,
                                   xmp.empty() ? nullptr : xmp.c_str(), icc, iccLength);
                closeStage();
                if (!ok)
                    std::fprintf(stderr, "orx-stitch: save to %s failed: %s\n", out.c_str(),
                                 orxcli::utf8(Formats->lastError()).c_str());
            }
        }
    }
    closeStage();
    const double total = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("  %-28s %8s %7s\n", "stage", "wall", "share");
    for (const Stage& s : stages)
        std::printf("  %-28s %8.2f s %5.1f %%\n", s.name.c_str(), s.seconds,
                    total > 0 ? 100.0 * s.seconds / total : 0.0);
    std::printf("  %-28s %8.2f s\n", "load to saved file", total);
    std::printf("peak RSS %ld MB\n", peakRssMb());
    orx::OxRenderer::DiskStreamImgManager::global_exit();
    orx::exitFuncThreadMultiThreading();
    return ok ? 0 : 1;
}
