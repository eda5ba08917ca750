/*
 * Fetches one property of the X11 root window as bytes, through function pointers looked up at run
 * time. displayICCProfile loads the Xlib table, opens the display, finds the atom, reads the
 * property, copies it out and then releases the buffer and the connection. A step that fails
 * leaves the result empty.
 */
#include "platform/system/display_profile.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace orx::platform {
namespace {

// The few Xlib entry points used, with Xlib's own types reduced to what the calls need.
using Display = void;
using Window = unsigned long;
using Atom = unsigned long;
using XOpenDisplayFn = Display* (*)(const char*);
using XCloseDisplayFn = int (*)(Display*);
using XDefaultRootWindowFn = Window (*)(Display*);
using XInternAtomFn = Atom (*)(Display*, const char*, int);
using XGetWindowPropertyFn = int (*)(Display*, Window, Atom, long, long, int, Atom, Atom*, int*, unsigned long*,
                                     unsigned long*, unsigned char**);
using XFreeFn = int (*)(void*);

constexpr int kSuccess = 0;
constexpr Atom kAnyPropertyType = 0;
constexpr long kMaxBytes = 1000000;

struct Xlib {
    void* handle = nullptr;
    XOpenDisplayFn openDisplay = nullptr;
    XCloseDisplayFn closeDisplay = nullptr;
    XDefaultRootWindowFn rootWindow = nullptr;
    XInternAtomFn internAtom = nullptr;
    XGetWindowPropertyFn getWindowProperty = nullptr;
    XFreeFn free = nullptr;

    // One missing symbol gives false, so after true the pointers need no check. On false the
    // handle may still be open; the destructor closes it.
    bool load()
    {
        handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return false;
        openDisplay = reinterpret_cast<XOpenDisplayFn>(dlsym(handle, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<XCloseDisplayFn>(dlsym(handle, "XCloseDisplay"));
        rootWindow = reinterpret_cast<XDefaultRootWindowFn>(dlsym(handle, "XDefaultRootWindow"));
        internAtom = reinterpret_cast<XInternAtomFn>(dlsym(handle, "XInternAtom"));
        getWindowProperty = reinterpret_cast<XGetWindowPropertyFn>(dlsym(handle, "XGetWindowProperty"));
        free = reinterpret_cast<XFreeFn>(dlsym(handle, "XFree"));
        return openDisplay && closeDisplay && rootWindow && internAtom && getWindowProperty && free;
    }
    ~Xlib()
    {
        if (handle) dlclose(handle);
    }
};

} // namespace

std::vector<unsigned char> displayICCProfile()
{
    std::vector<unsigned char> result;
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return result;
    // Must outlive the connection: its destructor unloads the library that closeDisplay runs in.
    Xlib x;
    if (!x.load()) return result;
    Display* dpy = x.openDisplay(nullptr);
    if (dpy == nullptr) return result;
    // Zero (None) means the name was never interned on this server, so no window can carry the
    // property.
    const Atom atom = x.internAtom(dpy, "_ICC_PROFILE", 1 /* only if it exists */);
    if (atom != 0) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // The length is counted in 32-bit units.
        if (x.getWindowProperty(dpy, x.rootWindow(dpy), atom, 0, kMaxBytes / 4 + 1, 0, kAnyPropertyType, &type,
                                &format, &items, &after, &data) == kSuccess
            && data != nullptr) {
            // Format 8 makes items a byte count. The request covers 250001 units, 1000004 bytes; a
            // longer property leaves after above 0 and is dropped whole, since a truncated profile
            // is useless.
            if (format == 8 && after == 0 && items > 0 && items < static_cast<unsigned long>(kMaxBytes))
                result.assign(data, data + items);
            // Xlib allocated the buffer, so it is freed here even when the check refused its
            // contents.
            x.free(data);
        }
    }
    x.closeDisplay(dpy);
    return result;
}

} // namespace orx::platform
