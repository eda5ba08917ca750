// orx-stitch FOLDER [--out FILE] [--threads N] [--mode doc] [--360] [--raw FILE]
// orx-stitch --multirow FOLDER ... (bench/stitch/multirow_stitch.cpp)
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
#include "bench/stitch/multirow_stitch.h"
#include "bench/document/registry.h"
#include "core/blending/disk_stream_image.h"
#include "core/document/panorama_base.h"
#include "core/sourceimage/pano_image.h"
#include "core/image/thread_pool.h"
#include "io/color_management.h"
#include "io/image_io.h"

#include <QString>

#include <algorithm>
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

int usage()
{
    std::fprintf(stderr, "usage: orx-stitch FOLDER [--out FILE] [--threads N] [--mode doc] [--360] [--raw FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--multirow"))
            return stitchMultirowMain(argc, argv);
    std::string folder, out = "orx-stitch.jpg", raw;
    int threads = 0;
    bool documentMode = false, full360 = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (a == "--threads" && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else if (a == "--mode" && i + 1 < argc)
            documentMode = std::string(argv[++i]) == "doc";
        else if (a == "--360")
            full360 = true;
        else if (a == "--raw" && i + 1 < argc)
            raw = argv[++i];
        else if (!a.empty() && a[0] != '-' && folder.empty())
            folder = a;
        else
            return usage();
    }
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (e.is_regular_file() && (ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff" || ext == ".png"))
            paths.push_back(e.path().string());
    }
    std::sort(paths.begin(), paths.end());
    if (paths.empty()) {
        std::fprintf(stderr, "no photographs in %s\n", folder.c_str());
        return 1;
    }

    const fs::path exe = fs::canonical("/proc/self/exe");
    const std::string programDir = (exe.parent_path().parent_path() / "bin").string() + "/";
    char tmpl[] = "/tmp/orx_stitch_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string temp = std::string(tmpl) + "/";
    if (!bindRegistry(programDir, temp)) {
        std::fprintf(stderr, "format modules not found under %s\n", programDir.c_str());
        return 1;
    }
    startEngine(threads, temp);

    orx::HostHooks& ends = orx::hostHooks();
    ends.progressStatus = [](const std::wstring& text) {
        const std::string name = stageOf(text);
        if (name != stageName)
            openStage(name);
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
    std::vector<std::wstring> errors;
    ends.progressMessageBoxError = [&](const std::wstring& t, const std::wstring&) { errors.push_back(t); };
    ends.messageBoxError = [&](const std::wstring& t, const std::wstring&) {
        errors.push_back(t);
        return 0;
    };

    std::printf("orx-stitch: %zu photographs of %s, %d thread(s)%s%s\n", paths.size(), folder.c_str(),
                orx::FuncThread::numberOfCores(), documentMode ? ", document" : "", full360 ? ", 360 degrees" : "");
    const auto t0 = Clock::now();
    bool ok = true;
    {
        orx::PanoramaBase doc(L"orx-stitch", 1);
        if (documentMode)
            doc.setPanoMode(orx::kPanoDocument);
        openStage("load");
        ok = doc.loadImages(&paths, true, nullptr, 3);
        closeStage();
        if (ok) {
            // The focal panel's default: the EXIF focal length (35 mm equivalent), kept fixed.
            orx::_panoconfig* pc = doc.config();
            if (doc.exifFocalLength35() > 0.0) {
                pc->sensorPreset = 1;
                pc->focalSearchMode = 2;
                pc->userFocalLength = doc.exifFocalLength35();
                pc->focalLength = doc.exifFocalLength35();
            }
            openStage("stitch start");
            ok = doc.Stitch(full360, false, nullptr, nullptr, true);
            closeStage();
            if (!ok)
                std::fprintf(stderr, "stitch failed%s\n", doc.wasCancelled() ? " (cancelled)" : "");
        }
        if (ok) {
            openStage("crop");
            doc.CalcCrop(doc.config()->full360);
            closeStage();
            openStage("render");
            ok = doc.Render() != 0 && doc.resultImage();
            closeStage();
            if (!ok)
                std::fprintf(stderr, "render failed (code %d)\n", doc.lastRenderCode());
        }
        if (ok) {
            orx::PanoImage* result = doc.resultImage();
            std::printf("result: %d x %d, %d strip images, hfov %.1f deg, focal %.2f mm\n", result->width,
                        result->height, doc.imageCount(), doc.config()->hfov, doc.config()->focalLength);
            const std::string xmp = doc.createXMPPanoProperties(false, doc.config()->spherical, result->width,
                                                                result->height, doc.config()->hfov, doc.minTilt(),
                                                                doc.maxTilt(), 0.0);
            unsigned char* icc = nullptr;
            int iccLength = 0;
            if (doc.colorManagement())
                doc.colorManagement()->getMemoryInputProfile(&icc, &iccLength);
            if (!raw.empty() && !writeRaw(*result, raw))
                std::fprintf(stderr, "cannot write %s\n", raw.c_str());
            openStage("save");
            ok = Formats->save(result, doc.image(0)->exif, out.c_str(), Formats->jpegId,
                               xmp.empty() ? nullptr : xmp.c_str(), icc, iccLength);
            closeStage();
            if (!ok)
                std::fprintf(stderr, "save to %s failed\n", out.c_str());
        }
    }
    closeStage();
    const double total = std::chrono::duration<double>(Clock::now() - t0).count();
    for (const Stage& s : stages)
        std::printf("  %-28s %8.2f s\n", s.name.c_str(), s.seconds);
    std::printf("  %-28s %8.2f s\n", "load to saved file", total);
    std::printf("peak RSS %ld MB\n", peakRssMb());
    for (const std::wstring& e : errors)
        std::fprintf(stderr, "message: %s\n", QString::fromStdWString(e).toUtf8().constData());
    orx::OxRenderer::DiskStreamImgManager::global_exit();
    orx::exitFuncThreadMultiThreading();
    fs::remove_all(tmpl, ec);
    return ok ? 0 : 1;
}
