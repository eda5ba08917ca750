// orx multi-row stitch of a folder: bench_multirow FOLDER [--level N]
// [--out FILE] [--scale S] [--no-refine] [--16bit] [--adaptive]
// [--memory-mb M]. --16bit renders 16 bits per channel, --adaptive with the
// seam-placing blender (else the stripe blender), --memory-mb sizes the
// disk-streamed store as on a machine with M MB installed. Imports every
// JPEG/TIFF of the folder (sorted by name) into a multi-row document, stitches, renders into
// FILE (TIFF or JPEG by its ending) and prints the time of each stage (taken
// from the document's status texts), the control-point residual in source
// pixels and the peak RSS. Beside FILE it writes FILE.txt: one line per
// image with name, yaw, pitch, roll, horizontal field of view (degrees) and
// the lens parameters.
#include "bench/document/registry.h"
#include "app/shell/host/pano_interface.h"
#include "core/detection/control_points.h"
#include "core/blending/disk_stream_image.h"
#include "core/detection/image_match.h"
#include "core/document/panorama_multirow.h"
#include "core/sourceimage/pano_image.h"
#include "core/registration/image_distortion.h"
#include "io/image_io.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Global because the host callbacks are plain functions without a context argument. onStatus feeds
// it the document's status texts, while main marks the points that have no such text and prints
// the table at the end.
StageClock stageClock;

void onStatus(const wchar_t* text) { stageClock.onStatus(text); }
void onProgress(int, int) {}
// Constant zero, so the bench itself asks for no cancellation and the timings cover complete runs.
int onCanceled() { return 0; }
// Prints the first text only and does not touch the exit code; main derives that from the results
// of the stitch and the save.
int onError(const wchar_t* text, const wchar_t*)
{
    std::fprintf(stderr, "message: %ls\n", text);
    return 0;
}

// The extension is lowered first, so IMG_1.JPG and img_1.jpg both pass. PNG files are taken as
// well as JPEG and TIFF.
bool isPhoto(const std::filesystem::path& p)
{
    std::string e = p.extension().string();
    std::transform(e.begin(), e.end(), e.begin(), ::tolower);
    return e == ".jpg" || e == ".jpeg" || e == ".tif" || e == ".tiff" || e == ".png";
}

} // namespace

