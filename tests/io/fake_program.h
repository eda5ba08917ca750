#pragma once
// A program folder whose io/ holds one of the fake modules of the build
// (FAKE_MODULE_DIR) as the formats module, and the module's call log.

#include "io/image_io.h"
#include "tests/support/temp_dir.h"

#include <QLibrary>
#include <QString>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace orx::test {

struct FakeProgram {
    TempDir dir;
    std::wstring programDir;
    explicit FakeProgram(const char* fake)
    {
        namespace fs = std::filesystem;
        fs::create_directories(dir.path() / "io");
        if (fake)
            fs::copy_file(fs::path(FAKE_MODULE_DIR) / fake, dir.path() / "io" / ImageIO::kFormatsModule);
        programDir = StringToWStringFile(dir.path().string() + "/");
    }
    std::string modulePath() const { return (dir.path() / "io" / ImageIO::kFormatsModule).string(); }
    // A registry host of this folder; fatal messages go to `fatal`.
    ImageIOHost host(std::function<void(const std::wstring&)> fatal = [](const std::wstring&) {}) const
    {
        ImageIOHost h;
        h.programDir = programDir;
        h.fatal = std::move(fatal);
        return h;
    }
};

// The fake module's log of calls (fakeLog) and its reset (fakeReset); both
// null when the module has none.
struct FakeModuleLog {
    QLibrary lib;
    const char* (*log)() = nullptr;
    void (*reset)() = nullptr;
    explicit FakeModuleLog(const FakeProgram& prog) : lib(QString::fromStdString(prog.modulePath()))
    {
        log = reinterpret_cast<const char* (*)()>(lib.resolve("fakeLog"));
        reset = reinterpret_cast<void (*)()>(lib.resolve("fakeReset"));
    }
};

} // namespace orx::test
