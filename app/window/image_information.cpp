// The information texts of one image row of the image manager: the 27-entry
// information list, its tooltip and the four HTML tables whose label and
// value colours stay placeholders for the cell painter.

#include "app/window/im_tree_widget.h"
#include "app/window/image_manage_widget.h"
#include "core/image/local_number.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/registration/exposure_correction.h"
#include "core/registration/image_distortion.h"
#include "core/sourceimage/pano_image.h"
#include "io/image_io.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include <cstdio>

namespace {

// Expects a printf format with one conversion for a double. Text beyond 127 characters is cut off
// rather than written past the buffer.
std::string format(const char* f, double a)
{
    char b[128];
    std::snprintf(b, sizeof b, f, a);
    return b;
}

QString q(const std::string& s)
{
    return QString::fromUtf8(s.c_str());
}

// The colours stay as placeholders because they depend on the row's state at paint time.
// IMPropsDelegate::colouredHtml puts the real ones in, so selecting a row needs no new HTML.
const QString labelAttr = QStringLiteral(" style=\"color: ") + kLabelColour + QStringLiteral("\"");
const QString valueAttr = QStringLiteral(" style=\"color: ") + kValueColour + QStringLiteral("\"");

// Label and value go in as HTML, not as plain text. Callers rely on this for the "&nbsp;" that
// ends the labels and for the italic f of the aperture.
QString plainRow(const QString& label, const QString& value)
{
    return QStringLiteral("<tr><td align=\"right\"") + labelAttr + ">" + label + "</td><td" + valueAttr + ">" + value
           + "</td></tr>";
}

QString boldRow(const QString& label, const QString& value)
{
    return QStringLiteral("<tr><td align=\"right\"") + labelAttr + "><b>" + label + "</b></td><td" + valueAttr
           + "><b>" + value + "</b></td></tr>";
}

QString valueBoldRow(const QString& label, const QString& value)
{
    return QStringLiteral("<tr><td align=\"right\"") + labelAttr + ">" + label + "</td><td" + valueAttr + "><b>"
           + value + "</b></td></tr>";
}

// Spans both columns, so the heading lines up with the right edge of the whole table and not with
// the label column.
QString headingRow(const QString& heading)
{
    return QStringLiteral("<tr><td colspan=\"2\" align=\"right\"") + labelAttr + ">" + heading + "</td></tr>";
}

QString table(const QString& rows)
{
    return QStringLiteral("<table>") + rows + QStringLiteral("</table>");
}

// Entry 4 with its first line break replaced by a blank.
QString focalText(const std::vector<std::string>& info)
{
    // The list must hold at least five entries here; getTooltip and getPropertiesHTML resize it to
    // 27 before they call.
    QString f = q(info[4]);
    // "50.00mm\n(33.30mm)" turns into "50.00mm (33.30mm)", which keeps the value on one line in
    // the tooltip as well as in the table.
    const int at = int(f.indexOf('\n'));
    if (at >= 0)
        f.replace(at, 1, ' ');
    return f;
}

// The joining words are the catalogue's too: an English list read
// "1/60 bei f/8" and "4000 x 3000 Pixel (8 Bit)".
QString exposureText(const QString& time, const QString& fNumber)
{
    // A missing entry is "-", a single character, so a length below 2 counts as missing. Both
    // values are passed to one arg() call, so a percent sign inside the first is not taken for a
    // marker of the second.
    if (time.size() >= 2 && fNumber.size() >= 2)
        return QCoreApplication::translate("ImageManageWidget", "%1 bei %2").arg(time, fNumber);
    // With both values missing this returns the aperture's "-", so the row still shows a dash
    // instead of nothing.
    if (time.size() < 2)
        return fNumber;
    return time;
}

QString sizeText(const std::vector<std::string>& info)
{
    return QCoreApplication::translate("ImageManageWidget", "%1 Pixel (%2 Bit)").arg(q(info[2]), q(info[3]));
}

} // namespace

