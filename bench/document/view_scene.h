#pragma once
// The scene of the view benchmarks: scroll-bar slots of a host, a multi-row
// document that can be marked aligned, and photographs read through Qt.
#include "core/document/panorama_multirow.h"
#include "core/sourceimage/pano_image.h"
#include "tests/support/scroll_bars.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <string>

namespace viewbench {

using Bars = orx::test::Bars;

struct Doc : orx::PanoramaMultiRow {
    Doc() : PanoramaMultiRow(L"rio", 1) {}
    void aligned() { setStatus(5); }
};

// An opaque 8-bit photograph, or null when the file cannot be read.
inline orx::PanoImage* load(const std::string& path)
{
    QImage q(QString::fromStdString(path));
    if (q.isNull())
        return nullptr;
    q = q.convertToFormat(QImage::Format_RGB32);
    auto* img = new orx::PanoImage(q.width(), q.height(), orx::PT_BGRA8);
    for (int y = 0; y < q.height(); ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(q.constScanLine(y));
        auto* dst = reinterpret_cast<uint32_t*>(img->rows[y]);
        for (int x = 0; x < q.width(); ++x)
            dst[x] = src[x] & 0xFFFFFFu; // transparency 0: opaque
    }
    return img;
}

} // namespace viewbench
