// orx-score-points ORIENTATIONS POINTS [--points]
//
// Scores an orientation file of orx-stitch --multirow against control points
// that did not come from us. ORIENTATIONS has one line per photograph: name,
// yaw, pitch, roll, horizontal field of view (degrees), then "lens T a A b B
// c C d D shift S1x S1y S2x S2y" (further fields are ignored). POINTS has one
// line per image ("i NAME WIDTH HEIGHT", in index order) and one per point
// ("c A B xA yA xB yB", image indices, full-size pixels).
//
// Every point's two ends are turned into world rays with our camera and lens
// model; the angle between them, in pixels of the focal distance of the
// point's second image, is its error. Prints per pair the point count, RMS,
// median and maximum, then the same over all points and over the pair RMS
// values (median pair, worst pair, pairs above three times the median).
// Points on an image the orientation file marks unconnected are counted
// apart and left out of the figures. --points also lists every point with
// its error, to see where in a pair the error lies.
#include "core/registration/image_distortion.h"
#include "core/sourceimage/base_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Camera {
    bool known = false;
    bool connected = true;
    double yaw = 0, pitch = 0, roll = 0, hfov = 0;
    int lensType = 0;
    double a = 0, b = 0, c = 0, d = 0;
    orx::_tpointd s1{}, s2{};
};

struct Point {
    int a, b;
    double xA, yA, xB, yB;
};

std::string baseName(const std::string& s)
{
    const size_t k = s.find_last_of('/');
    return k == std::string::npos ? s : s.substr(k + 1);
}

bool readOrientations(const char* file, std::map<std::string, Camera>* out)
{
    std::ifstream in(file);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string name, word;
        Camera c;
        if (!(s >> name >> c.yaw >> c.pitch >> c.roll >> c.hfov))
            continue;
        c.known = true;
        while (s >> word) {
            if (word == "lens")
                s >> c.lensType;
            else if (word == "a")
                s >> c.a;
            else if (word == "b")
                s >> c.b;
            else if (word == "c")
                s >> c.c;
            else if (word == "d")
                s >> c.d;
            else if (word == "shift")
                s >> c.s1.x >> c.s1.y >> c.s2.x >> c.s2.y;
            else if (word == "unconnected")
                c.connected = false;
        }
        (*out)[baseName(name)] = c;
    }
    return true;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double rms(const std::vector<double>& v)
{
    double s = 0;
    for (double e : v)
        s += e * e;
    return v.empty() ? 0 : std::sqrt(s / double(v.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: orx-score-points ORIENTATIONS POINTS [--points]\n");
        return 2;
    }
    const bool listPoints = argc > 3 && std::string(argv[3]) == "--points";
    std::map<std::string, Camera> cams;
    if (!readOrientations(argv[1], &cams)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::ifstream in(argv[2]);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    std::vector<std::string> names;
    std::vector<std::unique_ptr<orx::BaseImage>> images;
    std::vector<bool> usable;
    std::vector<Point> points;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string kind;
        s >> kind;
        if (kind == "i") {
            std::string name;
            int w = 0, h = 0;
            s >> name >> w >> h;
            name = baseName(name);
            names.push_back(name);
            const auto it = cams.find(name);
            if (it == cams.end() || w <= 0 || h <= 0) {
                images.emplace_back();
                usable.push_back(false);
                continue;
            }
            // One-pixel storage: only the size, pose and lens take part.
            auto img = std::make_unique<orx::BaseImage>(1, 1, orx::PT_BGRA8);
            img->width = w;
            img->height = h;
            const Camera& c = it->second;
            img->orientation.yaw = c.yaw;
            img->orientation.pitch = c.pitch;
            img->orientation.roll = c.roll;
            img->orientation.hfov = c.hfov;
            img->setLensTypeAndDistortion(c.a, c.b, c.c, c.d, c.s1, c.s2, false, c.lensType);
            images.push_back(std::move(img));
            usable.push_back(c.connected);
        } else if (kind == "c") {
            Point p{};
            if (s >> p.a >> p.b >> p.xA >> p.yA >> p.xB >> p.yB)
                points.push_back(p);
        }
    }
    std::map<std::pair<int, int>, std::vector<double>> perPair;
    std::vector<double> all;
    int skipped = 0;
    for (const Point& p : points) {
        if (p.a < 0 || p.b < 0 || size_t(p.a) >= images.size() || size_t(p.b) >= images.size() ||
            !usable[size_t(p.a)] || !usable[size_t(p.b)]) {
            ++skipped;
            continue;
        }
        const orx::BaseImage* A = images[size_t(p.a)].get();
        const orx::BaseImage* B = images[size_t(p.b)].get();
        const orx::tP4D va = A->imgPixelToWorldVector(p.xA - A->width / 2.0, p.yA - A->height / 2.0);
        const orx::tP4D vb = B->imgPixelToWorldVector(p.xB - B->width / 2.0, p.yB - B->height / 2.0);
        const double la = std::sqrt(va.x * va.x + va.y * va.y + va.z * va.z);
        const double lb = std::sqrt(vb.x * vb.x + vb.y * vb.y + vb.z * vb.z);
        double e = 1e9;
        if (la > 0 && lb > 0)
            e = std::acos(std::clamp((va.x * vb.x + va.y * vb.y + va.z * vb.z) / (la * lb), -1.0, 1.0)) *
                B->planeDistance();
        if (listPoints)
            std::printf("point %d %d %.1f %.1f %.1f %.1f %.2f\n", p.a, p.b, p.xA, p.yA, p.xB, p.yB, e);
        const int lo = std::min(p.a, p.b), hi = std::max(p.a, p.b);
        perPair[{lo, hi}].push_back(e);
        all.push_back(e);
    }
    std::vector<double> pairRms;
    std::printf("%-28s %6s %8s %8s %8s\n", "pair", "points", "RMS", "median", "max");
    for (const auto& [key, v] : perPair) {
        const std::string label = names[size_t(key.first)] + "-" + names[size_t(key.second)];
        std::printf("%-28s %6zu %8.2f %8.2f %8.2f\n", label.c_str(), v.size(), rms(v), median(v),
                    *std::max_element(v.begin(), v.end()));
        pairRms.push_back(rms(v));
    }
    const double medPair = median(pairRms);
    const double worst = pairRms.empty() ? 0 : *std::max_element(pairRms.begin(), pairRms.end());
    int far = 0;
    for (double r : pairRms)
        if (r > 3.0 * medPair)
            ++far;
    std::printf("overall: %zu points in %zu pairs, RMS %.2f px, median %.2f px, max %.2f px\n", all.size(),
                perPair.size(), rms(all), median(all), all.empty() ? 0.0 : *std::max_element(all.begin(), all.end()));
    std::printf("pairs: median pair RMS %.2f px, worst pair RMS %.2f px, %d pair(s) above 3 x median\n", medPair,
                worst, far);
    if (skipped)
        std::printf("left out: %d point(s) on images that are not connected or not in the orientation file\n",
                    skipped);
    return 0;
}