// Exit codes: 2 without a folder argument, 1 when the setup, the stitch or the save fails, 0
// otherwise.
int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [--level N] [--out FILE] [--scale S] [--no-refine] [--16bit] [--adaptive] [--memory-mb M]\n", argv[0]);
        return 2;
    }
    int level = 1;
    double scale = 1.0;
    bool refine = true;
    bool sixteen = false, adaptive = false;
    long long installedMb = 0;
    std::string out;
    // Starts at 2 because argv[1] is the folder. An option with a value takes the next argument
    // through ++i; if it comes last, the i + 1 test fails and it is skipped without a message, as
    // unknown words are.
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--level") && i + 1 < argc)
            level = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
            out = argv[++i];
        else if (!std::strcmp(argv[i], "--scale") && i + 1 < argc)
            scale = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--no-refine"))
            refine = false;
        else if (!std::strcmp(argv[i], "--16bit"))
            sixteen = true;
        else if (!std::strcmp(argv[i], "--adaptive"))
            adaptive = true;
        else if (!std::strcmp(argv[i], "--memory-mb") && i + 1 < argc)
            installedMb = std::atoll(argv[++i]);
    }
    // Goes up two levels from the executable and into bin: /build/bench/bench_multirow gives
    // /build/bin/. The trailing slash is added by hand because path::string() does not supply one
    // here.
    const fs::path exe = fs::canonical("/proc/self/exe");
    const std::string programDir = (exe.parent_path().parent_path() / "bin").string() + "/";
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal. Each run gets its own directory.
    char tmpl[] = "/tmp/orx_mr_bench_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path root = tmpl;
    fs::create_directory(root / "pano_temp");
    fs::permissions(root / "pano_temp", fs::perms::owner_all);
    if (!bindRegistry(programDir, (root / "pano_temp").string() + "/")) {
        std::fprintf(stderr, "format modules not found under %s\n", programDir.c_str());
        return 1;
    }
    // Static storage lets the lambda below read the value without a capture, and keeps it valid
    // for calls made after this block has ended.
    static unsigned long long installedBytes = 0;
    if (installedMb > 0) {
        // Megabytes to bytes: 4096 MB becomes 4096 * 1048576 = 4294967296. The override is in
        // place before global_init runs.
        installedBytes = (unsigned long long)installedMb << 20;
        orx::OxRenderer::DiskStreamImgManager::installedMemory = [] { return installedBytes; };
    }
    orx::OxRenderer::DiskStreamImgManager::global_init((root / "pano_temp").string() + "/");
    // Installed before the document is created, so status texts from the import reach the clock
    // too.
    orx::PanoInterface->setStatus = onStatus;
    orx::PanoInterface->setProgress = onProgress;
    orx::PanoInterface->canceled = onCanceled;
    orx::PanoInterface->progMsgBoxError = onError;

    std::vector<std::string> paths;
    for (const auto& e : fs::directory_iterator(argv[1]))
        if (e.is_regular_file() && isPhoto(e.path()))
            paths.push_back(e.path().string());
    // directory_iterator promises no order. The sort makes runs repeatable and fixes what "file
    // order" means for the yaw steps and the lines of FILE.txt. It compares characters, so
    // img10.jpg comes before img2.jpg.
    std::sort(paths.begin(), paths.end());
    if (paths.empty()) {
        std::fprintf(stderr, "no photographs in %s\n", argv[1]);
        return 1;
    }
    stageClock.start();
    int rc = 0;
    {
        // The enclosing block ends the document's life before global_exit and before the temporary
        // directory is removed below; keep that order when moving code.
        orx::PanoramaMultiRow doc(L"bench", 1);
        doc.loadImages(&paths, false, nullptr, -1);
        doc.setDetectionQuality(level);
        doc.config()->renderScale = scale;
        doc.config()->outputDepth = sixteen ? 1 : 0;
        doc.config()->adaptiveBlending = adaptive;
        stageClock.next("start");
        // A failed stitch does not return here: the figures below are still printed, and rc is set
        // at the end of the block.
        const bool ok = doc.StitchMultirow(refine, false, false, false);
        stageClock.next("render (prepare)");
        double rms = 0, mx = 0;
        int points = 0;
        doc.controlPointResidual(&rms, &mx, &points);
        const auto* connected = doc.getConnectedImages();
        std::printf("%s: %d images, %zu connected, stitch %s, quality level %d\n", argv[1], doc.imageCount(),
                    connected->size(), ok ? "done" : "failed", level);
        std::printf("control points after adjustment: %d, RMS %.2f px, max %.2f px (source pixels)\n", points, rms,
                    mx);
        double pmin = 1e9, pmax = -1e9, rmin = 1e9, rmax = -1e9;
        for (orx::PanoImage* p : *connected) {
            // Folds angles above 180 to negative ones, so that tilts of 350 and 10 degrees give
            // the range -10 .. 10 and not 10 .. 350.
            const double pitch = p->orientation.pitch > 180 ? p->orientation.pitch - 360 : p->orientation.pitch;
            const double roll = p->orientation.roll > 180 ? p->orientation.roll - 360 : p->orientation.roll;
            pmin = std::min(pmin, pitch), pmax = std::max(pmax, pitch);
            rmin = std::min(rmin, roll), rmax = std::max(rmax, roll);
        }
        std::printf("pitch %.2f .. %.2f deg, roll %.2f .. %.2f deg\n", pmin, pmax, rmin, rmax);
        std::printf("yaw steps in file order:");
        for (int i = 1; i < doc.imageCount(); ++i) {
            double d = doc.image(i)->orientation.yaw - doc.image(i - 1)->orientation.yaw;
            // Wraps the difference into -180 .. 180. From yaw 350 to yaw 10, d is -340; adding 540
            // gives 200, and taking 180 off leaves a step of 20. The 540 keeps the argument of
            // fmod positive for yaws within one turn, since fmod keeps the sign of its argument.
            // The printed value drops the direction.
            d = std::fmod(d + 540.0, 360.0) - 180.0;
            std::printf(" %.1f", std::fabs(d));
        }
        std::printf("\nfocal length %.2f mm, hfov %.2f deg\n", doc.config()->focalLength,
                    doc.imageCount() ? doc.image(0)->orientation.hfov : 0.0);
        const orx::_map_section& s = doc.cropSection();
        std::printf("crop section yaw %.2f .. %.2f, pitch %.2f .. %.2f\n", s.yawMin, s.yawMax, s.pitchMin, s.pitchMax);
        // Without --out nothing is rendered, and the run measures import and stitching only.
        if (ok && !out.empty()) {
            int w = 0, h = 0, b = 0;
            doc.CalcCroppedSize(&w, &h, &b, nullptr);
            std::printf("output %d x %d, %d bits, %s blender\n", w, h, sixteen ? 16 : 8,
                        adaptive ? "seam-placing" : "stripe");
            std::string e = fs::path(out).extension().string();
            // An ending other than .jpg or .jpeg, or none at all, selects TIFF.
            const int id = (e == ".jpg" || e == ".jpeg") ? Formats->jpegId : Formats->tiffId;
            const bool saved = Formats->saveDiskRenderImgAndFlash(&doc, nullptr, QString::fromStdString(out).toStdWString(),
                                                                  id, nullptr);
            stageClock.next("end");
            std::printf("saved %s: %s\n", out.c_str(), saved ? "yes" : "NO");
            if (!saved)
                rc = 1;
            // The suffix is appended to the whole name, so pano.tif gets pano.tif.txt.
            FILE* f = std::fopen((out + ".txt").c_str(), "w");
            if (f) {
                for (int i = 0; i < doc.imageCount(); ++i) {
                    orx::PanoImage* p = doc.image(i);
                    // The name comes from paths and the angles from the document, matched by index
                    // alone; paths must therefore keep the order it had when passed to loadImages.
                    std::fprintf(f, "%s %.4f %.4f %.4f %.4f", fs::path(paths[size_t(i)]).filename().c_str(),
                                 p->orientation.yaw, p->orientation.pitch, p->orientation.roll, p->orientation.hfov);
                    // The lens fields are left out for an image without a distortion object, so a
                    // reader of the file cannot rely on a fixed number of columns. The two points
                    // returned by the same call are not written.
                    if (p->distortion) {
                        double a, bb, c, d;
                        orx::_tpointd s1, s2;
                        int type = 0;
                        p->distortion->getLensTypeAndDistortion(&a, &bb, &c, &d, &s1, &s2, &type);
                        std::fprintf(f, " lens %d a %.6f b %.6f c %.6f d %.6f", type, a, bb, c, d);
                    }
                    // A negative index means the image is not in the connected set; its line is
                    // still written, with a mark at the end.
                    std::fprintf(f, "%s\n", doc.getConnectedImageIndex(p) < 0 ? " unconnected" : "");
                }
                std::fclose(f);
            }
        } else {
            stageClock.next("end");
        }
        if (!ok)
            rc = 1;
    }
    stageClock.print();
    orx::OxRenderer::DiskStreamImgManager::global_exit();
    // Comes after global_exit, since the disk store was given a directory below root.
    fs::remove_all(root);
    return rc;
}
