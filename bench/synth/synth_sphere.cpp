// orx-synth-sphere PANORAMA OUTDIR [--seed N] [--size WxH] [--hfov DEG]
//
// Views of a full sphere drawn from an equirectangular panorama, with the
// exact orientation of every view, for alignment checks against truth: 8
// views on the horizon, 8 at about +45 and 8 at about -45 degrees pitch (the
// rows turned by half a step), a zenith and a nadir view, each turned a
// little at random (seeded), with vignetting, an exposure offset per view
// and sensor noise, no lens distortion. Writes OUTDIR/IMG_0001.jpg ... and
// OUTDIR/truth.txt in the form of orx-stitch's orientation file (see
// compare_truth.py). A panorama that does not cover the poles (width not
// twice its height) is taken as centred on the horizon and mirrored at its
// upper and lower edges, so that every view sees texture.
//
// ray = Ry(yaw) Rx(pitch) Rz(roll) (x + 0.5 - w/2, y + 0.5 - h/2, f),
// f = w / (2 tan(hfov / 2)); longitude atan2(x, z), latitude asin(-y).
#include "bench/document/registry.h"

#include "core/document/panorama_base.h"
#include "core/sourceimage/pano_image.h"
#include "io/image_io.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

struct Mat {
    double m[9];
};

Mat mul(const Mat& a, const Mat& b)
{
    Mat c{};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            c.m[3 * r + k] = a.m[3 * r] * b.m[k] + a.m[3 * r + 1] * b.m[3 + k] + a.m[3 * r + 2] * b.m[6 + k];
    return c;
}

Mat pose(double yaw, double pitch, double roll)
{
    const double cy = std::cos(yaw * kDeg), sy = std::sin(yaw * kDeg), cp = std::cos(pitch * kDeg),
                 sp = std::sin(pitch * kDeg), cr = std::cos(roll * kDeg), sr = std::sin(roll * kDeg);
    const Mat Y{{cy, 0, sy, 0, 1, 0, -sy, 0, cy}}, P{{1, 0, 0, 0, cp, -sp, 0, sp, cp}},
        R{{cr, -sr, 0, sr, cr, 0, 0, 0, 1}};
    return mul(mul(Y, P), R);
}

