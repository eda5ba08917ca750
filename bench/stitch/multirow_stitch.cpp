// orx-stitch --multirow FOLDER [options]: the options and their ranges are
// those of the one usage (orxcli::printHelp).
//
// The document's own multi-row road on the photographs of FOLDER (sorted by
// name): import into a multi-row document, stitch (detection, matching,
// adjustment, exposure, horizon, crop), render and save. Prints the time of
// each stage (from the document's status texts), the peak resident memory,
// the connected count and the control-point residual in source pixels.
// Beside the panorama it writes FILE.txt: one line per image with name, yaw,
// pitch, roll, horizontal field of view (degrees) and the lens parameters
// (then "unconnected", and "left-out" when the check of the whole sphere left
// it out, or "regrouped" when that check turned it with its group; "one-link"
// when one link of few points holds it), then one
// line per pair the solve kept: "pair", the two names, its points
// and their RMS and maximum residual in source pixels.
// --blend picks the blender: by default the one the program's render panel
// takes for a first render (auto: seams up to the settings' default of
// Stitch/AdaptiveMr, 100 megapixels at full size), or the stripe blender
// (static) or the seam-placing one (seams) always.
#include "bench/stitch/multirow_stitch.h"

#include "bench/stitch/cli.h"

#include "app/shell/host/pano_interface.h"
#include "bench/document/registry.h"
#include "core/blending/disk_stream_image.h"
#include "core/detection/control_points.h"
#include "core/detection/image_match.h"
#include "core/document/panorama_multirow.h"
#include "core/image/thread_pool.h"
#include "core/registration/image_distortion.h"
#include "core/registration/verify/alignment_verification.h"
#include "core/sourceimage/pano_image.h"
#include "io/image_io.h"
#include "shared/replacing_target.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

StageClock stageClock;

void onStatus(const wchar_t* text) { stageClock.onStatus(text); }
void onProgress(int, int) {}
int onCanceled() { return 0; }
int onError(const wchar_t* text, const wchar_t*)
{
    std::fprintf(stderr, "orx-stitch: %s\n", orxcli::utf8(text).c_str());
    return 0;
}

double signedAngle(double a) { return a > 180 ? a - 360 : a; }

// Per pair: inlier count and the RMS and maximum of the ray-angle residual
// in pixels, so that a wrong link shows among the others.
void printPairs(orx::PanoramaMultiRow& doc)
{
    const auto* full = doc.getFullsizeImages();
    const orx::OxMatching::PairSet* set = doc.getLargestImgSet();
    if (!set)
        return;
    std::printf("pairs of the connected set:\n");
    for (const orx::OxMatching::MatchingImgPair* p : set->pairs) {
        if (!p)
            continue;
        if (size_t(p->imgA) >= full->size() || size_t(p->imgB) >= full->size())
            continue;
        double sum = 0, mx = 0;
        std::vector<double> all;
        for (int k = 0; k < p->inlierCount; ++k) {
            const double e = orx::OxRegistration::residualPixels((*full)[size_t(p->imgA)], (*full)[size_t(p->imgB)], p->inliers[k]);
            sum += e * e;
            mx = std::max(mx, e);
            all.push_back(e);
            if (std::getenv("ORX_DUMP_POINTS"))
                std::printf("     %7.1f %7.1f  %7.1f %7.1f  %6.2f\n", p->inliers[k].xA, p->inliers[k].yA, p->inliers[k].xB,
                            p->inliers[k].yB, e);
        }
        std::sort(all.begin(), all.end());
        const double median = all.empty() ? 0.0 : all[all.size() / 2];
        const double rms = p->inlierCount ? std::sqrt(sum / p->inlierCount) : 0.0;
        // The adjustment's own figure: its error is a percentage of A's width / 1.5.
        const double own = p->rmsError * 1.5 / 100.0 * p->sizeA.x;
        std::printf("  %2d-%2d  %4d points  RMS %6.2f  median %6.2f  max %6.2f px  (adjustment %6.2f px)\n",
                    p->imgA, p->imgB, p->inlierCount, rms, median, mx, own);
    }
}

