#pragma once
// The document's calls into the host callback table; each does nothing (or
// answers the neutral value) while the table is not filled, as in tools and
// tests without a user interface.

#include <cstdint>
#include <string>

namespace orx::detail {

void hostSetProgress(int done, int total);
bool hostCanceled();
void hostResetCanceled();
// The cancel query as the blenders take it (never null).
int hostCancelProc();
void hostRepaintActive();
void hostUpdate();
void hostShowProgress(bool cancelEnabled);
void hostClearProgress();
// The main window's own error box (slot 9), not the progress window's.
void hostMessageBoxError(const std::wstring& text, const std::wstring& title);
void hostDebugOut(const char* text);
void hostSetStatus(const std::wstring& text);
void hostError(const std::wstring& text, const std::wstring& title);
void hostUpdateThumbnail();
int hostJpegFormatId();
std::string hostExpandFileName(const std::string& path);
// The temporary folder ending in "/", empty when there is none.
std::string hostTempPath();
// The process id of the stitch settings (the process's own when unset).
int64_t hostProcessId();
bool hostExifAutoRotate();
// Translated document text.
std::wstring tr(const char* text);

} // namespace orx::detail
