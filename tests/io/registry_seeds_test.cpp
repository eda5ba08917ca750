// The seed corpus of the registry fuzzer (tests/io/fuzz/corpus): each file
// opens through the registry's search and in the reader it was written for,
// at its size, so that the fuzzer starts inside every reader.

#include "tests/io/image_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using orx::test::TestImage;

TEST(RegistrySeeds, EverySeedOpensAsItsFormat)
{
    std::unique_ptr<ImageIO> io(orx::test::makeRegistry());
    ASSERT_TRUE(io->ready());
    struct Seed {
        const char* file;
        const char* format;
        int width, height;
        bool sixteen;
    };
    const Seed seeds[] = {
        {"tiff8", "Tagged Image File Format (TIFF)", 8, 6, false},
        {"tiff16", "Tagged Image File Format (TIFF)", 8, 6, true},
        {"bigtiff", "BigTIFF", 8, 6, false},
        {"psd", "Adobe Photoshop", 8, 6, false},
        {"psb16", "Photoshop Large Document", 8, 6, true},
        {"png8", "Portable Network Graphics (PNG)", 8, 6, false},
        {"png16", "Portable Network Graphics (PNG)", 8, 6, true},
        {"jpeg", "JPEG Image", 8, 6, false},
        {"dng", "", 32, 24, false},
    };
    const std::filesystem::path dir = std::filesystem::path(ORX_SOURCE_DIR) / "tests/io/fuzz/corpus";
    for (const Seed& s : seeds) {
        SCOPED_TRACE(s.file);
        const std::string path = (dir / s.file).string();
        ASSERT_TRUE(std::filesystem::exists(path));
        int id = -1;
        for (int i = 0; i < io->formatCount(); ++i)
            if (*s.format ? io->getFileFormatName(i) == s.format : io->isRaw(i))
                id = i;
        ASSERT_GE(id, 0);
        // The reader it was written for takes it, and so does the search.
        orx::_PreviewStruct info{};
        ASSERT_TRUE(io->PreviewInfo(path.c_str(), nullptr, nullptr, 0, 0, false, &info, nullptr));
        ASSERT_TRUE(io->tryPreview(path.c_str(), nullptr, nullptr, 1, 1, false, id, s.sixteen, nullptr));
        TestImage img(s.width, s.height, s.sixteen ? 8 : 4);
        orx::LoadTarget target = img.target();
        ASSERT_TRUE(io->tryPreview(path.c_str(), TestImage::line, &target, s.width, s.height, true, id, s.sixteen,
                                   nullptr));
        EXPECT_EQ(ImageIO::fRecord.width, s.width);
        EXPECT_EQ(ImageIO::fRecord.height, s.height);
        EXPECT_GE(img.rowsFetched, s.height);
        EXPECT_EQ(img.badRows, 0);
    }
}

} // namespace
