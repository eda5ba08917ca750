/*
 * Collects a panorama's properties as pairs of label and value and shows them in a two-column
 * table that can be copied as text. report does the collecting, using the formatting helpers and
 * the two lens rows; which rows appear, and which hold a dash, depends on the panorama mode and
 * the stitching status. showEvent calls build, which makes a new table model from the report on
 * each show. clipboardText reads that model, so the copied text matches what was last displayed.
 */
#include "app/dialogs/pano_info_dialog.h"

#include "app/shell/dpi_scale.h"
#include "core/image/local_number.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/registration/exposure_correction.h"
#include "core/registration/image_distortion.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"

#include <QApplication>
#include <QClipboard>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTimer>

namespace {

QString f2(double v) { return orx::localNumber(v, 2); }

// Counts below one million stay whole numbers; 2500000 is given as 2.5 million. The count is 64
// bits wide, and callers widen the width before multiplying.
QString pixelCount(long long n)
{
    return n < 1000000 ? QString::number(n) : QObject::tr("%1 Mio").arg(f2(n / 1000000.0));
}

QString fileSize(orx::PanoramaBase* doc)
{
    const orx::PanoImage* r = doc->resultImage();
    // Three colour channels without transparency: 6 bytes per pixel for a 16-bit result, 3
    // otherwise, also when there is no result image yet.
    const long long k = r && r->bytesPerPixel == 8 ? 6 : 3;
    // 64 bits: a few hundred megapixels already overflow 32.
    const long long bytes = (long long)doc->panoWidth() * doc->panoHeight() * k;
    // 10000 x 5000 pixels at 3 bytes are 150000000 bytes, about 143.05 MB. Exactly 1048576 bytes
    // still appear as 1024 kB, as the limit itself is not included.
    if (bytes > 1048576)
        return QObject::tr("%1 MB").arg(f2(bytes / 1048576.0));
    return QObject::tr("%1 kB").arg(f2(bytes / 1024.0));
}

// The longer side is divided by the shorter one, so the number that is not 1 is always above 1:
// 3000 x 1500 gives 2 to 1, 1500 x 3000 gives 1 to 2. Equal sides, 0 x 0 included, return before
// any division.
QString aspect(int w, int h)
{
    if (w == h)
        return QStringLiteral("1:1");
    if (w < h)
        return orx::localNumber(1.0, 1) + QLatin1Char(':') + f2(double(h) / w);
    return f2(double(w) / h) + QLatin1Char(':') + orx::localNumber(1.0, 1);
}

// "[a, b, c]"; where the decimal separator is a comma, the list separator
// is a semicolon.
QString numberList(std::initializer_list<double> values)
{
    QStringList parts;
    for (double v : values)
        parts << orx::localNumber(v, 4);
    const bool comma = QLocale().decimalPoint() == QLatin1String(",");
    return QLatin1Char('[') + parts.join(comma ? QStringLiteral("; ") : QStringLiteral(", ")) + QLatin1Char(']');
}

QString colourDepth(bool deep)
{
    return deep ? QObject::tr("48 Bit (Milliarden Farben)") : QObject::tr("24 Bit (16,7 Mio. Farben)");
}

} // namespace

PanoInfoDialog::PanoInfoDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    dpiScale(this, false);
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint);
}

PanoInfoDialog::~PanoInfoDialog()
{
    // The view lets go of the model before it is deleted. The model is also a child of the dialog;
    // deleting it here takes it off the child list, so it is not deleted twice.
    treeView->setModel(nullptr);
    delete table;
}

// Reads the first image only and keeps the dashes when there is no image or it carries no
// distortion data.
std::pair<QString, QString> PanoInfoDialog::lensRow(orx::PanoramaBase* doc)
{
    QString value = QStringLiteral("[-,-,-,-,-,-]");
    orx::PanoImage* img = doc->imageCount() > 0 ? doc->image(0) : nullptr;
    if (img && img->hasDistortion && img->distortion) {
        double a, b, c, d;
        orx::_tpointd first{}, second{};
        int type = 0;
        img->distortion->getLensTypeAndDistortion(&a, &b, &c, &d, &first, &second, &type);
        // The shift comes as two points, and the image's orientation picks one: landscape takes
        // the second, portrait and square take the first.
        const orx::_tpointd& s = img->width > img->height ? second : first;
        value = numberList({a, b, c, d, s.x, s.y});
    }
    return {QObject::tr("Linsenparameter [a,b,c,d,x,y]"), value};
}

