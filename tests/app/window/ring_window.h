#pragma once
// A multi-row project window for the window tests: active in the area, with
// a ring of placed, connected 300 x 200 views, each in its own colour.

#include "app/window/mdi_area.h"
#include "app/window/mdi_child_win.h"
#include "core/document/panorama_multirow.h"
#include "core/sourceimage/pano_image.h"

#include <QApplication>

#include <algorithm>
#include <cstdint>

namespace orx::test {

// count views 360 / count degrees apart, hfov wide; *doc is the window's
// multi-row document (null when the window made another kind).
inline MDIChildWin* ringWindow(QMdiArea& area, int count, double hfov, orx::PanoramaMultiRow** doc)
{
    auto* multi = new MDIChildWin(nullptr, L"Mehrreihig", 2);
    area.addSubWindow(multi);
    multi->show();
    area.setActiveSubWindow(multi);
    QApplication::processEvents();
    *doc = dynamic_cast<orx::PanoramaMultiRow*>(multi->document()->panorama());
    if (!*doc)
        return multi;
    for (int i = 0; i < count; ++i) {
        auto* img = new orx::PanoImage(300, 200, orx::PT_BGRA8);
        for (int y = 0; y < 200; ++y)
            std::fill_n(reinterpret_cast<uint32_t*>(img->rows[y]), 300, 0x00406080u + uint32_t(i));
        img->orientation = {360.0 / count * i, 0.0, 0.0, hfov};
        (*doc)->getImages()->push_back(img);
        (*doc)->getConnectedImages()->push_back(img);
    }
    return multi;
}

} // namespace orx::test
