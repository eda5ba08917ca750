#pragma once
// Fixture of the disk-stream tests: a fresh store over a private temporary
// folder, with the swap I/O and the debug sink restored afterwards.

#include "core/blending/detail/ds_io.h"
#include "core/blending/disk_stream_image.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace orx::test {

// Lines handed to the debug sink during a test.
inline std::vector<std::string>& debugLines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline std::mutex& debugMutex()
{
    static std::mutex m;
    return m;
}

class DiskStreamTest : public ::testing::Test {
protected:
    using DS = OxRenderer::DiskStreamImage;
    using Mgr = OxRenderer::DiskStreamImgManager;

    void SetUp() override
    {
        debugLines().clear();
        OxRenderer::detail::debugSink = [](const char* line) {
            std::lock_guard<std::mutex> lock(debugMutex());
            debugLines().push_back(line);
        };
        Mgr::swapCompressed = true;
        Mgr::global_init(dir.path().string());
        ASSERT_TRUE(Mgr::tempFolderUsable());
    }

    void TearDown() override
    {
        Mgr::allowMultithreaded(false);
        Mgr::global_init(dir.path().string()); // deletes what a test left
        Mgr::global_exit();
        Mgr::swapCompressed = true;
        Mgr::installedMemory = nullptr;
        OxRenderer::detail::swapIo() = OxRenderer::detail::defaultSwapIo();
        OxRenderer::detail::debugSink = nullptr;
    }

    size_t filesInTemp() const
    {
        size_t n = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path()))
            ++n;
        return n;
    }

    bool sawDebug(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(debugMutex());
        for (auto& l : debugLines())
            if (l == text)
                return true;
        return false;
    }

    TempDir dir;
};

} // namespace orx::test
