#pragma once
// A stdio stream that accepts a number of bytes and then fails every write,
// to show how writers react to a full disk.

#include <cstddef>
#include <cstdio>
#include <string>

namespace orx::test {

// Bytes written go to *sink; after okBytes every write fails. Close with fclose.
FILE* openFailingFile(std::string* sink, size_t okBytes);

} // namespace orx::test
