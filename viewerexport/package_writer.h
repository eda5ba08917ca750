#pragma once
// The viewer package: the viewer's own files copied from the program folder,
// the XML description with its tiles folder, the HTML page, and the logo and
// sound. Paths are wide strings; folders end with "/".

#include <cstdint>
#include <string>

class QWidget;

namespace orx {

struct _VXQTVRRecord;

// Result codes shared with the entry point.
enum PackageResult : int {
    kPackageWritten = 0,
    kPackageNotWritable = 1,
    kPackageFailed = 2,
    kPackageViewerMissing = 5,
};

// Source paths of the viewer's files: programFolder + "OrravixViewer/" + name.
// The viewer is the HTML5 one the program installs (its script and the three
// browser scripts); the plug-in file name is only kept as a reserved name.
std::wstring getFlashPath();
std::wstring getOrvixViewerJSPath();
std::wstring getOrvixViewerWebkitPath();
std::wstring getOrvixViewerFirefoxPath();
std::wstring getOrvixViewerIEPath();

// Writes the package into folder through parcd: 0 written, 2 failed (the
// XML, the tiles, a viewer file, the page, or a copy of the logo, sound or a
// hotspot picture could not be written). A logo, sound or picture that is no
// regular file, no picture of the program's formats or missing is left out
// of the package and its XML. Every file left out is named in one message
// after the progress window, which is open while it runs, has closed.
int createAppletFiles(wchar_t* folder, wchar_t* htmlName, wchar_t* xmlName, bool html5);
// 1 written, 0 the page cannot be created or written.
int createHtml(wchar_t* htmlPath, wchar_t* xmlName, int windowWidth, int windowHeight, bool fitPage,
               _VXQTVRRecord* record, bool html5);
// The description's text as an inline data block of the page; every "</"
// inside it becomes "<\/" so that nothing in it can end the block.
std::string embeddedDescription(const std::string& xmlText);
// The HTML and XML names (buffers of 1024 characters) for a chosen path.
void createFileNames(wchar_t* chosenPath, wchar_t* htmlName, wchar_t* xmlName);
// Path of the tiles folder, without "/" at its end.
std::wstring getTileFolderName(wchar_t* folder, wchar_t* xmlName);

// Tries to open path for reading and writing (a file it had to create for the
// test is removed again); shows the "cannot be written" message over parent
// and returns false when it fails.
bool isWritable(std::wstring path, QWidget* parent);
// Where isWritable's message goes; null restores the message box. For hosts
// without a GUI and for tests.
using ViewerMessageSink = void (*)(const std::wstring& text, QWidget* parent);
void setViewerMessageSink(ViewerMessageSink sink);
// Shows a critical message (through the sink when one is set).
void reportViewerMessage(const std::wstring& text, QWidget* parent);

// True when the viewer's script (and with html5 its three browser scripts)
// lie in the program folder.
bool viewerFilesPresent(bool html5);

// Size in bytes; 0 for a missing file.
int64_t fileSize(std::wstring path);
// Summed size of the plain files in folder whose names match pattern ("*.jpg").
int64_t sizeOfFilesInDirectory(const wchar_t* folder, wchar_t* pattern);

// Cuts the extension off in place (nothing after the last "/" is a dot: no change).
void skipextension(wchar_t* name);
// True when name does not end with extension (case-sensitive).
bool noextension(wchar_t* name, wchar_t* extension);
int stricmp(char* a, char* b);

// The writing steps of an export to chosenHtmlPath through record (set as
// parcd): viewer files present (else 5), target writable (else 1), start view
// filled when empty, package written (else 2). On success the HTML path and
// the start view are copied back into the record.
int writeViewerPackage(_VXQTVRRecord* record, const std::wstring& chosenHtmlPath);

} // namespace orx
