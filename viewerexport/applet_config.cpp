/*
 * Holds the process-wide viewer settings and fills them with their defaults. Two initialisers
 * write them independently: one sets appearance and behaviour in aconfig, the other takes the
 * start view from the record behind parcd. The translation catalogue must be loaded first, because
 * both the progress text and the viewer language are read from it.
 */
#include "viewerexport/applet_config.h"

#include "viewerexport/export_record.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cmath>

namespace orx {

_VXQTVRRecord* parcd = nullptr;

_AppletConfigRecord aconfig;
_AppletConfigRecord backup_aconfig;
_FovSettings fovconfig;
_FovSettings backup_fovconfig;
appletparams applet_params;

namespace {

// "Cancel" gives "en" and "Annuler" gives "fr"; the untranslated "Abbrechen" falls through to
// "de". French needs two letters because the German word also begins with A.
std::string languageFromCatalogue()
{
    const QString cancel = QCoreApplication::translate("QObject", "Abbrechen");
    if (cancel.startsWith(QLatin1Char('C')))
        return "en";
    if (cancel.startsWith(QLatin1String("An")))
        return "fr";
    return "de";
}

} // namespace

void initAppletConfig()
{
    _AppletConfigRecord& c = aconfig;
    c.borderColor = 0;
    c.showBorder = false;
    c.textColor = 0xffffff;
    c.shadowColor = 0;
    c.showHotspots = true;
    c.mouseMode = 0;
    c.touchMode = 0;
    c.progressText = QCoreApplication::translate("QObject", "Laden: %d%").toStdWString();
    c.title.clear();
    c.autoPlay = false;
    c.panRate = 2.0;
    c.tiltRate = 0.0;
    c.zoomRate = 1.0;
    c.restart = 5;
    c.showToolbar = true;
    c.toolbar.layout = 0;
    c.toolbar.position = 0;
    c.toolbar.design = 12;
    c.toolbar.playButton = true;
    c.toolbar.buttonWidth = 24;
    c.toolbar.buttonHeight = 20;
    c.toolbar.fullscreenButton = true;
    c.toolbar.dpiDependent = true;
    c.toolbar.touchZoomButtonsOnly = true;
    c.lang = languageFromCatalogue();
    c.logoFileName.clear();
    c.logoImage.clear();
    c.logoURL.clear();
    c.sound.clear();
    c.soundFileName.clear();
}

// A stored view is taken over unchanged. Otherwise, with 60 degrees of pan and 20 of tilt, 1.667 *
// 20 = 33.3 is the smaller extent, and 0.9 of it gives an hfov of 30.
_FovSettings startViewFor(const _VXQTVRRecord& r)
{
    _FovSettings f;
    if (r.viewHfov > 0.0) {
        f.minHfov = r.viewMinHfov;
        f.maxHfov = r.viewMaxHfov;
        f.hfov = r.viewHfov;
        f.pan = r.viewPan;
        f.tilt = r.viewTilt;
        return f;
    }
    const double panExtent = std::fabs(r.maxPan - r.minPan);
    const double tiltExtent = std::fabs(r.negMinTilt - r.negMaxTilt);
    f.minHfov = 5.0;
    f.maxHfov = 140.0;
    // 1.666... = a 5:3 viewer window: the view must fit the tilt extent too.
    f.hfov = std::min(90.0, 0.9 * std::min(panExtent, 1.6666666666666667 * tiltExtent));
    f.pan = r.minPan + panExtent / 2.0;
    f.tilt = 0.0;
    return f;
}

void initFovConfig()
{
    // Without a record fovconfig keeps its previous values.
    if (parcd)
        fovconfig = startViewFor(*parcd);
}

void updateScaledSize(appletparams& p)
{
    // The product is formed in 64 bits so that large sizes cannot overflow. The division
    // truncates: 1001 at 95 percent is 95095 / 100 = 950.
    p.scaledWidth = static_cast<int32_t>(static_cast<int64_t>(p.width) * p.scale / 100);
    p.scaledHeight = static_cast<int32_t>(static_cast<int64_t>(p.height) * p.scale / 100);
}

std::string WStringToStringAscii(const std::wstring& text)
{
    // Qt 6 has no toAscii; Latin-1 is its 8-bit equivalent.
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.size())).toLatin1().toStdString();
}

// Each byte becomes one character, so UTF-8 input would turn an accented letter into two.
std::wstring StringToWStringAscii(const std::string& text)
{
    return QString::fromLatin1(text.c_str(), static_cast<qsizetype>(text.size())).toStdWString();
}

} // namespace orx