// Returns null for a null document or an index outside 0 to imageCount() - 1, so callers have to
// test the result.
orx::PanoImage* ImageManageWidget::getFullsizeImage(orx::PanoramaBase* d, int n)
{
    if (!d || n < 0 || n >= d->imageCount())
        return nullptr;
    if (dynamic_cast<orx::PanoramaMultiRow*>(d))
        return d->fullsizeImage(n);
    // Outside multi-row panoramas the full-size list is used only when it has one entry per image.
    // With 5 images and 3 full-size ones, index n could mean different pictures in the two lists,
    // so image(n) is taken instead.
    if (d->fullsizeImageCount() != d->imageCount())
        return d->image(n);
    return d->fullsizeImage(n);
}

// Fills entries 2 to 26 and leaves the name to the caller. Values that can't be determined are not
// written, so the list should come in empty: resize() keeps old entries, and a stale one would be
// shown as current.
void ImageManageWidget::getImageInformation(orx::PanoramaBase* d, int n, unsigned int, std::vector<std::string>& info)
{
    info.resize(27);
    orx::PanoImage* full = getFullsizeImage(d, n);
    orx::PanoImage* img = d && n >= 0 && n < d->imageCount() ? d->image(n) : nullptr;
    // A non-null full also proves that d is valid, which the code below relies on. This return
    // skips the dash step at the end, so a fresh list stays full of empty strings.
    if (!full || !img)
        return;
    char b[256];
    std::snprintf(b, sizeof b, "%d x %d", full->width, full->height);
    info[2] = b;
    // Bits per channel, not per pixel: 6 bytes with 3 channels give 48 / 3 = 16. A channel count
    // of 0 gives 0 instead of a division by zero.
    std::snprintf(b, sizeof b, "%d", full->channels > 0 ? full->bytesPerPixel * 8 / full->channels : 0);
    info[3] = b;
    double fl = 0, fl35 = 0;
    if (orx::PanoramaBase::getExifFocalLength(fl, fl35, img)) {
        if (fl35 > 0 && fl > 0)
            std::snprintf(b, sizeof b, "%.2fmm\n(%.2fmm)", fl35, fl);
        else if (fl35 > 0)
            std::snprintf(b, sizeof b, "%.2fmm\n", fl35);
        else if (fl > 0)
            std::snprintf(b, sizeof b, "??\n(%.2fmm)", fl);
        else
            b[0] = 0;
        info[4] = b;
    }
    if (img->exif) {
        double v = 0;
        std::string text;
        if (img->exif->getExposureTime(v, text))
            info[5] = text;
        text.clear();
        if (img->exif->getfNumber(v, text))
            info[6] = text;
        text.clear();
        if (img->exif->getISO(v, text))
            info[7] = text;
        std::string date;
        if (img->exif->getCreationDate(date)) {
            // A date that doesn't parse, such as "0000:00:00 00:00:00", leaves the entry empty and
            // so ends up as a dash.
            const QDateTime t =
                QDateTime::fromString(QString::fromStdString(date), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
            if (t.isValid())
                info[8] = QLocale::system().toString(t, QLocale::ShortFormat).toStdString();
        }
    }
    std::snprintf(b, sizeof b, "%d", img->srState.posX);
    info[9] = b;
    std::snprintf(b, sizeof b, "%d", img->srState.posY);
    info[10] = b;
    const orx::_panoconfig* c = d->config();
    // Lens results and angles are given from status 3 on, the same limit at which
    // updatePanoramaStatus treats the panorama as aligned and shows their columns.
    const int status = d->getStatus();
    if (status >= 3 && c->focalLength > 0) {
        // Brings both modes to one lens number. Barrel modes above 1 move down by one, so 2
        // becomes 1, 4 becomes 3 (fullframe) and 5 becomes 4 (circular), while 0 and 1 stay. The
        // field of view and the lens name below both use this number and must agree.
        int v = d->getPanoMode() == 3 ? c->mrLensType : (c->srBarrelMode > 1 ? c->srBarrelMode - 1 : c->srBarrelMode);
        info[11] = format("%.2fmm", c->focalLength);
        info[12] = format("%.2f°", orx::PanoramaBase::hfovFromFocalLength(c->focalLength, c->filmWidth,
                                                                           c->filmHeight, img, v));
        info[13] = (v == 3 ? tr("Vollbild-Fischauge (fullframe)")
                    : v == 4 ? tr("Rundbild-Fischauge (circular)")
                             : tr("Regulär"))
                       .toStdString();
    }
    if (status >= 3) {
        info[14] = format("%.2f°", img->orientation.yaw);
        info[15] = format("%.2f°", img->orientation.pitch);
        info[16] = format("%.2f°", img->orientation.roll);
    }
    if (img->hasDistortion && img->distortion) {
        double a = 0, bb = 0, cc = 0, dd = 0;
        orx::_tpointd s1{}, s2{};
        int type = 0;
        img->distortion->getLensTypeAndDistortion(&a, &bb, &cc, &dd, &s1, &s2, &type);
        info[17] = format("%.4f", a);
        info[18] = format("%.4f", bb);
        info[19] = format("%.4f", cc);
        info[20] = format("%.4f", dd);
        // The shift depends on the orientation: an image wider than high takes s2, a portrait or
        // square one takes s1.
        const orx::_tpointd& s = img->width > img->height ? s2 : s1;
        info[21] = format("%.4f", s.x);
        info[22] = format("%.4f", s.y);
    }
    // Outside mode 3 the value is the gamma; the four other results of the call are not shown. It
    // starts at 1, which reads as neutral if the call leaves it untouched.
    if (d->getPanoMode() != 3) {
        int b1 = 0, w1 = 0, b2 = 0, w2 = 0;
        double g = 1;
        d->getSRExposureGamma(img, b1, w1, b2, w2, g);
        info[23] = format("%.3f", g);
    } else if (img->hasExposureCorrection && img->exposureCorrection) {
        // Shown as the reciprocal: a stored 2.0 appears as 0.500. Zero has no reciprocal, so the
        // entry is left empty and becomes a dash.
        const double e = img->exposureCorrection->getExposureCorrectionValue();
        if (e != 0)
            info[23] = format("%.3f", 1.0 / e);
    }
    // Independent of the branch above: vignetting is listed in each mode as soon as the correction
    // has it.
    if (img->exposureCorrection && img->exposureCorrection->hasVignetting()) {
        const double* vg = img->exposureCorrection->getVignetting();
        info[24] = format("%.3f", vg[0]);
        info[25] = format("%.3f", vg[1]);
        info[26] = format("%.3f", vg[2]);
    }
    // The numbers in the user's locale; the name (0, 1) and the date (8) stay as they are.
    for (size_t k = 2; k < info.size(); ++k)
        if (k != 8 && !info[k].empty())
            info[k] = orx::localDecimals(QString::fromStdString(info[k])).toStdString();
    // Has to come last, since the steps above take an empty string to mean "no value". From here
    // on exposureText and the tables recognise a missing value by the dash.
    for (std::string& s : info)
        if (s.empty())
            s = "-";
}

// Plain text with line breaks, unlike the HTML tables. The resize only guards the indexing:
// entries it adds are empty, not dashes.
QString ImageManageWidget::getTooltip(std::vector<std::string>& info) const
{
    info.resize(27);
    return tr("Name: ") + q(info[1]) + "\n" + tr("Brennweite: ") + focalText(info) + "\n" + tr("Belichtung: ")
           + exposureText(q(info[5]), q(info[6])) + "\n" + tr("ISO: ") + q(info[7]) + "\n" + tr("Abmessungen: ")
           + sizeText(info) + "\n" + tr("Aufnahmedatum: ") + q(info[8]);
}

QString ImageManageWidget::getPropertiesHTML(std::vector<std::string>& info) const
{
    info.resize(27);
    QString f = q(info[6]);
    // Sets the leading character in italics: "f/8" becomes "<i>f</i>/8". The length test spares
    // the lone dash, which would otherwise turn into an f.
    if (f.size() >= 2)
        f.replace(0, 1, QStringLiteral("<i>f</i>"));
    return table(plainRow(tr("Name &nbsp;"), q(info[1])) + boldRow(tr("Brennweite &nbsp;"), focalText(info))
                 + plainRow(tr("Belichtung &nbsp;"), exposureText(q(info[5]), f))
                 + plainRow(tr("ISO &nbsp;"), q(info[7])) + plainRow(tr("Abmessungen &nbsp;"), sizeText(info))
                 + plainRow(tr("Aufnahmedatum &nbsp;"), q(info[8])));
}

// Mode 1 lists the offsets alone and mode 0 the lens data followed by the offsets. Other modes
// show the three angles in place of the offsets.
QString ImageManageWidget::getAlignDataHTML(std::vector<std::string>& info, int m) const
{
    info.resize(27);
    const QString offsets = plainRow(tr("x-Offset &nbsp;"), q(info[9])) + plainRow(tr("y-Offset &nbsp;"), q(info[10]));
    if (m == 1)
        return table(offsets);
    const QString lens = plainRow(tr("Objektiv-Typ &nbsp;"), q(info[13]))
                         + boldRow(tr("Brennweite (berechnet) &nbsp;"), q(info[11]))
                         + plainRow(tr("HFoV &nbsp;"), q(info[12]));
    if (m == 0)
        return table(lens + offsets);
    return table(lens + plainRow(tr("Yaw &nbsp;"), q(info[14])) + plainRow(tr("Pitch &nbsp;"), q(info[15]))
                 + plainRow(tr("Roll &nbsp;"), q(info[16])));
}

// Mode 1 shows just the correction value. The others add the vignetting, and mode 0 differs in
// that the label of the first row is not bold.
QString ImageManageWidget::getExposureDataHTML(std::vector<std::string>& info, int m) const
{
    info.resize(27);
    if (m == 1)
        return table(boldRow(tr("Korrektur-Wert &nbsp;"), q(info[23])));
    const QString first = m == 0 ? valueBoldRow(tr("Korrektur-Wert &nbsp;"), q(info[23]))
                                 : boldRow(tr("Korrektur-Wert &nbsp;"), q(info[23]));
    return table(first + headingRow(tr("Vignettierung")) + plainRow(tr("v1 &nbsp;"), q(info[24]))
                 + plainRow(tr("v2 &nbsp;"), q(info[25])) + plainRow(tr("v3 &nbsp;"), q(info[26])));
}

QString ImageManageWidget::getLensDataHTML(std::vector<std::string>& info, int m) const
{
    info.resize(27);
    // An empty table is enough here, because updatePanoramaStatus keeps this column hidden in mode
    // 1.
    if (m == 1)
        return table(QString());
    return table(headingRow(tr("Linsen-Parameter")) + plainRow(tr("a &nbsp;"), q(info[17]))
                 + plainRow(tr("b &nbsp;"), q(info[18])) + plainRow(tr("c &nbsp;"), q(info[19]))
                 + plainRow(tr("d &nbsp;"), q(info[20])) + plainRow(tr("x-Shift &nbsp;"), q(info[21]))
                 + plainRow(tr("y-Shift &nbsp;"), q(info[22])));
}

// Rewrites the texts of an existing row and leaves its thumbnail and stored image pointer alone.
// createImageItem uses it for new rows, updatePanoramaStatus for rows already listed.
void ImageManageWidget::updateItemText(int n, IMTreeItem* item)
{
    if (!document_ || !item)
        return;
    const QString name = QFileInfo(QString::fromStdWString(GetImageFilePath(document_, n))).fileName();
    std::vector<std::string> info;
    getImageInformation(document_, n, unsigned(-1), info);
    // Set after getImageInformation, which would have turned an empty name into a dash. Entry 0 is
    // emptied again for the same reason.
    info[0].clear();
    info[1] = name.toStdString();
    const int m = document_->getPanoMode();
    // The column numbers 1 to 4 are also the bit positions in the column masks and the arguments
    // of toggleColumn, so the order can't change here alone.
    item->setData(1, Qt::DisplayRole, getPropertiesHTML(info));
    item->setData(2, Qt::DisplayRole, getAlignDataHTML(info, m));
    item->setData(3, Qt::DisplayRole, getLensDataHTML(info, m));
    item->setData(4, Qt::DisplayRole, getExposureDataHTML(info, m));
    const QString tip = getTooltip(info);
    item->setData(0, Qt::ToolTipRole, tip);
    item->setData(1, Qt::ToolTipRole, tip);
}
