#include "core/image/thread_pool.h"
#include "core/registration/image_compare.h"
#include "core/registration/plane_projection.h"
#include "core/registration/single_row/old_single_row_align.h"
#include "core/document/pano_config.h"
#include "photo_rows.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace orx;
using namespace orx::test;

int main(int argc, char** argv)
{
    ImageCompare::init();
    fc_static_init();
    const std::string data = sharedTestdata();
    if (data.empty()) {
        std::printf("no shared test data\n");
        return 0;
    }
    const int width = argc > 1 ? std::atoi(argv[1]) : 1280;
    const char* names[] = {"P1060369", "P1060370", "P1060371", "P1060372", "P1060373",
                           "P1060374", "P1060375", "P1060376", "P1060377"};
    std::vector<std::unique_ptr<PanoImage>> imgs;
    for (const char* n : names)
        imgs.push_back(loadReduced(data + "/durlach_ring/" + n + ".JPG", width));
    imgs.push_back(std::make_unique<PanoImage>(imgs[0].get()));
    std::vector<PanoImage*> raw;
    for (auto& p : imgs)
        raw.push_back(p.get());
    _panoconfig pc;
    pc.full360 = true;
    pc.focalSearchMode = 2;
    pc.userFocalLength = 25.0;
    OldSingleRowAlign a;
    a.init(true, &pc, false, false, nullptr);
    const bool ok = a.align(&raw, false);
    const double fpx = std::hypot(raw[0]->width, raw[0]->height) * 0 + std::hypot(width, width * 0.75) / std::hypot(36.0, 24.0) * 25.0;
    int sum = 0, sumx = 0;
    for (size_t k = 1; k < raw.size(); ++k) {
        sum += raw[k]->srState.offsetY;
        sumx += raw[k - 1]->width - raw[k]->srState.offsetX;
        std::printf("%zu: overlap %d offsetY %d yaw step %.2f\n", k, raw[k]->srState.offsetX, raw[k]->srState.offsetY,
                    (raw[k - 1]->width - raw[k]->srState.offsetX) / fpx * 180 / M_PI);
    }
    std::printf("ok %d  sum offsetY %d  sum x %d (2 pi f = %.0f)\n", ok, sum, sumx, 2 * M_PI * fpx);
    return 0;
}
