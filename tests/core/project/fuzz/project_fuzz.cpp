// Feeds arbitrary bytes to both project body parsers, which must refuse
// damage without crashing, hanging or allocating beyond the input's size.

#include "core/project/detail/project_body.h"
#include "core/project/project_file.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    orx::detail::ProjectBody body;
    orx::detail::parseSingleRow(bytes, size, &body);
    orx::detail::parseMultiRow(bytes, size, orx::ProjectFile::pairsWalker(), &body);
    return 0;
}
