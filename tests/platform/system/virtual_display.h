#pragma once
// A private virtual X server (Xvfb) for tests of the display profile, with the root-window property
// set through xprop. available() is false when the tools are missing or the server does not start;
// tests then skip.

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace orx::test {

class VirtualDisplay {
public:
    VirtualDisplay()
    {
        xprop_ = QStandardPaths::findExecutable(QStringLiteral("xprop"));
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty() || xprop_.isEmpty()) return;
        // -displayfd: the server picks a free display and writes its number once it accepts clients;
        // -noreset keeps the properties when the last client disconnects.
        server_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                             QStringLiteral("-noreset")});
        if (!server_.waitForStarted()) return;
        QByteArray number;
        while (!number.contains('\n') && server_.waitForReadyRead(10000)) number += server_.readAllStandardOutput();
        number = number.trimmed();
        if (number.isEmpty()) return;
        name_ = QStringLiteral(":") + QString::fromLatin1(number);
        ready_ = runXprop({QStringLiteral("-root"), QStringLiteral("-len"), QStringLiteral("1")});
    }

    ~VirtualDisplay()
    {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            server_.waitForFinished();
        }
    }
    bool available() const { return ready_; }
    std::string name() const { return name_.toStdString(); }

    // Sets the root window's "_ICC_PROFILE" to these bytes (Xlib directly: xprop stops at 64 values).
    bool setProfile(const std::vector<unsigned char>& bytes)
    {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr) return false;
        using Display = void;
        auto open = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
        auto close = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
        auto root = reinterpret_cast<unsigned long (*)(Display*)>(dlsym(x11, "XDefaultRootWindow"));
        auto atom = reinterpret_cast<unsigned long (*)(Display*, const char*, int)>(dlsym(x11, "XInternAtom"));
        auto change = reinterpret_cast<int (*)(Display*, unsigned long, unsigned long, unsigned long, int, int,
                                               const unsigned char*, int)>(dlsym(x11, "XChangeProperty"));
        auto sync = reinterpret_cast<int (*)(Display*, int)>(dlsym(x11, "XSync"));
        bool ok = false;
        if (open && close && root && atom && change && sync) {
            if (Display* dpy = open(name_.toLatin1().constData())) {
                const unsigned long kCardinal = 6; // XA_CARDINAL
                change(dpy, root(dpy), atom(dpy, "_ICC_PROFILE", 0), kCardinal, 8, 0 /* replace */, bytes.data(),
                       static_cast<int>(bytes.size()));
                sync(dpy, 0);
                close(dpy);
                ok = true;
            }
        }
        dlclose(x11);
        return ok;
    }

private:
    bool runXprop(QStringList args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(xprop_, QStringList{QStringLiteral("-display"), name_} + args);
        p.waitForFinished();
        p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QString xprop_, name_;
    QProcess server_;
    bool ready_ = false;
};

// Sets DISPLAY for one scope and restores it afterwards.
class DisplayEnv {
public:
    explicit DisplayEnv(const char* value)
    {
        if (const char* old = std::getenv("DISPLAY")) saved_ = old, had_ = true;
        if (value) setenv("DISPLAY", value, 1);
        else unsetenv("DISPLAY");
    }
    ~DisplayEnv()
    {
        if (had_) setenv("DISPLAY", saved_.c_str(), 1);
        else unsetenv("DISPLAY");
    }

private:
    std::string saved_;
    bool had_ = false;
};

} // namespace orx::test
