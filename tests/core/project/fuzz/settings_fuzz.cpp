// Feeds arbitrary bytes as the settings file; the clamped values must stay in
// their ranges whatever the file holds, and nothing may crash.

#include "app/shell/host/settings_file.h"
#include "tests/support/fuzz_input.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

void expectIn(long long v, long long lo, long long hi)
{
    if (v < lo || v > hi)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_settings";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const std::string base = orx::fuzz::inputFile("settings");
    // Every INI path gets "q" appended before it is opened.
    if (!orx::fuzz::writeInput(base + "q", data, size))
        return 0;
    auto cfg = std::make_unique<orx::_CONFIG>();
    orx::_StoredGlobals globals;
    const std::wstring file(base.begin(), base.end());
    orx::readSettings(file, *cfg, globals, L"/tmp/");
    orx::readWindowGeometry(file);
    expectIn(cfg->stitch.MinOverlap, 5, 40);
    expectIn(cfg->stitch.MaxOverlap, 40, 95);
    expectIn(cfg->stitch.MaxVertOffset, 0, 30);
    expectIn(cfg->stitch.Detection, 0, 3);
    expectIn(cfg->stitch.PreviewPixels, 200000, 4000000);
    expectIn(globals.workSpaceProfile, 0, 2);
    expectIn(globals.overlapVals[0], 8, 32);
    expectIn(globals.overlapVals[1], 2, 8);
    return 0;
}
