// Descriptor matching on real photographs: the durlach ring (9 x 4.9 MP) and
// rio (56 small frames) from ../shared/testdata, reduced to the level-1
// detection size. Per set: the kd-tree path (float DHIP descriptors) and the
// LSH path (binary WORB descriptors) on 1 thread, on 8 and on all cores,
// against an exact brute-force search over all features of the other images
// (the same list rules, one thread). Runs are paired (one run of every
// configuration per round) and the median is printed with the spread
// (min .. max) as the measure of noise on a shared machine.
//
//   bench_matching [--runs N] [--sets ring,rio] [--dump PREFIX] [--no-brute] [--only TEXT] [--strip]
//
// --only keeps the configurations whose name holds TEXT (for a profiler).
// --dump writes every neighbour list (PREFIX.<set>.<path>.txt) and the pairs
// the matching driver keeps from the float links, so that two builds can be
// compared line by line. --strip runs the generated strip of views instead.

#include "bench/matching/photo_set.h"
#include "core/detection/descriptor_matching.h"
#include "core/detection/dhip_descriptor.h"
#include "core/detection/detection_job.h"
#include "core/detection/image_match.h"
#include "core/detection/kd_tree.h"
#include "core/detection/lsh_index.h"
#include "core/detection/registration_config.h"
#include "core/image/thread_pool.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// ThreadSanitizer builds go without the clones: their resolvers run while the
// loader relocates the program, before the sanitizer's runtime is set up.
#ifdef ORX_NO_TARGET_CLONES
#define ORX_TARGET_CLONES(...)
#else
#define ORX_TARGET_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#endif

int runStrip();

