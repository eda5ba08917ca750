/*
 * Feeds each input to the PNG pixel and XMP readers through the shared harness.
 */
#include "platform/formats/detail/formats.h"
#include "tests/platform/formats/fuzz/fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return orx::fuzz::run(data, size, orx::fmt::pngRead, orx::fmt::pngReadXmp);
}
