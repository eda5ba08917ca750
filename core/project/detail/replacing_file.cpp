/*
 * Writes new contents to a temporary file and puts it over the target only when flushing and
 * closing both succeeded; failure or destruction discards it.
 */
#include "core/project/detail/replacing_file.h"

namespace orx::detail {

ReplacingFile::ReplacingFile(const std::string& target)
    : target_(target)
{
    if (!target_.isOpen())
        return;
    stream_.open(target_.tempPath(), std::ios::out | std::ios::binary | std::ios::trunc);
    if (!stream_.is_open())
        discard();
}

ReplacingFile::~ReplacingFile()
{
    discard();
}

bool ReplacingFile::commit()
{
    bool ok = stream_.is_open();
    if (ok) {
        stream_.flush();
        ok = stream_.good();
        stream_.close();
        // close can still fail, so the stream is tested again afterwards.
        ok = ok && !stream_.fail();
    }
    if (!ok) {
        discard();
        return false;
    }
    return target_.commit();
}

void ReplacingFile::discard()
{
    if (stream_.is_open())
        stream_.close();
    target_.discard();
}

} // namespace orx::detail