// What the stitch established about a photograph outside the connected set.
std::string leftOutReason(orx::PanoramaMultiRow& doc, int image)
{
    using Verification = orx::OxRegistration::AlignmentVerification;
    const auto& all = doc.unplacedImages();
    const auto u = std::find_if(all.begin(), all.end(), [&](const Verification::Unplaced& x) { return x.image == image; });
    if (u == all.end() || u->reason == Verification::Unplaced::Reason::LeftOut)
        return "it fits the rest of the sphere neither by its links nor turned with its group";
    if (u->reason == Verification::Unplaced::Reason::OverlapsNone)
        return "where its solved pose puts it, it overlaps none of the connected photographs";
    std::vector<std::string> tried;
    tried.push_back(u->triedPartners > 0 ? "connected photographs matched with it: " +
                                               std::to_string(u->triedPartners) + ", no overlap verified"
                                         : "matched with no connected photograph, too few common features");
    if (u->droppedLinks > 0)
        tried.push_back("links to connected photographs taken away as they did not fit: " + std::to_string(u->droppedLinks));
    if (u->otherLinks > 0)
        tried.push_back("verified links only with other left-out photographs: " + std::to_string(u->otherLinks));
    switch (u->search) {
    case Verification::WeakSearch::NoPattern: tried.push_back("too plain for the brightness-pattern search"); break;
    case Verification::WeakSearch::NoUniquePlace: tried.push_back("the brightness-pattern search found no unique place"); break;
    case Verification::WeakSearch::PointsDoNotFit:
        tried.push_back("the brightness-pattern search found no place its points fit");
        break;
    case Verification::WeakSearch::DoesNotStay:
        tried.push_back("the brightness-pattern search found a place the adjustment did not keep");
        break;
    default: break;
    }
    std::string text = "no verified links to any connected photograph (";
    for (size_t k = 0; k < tried.size(); ++k)
        text += (k ? "; " : "") + tried[k];
    return text + ")";
}

// printf into a string.
template <class... Args>
void append(std::string* out, const char* format, Args... args)
{
    char buf[1024];
    const int n = std::snprintf(buf, sizeof buf, format, args...);
    if (n > 0)
        out->append(buf, std::min(size_t(n), sizeof buf - 1));
}

std::string orientationText(orx::PanoramaMultiRow& doc, const std::vector<std::string>& paths)
{
    std::string t;
    for (int i = 0; i < doc.imageCount(); ++i) {
        orx::PanoImage* p = doc.image(i);
        append(&t, "%s %.4f %.4f %.4f %.4f", fs::path(paths[size_t(i)]).filename().c_str(), p->orientation.yaw,
               signedAngle(p->orientation.pitch), signedAngle(p->orientation.roll), p->orientation.hfov);
        double a = 0, b = 0, c = 0, d = 0;
        orx::_tpointd s1{}, s2{};
        int type = 0;
        if (p->distortion)
            p->distortion->getLensTypeAndDistortion(&a, &b, &c, &d, &s1, &s2, &type);
        append(&t, " lens %d a %.6f b %.6f c %.6f d %.6f shift %.4f %.4f %.4f %.4f", type, a, b, c, d, s1.x, s1.y,
               s2.x, s2.y);
        const auto named = [&](const std::vector<int>& list) { return std::find(list.begin(), list.end(), i) != list.end(); };
        const auto& held = doc.heldByOneLink();
        const bool oneLink = std::any_of(held.begin(), held.end(), [&](const auto& h) { return h.image == i; });
        // Left out by the check of the whole sphere, or turned there with its
        // group; held by one link of few points.
        append(&t, "%s%s%s%s\n", doc.getConnectedImageIndex(p) < 0 ? " unconnected" : "",
               named(doc.leftOutImages()) ? " left-out" : "", named(doc.regroupedImages()) ? " regrouped" : "",
               oneLink ? " one-link" : "");
    }
    // Then one line per pair the solve kept, with its residual in source pixels.
    for (const orx::PanoramaMultiRow::PairResidual& r : doc.pairResiduals())
        if (size_t(r.imgA) < paths.size() && size_t(r.imgB) < paths.size())
            append(&t, "pair %s %s points %d rms %.2f max %.2f\n", fs::path(paths[size_t(r.imgA)]).filename().c_str(),
                   fs::path(paths[size_t(r.imgB)]).filename().c_str(), r.points, r.rms, r.maximum);
    return t;
}

// Replaces file with text as the images are replaced: the old file stays
// until the new one is complete. Empty, or the reason it could not be written.
std::string writeReplacing(const std::string& file, const std::string& text)
{
    errno = 0;
    orx::ReplacingTarget target(file);
    if (!target.isOpen()) {
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return "it is no regular file";
        return std::strerror(errno ? errno : EACCES);
    }
    FILE* f = std::fopen(target.tempPath().c_str(), "wb");
    if (!f)
        return std::strerror(errno);
    errno = 0;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fflush(f) == 0 && ok;
    int why = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        return std::strerror(why ? why : errno ? errno : EIO);
    errno = 0;
    if (!target.commit())
        return std::strerror(errno ? errno : EIO);
    return {};
}

} // namespace

