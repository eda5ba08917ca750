// Frames per second of the projection dialog's preview at 800 x 600 on one
// core, beside the multi-row 3D view at the same canvas size in the same
// run. The preview renders a full-sphere panorama of 8192 x 4096 pixels
// through the view engine's approximate mapping, the way the dialog does:
// nearest neighbour while the mouse pans, bilinear (or bicubic) when it
// rests; every frame turns the view by one degree. The 3D view shows the 56
// photographs of adobe_small/rio on a plausible 4 x 14 grid, as the views
// benchmark does. Figures per wall-clock second and per second of processor
// time of the process (the machine may be shared), and each mode as a ratio
// to the 3D view per processor second.

#include "app/dialogs/projection_view.h"
#include "core/document/panorama_multirow.h"
#include "core/image/samplers.h"
#include "core/image/thread_pool.h"
#include "core/preview/display_props.h"
#include "core/preview/renderer_3d.h"
#include "core/preview/tooltip_window.h"
#include "core/projection/images/panorama_transform.h"
#include "core/projection/virtual_camera.h"
#include "core/sourceimage/pano_image.h"

#include "bench/document/frame_rate.h"
#include "bench/document/view_scene.h"

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;

using viewbench::Bars;
using viewbench::Doc;
using viewbench::load;

} // namespace

int main(int argc, char** argv)
{
    // No window is shown: a run without a display works too.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    orx::FuncThread::overrideNumberOfCores(1);

    // A textured full sphere: smooth gradients with a fine checker.
    const int W = 8192, H = 4096;
    orx::PanoImage pano(W, H, orx::PT_BGRA8);
    for (int y = 0; y < H; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(pano.rows[y]);
        for (int x = 0; x < W; ++x) {
            const int c = ((x >> 4) ^ (y >> 4)) & 1 ? 40 : 0;
            row[x] = uint32_t((x * 200 / W + c) << 16 | (y * 200 / H + c) << 8 | (128 + c));
        }
    }
    orx::PanoramaTransform view(&pano, 0, orx::_map_section{0, 2 * kPi, -kPi / 2, kPi / 2}, 4, nullptr);
    view.setDstProjectionType(1);
    view.setCheckContraints(true);
    QImage canvas(800, 600, QImage::Format_RGB32);
    std::printf("projection preview, canvas 800 x 600 (view 798 x 598 inside its frame), panorama %d x %d, "
                "%d thread(s)\n",
                W, H, orx::FuncThread::numberOfCores());
    struct Mode {
        const char* name;
        int type, mode;
    } modes[] = {
        {"planar, panning (nearest)", 1, orx::IM_NEAREST},
        {"planar, at rest (bilinear)", 1, orx::IM_BILINEAR},
        {"planar, at rest (bicubic)", 1, orx::IM_BICUBIC},
        {"keystone, panning (nearest)", 256, orx::IM_NEAREST},
        {"little planet, panning (nearest)", 8, orx::IM_NEAREST},
    };
    Rate rates[std::size(modes)];
    for (size_t i = 0; i < std::size(modes); ++i) {
        const Mode& m = modes[i];
        view.setDstProjectionType(m.type);
        double pan = 0;
        rates[i] = fps([&] {
            pan = std::fmod(pan + 1.0, 360.0);
            if (m.type == 8)
                view.setLittlePlanetView(pan, 90, 10);
            else
                view.setView(pan, 10, 70);
            renderProjectionPreview(view, &pano, &canvas, 800, 598, m.mode, true, 0xFFA0A0A0u, nullptr);
        });
    }
    // Each mode's figures, with its ratio to the 3D view of the same run
    // (r3 zero: no 3D view, the ratio is left out).
    auto printModes = [&](const Rate& r3) {
        for (size_t i = 0; i < std::size(modes); ++i) {
            std::printf("  %-34s %6.1f fps wall clock, %6.1f fps per processor second", modes[i].name, rates[i].wall,
                        rates[i].cpu);
            if (r3.cpu > 0)
                std::printf(", %.2f x the 3D view", rates[i].cpu / r3.cpu);
            std::printf("\n");
        }
    };

    const char* env = std::getenv("ORX_TESTDATA");
    const std::string dir = std::string(env ? env : "../shared/testdata") + "/adobe_small/rio/";
    Doc doc;
    for (int i = 0; i < 56; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "rio-%02d.png", i);
        orx::PanoImage* img = load(dir + name);
        if (!img) {
            printModes(Rate{0, 0});
            std::printf("multi-row 3D view: %s missing (ORX_TESTDATA), skipped: no ratio\n", (dir + name).c_str());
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
    orx::Renderer3D renderer(&doc, nullptr);
    renderer.helpPanel->shown = false;
    doc.setDisplayMode(orx::kDisplay3D);
    orx::VirtualCamera* cam = renderer.getCamera();
    cam->setCamera(0, 10, 0, 100);
    const Rate r3 = fps([&] {
        cam->setCamera(cam->yaw + 1.0, cam->pitch, cam->roll, cam->hfov);
        renderer.render(&doc, &props, &canvas, QRect(0, 0, 800, 600));
    });
    printModes(r3);
    std::printf("multi-row 3D view, rio (56 photographs 256 x 192), canvas 800 x 600, 1 thread:\n");
    std::printf("  %-34s %6.1f fps wall clock, %6.1f fps per processor second\n", "3D view turning", r3.wall, r3.cpu);
    orx::DisplayProps::scrollBars = nullptr;
    orx::FuncThread::overrideNumberOfCores(0);
    return 0;
}
