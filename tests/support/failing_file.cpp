/*
 * Builds a write-only stream on fopencookie. Its cookie holds the caller's string and the bytes
 * still allowed; writes use that allowance up and closing frees the cookie. The string is not
 * owned and must outlive the stream.
 */
#include "tests/support/failing_file.h"

#include <cerrno>
#include <sys/types.h>

namespace orx::test {

namespace {

struct FailingSink {
    std::string* sink;
    size_t left;
};

ssize_t failingWrite(void* cookie, const char* buf, size_t size)
{
    auto* f = static_cast<FailingSink*>(cookie);
    // The part that still fits is kept: with 10 bytes left, a 16-byte write appends 10 and fails.
    if (size > f->left) {
        f->sink->append(buf, f->left);
        f->left = 0;
        errno = ENOSPC;
        return -1;
    }
    f->sink->append(buf, size);
    f->left -= size;
    return static_cast<ssize_t>(size);
}

int failingClose(void* cookie)
{
    delete static_cast<FailingSink*>(cookie);
    return 0;
}

} // namespace

FILE* openFailingFile(std::string* sink, size_t okBytes)
{
    cookie_io_functions_t io{};
    io.write = failingWrite;
    io.close = failingClose;
    auto* c = new FailingSink{sink, okBytes};
    FILE* f = fopencookie(c, "w", io);
    if (!f) {
        delete c;
        return nullptr;
    }
    setvbuf(f, nullptr, _IONBF, 0); // each fwrite reaches the sink at once
    return f;
}

} // namespace orx::test
