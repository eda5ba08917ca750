#include "bench/document/registry.h"

#include "app/shell/host/host_hooks.h"
#include "app/shell/host/pano_interface.h"
#include "io/image_io.h"

#include <QString>

bool bindRegistry(const std::string& programDir, const std::string& tempFolder)
{
    orx::ImageIOHost host;
    host.programDir = StringToWStringFile(programDir);
    host.appDataDir = "/tmp/";
    host.showError = [](const std::wstring&, const std::wstring&) {};
    host.fatal = [](const std::wstring&) {};
    Formats = new ImageIO(nullptr, nullptr, host);
    config.TempRoot = QString::fromStdString(tempFolder).toStdWString();
    config.TempSub = L"";
    initPanoInterface();
    orx::hostHooks().jpgFilterID = [] { return Formats ? Formats->jpegId : -1; };
    return Formats->jpegId >= 0;
}
