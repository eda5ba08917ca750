// Feeds arbitrary bytes to the whole project load, as opening a file does:
// the parser, the block readers, the loading of the photographs it names
// (two 160 x 100 JPEGs "a.jpg" and "b.jpg" beside it, as the seeds name
// them), and the document's rebuild (stitch replay, the render of a stored
// section, the result history). The parser-only harness cannot reach what
// the document does with values that parse.

#include "core/blending/disk_stream_image.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/project/project_file.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/support/fuzz_input.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

bool setUp(const std::string& folder)
{
    if (folder.empty() || !orx::test::bindFormats())
        return false;
    if (!orx::test::writeJpeg(folder + "/a.jpg", 160, 100, {}, 1) ||
        !orx::test::writeJpeg(folder + "/b.jpg", 160, 100, {}, 2))
        return false;
    // Messages go nowhere; the temporary files stay in the scratch folder.
    orx::test::installHost(folder + "/", 0x0f22, nullptr);
    orx::OxRenderer::DiskStreamImgManager::global_init(folder + "/");
    // Renders of a stored section stay small, so that each run is short;
    // the refusal above the limit is what the harness reaches.
    orx::PanoramaMultiRow::setMemoryRenderPixelLimit(4'000'000);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_project_load";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const std::string path = orx::fuzz::inputFile("load", ".oxp");
    static const bool ready = setUp(orx::fuzz::workFolder("load"));
    if (!ready)
        std::abort(); // nothing would be tested
    if (!orx::fuzz::writeInput(path, data, size))
        return 0;
    std::unique_ptr<orx::PanoramaBase> doc;
    if (orx::ProjectFile::isMultirow(path.c_str()))
        doc = std::make_unique<orx::PanoramaMultiRow>(L"fuzz", 1);
    else
        doc = std::make_unique<orx::PanoramaBase>(L"fuzz", 1);
    int level = -1;
    char missing[orx::kProjectPathBufferSize];
    // Names relative to the project are looked up in the scratch folder too.
    static const std::string folder = orx::fuzz::workFolder("load");
    orx::ProjectFile::loadProject(path.c_str(), doc.get(), &level, missing, folder.c_str());
    return 0;
}