std::pair<QString, QString> PanoInfoDialog::vignettingRow(orx::PanoramaBase* doc)
{
    QString value = QStringLiteral("[-,-,-]");
    orx::PanoImage* img = doc->imageCount() > 0 ? doc->image(0) : nullptr;
    // The flag and the pointer are tested before hasVignetting, which needs the object. If one
    // test fails, the dashes stay.
    if (img && img->hasExposureCorrection && img->exposureCorrection && img->exposureCorrection->hasVignetting()) {
        const double* v = img->exposureCorrection->getVignetting();
        value = numberList({v[0], v[1], v[2]});
    }
    return {QObject::tr("Vignettierungsparameter [v1,v2,v3]"), value};
}

// Returns the rows in display order and stores the index of the file list's heading in bold, which
// may be null. Without a document the list is empty and bold is left unwritten, so callers have to
// preset it.
std::vector<std::pair<QString, QString>> PanoInfoDialog::report(orx::PanoramaBase* doc, int* bold)
{
    std::vector<std::pair<QString, QString>> rows;
    if (!doc)
        return rows;
    const int S = doc->getStatus(), M = doc->getPanoMode(), N = doc->imageCount();
    const int W = doc->panoWidth(), H = doc->panoHeight();
    const orx::_panoconfig& pc = *doc->config();
    const orx::PanoImage* result = doc->resultImage();
    // Only a stitched 360° strip holds the first image twice; its closing
    // copy is neither counted nor listed among the files.
    const bool closingCopy = M != 3 && pc.full360 && !doc->IsSrcPano() && N > 1 && S >= 2;
    // Five images including the closing copy are listed as four. This relies on the copy being the
    // last image.
    const int listed = closingCopy ? N - 1 : N;
    const QString dash = QStringLiteral("-");
    auto add = [&](const QString& l, const QString& v) { rows.emplace_back(l, v); };
    add(QObject::tr("Panorama fertiggestellt"), S >= 12 ? QObject::tr("ja") : QObject::tr("nein"));
    const QString size = QStringLiteral("%1x%2").arg(W).arg(H);
    const QString angles = QObject::tr("%1 bis %2°").arg(f2(doc->minTilt())).arg(f2(doc->maxTilt()));
    // Mode 3 has its own branch, because its size, angles and projection are only reported once
    // the status has reached 12. In the other modes the rows stay in place and mode 1 shows dashes
    // for the lens and angle values.
    if (M != 3) {
        add(QObject::tr("Größe (Pixel)"), size);
        add(QObject::tr("Anzahl Pixel"), pixelCount((long long)W * H));
        add(QObject::tr("Dateigröße unkomprimiert"), fileSize(doc));
        add(QObject::tr("Brennweite"), doc->IsSrcPano() || M == 1 ? dash : QObject::tr("%1 mm").arg(f2(pc.focalLength)));
        add(QObject::tr("Horizontaler Bildwinkel (HFOV)"), M == 1 ? dash : QObject::tr("%1°").arg(f2(pc.hfov)));
        add(QObject::tr("Vertikaler Bildwinkel (VFOV)"), M == 1 ? dash : QObject::tr("%1°").arg(f2(pc.vfov)));
        add(QObject::tr("Bereich vertikales Sichtfeld"), M == 1 ? dash : angles);
        if (M != 1) {
            rows.push_back(lensRow(doc));
            rows.push_back(vignettingRow(doc));
        }
        add(QObject::tr("Verwendete Bilder"), QString::number(listed));
        // An existing result image decides the depth by its own pixel size; the document's mode is
        // used only until there is one.
        add(QObject::tr("Farbtiefe"), colourDepth(result ? result->bytesPerPixel > 7 : doc->is16BitMode()));
        add(QObject::tr("Projektion"), M == 1 ? dash : pc.spherical ? QObject::tr("Sphärisch") : QObject::tr("Zylindrisch"));
        add(QObject::tr("Seitenverhältnis"), aspect(W, H));
    } else {
        // A failed cast gives null; the rows below then show 0 connected images and the spherical
        // projection.
        auto* mr = dynamic_cast<orx::PanoramaMultiRow*>(doc);
        const bool rendered = S > 11;
        add(QObject::tr("Größe (Pixel)"), rendered ? size : dash);
        add(QObject::tr("Anzahl Pixel"), S < 12 ? dash : pixelCount((long long)W * H));
        add(QObject::tr("Dateigröße unkomprimiert"), S < 12 ? dash : fileSize(doc));
        add(QObject::tr("Brennweite"), QObject::tr("%1 mm").arg(f2(pc.focalLength)));
        if (rendered) {
            add(QObject::tr("Horizontaler Bildwinkel (HFOV)"), QObject::tr("%1°").arg(f2(pc.hfov)));
            add(QObject::tr("Vertikaler Bildwinkel (VFOV)"), QObject::tr("%1°").arg(f2(pc.vfov)));
            add(QObject::tr("Bereich vertikales Sichtfeld"), angles);
        }
        rows.push_back(lensRow(doc));
        rows.push_back(vignettingRow(doc));
        const int connected = mr ? int(mr->getConnectedImages()->size()) : 0;
        // Connected images out of all images, for example 7/9 when two have no connection.
        add(QObject::tr("Verwendete Bilder"), QStringLiteral("%1/%2").arg(connected).arg(N));
        if (rendered) {
            add(QObject::tr("Farbtiefe"), colourDepth(doc->is16BitMode()));
            add(QObject::tr("Projektion"),
                mr && !mr->getSphericalDisplay() ? QObject::tr("Zylindrisch") : QObject::tr("Sphärisch"));
            add(QObject::tr("Seitenverhältnis"), aspect(W, H));
        }
    }
    if (doc->colorManagement() && orx::ColorManagement::cmsEnabled)
        add(QObject::tr("Farbprofil"), QString::fromStdWString(orx::ColorManagement::getProfileInfo(
                                           doc->colorManagement()->getInputProfile(), cmsInfoDescription)));
    // Taken before the heading is added, so the row count equals the heading's index.
    if (bold)
        *bold = int(rows.size());
    add(QObject::tr("Dateinamen Einzelbilder"), QString());
    for (int i = 0; i < listed; ++i)
        add(QObject::tr("  Bild %1").arg(i + 1), QString::fromUtf8(doc->image(i)->fileName.c_str()));
    return rows;
}