namespace {

using namespace orx;
using namespace orx::OxMatching;
using OxDetection::Feature;
using OxDetection::_NNInfo;

double ms(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Lists {
    std::vector<std::vector<Feature*>> lists;
    std::vector<MatchingImage> images;
    ~Lists()
    {
        for (auto& l : lists)
            OxDetection::clearFeatures(l);
    }
    size_t total() const
    {
        size_t n = 0;
        for (const auto& l : lists)
            n += l.size();
        return n;
    }
};

struct DetectRun {
    const std::vector<bench::Photo>* photos;
    Lists* dhip;
    Lists* worb;
};
DetectRun g_detect;

void detectLoop(int i, void*)
{
    const bench::Photo& p = (*g_detect.photos)[size_t(i)];
    _REGISTRATION_CONFIG cfg = GlobalRegConfig;
    OxDetection::detectDHIPFeatures(p.mean.get(), cfg, p.dhipShrink, nullptr, g_detect.dhip->lists[size_t(i)]);
    OxDetection::detectWORBFeatures(p.luminance.get(), cfg, float(p.worbShrink), g_detect.worb->lists[size_t(i)]);
}

void wire(Lists& l, const std::vector<bench::Photo>& photos)
{
    l.images.clear();
    for (size_t i = 0; i < photos.size(); ++i) {
        MatchingImage im;
        im.features = &l.lists[i];
        im.width = photos[i].fullWidth;
        im.height = photos[i].fullHeight;
        im.planeDistance = im.width / (2 * std::tan(60.0 * M_PI / 360));
        l.images.push_back(im);
    }
}

// The exact counterpart of the search paths, written as a fair brute force:
// the descriptors copied into one block, the same population count as the
// searches and the same float distances (the squares summed in component
// order), every feature of the other images offered to the query's work list
// (the same list rules), then the same mutual links and ratio test. The float
// distances are taken eight candidates at a time, one per lane, each lane
// summing its squares in component order as the searches do.
struct Block {
    std::vector<Feature*> all;
    std::vector<int32_t> image;
    std::vector<float> vec;
    std::vector<float> lanes; // per run of 8 candidates: 64 x 8 floats, component-major, padded to 4 runs
    std::vector<uint64_t> bits;
};

ORX_TARGET_CLONES("avx2", "default") void bruteFloat(const Block& b, int k, double limit)
{
    typedef float lanes8 __attribute__((vector_size(32)));
    const size_t n = b.all.size();
    _NNInfo work[4];
    for (size_t qi = 0; qi < n; ++qi) {
        const float* q = &b.vec[qi * 64];
        for (int j = 0; j < k; ++j)
            work[j] = {nullptr, -1, 1000000.0, 0.0};
        // Four runs of eight at a time: four independent sums in flight (the
        // padding of the last runs is never offered).
        for (size_t j0 = 0; j0 < n; j0 += 32) {
            const float* c = &b.lanes[j0 * 64];
            lanes8 a0 = {}, a1 = {}, a2 = {}, a3 = {};
            for (int d = 0; d < 64; ++d) {
                lanes8 x0, x1, x2, x3;
                std::memcpy(&x0, c + 8 * d, sizeof x0);
                std::memcpy(&x1, c + 512 + 8 * d, sizeof x1);
                std::memcpy(&x2, c + 1024 + 8 * d, sizeof x2);
                std::memcpy(&x3, c + 1536 + 8 * d, sizeof x3);
                const lanes8 d0 = q[d] - x0, d1 = q[d] - x1, d2 = q[d] - x2, d3 = q[d] - x3;
                a0 = a0 + d0 * d0;
                a1 = a1 + d1 * d1;
                a2 = a2 + d2 * d2;
                a3 = a3 + d3 * d3;
            }
            float dist[32];
            std::memcpy(dist, &a0, 32);
            std::memcpy(dist + 8, &a1, 32);
            std::memcpy(dist + 16, &a2, 32);
            std::memcpy(dist + 24, &a3, 32);
            for (size_t j = j0; j < std::min(n, j0 + 32); ++j)
                if (b.image[j] != b.image[qi])
                    insertNeighbour(b.all[j], b.image[j], std::sqrt(dist[j - j0]), work, k);
        }
        for (int j = 0; j < k; ++j)
            if (work[j].neighbour && work[j].distance < limit)
                b.all[qi]->neighbours[j] = work[j];
    }
}

// Nearest `slotCount` of other images below the limit, offered to the list
// as the LSH matcher does.
ORX_TARGET_CLONES("popcnt", "default") void bruteBinary(const Block& b, int slotCount, int limit)
{
    const size_t n = b.all.size();
    std::vector<std::pair<int, uint32_t>> best;
    for (size_t qi = 0; qi < n; ++qi) {
        const uint64_t* q = &b.bits[qi * 4];
        best.clear();
        for (size_t j = 0; j < n; ++j) {
            if (b.image[j] == b.image[qi])
                continue;
            const uint64_t* d = &b.bits[j * 4];
            const int h = std::popcount(q[0] ^ d[0]) + std::popcount(q[1] ^ d[1]) + std::popcount(q[2] ^ d[2]) +
                          std::popcount(q[3] ^ d[3]);
            if (h < limit)
                best.push_back({h, uint32_t(j)});
        }
        const size_t keep = std::min(best.size(), size_t(slotCount));
        std::partial_sort(best.begin(), best.begin() + long(keep), best.end());
        for (size_t s = 0; s < keep; ++s)
            FeatureMatch::insertFeature(b.all[best[s].second], best[s].first, b.all[qi]->neighbours, 4);
    }
}

void bruteForce(std::vector<MatchingImage>* images, bool binary)
{
    const _REGISTRATION_CONFIG& cfg = GlobalRegConfig;
    FeatureMatch::clearNN(images);
    const int n = int(images->size());
    Block b;
    for (const MatchingImage& im : *images)
        for (Feature* f : *im.features) {
            b.all.push_back(f);
            b.image.push_back(f->imageIndex);
            if (binary) {
                uint64_t w[4];
                std::memcpy(w, f->binaryDescriptor, 32);
                b.bits.insert(b.bits.end(), w, w + 4);
            } else {
                b.vec.insert(b.vec.end(), f->vectorDescriptor, f->vectorDescriptor + 64);
            }
        }
    int k = std::min(n - 1, 4);
    if (binary && k == 1)
        k = 2;
    if (binary)
        bruteBinary(b, k == 1 ? 2 : k + 2, cfg.hammingLimit);
    else {
        const size_t runs = (b.all.size() + 31) / 32 * 4; // whole groups of four runs
        b.lanes.assign(runs * 64 * 8, 0.0f);
        for (size_t j = 0; j < b.all.size(); ++j)
            for (int d = 0; d < 64; ++d)
                b.lanes[(j / 8) * 512 + size_t(d) * 8 + j % 8] = b.vec[j * 64 + size_t(d)];
        bruteFloat(b, k, cfg.kdDistanceLimit);
    }
    FeatureMatch::bidirectionalMatch(images, k);
    FeatureMatch::removeSimilarNNs(images, k, binary ? cfg.binaryRatioLimit : cfg.floatRatioLimit);
}

struct Link {
    int image, index;
};
using LinkSet = std::map<std::pair<const Feature*, int>, const Feature*>;

LinkSet linksOf(const std::vector<MatchingImage>& images)
{
    LinkSet s;
    for (const MatchingImage& im : images)
        for (const Feature* f : *im.features)
            for (const _NNInfo& e : f->neighbours)
                if (e.neighbour)
                    s[{f, e.imageIndex}] = e.neighbour;
    return s;
}

// Share of the exact search's links that the approximate path found too.
double agreement(const LinkSet& exact, const LinkSet& approx)
{
    if (exact.empty())
        return 1.0;
    size_t same = 0;
    for (const auto& [key, g] : exact) {
        auto it = approx.find(key);
        same += it != approx.end() && it->second == g;
    }
    return double(same) / double(exact.size());
}

void dumpLists(const std::string& file, const std::vector<MatchingImage>& images, bool driver)
{
    FILE* out = std::fopen(file.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        return;
    }
    std::unordered_map<const Feature*, Link> where;
    for (size_t i = 0; i < images.size(); ++i)
        for (size_t j = 0; j < images[i].features->size(); ++j)
            where[(*images[i].features)[j]] = {int(i), int(j)};
    for (size_t i = 0; i < images.size(); ++i)
        for (size_t j = 0; j < images[i].features->size(); ++j) {
            const Feature* f = (*images[i].features)[j];
            std::fprintf(out, "%zu %zu", i, j);
            for (const _NNInfo& e : f->neighbours) {
                if (e.neighbour) {
                    const Link l = where[e.neighbour];
                    std::fprintf(out, " | %d %d %.9g %.9g", l.image, l.index, e.distance, e.ratio);
                } else {
                    std::fprintf(out, " | - %d %.9g", e.imageIndex, e.ratio);
                }
            }
            std::fprintf(out, "\n");
        }
    if (driver) {
        auto copy = images;
        ImageMatch m(&copy, &copy);
        m.matchImages(GlobalRegConfig.maxPairPoints, false, nullptr, nullptr, -1);
        for (const MatchingImgPair* p : m.getPairsList())
            std::fprintf(out, "pair %d %d candidates %d accepted %d inliers %d\n", p->imgA, p->imgB,
                         p->candidateCount, p->acceptedCount, p->inlierCount);
    }
    std::fclose(out);
}

struct Stats {
    std::vector<double> t;
    void add(double v) { t.push_back(v); }
    double median() const
    {
        auto s = t;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s.size() % 2 ? s[s.size() / 2] : 0.5 * (s[s.size() / 2 - 1] + s[s.size() / 2]);
    }
    double lo() const { return t.empty() ? 0 : *std::min_element(t.begin(), t.end()); }
    double hi() const { return t.empty() ? 0 : *std::max_element(t.begin(), t.end()); }
};

struct Config {
    std::string name;
    std::function<void()> run;
    Stats stats;
    Stats cpu; // CPU time of the calling thread: all of a 1-thread run's work
    bool single() const { return name.find("1 thread") != std::string::npos; }
};

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

// The wall time, and for 1-thread runs the thread's CPU time, which time
// slices lost to other load on a shared machine do not inflate.
void printRow(const Config& c, const Config* reference)
{
    std::printf("  %-34s %9.1f ms  (%.1f .. %.1f)", c.name.c_str(), c.stats.median(), c.stats.lo(), c.stats.hi());
    if (c.single())
        std::printf("  cpu %8.1f ms", c.cpu.median());
    else
        std::printf("  %15s", "");
    if (reference) {
        std::printf("  %6.2f x faster than brute force", reference->stats.median() / c.stats.median());
        if (c.single())
            std::printf(" (cpu %.2f x)", reference->cpu.median() / c.cpu.median());
    }
    std::printf("\n");
}

std::string g_only;

struct Stage {
    const KDTree* tree;
    const std::vector<Feature*>* queries;
    std::vector<std::array<_NNInfo, 4>>* lists;
    int budget;
    double limit;
};
Stage g_stage;

void kdStageTask(int task, void*)
{
    const Stage& s = g_stage;
    const int begin = task * 128;
    const int count = std::min(int(s.queries->size()), begin + 128) - begin;
    _NNInfo* lists[128];
    for (int n = 0; n < count; ++n) {
        (*s.lists)[size_t(begin + n)].fill({nullptr, -1, 1000000.0, 0.0});
        lists[n] = (*s.lists)[size_t(begin + n)].data();
    }
    s.tree->findkNN_BBF(s.queries->data() + begin, count, lists, 4, s.limit, s.budget);
}

void runSet(const std::string& label, const std::string& folder, int runs, const std::string& dump, bool brute)
{
    const _REGISTRATION_CONFIG& cfg = GlobalRegConfig;
    const auto photos = bench::loadPhotoSet(folder, cfg.dhipImageSize, cfg.worbImageSize);
    if (photos.empty()) {
        std::printf("\n%s: no photographs in %s, skipped\n", label.c_str(), folder.c_str());
        return;
    }
    Lists dhip, worb;
    dhip.lists.resize(photos.size());
    worb.lists.resize(photos.size());
    g_detect = {&photos, &dhip, &worb};
    const double detectMs = ms([&] {
        multiThreadedLoop(detectLoop, nullptr, 0, 0, int(photos.size()), nullptr, 0, 0, 1, -1);
    });
    wire(dhip, photos);
    wire(worb, photos);
    std::printf("\n%s: %zu images %d x %d, detection size %d x %d (DHIP) / %d x %d (WORB), detected in %.0f ms on "
                "all cores\n",
                label.c_str(), photos.size(), photos[0].fullWidth, photos[0].fullHeight, photos[0].mean->width,
                photos[0].mean->height, photos[0].luminance->width, photos[0].luminance->height, detectMs);
    std::printf("  %zu DHIP features, %zu WORB features; leaf budget %d (kdMinChecks %d, kdMaxChecks %d)\n",
                dhip.total(), worb.total(),
                std::min(cfg.kdMaxChecks, std::max(cfg.kdMinChecks, int(8LL * int(dhip.total()) / 100))),
                cfg.kdMinChecks, cfg.kdMaxChecks);

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    FeatureMatch fm(cfg.kdMinChecks, cfg.kdMaxChecks);
    std::vector<Config> configs;
    std::vector<Feature*> gathered;
    for (auto& l : dhip.lists)
        gathered.insert(gathered.end(), l.begin(), l.end());
    configs.push_back({"kd-tree build (1 thread)", [&] {
                           auto copy = gathered;
                           KDTree tree(copy.data(), int(copy.size()), Feature::kVectorLength);
                       }, {}, {}});
    for (int t : {1, 8, -1})
        configs.push_back({std::string("kd-tree path, ") + (t < 0 ? "all cores" : std::to_string(t) + " thread(s)"),
                           [&, t] {
                               fm.findNeighboursVector(&dhip.images, 4, nullptr, cfg.kdDistanceLimit, nullptr,
                                                       nullptr, t);
                           }, {}, {}});
    for (int t : {1, 8, -1})
        configs.push_back({std::string("LSH path, ") + (t < 0 ? "all cores" : std::to_string(t) + " thread(s)"),
                           [&, t] {
                               fm.findNeighboursBitstring(&worb.images, 4, nullptr, cfg.hammingLimit, nullptr,
                                                          nullptr, t);
                           }, {}, {}});
    const size_t bruteFloat = configs.size();
    if (brute) {
        configs.push_back({"brute force float (1 thread)", [&] { bruteForce(&dhip.images, false); }, {}, {}});
        configs.push_back({"brute force binary (1 thread)", [&] { bruteForce(&worb.images, true); }, {}, {}});
    }
    // The parallel stages alone: the kd-tree search of every feature over a
    // tree built beforehand (tasks of 128 features in the tree's order, as the
    // path runs them) and the LSH matcher (its index build included).
    FeatureMatch::clearNN(&dhip.images);
    FeatureMatch::clearNN(&worb.images);
    std::vector<Feature*> treeOrder = gathered;
    KDTree stageTree(treeOrder.data(), int(treeOrder.size()), Feature::kVectorLength);
    std::vector<std::array<_NNInfo, 4>> stageLists(treeOrder.size());
    g_stage = {&stageTree, &treeOrder, &stageLists,
               std::min(cfg.kdMaxChecks, std::max(cfg.kdMinChecks, int(8LL * int(dhip.total()) / 100))),
               cfg.kdDistanceLimit};
    std::vector<Feature*> binaryAll;
    for (auto& l : worb.lists)
        binaryAll.insert(binaryAll.end(), l.begin(), l.end());
    const size_t stages = configs.size();
    configs.push_back({"LSH index build (1 thread)", [&] {
                           MPLSH index(binaryAll.data(), int(binaryAll.size()), 32, 12, 20, 2);
                       }, {}, {}});
    for (int t : {1, 8})
        configs.push_back({"kd-tree search stage, " + std::to_string(t) + " thread(s)", [t] {
                               const int tasks = int((g_stage.queries->size() + 127) / 128);
                               multiThreadedLoop(kdStageTask, nullptr, 0, 0, tasks, nullptr, 0, 0, 1, t);
                           }, {}, {}});
    for (int t : {1, 8})
        configs.push_back({"LSH matcher stage, " + std::to_string(t) + " thread(s)", [&, t] {
                               MPLSHMatcher().findkNN(binaryAll.data(), int(binaryAll.size()), binaryAll.data(),
                                                      int(binaryAll.size()), 4, cfg.hammingLimit, t);
                           }, {}, {}});
    for (int r = 0; r < runs; ++r)
        for (Config& c : configs)
            if (g_only.empty() || c.name.find(g_only) != std::string::npos) {
                const double cpu0 = threadCpuMs();
                c.stats.add(ms(c.run));
                c.cpu.add(threadCpuMs() - cpu0);
            }
    if (!g_only.empty()) {
        for (const Config& c : configs)
            if (!c.stats.t.empty())
                printRow(c, nullptr);
        return;
    }

    std::printf("  medians of %d paired runs (spread min .. max), %u cores (the pool uses at most 8)\n", runs, cores);
    for (size_t i = 0; i < stages; ++i) {
        const Config* ref = nullptr;
        if (brute && i >= 1 && i < bruteFloat)
            ref = &configs[i < 4 ? bruteFloat : bruteFloat + 1];
        printRow(configs[i], ref);
    }
    auto speedup = [&](size_t one, size_t eight) {
        return configs[one].stats.median() / configs[eight].stats.median();
    };
    for (size_t i = stages; i < configs.size(); ++i)
        printRow(configs[i], nullptr);
    std::printf("  parallel speed-up on 8 threads: kd-tree path %.2f x, LSH path %.2f x; kd-tree search stage %.2f x, "
                "LSH matcher stage %.2f x\n",
                speedup(1, 2), speedup(4, 5), speedup(stages + 1, stages + 2), speedup(stages + 3, stages + 4));

    // Quality against the exact search, and the lists for comparison.
    if (brute) {
        bruteForce(&dhip.images, false);
        const LinkSet exactFloat = linksOf(dhip.images);
        bruteForce(&worb.images, true);
        const LinkSet exactBinary = linksOf(worb.images);
        fm.findNeighboursVector(&dhip.images, 4, nullptr, cfg.kdDistanceLimit, nullptr, nullptr, -1);
        fm.findNeighboursBitstring(&worb.images, 4, nullptr, cfg.hammingLimit, nullptr, nullptr, -1);
        std::printf("  links shared with the exact search: kd-tree %.1f %% of %zu, LSH %.1f %% of %zu\n",
                    100 * agreement(exactFloat, linksOf(dhip.images)), exactFloat.size(),
                    100 * agreement(exactBinary, linksOf(worb.images)), exactBinary.size());
    }
    if (!dump.empty()) {
        fm.findNeighboursVector(&dhip.images, 4, nullptr, cfg.kdDistanceLimit, nullptr, nullptr, 1);
        dumpLists(dump + "." + label + ".kdtree.txt", dhip.images, true);
        fm.findNeighboursBitstring(&worb.images, 4, nullptr, cfg.hammingLimit, nullptr, nullptr, 1);
        dumpLists(dump + "." + label + ".lsh.txt", worb.images, false);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    int runs = 5;
    bool strip = false, brute = true;
    std::string sets = "ring,rio", dump;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--sets") && i + 1 < argc)
            sets = argv[++i];
        else if (!std::strcmp(argv[i], "--dump") && i + 1 < argc)
            dump = argv[++i];
        else if (!std::strcmp(argv[i], "--no-brute"))
            brute = false;
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            g_only = argv[++i];
        else if (!std::strcmp(argv[i], "--strip"))
            strip = true;
    }
    initFuncThreadMultiThreading();
    InitRegistrationConfig(&GlobalRegConfig, 1);
    int rc = 0;
    if (strip) {
        rc = runStrip();
    } else {
        const std::string data = bench::testdataDir();
        if (sets.find("ring") != std::string::npos)
            runSet("ring", data + "/durlach_ring", runs, dump, brute);
        if (sets.find("rio") != std::string::npos)
            runSet("rio", data + "/adobe_small/rio", runs, dump, brute);
    }
    exitFuncThreadMultiThreading();
    return rc;
}
