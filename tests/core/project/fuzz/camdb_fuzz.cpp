// Feeds arbitrary bytes to the camera database reader and its lookups.

#include "core/project/metadata/camdb.h"
#include "tests/support/fuzz_input.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

// Each input goes to a scratch file because readDB takes a path; every record it yields is then
// looked up again by its own make and model.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static, so the scratch path is worked out on the first run and reused by later ones.
    static const std::string path = orx::fuzz::inputFile("camdb");
    if (!orx::fuzz::writeInput(path, data, size))
        return 0;
    orx::CamDB db;
    db.readDB(path.c_str());
    double focal = 0.0, focal35 = 0.0;
    for (const orx::_digicam& c : db.cams)
        db.get35mmFL(c.exifMake, c.exifModel, &focal, &focal35);
    return 0;
}
