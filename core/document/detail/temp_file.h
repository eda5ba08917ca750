#pragma once
// Exclusive creation of the document's temporary files: a file is created
// only where no file or link exists (O_CREAT | O_EXCL | O_NOFOLLOW, mode
// 0600). Every writer deletes what it created when the write fails and
// leaves the write's reason in errno.

#include <string>

namespace orx {
class tbaseImageData;
}

namespace orx::detail {

// Byte copy of source into a new file target; false when the source cannot
// be read, the target exists or any write fails (nothing is left at target).
bool copyToNewFile(const std::string& source, const std::string& target);

// The image as a BMP with transparency in a new file path; false when the
// file exists, the write fails, or the name was swapped for another file
// during the write (nothing is left at path in the first two cases).
bool writeBmpToNewFile(tbaseImageData* image, const std::string& path);

// True when path names an existing regular file that can be opened for reading.
bool isReadableFile(const std::string& path);

// Removes the file (not following a final link); true when it is gone.
bool removeFile(const std::string& path);

} // namespace orx::detail

namespace orx::detail {
// Removes the file when it exists; failures are ignored.
inline void removeFileQuiet(const std::string& path) { (void)removeFile(path); }
}
