#include "app/shell/mainwindow/alignment_report.h"

#include "app/shell/message_box.h"
#include "core/image/local_number.h"
#include "core/sourceimage/pano_image.h"

#include <QCoreApplication>

#include <filesystem>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("OrravixQt", text); }

QString pixels(double v) { return orx::localNumber(v, v < 10 ? 2 : 1); }

} // namespace

QString alignmentReportText(const orx::PanoramaMultiRow::AlignmentReport& report, const std::vector<int>& misplaced,
                            const std::function<QString(int)>& name, const std::vector<int>& leftOut,
                            const std::vector<int>& regrouped)
{
    QString text = tr("Ausrichtung: %1 Kontrollpunkte in %2 Bildpaaren, mittlerer Fehler %3 Pixel.")
                       .arg(report.points)
                       .arg(report.pairs.size())
                       .arg(pixels(report.rms));
    if (report.worst >= 0) {
        const auto& w = report.pairs[size_t(report.worst)];
        text += "\n" + tr("Schlechtestes Bildpaar: %1 – %2 mit %3 Pixel (Median der Bildpaare %4 Pixel).")
                           .arg(name(w.imgA), name(w.imgB), pixels(w.rms), pixels(report.medianPair));
    }
    if (!report.far.empty()) {
        text += "\n\n" + tr("Weit über dem Median liegen diese Bildpaare:");
        for (size_t i : report.far) {
            const auto& p = report.pairs[i];
            text += "\n" + tr("%1 – %2: %3 Pixel (höchstens %4 Pixel, %5 Punkte)")
                               .arg(name(p.imgA), name(p.imgB), pixels(p.rms), pixels(p.maximum))
                               .arg(p.points);
        }
        text += "\n" + tr("Dort können Bildteile doppelt erscheinen oder versetzt sein.");
    }
    if (!misplaced.empty()) {
        QStringList names;
        for (int i : misplaced)
            names << name(i);
        text += "\n\n" + tr("Diese Bilder passen nicht zu allen ihren Überlappungen und sind vielleicht falsch "
                            "platziert: %1")
                             .arg(names.join(", "));
    }
    auto names = [&](const std::vector<int>& images) {
        QStringList list;
        for (int i : images)
            list << name(i);
        return list.join(", ");
    };
    if (!regrouped.empty())
        text += "\n\n" + tr("Diese Bilder hingen an falschen Verknüpfungen und wurden nach ihren übrigen "
                            "Überlappungen neu platziert: %1")
                             .arg(names(regrouped));
    if (!leftOut.empty())
        text += "\n\n" + tr("Diese Bilder passen weder mit ihren Verknüpfungen noch gedreht zum übrigen Panorama "
                            "und wurden weggelassen: %1")
                             .arg(names(leftOut));
    return text;
}

void showAlignmentReport(QWidget* parent, orx::PanoramaMultiRow* doc)
{
    if (!doc)
        return;
    const orx::PanoramaMultiRow::AlignmentReport report = doc->alignmentReport();
    if (report.pairs.empty())
        return;
    auto name = [doc](int i) {
        if (i < 0 || i >= doc->imageCount())
            return QString::number(i + 1);
        const std::string& file = doc->image(i)->fileName;
        const QString base = QString::fromStdString(std::filesystem::path(file).filename().string());
        return base.isEmpty() ? QString::number(i + 1) : base;
    };
    ShellMessageBox::information(parent, alignmentReportText(report, doc->misplacedImages(), name, doc->leftOutImages(),
                                                                     doc->regroupedImages()), tr("Ausrichtung"));
}
