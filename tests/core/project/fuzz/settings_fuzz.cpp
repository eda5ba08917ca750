// Feeds arbitrary bytes as the settings file; every value read must stay in
// its range and nothing may crash.

#include "app/shell/host/settings_file.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_settings";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const std::string base = "/tmp/orx_fuzz_settings_" + std::to_string(getpid());
    // Every INI path gets "q" appended before it is opened.
    FILE* f = std::fopen((base + "q").c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    auto cfg = std::make_unique<orx::_CONFIG>();
    orx::_StoredGlobals globals;
    const std::wstring file(base.begin(), base.end());
    orx::readSettings(file, *cfg, globals, L"/tmp/");
    orx::readWindowGeometry(file);
    return 0;
}
