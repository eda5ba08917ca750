#pragma once
// Real photographs for the matching and detection benchmarks: every JPEG or
// PNG of a folder (sorted by name), reduced to the detection size of the
// level-1 settings (bilinear, no low pass) and turned into the grey images the
// detectors take (plain channel mean for DHIP, weighted luminance for WORB).
// Header-only; the benchmarks link Qt Gui for the decoders.

#include "core/detection/detection_image.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orx::bench {

struct Photo {
    std::string name;
    int fullWidth = 0, fullHeight = 0;
    std::unique_ptr<OxDetection::byteImage> mean;      // DHIP input at detection size
    std::unique_ptr<OxDetection::byteImage> luminance; // WORB input at detection size
    double dhipShrink = 1.0, worbShrink = 1.0;
};

inline std::unique_ptr<OxDetection::byteImage> greyOf(const QImage& rgb, bool weighted)
{
    auto g = std::make_unique<OxDetection::byteImage>(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* s = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uint8_t* d = g->line(y);
        for (int x = 0; x < rgb.width(); ++x) {
            const int r = qRed(s[x]), gg = qGreen(s[x]), b = qBlue(s[x]);
            d[x] = static_cast<uint8_t>(weighted ? (r * 77 + gg * 150 + b * 29 + 128) >> 8 : (r + gg + b + 1) / 3);
        }
    }
    return g;
}

inline std::unique_ptr<OxDetection::byteImage> reduced(std::unique_ptr<OxDetection::byteImage> full, int side,
                                                       double* shrink)
{
    const int longest = std::max(full->width, full->height);
    *shrink = side > 0 && longest > side ? double(side) / longest : 1.0;
    if (*shrink >= 1.0)
        return full;
    return std::unique_ptr<OxDetection::byteImage>(
        full->resize(std::max(1, int(full->width * *shrink + 0.5)), std::max(1, int(full->height * *shrink + 0.5))));
}

// Empty when the folder is missing or holds no photographs.
inline std::vector<Photo> loadPhotoSet(const std::string& folder, int dhipSide, int worbSide)
{
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return {};
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (e.is_regular_file() && (ext == ".jpg" || ext == ".jpeg" || ext == ".png"))
            paths.push_back(e.path().string());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<Photo> out;
    for (const std::string& p : paths) {
        QImage img(QString::fromStdString(p));
        if (img.isNull()) {
            std::fprintf(stderr, "cannot read %s\n", p.c_str());
            continue;
        }
        img = img.convertToFormat(QImage::Format_RGB32);
        Photo ph;
        ph.name = fs::path(p).filename().string();
        ph.fullWidth = img.width();
        ph.fullHeight = img.height();
        ph.mean = reduced(greyOf(img, false), dhipSide, &ph.dhipShrink);
        ph.luminance = reduced(greyOf(img, true), worbSide, &ph.worbShrink);
        out.push_back(std::move(ph));
    }
    return out;
}

// ../shared/testdata relative to the source tree.
inline std::string testdataDir() { return std::string(ORX_SOURCE_DIR) + "/../shared/testdata"; }

} // namespace orx::bench
