// Frames per second of the multi-row 3D and 2D views at 1600 x 900 for the
// 56 photographs of adobe_small/rio (256 x 192). The set carries no camera
// data, so the photographs are placed on a plausible grid: four rows at
// pitch -36, -12, 12 and 36 degrees, 14 columns every 360/14 degrees,
// horizontal field of view 45 degrees. Each frame changes the view, so
// every frame projects: the 3D camera turns by 1 degree, the 2D view is
// invalidated (full render) or scrolled by 8 pixels (strip render). Runs on
// one core (pool override) and, for comparison, on all cores.

#include "core/document/panorama_multirow.h"
#include "core/sourceimage/pano_image.h"
#include "core/image/thread_pool.h"
#include "core/preview/display_props.h"
#include "core/preview/renderer_2d.h"
#include "core/preview/renderer_3d.h"
#include "core/preview/tooltip_window.h"
#include "core/projection/virtual_camera.h"

#include "bench/document/frame_rate.h"
#include "bench/document/view_scene.h"

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using viewbench::Bars;
using viewbench::Doc;
using viewbench::load;

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const char* env = std::getenv("ORX_TESTDATA");
    const std::string dir = std::string(env ? env : "../shared/testdata") + "/adobe_small/rio/";
    Doc doc;
    for (int i = 0; i < 56; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "rio-%02d.png", i);
        orx::PanoImage* img = load(dir + name);
        if (!img) {
            std::printf("views bench: %s missing (ORX_TESTDATA), skipped\n", (dir + name).c_str());
            return 0;
        }
        img->orientation = {360.0 / 14 * (i % 14), -36.0 + 24.0 * (i / 14), 0.0, 45.0};
        doc.getImages()->push_back(img);
        doc.getConnectedImages()->push_back(img);
    }
    doc.aligned();

    Bars bars;
    orx::DisplayProps::scrollBars = Bars::bars;
    orx::DisplayProps props(nullptr, &bars);
    props.setShowGrid(false);
    QImage canvas(1600, 900, QImage::Format_RGB32);
    const QRect all(0, 0, 1600, 900);
    orx::Renderer3D renderer(&doc, nullptr);
    renderer.helpPanel->shown = false;

    std::printf("multi-row views, rio: 56 photographs 256 x 192 on a 4 x 14 grid, canvas 1600 x 900\n");
    for (int cores : {1, 0}) {
        orx::FuncThread::overrideNumberOfCores(cores);
        const int threads = orx::FuncThread::numberOfCores();

        doc.setDisplayMode(orx::kDisplay3D);
        orx::VirtualCamera* cam = renderer.getCamera();
        cam->setCamera(0, 10, 0, 100);
        const Rate f3 = fps([&] {
            cam->setCamera(cam->yaw + 1.0, cam->pitch, cam->roll, cam->hfov);
            renderer.render(&doc, &props, &canvas, all);
        });
        props.setShowGrid(true);
        const Rate f3g = fps([&] {
            cam->setCamera(cam->yaw + 1.0, cam->pitch, cam->roll, cam->hfov);
            renderer.render(&doc, &props, &canvas, all);
        });
        props.setShowGrid(false);

        doc.setDisplayMode(orx::kDisplay2D);
        const uint64_t s = doc.SizeUpdate();
        bars.hRange = int(s & 0xFFFFFFFF);
        bars.vRange = int(s >> 32);
        // Zoomed so that 1600 x 900 window pixels show a part of the panorama.
        bars.hRange *= 2;
        bars.vRange *= 2;
        bars.v = bars.vRange / 2 - 450;
        const Rate f2 = fps([&] {
            renderer.setInvalid();
            renderer.render(&doc, &props, &canvas, all);
        });
        int step = 8;
        const Rate f2s = fps([&] {
            if (bars.h + step < 0 || bars.h + 1600 + step > bars.hRange)
                step = -step;
            bars.h += step;
            renderer.render(&doc, &props, &canvas, all);
        });
        std::printf("  %d thread(s), wall clock: 3D %.1f fps (%.1f with grid), 2D full %.1f fps, 2D scroll %.1f fps"
                    " (2D content %d x %d)\n",
                    threads, f3.wall, f3g.wall, f2.wall, f2s.wall, bars.hRange, bars.vRange);
        if (threads == 1)
            std::printf("  1 thread, per processor second: 3D %.1f fps (%.1f with grid), 2D full %.1f fps,"
                        " 2D scroll %.1f fps\n",
                        f3.cpu, f3g.cpu, f2.cpu, f2s.cpu);
    }
    orx::FuncThread::overrideNumberOfCores(0);
    orx::DisplayProps::scrollBars = nullptr;
    return 0;
}