// The panorama as a texture on the whole sphere (bilinear, BGR).
struct Sphere {
    const orx::PanoImage* img;
    int rows; // rows of the whole sphere at the panorama's scale
    void sample(double x, double y, double z, double out[3]) const
    {
        const double lon = std::atan2(x, z), lat = std::asin(std::clamp(-y / std::sqrt(x * x + y * y + z * z), -1.0, 1.0));
        const int w = img->width, h = img->height;
        const double u = (lon / (2 * kPi) + 0.5) * w - 0.5;
        double v = (0.5 - lat / kPi) * rows - 0.5 - (rows - h) / 2.0; // row in the panorama
        // Mirrored beyond the covered band.
        auto fold = [h](double t) {
            const double period = 2.0 * (h - 1);
            t = std::fmod(std::fabs(t), period);
            return t > h - 1 ? period - t : t;
        };
        v = fold(v);
        const int x0 = int(std::floor(u)), y0 = std::min(h - 2, int(std::floor(v)));
        const double fx = u - x0, fy = v - y0;
        for (int c = 0; c < 3; ++c) {
            auto px = [&](int xx, int yy) { return double(img->rows[yy][4 * (((xx % w) + w) % w) + c]); };
            out[c] = (1 - fy) * ((1 - fx) * px(x0, y0) + fx * px(x0 + 1, y0)) +
                     fy * ((1 - fx) * px(x0, y0 + 1) + fx * px(x0 + 1, y0 + 1));
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: orx-synth-sphere PANORAMA OUTDIR [--seed N] [--size WxH] [--hfov DEG]\n");
        return 2;
    }
    const std::string pano = argv[1], outDir = argv[2];
    unsigned seed = 4242;
    int w = 1024, h = 768;
    double hfov = 65.0;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--seed")
            seed = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
        else if (a == "--size")
            std::sscanf(argv[i + 1], "%dx%d", &w, &h);
        else if (a == "--hfov")
            hfov = std::atof(argv[i + 1]);
    }
    const std::string temp = (fs::temp_directory_path() / ("orx-synth-" + std::to_string(::getpid()))).string();
    fs::create_directories(temp);
    if (!bindRegistry(programFolder(), temp + "/")) {
        std::fprintf(stderr, "orx-synth-sphere: format modules not found\n");
        return 1;
    }
    startEngine(0, temp + "/");
    orx::PanoramaBase loader(L"load", 1);
    std::unique_ptr<orx::PanoImage> src(loader.loadImage(pano, 0, 1, false, nullptr, -1));
    if (!src) {
        std::fprintf(stderr, "orx-synth-sphere: cannot read %s\n", pano.c_str());
        return 1;
    }
    const Sphere sphere{src.get(), std::max(src->height, src->width / 2)};
    fs::create_directories(outDir);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-1.0, 1.0);
    struct View {
        double yaw, pitch, roll;
    };
    std::vector<View> views;
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 8; ++k) {
            const double base = row == 0 ? 0.0 : 45.0, yaw0 = 45.0 * k + (row == 0 ? 0.0 : 22.5);
            const double pitch0 = row == 0 ? 0.0 : (row == 1 ? base : -base);
            views.push_back({std::fmod(yaw0 + 2.0 * jitter(rng) + 360.0, 360.0), pitch0 + 1.5 * jitter(rng),
                             2.0 * jitter(rng)});
        }
    views.push_back({180.0 + 40.0 * jitter(rng), 89.0 + 0.5 * jitter(rng), 2.0 * jitter(rng)});
    views.push_back({180.0 + 40.0 * jitter(rng), -89.0 + 0.5 * jitter(rng), 2.0 * jitter(rng)});
    const double f = w / (2.0 * std::tan(hfov * kDeg / 2));
    FILE* truth = std::fopen((fs::path(outDir) / "truth.txt").c_str(), "w");
    if (!truth)
        return 1;
    std::fprintf(truth, "# name yaw pitch roll hfov lens T a b c d shift s1x s1y s2x s2y ev EV vignette V\n");
    std::fprintf(truth, "# drawn by orx-synth-sphere from %s, seed %u, %dx%d, hfov %.2f\n",
                 fs::path(pano).filename().c_str(), seed, w, h, hfov);
    std::normal_distribution<double> noise(0.0, 1.5);
    for (size_t i = 0; i < views.size(); ++i) {
        const View& v = views[i];
        const Mat M = pose(v.yaw, v.pitch, v.roll);
        const double ev = 0.4 * jitter(rng), gain = std::pow(2.0, ev), vignette = 0.2;
        orx::PanoImage out(w, h, orx::PT_BGRA8);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double c[3] = {x + 0.5 - w / 2.0, y + 0.5 - h / 2.0, f};
                const double d[3] = {M.m[0] * c[0] + M.m[1] * c[1] + M.m[2] * c[2],
                                     M.m[3] * c[0] + M.m[4] * c[1] + M.m[5] * c[2],
                                     M.m[6] * c[0] + M.m[7] * c[1] + M.m[8] * c[2]};
                double px[3];
                sphere.sample(d[0], d[1], d[2], px);
                const double r2 = (c[0] * c[0] + c[1] * c[1]) / (w * w / 4.0 + h * h / 4.0);
                const double k = gain * (1.0 - vignette * r2);
                unsigned char* p = out.rows[y] + 4 * x;
                for (int ch = 0; ch < 3; ++ch)
                    p[ch] = (unsigned char)std::clamp(px[ch] * k + noise(rng) + 0.5, 0.0, 255.0);
                p[3] = 0;
            }
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04zu.jpg", i + 1);
        const std::string file = (fs::path(outDir) / name).string();
        if (!Formats->save(&out, nullptr, file.c_str(), Formats->jpegId, nullptr, nullptr, 0)) {
            std::fprintf(stderr, "orx-synth-sphere: cannot write %s\n", file.c_str());
            return 1;
        }
        std::fprintf(truth,
                     "%s %.4f %.4f %.4f %.4f lens 0 a 0 b 0 c 0 d 0 shift 0 0 0 0 ev %+.4f vignette %.2f\n", name,
                     v.yaw, v.pitch, v.roll, hfov, ev, vignette);
    }
    std::fclose(truth);
    std::error_code ec;
    fs::remove_all(temp, ec);
    std::printf("orx-synth-sphere: %zu views of %s in %s\n", views.size(), pano.c_str(), outDir.c_str());
    return 0;
}
