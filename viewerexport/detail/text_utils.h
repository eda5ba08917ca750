#pragma once
// Private helpers of the viewer export: C-locale formatting, wide/UTF-8
// conversion and the small path functions the writers share.

#include <cstdio>
#include <string>

namespace orx::viewer_detail {

// printf-style formatting that always uses the C locale, so numbers keep
// their decimal point whatever LC_NUMERIC the program runs under.
std::string cformat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends cformat's result to f; false when the write failed.
bool cprint(std::FILE* f, const char* format, ...) __attribute__((format(printf, 2, 3)));

std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

// The part after the last "/" (the whole text when there is none).
std::wstring fileNamePart(const std::wstring& path);
// The part up to and including the last "/" (empty when there is none).
std::wstring folderPart(const std::wstring& path);
// Removes an extension of at most three characters after the last "." of a
// bare file name.
std::wstring withoutShortExtension(const std::wstring& name);

// Opens a file by its wide path ("wb" or "ab"); null on failure.
std::FILE* openFile(const std::wstring& path, const char* mode);
// Closes f; false when an earlier write or the close failed.
bool closeChecked(std::FILE* f);

// Copies a file, replacing the target only once the copy is complete; a
// copy onto itself (under any spelling) succeeds at once.
bool copyFile(const std::wstring& source, const std::wstring& target);

} // namespace orx::viewer_detail
