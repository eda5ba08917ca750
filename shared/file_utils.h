#pragma once
// File copy and delete for UTF-8 (char) and wide (wchar_t) paths. Results are
// bool; no message is shown.

namespace orx {

// Removes the file; true on success.
bool tDeleteFile(const char* path);
bool tDeleteFileW(const wchar_t* path);

// Copies source to target, replacing target. Two paths naming the same file
// (equal strings, or the same file reached another way: relative path, "./",
// a link) give true at once and nothing changes. The target is left alone
// unless the source is a regular file that can be read (a FIFO or device is
// refused without waiting on it): the copy is written under a temporary name
// in the target's folder and renamed over the target only once every byte of
// it is written, flushed and synced without error (a full disk gives false
// and keeps the old target).
bool tCopyFile(const char* source, const char* target);
bool tCopyFileW(const wchar_t* source, const wchar_t* target);

} // namespace orx
