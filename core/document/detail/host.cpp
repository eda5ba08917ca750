/*
 * Passes the document's notifications and queries on to the function table behind PanoInterface.
 * Calls that use the table test its pointer first and then the one entry they need, so a partly
 * filled table works as well as none. Queries without an entry answer a fallback, such as false,
 * -1 or the path unchanged. The process id and the EXIF rotation switch come from the settings
 * instead, and translation goes through Qt.
 */
#include "core/document/detail/host.h"

#include "app/shell/host/pano_interface.h"

#include <QCoreApplication>
#include <QString>

#include <unistd.h>

namespace orx::detail {

void hostSetProgress(int done, int total)
{
    if (PanoInterface && PanoInterface->setProgress)
        PanoInterface->setProgress(done, total);
}

// The entry answers an int, and any nonzero value counts as canceled. Without the entry the answer
// is false, so work polling it runs to its end.
bool hostCanceled() { return PanoInterface && PanoInterface->canceled && PanoInterface->canceled() != 0; }

void hostResetCanceled()
{
    if (PanoInterface && PanoInterface->resetCanceled)
        PanoInterface->resetCanceled();
}

int hostCancelProc() { return hostCanceled() ? 1 : 0; }

void hostRepaintActive()
{
    if (PanoInterface && PanoInterface->repaintActive)
        PanoInterface->repaintActive();
}

void hostUpdate()
{
    if (PanoInterface && PanoInterface->update)
        PanoInterface->update();
}

void hostShowProgress(bool cancelEnabled)
{
    if (PanoInterface && PanoInterface->show)
        PanoInterface->show(cancelEnabled ? 1 : 0);
}

void hostClearProgress()
{
    if (PanoInterface && PanoInterface->clear)
        PanoInterface->clear();
}

void hostMessageBoxError(const std::wstring& text, const std::wstring& title)
{
    if (PanoInterface && PanoInterface->messageBoxError)
        PanoInterface->messageBoxError(text.c_str(), title.c_str());
}

void hostDebugOut(const char* text)
{
    if (PanoInterface && PanoInterface->debugOut)
        PanoInterface->debugOut(text);
}

void hostSetStatus(const std::wstring& text)
{
    if (PanoInterface && PanoInterface->setStatus)
        PanoInterface->setStatus(text.c_str());
}

void hostError(const std::wstring& text, const std::wstring& title)
{
    if (PanoInterface && PanoInterface->progMsgBoxError)
        PanoInterface->progMsgBoxError(text.c_str(), title.c_str());
}

void hostUpdateThumbnail()
{
    if (PanoInterface && PanoInterface->updateThumbnail)
        PanoInterface->updateThumbnail();
}

int hostJpegFormatId()
{
    return PanoInterface && PanoInterface->getJPGFilterID ? PanoInterface->getJPGFilterID() : -1;
}

std::string hostExpandFileName(const std::string& path)
{
    if (!PanoInterface || !PanoInterface->expandFileName)
        return path;
    char buf[1024];
    // Ends the buffer at once, so a callback that writes nothing yields an empty string and not
    // stray stack bytes.
    buf[0] = 0;
    PanoInterface->expandFileName(path.c_str(), buf, int(sizeof buf));
    return buf;
}

std::string hostTempPath()
{
    if (!PanoInterface || !PanoInterface->panoTempPath)
        return {};
    const char* p = PanoInterface->panoTempPath();
    // Building a std::string from a null pointer is undefined, so null becomes the empty string.
    return p ? p : "";
}

int64_t hostProcessId()
{
    if (sconfig && sconfig->ProcessId != 0)
        return sconfig->ProcessId;
    return int64_t(::getpid());
}

bool hostExifAutoRotate() { return config.ExifAutoRotate; }

std::wstring tr(const char* text)
{
    // The context name must match the one in the translation files; when no translation is found,
    // Qt hands back the source text.
    return QCoreApplication::translate("PanoramaBase", text).toStdWString();
}

} // namespace orx::detail