void PanoInfoDialog::build()
{
    int heading = -1;
    const auto rows = report(document, &heading);
    // Must use the same condition as the colour profile row in report, as it reserves the table
    // row for it.
    const int P = document->colorManagement() && orx::ColorManagement::cmsEnabled ? 1 : 0;
    delete table;
    // The size is an upper bound, not the number of rows. A full report has 14 property rows, the
    // optional profile, the heading and the files: with 5 listed images and no profile that makes
    // 20 rows in a table of 21. A new property row in report needs a larger constant here, or the
    // last files would be cut off by the loop below.
    table = new QStandardItemModel(16 + P + document->imageCount(), 2, this);
    treeView->setModel(table);
    for (int r = 0; r < int(rows.size()) && r < table->rowCount(); ++r) {
        table->setData(table->index(r, 0), rows[size_t(r)].first, Qt::EditRole);
        table->setData(table->index(r, 1), rows[size_t(r)].second, Qt::EditRole);
    }
    // The heading is -1 when report had no document, and then no row is highlighted.
    if (heading >= 0 && heading < table->rowCount()) {
        QFont bold;
        bold.setWeight(QFont::Bold);
        for (int c = 0; c < 2; ++c) {
            table->setData(table->index(heading, c), bold, Qt::FontRole);
            table->setData(table->index(heading, c), QBrush(Qt::lightGray), Qt::BackgroundRole);
        }
    }
    treeView->resizeColumnToContents(0);
}

void PanoInfoDialog::showEvent(QShowEvent* event)
{
    if (!document) {
        // The close is left to the event loop, so it happens after the show has been handled and
        // not in the middle of it.
        QTimer::singleShot(0, this, &QDialog::close);
        return;
    }
    // The model has to be ready before the base class finishes the show; build also needs the
    // document tested above.
    build();
    QDialog::showEvent(event);
}

// Puts the panorama's name and a blank line first if it has a name, then one line per table row.
// Before the first build there is no table, and the name is all that is returned.
QString PanoInfoDialog::clipboardText() const
{
    QString text;
    if (document && !document->name().empty())
        text += QObject::tr("Name: ") + QString::fromStdWString(document->name()) + QStringLiteral("\r\n\r\n");
    if (!table)
        return text;
    for (int r = 0; r < table->rowCount(); ++r)
        text += table->index(r, 0).data().toString() + QStringLiteral(": ") + table->index(r, 1).data().toString() +
                QStringLiteral("\r\n");
    return text;
}

void PanoInfoDialog::on_OkButton_clicked() { close(); }

void PanoInfoDialog::on_ClipboardButton_clicked()
{
    QApplication::clipboard()->setText(clipboardText(), QClipboard::Clipboard);
}
