// Eight threads reading and writing lines of several disk-streamed images in the
// store's multi-threaded mode, under a budget of two blocks: nothing may be
// lost, no block may be freed under a reader, and no swap file may remain.

#include "tests/core/blending/ds_fixture.h"

#include <chrono>
#include <memory>
#include <random>

namespace orx::test {
namespace {

constexpr int kThreads = 8;
constexpr int kChunk = 64; // rows per unit of work

unsigned char valueAt(unsigned seed, int y, unsigned i)
{
    if (y % 5 == 0) { // some noise rows for the literal packets
        unsigned h = (seed + 1) * 2654435761u ^ static_cast<unsigned>(y) * 40503u ^ i * 2246822519u;
        h ^= h >> 15;
        return static_cast<unsigned char>(h * 0x2c1b3c6du >> 24);
    }
    return static_cast<unsigned char>(seed * 37 + y * 3 + i / 40);
}

struct Img {
    std::unique_ptr<OxRenderer::DiskStreamImage> im;
    unsigned seed;
};

void writeRow(Img& m, int y, unsigned seed)
{
    unsigned char* p = m.im->getLine(y, false);
    const unsigned n = static_cast<unsigned>(m.im->width * m.im->bytesPerPixel);
    for (unsigned i = 0; i < n; ++i)
        p[i] = valueAt(seed, y, i);
    m.im->unlockLine(y);
}

bool rowMatches(const unsigned char* p, const Img& m, int y, unsigned seed)
{
    const unsigned n = static_cast<unsigned>(m.im->width * m.im->bytesPerPixel);
    for (unsigned i = 0; i < n; ++i)
        if (p[i] != valueAt(seed, y, i))
            return false;
    return true;
}

// Runs f(t) for t = 0..7 on the worker pool, one index per thread, so that every
// thread slot (the caller's 0 and the workers' 1..7) takes part.
template <typename F>
void onThreads(F f)
{
    orx::multiThreadedParallelLoop([](int t, void* d) { (*static_cast<F*>(d))(t); }, &f, 0, 0, kThreads, nullptr,
                                   0, 0, 1);
}

class DiskStreamStress : public DiskStreamTest {
protected:
    void SetUp() override
    {
        DiskStreamTest::SetUp();
        orx::FuncThread::overrideNumberOfCores(kThreads);
        orx::initFuncThreadMultiThreading();
    }
    void TearDown() override
    {
        orx::exitFuncThreadMultiThreading();
        orx::FuncThread::overrideNumberOfCores(0);
        DiskStreamTest::TearDown();
    }
};

TEST_F(DiskStreamStress, EightThreadsTwoBlockBudgetLoseNothing)
{
    Mgr::limitBlocksInMemMB(8);
    ASSERT_EQ(Mgr::allowedBlocksInMemory, 2);
    constexpr int H = 3072;
    std::vector<Img> imgs;
    // Four pixel sizes, each image three blocks of about 4 MB.
    imgs.push_back({std::make_unique<OxRenderer::DiskStreamImage>(1000, H, PT_BGRA8, 0, 1), 0});
    imgs.push_back({std::make_unique<OxRenderer::DiskStreamImage>(500, H, PT_BGRA16, ~0ull, 8), 1});
    imgs.push_back({std::make_unique<OxRenderer::DiskStreamImage>(666, H, PT_BGR16B, 0x7FFF, 2), 2});
    imgs.push_back({std::make_unique<OxRenderer::DiskStreamImage>(4000, H, PT_MASK8, 255, 1), 3});
    for (auto& m : imgs)
        ASSERT_EQ(m.im->blockCount(), 3u);
    const int units = static_cast<int>(imgs.size()) * (H / kChunk);
    std::atomic<int> failures{0};

    std::atomic<unsigned> slotsSeen{0};
    Mgr::allowMultithreaded(true);
    // Phase 1: thread t writes its rows (y mod 8 = t) of every unit; each thread
    // starts elsewhere, so eight different blocks are wanted at once.
    onThreads([&](int t) {
        slotsSeen.fetch_or(1u << orx::FuncThread::getThreadSlot());
        for (int k = 0; k < units; ++k) {
            const int u = (k + t * units / kThreads) % units;
            Img& m = imgs[u % imgs.size()];
            const int y0 = (u / static_cast<int>(imgs.size())) * kChunk;
            for (int y = y0 + t; y < y0 + kChunk; y += kThreads)
                writeRow(m, y, m.seed);
        }
    });
    // Phase 2: images 1..3 are read by everyone at random, two lines of two
    // images held at once; image 0 is rewritten by the owners of its rows.
    onThreads([&](int t) {
        std::mt19937 rng(100 + t);
        for (int k = 0; k < 300; ++k) {
            Img& a = imgs[1 + rng() % 3];
            Img& b = imgs[1 + rng() % 3];
            const int ya = static_cast<int>(rng() % H), yb = static_cast<int>(rng() % H);
            const unsigned char* pa = a.im->getLine(ya, true);
            const unsigned char* pb = b.im->getLine(yb, true);
            if (!rowMatches(pa, a, ya, a.seed) || !rowMatches(pb, b, yb, b.seed))
                failures.fetch_add(1);
            b.im->unlockLine(yb);
            a.im->unlockLine(ya);
            if (k % 4 == 0) {
                const int y = static_cast<int>(rng() % (H / kThreads)) * kThreads + t;
                writeRow(imgs[0], y, 50);
                const unsigned char* p = imgs[0].im->getLine(y, true);
                if (!rowMatches(p, imgs[0], y, 50))
                    failures.fetch_add(1);
                imgs[0].im->unlockLine(y);
                writeRow(imgs[0], y, imgs[0].seed);
            }
        }
    });
    Mgr::allowMultithreaded(false);

    EXPECT_EQ(slotsSeen.load(), 0xFFu) << "all eight thread slots took part";
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(Mgr::totalSwappedOut, 10);
    EXPECT_GT(Mgr::totalSwappedIn, 10);
    for (auto& m : imgs) {
        EXPECT_FALSE(m.im->getErrorStatus());
        for (int y = 0; y < H; ++y) {
            const unsigned char* p = m.im->getLine(y, true);
            ASSERT_TRUE(rowMatches(p, m, y, m.seed)) << "image " << m.seed << " row " << y;
            m.im->unlockLine(y);
        }
    }
    EXPECT_GT(filesInTemp(), 0u);
    imgs.clear();
    EXPECT_EQ(filesInTemp(), 0u) << "no swap file left behind";
    EXPECT_EQ(Mgr::numBlocksInMemory, 0);
    EXPECT_EQ(Mgr::totalMemoryUsed, 0);
}

// Blocks are filled with the store's lock released: a thread that asks for a
// line of a block another thread is still filling must wait for the fill.
TEST_F(DiskStreamStress, FirstFetchesOfABlockOnEightThreadsSeeTheWholeFill)
{
    Mgr::limitBlocksInMemMB(16);
    constexpr int H = 4096;
    struct Case {
        tPixelType type;
        unsigned long long fill;
        unsigned width;
    };
    const Case cases[] = {{PT_BGRA16, 0x00FF7FFF12345678ull, 8}, {PT_MASK8, 255, 1}, {PT_BGR16B, 0x7FFF, 2}};
    for (const Case& c : cases) {
        OxRenderer::DiskStreamImage im(1000, H, c.type, c.fill, c.width);
        const unsigned n = static_cast<unsigned>(im.width * im.bytesPerPixel);
        std::atomic<int> failures{0};
        for (int round = 0; round < 4; ++round) {
            im.setInvalid();
            Mgr::allowMultithreaded(true);
            // Every thread walks the same rows, reading or writing back what
            // it read, so that several ask for each new block at once.
            onThreads([&](int t) {
                for (int y = 0; y < H; y += 7) {
                    unsigned char* p = im.getLine(y, t % 2 == 0);
                    for (unsigned i = 0; i < n; ++i)
                        if (p[i] != static_cast<unsigned char>(c.fill >> (8 * (i % c.width)))) {
                            failures.fetch_add(1);
                            break;
                        }
                    im.unlockLine(y);
                }
            });
            Mgr::allowMultithreaded(false);
        }
        EXPECT_EQ(failures.load(), 0) << "pixel type " << c.type;
        EXPECT_FALSE(im.getErrorStatus());
    }
    EXPECT_EQ(Mgr::numBlocksInMemory, 0);
    EXPECT_EQ(Mgr::totalMemoryUsed, 0);
}

// A new block's lines are handed out part by part while other threads still
// fill the rest: a line written that early must keep the block dirty, so
// that it goes to its swap file, not away, when the budget pushes it out.
TEST_F(DiskStreamStress, LinesWrittenWhileTheirBlockIsStillFilledAreKept)
{
    Mgr::limitBlocksInMemMB(8); // two blocks of the eight
    OxRenderer::DiskStreamImage im(1000, 8 * 1024, PT_BGRA8, 0xFFFFFFFFull, 4);
    ASSERT_EQ(im.blockCount(), 8u);
    const int L = im.linesPerBlock();
    const unsigned n = static_cast<unsigned>(im.width * im.bytesPerPixel);
    const auto value = [](int y, unsigned i) { return static_cast<unsigned char>(y * 31 + i / 4 + 1); };
    for (int round = 0; round < 4; ++round) {
        im.setInvalid();
        Mgr::allowMultithreaded(true);
        // Thread t > 0 writes only line t of every block, once; the lines lie
        // in the block's first part. Thread 0 comes first and only reads, so
        // that the block is filled for a reader; the others come one after
        // the other and find that part mapped and the rest still being filled.
        onThreads([&](int t) {
            for (int b = 0; b < 8; ++b) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(40 * t);
                while (std::chrono::steady_clock::now() < until) {
                }
                const int y = b * L + t;
                unsigned char* p = im.getLine(y, t == 0);
                if (t > 0)
                    for (unsigned i = 0; i < n; ++i)
                        p[i] = value(y, i);
                im.unlockLine(y);
            }
        });
        Mgr::allowMultithreaded(false);
        int lost = 0;
        for (int b = 0; b < 8; ++b)
            for (int t = 1; t < kThreads; ++t) {
                const int y = b * L + t;
                const unsigned char* p = im.getLine(y, true);
                for (unsigned i = 0; i < n; ++i)
                    if (p[i] != value(y, i)) {
                        ++lost;
                        break;
                    }
                im.unlockLine(y);
            }
        EXPECT_EQ(lost, 0) << "round " << round;
    }
    EXPECT_FALSE(im.getErrorStatus());
}

} // namespace
} // namespace orx::test