int stitchMultirowMain(const orxcli::Options& options)
{
    const std::string &folder = options.folder, &out = options.out, &blend = options.blend;
    const int level = options.level, threads = options.threads, lens = options.lens;
    const double scale = options.scale, focal = options.focal;
    const bool refine = options.refine, pairs = options.pairs;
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
    const std::string programDir = programFolder();
    orxcli::WorkFolder work;
    if (!work.create({out, out + ".txt"})) {
        std::fprintf(stderr, "orx-stitch: cannot create a temporary folder: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string& temp = work.path();
    if (!bindRegistry(programDir, temp)) {
        std::fprintf(stderr, "orx-stitch: format modules not found under %s\n", programDir.c_str());
        return 1;
    }
    std::string known;
    const int formatId = orxcli::formatForOutput(out, &known);
    if (formatId < 0)
        return orxcli::usageError("no image format writes " + out + "; the name must end in one of: " + known);
    startEngine(threads, temp);
    orx::PanoInterface->setStatus = onStatus;
    orx::PanoInterface->setProgress = onProgress;
    orx::PanoInterface->canceled = onCanceled;
    orx::PanoInterface->progMsgBoxError = onError;

    std::printf("orx-stitch --multirow: %zu photographs of %s, %d thread(s), quality level %d\n", paths.size(),
                folder.c_str(), orxcli::poolThreads(threads), level);
    stageClock.start();
    int rc = 0;
    {
        orx::PanoramaMultiRow doc(L"orx-stitch", 1);
        doc.loadImages(&paths, false, nullptr, -1);
        // A temporary file that could not be written ends the run with the
        // document's reason, told above; what would follow blames the photographs.
        const bool loadDiskFailed = !doc.tempWriteFailure().empty();
        doc.setDetectionQuality(level);
        doc.config()->renderScale = scale;
        if (lens >= 0)
            doc.config()->mrLensType = lens;
        if (focal > 0) {
            // A fixed focal length in mm, 35 mm equivalent.
            doc.config()->sensorPreset = 1;
            doc.config()->focalSearchMode = 2;
            doc.config()->userFocalLength = focal;
        }
        stageClock.next("stitch start");
        const bool ok = !loadDiskFailed && doc.StitchMultirow(refine, false, false, false);
        stageClock.next("render (prepare)");
        if (!ok && !doc.tempWriteFailure().empty()) {
            std::fprintf(stderr, "orx-stitch: stitch failed: a temporary file could not be written\n");
        } else {
            double rms = 0, mx = 0;
            int points = 0;
            doc.controlPointResidual(&rms, &mx, &points);
            const auto* connected = doc.getConnectedImages();
            std::printf("%d images, %zu connected, stitch %s\n", doc.imageCount(), connected->size(),
                        ok ? "done" : "failed");
            // The render takes only the connected set: say which photographs it leaves out.
            if (ok)
                for (int i = 0; i < doc.imageCount() && size_t(i) < paths.size(); ++i)
                    if (doc.getConnectedImageIndex(doc.image(i)) < 0)
                        std::fprintf(stderr, "orx-stitch: left out %s: %s\n", paths[size_t(i)].c_str(),
                                     leftOutReason(doc, i).c_str());
            // The fit on our own inliers says how well the solve converged, not how
            // good the alignment is: bench/align/score_independent.sh scores that.
            std::printf("own inliers after adjustment (fit, not quality): %d, RMS %.2f px, max %.2f px (source pixels)\n",
                        points, rms, mx);
            const orx::PanoramaMultiRow::AlignmentReport report = doc.alignmentReport();
            auto name = [&](int i) { return size_t(i) < paths.size() ? fs::path(paths[size_t(i)]).filename().string() : std::string("?"); };
            if (report.worst >= 0) {
                const auto& w = report.pairs[size_t(report.worst)];
                std::printf("%zu pairs kept, own inliers: median pair RMS %.2f px, worst pair %s-%s RMS %.2f px (%d points)\n",
                            report.pairs.size(), report.medianPair, name(w.imgA).c_str(), name(w.imgB).c_str(), w.rms,
                            w.points);
            }
            for (int i : doc.misplacedImages())
                std::printf("placed against its other overlaps, kept and reported: %s\n", name(i).c_str());
            for (int i : doc.regroupedImages())
                std::printf("turned with its group to where its other overlaps put it: %s\n", name(i).c_str());
            for (int i : doc.verification().weakPlaced())
                std::printf("placed by its brightness pattern, few features: %s\n", name(i).c_str());
            for (const auto& h : doc.heldByOneLink())
                std::printf("placed by one link of %d points (with %s), no other overlap checks it: %s\n", h.points,
                            name(h.partner).c_str(), name(h.image).c_str());
            for (int i : doc.leftOutImages())
                std::printf("left out, fits the rest of the sphere neither by its links nor turned: %s\n", name(i).c_str());
            for (size_t i : report.far)
                std::printf("far above the median: %s-%s RMS %.2f px, max %.2f px, %d points\n",
                            name(report.pairs[i].imgA).c_str(), name(report.pairs[i].imgB).c_str(), report.pairs[i].rms,
                            report.pairs[i].maximum, report.pairs[i].points);
            double pmin = 1e9, pmax = -1e9, rmin = 1e9, rmax = -1e9;
            for (orx::PanoImage* p : *connected) {
                pmin = std::min(pmin, signedAngle(p->orientation.pitch));
                pmax = std::max(pmax, signedAngle(p->orientation.pitch));
                rmin = std::min(rmin, signedAngle(p->orientation.roll));
                rmax = std::max(rmax, signedAngle(p->orientation.roll));
            }
            std::printf("pitch %.2f .. %.2f deg, roll %.2f .. %.2f deg\n", pmin, pmax, rmin, rmax);
            std::printf("yaw steps in file order:");
            for (int i = 1; i < doc.imageCount(); ++i) {
                const double d = std::fmod(doc.image(i)->orientation.yaw - doc.image(i - 1)->orientation.yaw + 540.0,
                                           360.0) - 180.0;
                std::printf(" %.1f", std::fabs(d));
            }
            std::printf("\nfocal length %.2f mm, hfov %.2f deg\n", doc.config()->focalLength,
                        doc.imageCount() ? doc.image(0)->orientation.hfov : 0.0);
            if (pairs)
                printPairs(doc);
        }
        if (ok) {
            int w = 0, h = 0, b = 0;
            doc.CalcCroppedSize(&w, &h, &b, nullptr);
            std::printf("output %d x %d\n", w, h);
            // The settings' default of Stitch/AdaptiveMr, as a new user has it.
            constexpr long long kProgramSeamLimitMP = 100;
            doc.config()->adaptiveBlending =
                blend == "seams" || (blend == "auto" && orx::firstRenderPlacesSeams(&doc, kProgramSeamLimitMP));
            std::printf("blender: %s\n", doc.config()->adaptiveBlending ? "seam-placing" : "stripe");
            // The first photograph's EXIF goes with the panorama, as in a single row.
            Formats->clearLastError();
            // The render streams into the file: the writer's first progress
            // call ends the blend.
            writeProgressHook = [](int, int) {
                writeProgressHook = nullptr;
                stageClock.next("save");
            };
            const bool saved = Formats->saveDiskRenderImgAndFlash(
                &doc, doc.imageCount() ? doc.image(0)->exif : nullptr, QString::fromStdString(out).toStdWString(),
                formatId, nullptr);
            writeProgressHook = nullptr;
            stageClock.next("end");
            std::printf("saved %s: %s\n", out.c_str(), saved ? "yes" : "NO");
            if (!saved && !Formats->lastError().empty())
                std::fprintf(stderr, "orx-stitch: %s\n", orxcli::utf8(Formats->lastError()).c_str());
            if (!saved) {
                rc = 1;
            } else {
                // Only beside the panorama it describes.
                const std::string txt = out + ".txt";
                if (const std::string why = writeReplacing(txt, orientationText(doc, paths)); !why.empty()) {
                    // An older one described the panorama just replaced.
                    struct stat st {};
                    const bool stale = ::lstat(txt.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(txt.c_str()) == 0;
                    std::fprintf(stderr, "orx-stitch: cannot write %s: %s%s\n", txt.c_str(), why.c_str(),
                                 stale ? " (the older one, of the panorama replaced, is removed)" : "");
                    rc = 1;
                }
            }
        } else {
            stageClock.next("end");
        }
        if (!ok)
            rc = 1;
    }
    stageClock.print();
    orx::OxRenderer::DiskStreamImgManager::global_exit();
    orx::exitFuncThreadMultiThreading();
    return rc;
}
