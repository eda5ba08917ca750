/*
 * Fills the shell's format entries with functions that create, query and destroy the global
 * Formats registry. Binding builds a host record from paths, settings and callbacks, creates the
 * registry with it and then installs the JPEG hooks that forward to the registry. Release undoes
 * this in reverse order. The hooks test Formats on each call, so before binding and after release
 * they answer with null or -1.
 */
#include "app/shell/mainwindow/formats_binding.h"

#include "app/dialogs/open_dialogs.h"
#include "app/dialogs/save_dialogs.h"

#include "app/shell/mainwindow/shell_services.h"

#include "app/dialogs/progress.h"
#include "app/shell/app_paths.h"
#include "app/shell/host/config.h"
#include "app/shell/host/host_hooks.h"
#include "app/shell/message_box.h"
#include "app/shell/shell_hooks.h"
#include "io/color_management.h"
#include "io/image_io.h"

#include <memory>

void connectFormatServices(ShellServices& s)
{
    // Entries that are already set stay as they are, so a caller can supply its own beforehand.
    if (!s.bindFormats)
        s.bindFormats = [](OrravixQT&) {
            orx::ImageIOHost host;
            host.programDir = ExeDir;
            host.appDataDir = AppDataDirC;
            // The RAW settings as they stand at each load (the RAW dialog changes them).
            host.rawSettings = [] {
                const orx::_STITCHCONFIG& sc = config.stitch;
                orx::RawImageSettings raw;
                raw.sixteenBit = sc.Raw16Bit;
                raw.cameraWB = sc.RawCameraWB;
                raw.autoWB = sc.RawAutoWB;
                raw.brightness = sc.RawBrightness;
                raw.colorProfile = sc.RawColorProfile;
                return raw;
            };
            // Read once while binding, unlike the RAW settings, so a later change of the switch
            // does not reach this host record.
            host.cmsEnabled = orx::ColorManagement::cmsEnabled ? 1 : 0;
            host.progress = [](int done, int total) { Progress::setProgress(done, total); };
            host.showError = [](const std::wstring& title, const std::wstring& text) {
                ShellMessageBox::critical(shellMainWindow(), QString::fromStdWString(text),
                                          QString::fromStdWString(title));
            };
            // The shell names what is missing and ends the program itself.
            auto missing = std::make_shared<std::wstring>();
            host.fatal = [missing](const std::wstring& text) { *missing = text; };
            Formats = new ImageIO(SaveDialog, OpenDialog, std::move(host));
            // A non-empty return names what is missing, and the JPEG hooks are then not installed.
            // An empty string means success.
            if (!missing->empty())
                return *missing;
            orx::HostHooks& e = orx::hostHooks();
            e.writeJPG2Mem = [](unsigned char* pixels, int width, int height, int* size) {
                return Formats ? Formats->writeJPG2Mem(pixels, width, height, size) : nullptr;
            };
            // Takes back blocks handed out by writeJPG2Mem, so that the registry that allocated
            // them also frees them.
            e.freeJPGMem = [](unsigned char* block) {
                if (Formats)
                    Formats->freeJPGMem(block);
            };
            e.jpgFilterID = [] { return Formats ? Formats->jpegId : -1; };
            return std::wstring();
        };
    if (!s.jpegFormatId)
        s.jpegFormatId = [] { return Formats ? Formats->jpegId : -1; };
    if (!s.releaseFormats)
        s.releaseFormats = [] {
            // The hooks go first, then the registry, so no hook is left installed once the object
            // behind it is gone. Clearing the pointer makes a second release harmless, since
            // deleting null does nothing.
            orx::HostHooks& e = orx::hostHooks();
            e.writeJPG2Mem = nullptr;
            e.freeJPGMem = nullptr;
            e.jpgFilterID = nullptr;
            delete Formats;
            Formats = nullptr;
        };
}
