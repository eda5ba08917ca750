#pragma once
// The library's one exported function and its two modes. Mode 0 runs the
// export dialog and arms a write; mode 1 writes the package once per armed
// dialog, shows the summary and opens the page on request. Settings, start
// view and scale are remembered per panorama (image pointer and size) from one
// mode-0 call to the next. GUI thread only; not re-entrant.

#include "viewerexport/torvane_export.h"

#include <string>

class QWidget;

namespace orx {
struct _VXQTVRRecord;
}

extern "C" {
// mode 0: dialog, *result 0; mode 1: *result one of 0 written (or nothing to
// write), 1 target not writable or refused (message shown), 2 writing failed,
// 5 viewer files missing (no message); other modes: *result 0. Returns 0.
ORX_TORVANE_EXPORT long export_applet(int mode, orx::_VXQTVRRecord* record, unsigned long* result);
}

namespace orx {

long save_applet(_VXQTVRRecord* record);
int execute_save(_VXQTVRRecord* record);
void initSettings(_VXQTVRRecord* record);

// The summary after a write: the question text and the page's URL. For hosts
// without a GUI and for tests; null restores the question box and the
// desktop's URL handler. The question's answer true opens the URL.
using SummaryQuestionFn = bool (*)(const std::wstring& text, QWidget* parent);
using OpenUrlFn = void (*)(const std::string& url);
void setSummaryHooks(SummaryQuestionFn question, OpenUrlFn open);

// The summary text of a package written into folder (ends with "/").
std::wstring packageSummary(const std::wstring& folder, const std::wstring& htmlName, const std::wstring& xmlName,
                            bool html5);
// The encoded file URL of a local path.
std::string pageUrl(const std::wstring& path);

} // namespace orx
