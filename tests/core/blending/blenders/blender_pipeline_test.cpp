// Blender base: the overlap tolerance, batches of mutually non-overlapping
// photographs, the rendered flags and count, and the disk-stream line
// procedures of render targets.

#include "core/blending/blenders/blender.h"
#include "core/blending/disk_stream_image.h"
#include "core/blending/render_target.h"
#include "core/sourceimage/pano_image.h"

#include "tests/core/blending/ds_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using orx::PanoImage;
using orx::OxRenderer::Blender;

// Exercises the bookkeeping of the blender base class and the line procedures that a render target
// uses over a disk-streamed image. A small subclass exposes the flag reset, which has to run
// before fillRenderPipeline hands out photographs; each further call then yields the next batch
// until the remaining count is 0. The photographs differ only in yaw, which decides who overlaps
// whom. The last test writes one pixel through a render target line and reads it back from the
// image.
class TestBlender : public Blender {
public:
    using Blender::Blender;
    using Blender::resetRenderedFlags;
};

std::unique_ptr<PanoImage> photo(double yaw, double hfov = 50)
{
    auto p = std::make_unique<PanoImage>(80, 60, orx::PT_BGRA8);
    p->orientation.yaw = yaw;
    p->orientation.hfov = hfov;
    return p;
}

std::vector<int> indices(const std::vector<orx::_ImgNFile>& batch)
{
    std::vector<int> out;
    for (const auto& e : batch)
        out.push_back(e.index);
    return out;
}

// Owns the photographs and lists them as plain pointers in the same order, so a batch entry's
// index is also its place in the constructor's yaw list. A Scene must outlive the blenders built
// on its list.
struct Scene {
    std::vector<std::unique_ptr<PanoImage>> own;
    std::vector<PanoImage*> images;
    explicit Scene(std::vector<double> yaws)
    {
        for (double y : yaws) {
            own.push_back(photo(y));
            images.push_back(own.back().get());
        }
    }
};

TEST(BlenderBase, DefaultsAndTolerance)
{
    Scene s({0});
    TestBlender b(s.images, nullptr, {0, 360, -90, 90}, 4, 3600, 1800, false, 0, "");
    EXPECT_NEAR(b.overlapTolerance(), 1.6, 1e-12);
    EXPECT_EQ(b.memoryNeeded(), 0);
    orx::OxRenderer::_disk_pyramid_level result;
    EXPECT_FALSE(b.renderMultiRow(true, &result, orx::IM_BILINEAR, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(result.colour, nullptr);
    // The batch starts with one entry, so an empty batch afterwards shows that the call clears it.
    std::vector<orx::_ImgNFile> batch{{}};
    b.fillRenderPipeline(&batch, true, 10);
    EXPECT_TRUE(batch.empty()) << "no flags: nothing to hand out";
}

TEST(BlenderBase, BatchesOfNonOverlappingPhotographs)
{
    // The second overlaps the first, the third neither.
    Scene s({0, 30, 180});
    // A limit of -1 means no limit, while 0 still hands out one photograph, so the caller's loop
    // advances. Without the non-overlapping mode a batch holds one photograph whatever the limit.
    struct Case {
        bool nonOverlapping;
        int maxCount;
        std::vector<std::vector<int>> batches;
    } cases[] = {
        {true, 10, {{0, 2}, {1}}},
        {true, 2, {{0, 2}, {1}}},
        {true, -1, {{0, 2}, {1}}},
        {true, 1, {{0}, {1}, {2}}},
        {true, 0, {{0}, {1}, {2}}},
        {false, 10, {{0}, {1}, {2}}},
    };
    // At 50 degrees wide, yaw 0 covers -25 to 25 and yaw 30 covers 5 to 55, so photograph 1 is
    // passed over, 2 joins the first batch and 1 waits for the next call.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nonOverlapping << " max " << c.maxCount);
        TestBlender b(s.images, nullptr, {0, 360, -90, 90}, 4, 3600, 1800, false, 0, "");
        b.resetRenderedFlags();
        EXPECT_EQ(b.remaining(), 3);
        std::vector<orx::_ImgNFile> batch;
        for (const auto& want : c.batches) {
            b.fillRenderPipeline(&batch, c.nonOverlapping, c.maxCount);
            EXPECT_EQ(indices(batch), want);
        }
        EXPECT_EQ(b.remaining(), 0);
        b.fillRenderPipeline(&batch, c.nonOverlapping, c.maxCount);
        EXPECT_TRUE(batch.empty());
        EXPECT_EQ(b.remaining(), 0);
    }
}

TEST(BlenderBase, TemporaryFilesGoWithTheirPhotographs)
{
    Scene s({0, 180});
    // The file list runs parallel to the photographs: entry i belongs to photograph i.
    std::vector<orx::_TmpImgFile> files(2);
    files[0].path = "/tmp/pan_a";
    files[1].path = "/tmp/pan_b";
    files[1].jpegCopy = true;
    TestBlender with(s.images, &files, {0, 360, -90, 90}, 4, 3600, 1800, false, 0, "");
    with.resetRenderedFlags();
    std::vector<orx::_ImgNFile> batch;
    with.fillRenderPipeline(&batch, true, 10);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[1].file.path, "/tmp/pan_b");
    EXPECT_TRUE(batch[1].file.jpegCopy);
    EXPECT_EQ(batch[1].image, s.images[1]);

    TestBlender without(s.images, nullptr, {0, 360, -90, 90}, 4, 3600, 1800, false, 0, "");
    without.resetRenderedFlags();
    // The batch still holds the entries with paths from the first blender, so the empty paths
    // below also show that old entries don't survive a refill.
    without.fillRenderPipeline(&batch, true, 10);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_TRUE(batch[0].file.path.empty());
    EXPECT_FALSE(batch[0].file.jpegCopy);
}

class BlenderLines : public orx::test::DiskStreamTest {};

TEST_F(BlenderLines, RenderTargetOverDiskStreamedImage)
{
    DS image(16, 4, orx::PT_BGRA8, 0xFF, 1);
    orx::RenderTarget target(0, &image, nullptr, orx::OxRenderer::getDSLine, orx::OxRenderer::unlockDSLine, false);
    orx::RenderTargetLine line(&target);
    line.setImgFlags(false, false, false);
    line.setCurrentLine(2);
    (line.*line.setPixel32)(0x00112233u, 5);
    line.unlockCurrentLine(2);
    const unsigned char* row = image.getLine(2, true);
    // Pixel 5 starts at byte 5 * 4 = 20. The value 0x00112233 is stored lowest byte first, so 0x33
    // comes first and the 0x00 transparency is byte 23; pixel 6 keeps its fill.
    EXPECT_EQ(row[20], 0x33);
    EXPECT_EQ(row[23], 0x00);
    EXPECT_EQ(row[24 + 3], 0xFF);
    image.unlockLine(2);
}

} // namespace
