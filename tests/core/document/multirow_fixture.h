#pragma once
// The set-up the stitched multi-row tests share: a private temporary folder,
// the host table over it, a preview size and the disk store started there.

#include "app/shell/host/config.h"
#include "core/blending/disk_stream_image.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace orx::test {

// ProcessId names the test's temporary files, one per test program.
template <long long ProcessId>
class MultiRowHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(tmp());
        ::chmod(tmp().c_str(), 0700);
        installHost(tmp().string() + "/", ProcessId, &rec);
        sconfig->PreviewPixels = 600000;
        OxRenderer::DiskStreamImgManager::global_init(tmp().string() + "/");
    }
    void TearDown() override
    {
        OxRenderer::DiskStreamImgManager::global_exit();
        sconfig->PreviewPixels = 0;
    }
    std::filesystem::path tmp() const { return dir.path() / "pano_temp"; }

    TempDir dir;
    HostRecorder rec;
};

} // namespace orx::test
