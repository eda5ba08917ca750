/*
 * Turns the outcome of a multi-row alignment into one text for the user and shows it in an
 * information box. The text builder knows nothing of the document: it gets the report, the image
 * lists and a callback for names, and starts a new paragraph only for a list that has something to
 * say. The display function collects these from the document, builds the name callback and hands
 * the finished text to the box. Images travel as zero-based indices throughout and become names
 * only at the moment they are inserted.
 */
#include "app/shell/mainwindow/alignment_report.h"

#include "app/shell/message_box.h"
#include "core/image/local_number.h"
#include "core/sourceimage/pano_image.h"

#include <QCoreApplication>

#include <filesystem>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("OrravixQt", text); }

// The choice goes by the unrounded value: 9.999 is still below 10 and gets the 2, while 10.0 gets
// the 1.
QString pixels(double v) { return orx::localNumber(v, v < 10 ? 2 : 1); }

} // namespace

// Paragraphs are appended in a fixed order: totals, worst pair, far pairs, misplaced, regrouped,
// left out, unplaced, held by one link. An empty list adds neither heading nor blank line, so the
// defaulted parameters can be omitted freely.
QString alignmentReportText(const orx::PanoramaMultiRow::AlignmentReport& report, const std::vector<int>& misplaced,
                            const std::function<QString(int)>& name, const std::vector<int>& leftOut,
                            const std::vector<int>& regrouped,
                            const std::vector<orx::OxRegistration::AlignmentVerification::Unplaced>& unplaced,
                            const std::vector<orx::OxRegistration::AlignmentVerification::HeldByOneLink>& heldByOne)
{
    using Verification = orx::OxRegistration::AlignmentVerification;
    // The totals are the one sentence that does not depend on a condition, so the text is never
    // empty, even for a report without pairs.
    QString text = tr("Ausrichtung: %1 Kontrollpunkte in %2 Bildpaaren, mittlerer Fehler %3 Pixel.")
                       .arg(report.points)
                       .arg(report.pairs.size())
                       .arg(pixels(report.rms));
    // worst is an index into report.pairs; a negative value means there is no worst pair, so it
    // must be tested before the cast to size_t.
    if (report.worst >= 0) {
        const auto& w = report.pairs[size_t(report.worst)];
        // A single arg call with four strings replaces the markers in one pass, so a file name
        // that itself contains something like %3 is not filled in by a later value.
        text += "\n" + tr("Schlechtestes Bildpaar: %1 – %2 mit %3 Pixel (Median der Bildpaare %4 Pixel).")
                           .arg(name(w.imgA), name(w.imgB), pixels(w.rms), pixels(report.medianPair));
    }
    if (!report.far.empty()) {
        text += "\n\n" + tr("Weit über dem Median liegen diese Bildpaare:");
        // far holds positions in report.pairs, not image numbers; the two images come from the
        // pair found there.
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
    // Collected apart from text, because entries can be skipped: the heading is added only if at
    // least one remains. With nothing but LeftOut entries the whole paragraph is dropped.
    QString out;
    for (const Verification::Unplaced& u : unplaced) {
        // These belong to the paragraph fed by leftOut; listing them here too would name them
        // twice.
        if (u.reason == Verification::Unplaced::Reason::LeftOut)
            continue;
        // This reason is complete in itself, so none of the details about comparisons and searches
        // are gathered for it.
        if (u.reason == Verification::Unplaced::Reason::OverlapsNone) {
            out += "\n" + tr("%1: überlappt nach den berechneten Positionen keines der verbundenen Bilder").arg(name(u.image));
            continue;
        }
        // One of the two phrases on compared partners is added in either case, so the brackets in
        // the final sentence are never empty. The rest follow only when their count is above zero
        // or the search has a result to tell.
        QStringList tried;
        if (u.triedPartners > 0)
            tried << tr("mit verbundenen Bildern verglichen: %1, keine Überlappung bestätigt").arg(u.triedPartners);
        else
            tried << tr("mit keinem verbundenen Bild verglichen, zu wenige gemeinsame Merkmale");
        if (u.droppedLinks > 0)
            tried << tr("Verknüpfungen mit verbundenen Bildern, die nicht passten und entfernt wurden: %1").arg(u.droppedLinks);
        if (u.otherLinks > 0)
            tried << tr("geprüfte Verknüpfungen nur mit anderen weggelassenen Bildern: %1").arg(u.otherLinks);
        switch (u.search) {
        case Verification::WeakSearch::NoPattern:
            tried << tr("zu gleichförmig für die Suche nach dem Helligkeitsmuster");
            break;
        case Verification::WeakSearch::NoUniquePlace:
            tried << tr("die Suche nach dem Helligkeitsmuster fand keinen eindeutigen Platz");
            break;
        case Verification::WeakSearch::PointsDoNotFit:
            tried << tr("die Suche nach dem Helligkeitsmuster fand keinen Platz, an dem seine Punkte passen");
            break;
        case Verification::WeakSearch::DoesNotStay:
            tried << tr("die Suche nach dem Helligkeitsmuster fand einen Platz, den die Ausgleichung nicht hielt");
            break;
        // Other search outcomes add no phrase; a new one needs its own case to be mentioned.
        default:
            break;
        }
        out += "\n" + tr("%1: keine geprüften Verknüpfungen mit einem verbundenen Bild (%2)")
                          .arg(name(u.image), tried.join("; "));
    }
    if (!out.isEmpty())
        text += "\n\n" + tr("Diese Bilder wurden weggelassen:") + out;
    if (!heldByOne.empty()) {
        text += "\n\n" + tr("Diese Bilder hängen an einer einzigen Verknüpfung mit wenigen Punkten und sind "
                            "vielleicht ungenau platziert:");
        for (const Verification::HeldByOneLink& h : heldByOne)
            text += "\n" + tr("%1: durch eine Verknüpfung von %2 Punkten mit %3 platziert")
                               .arg(name(h.image))
                               .arg(h.points)
                               .arg(name(h.partner));
    }
    return text;
}

void showAlignmentReport(QWidget* parent, orx::PanoramaMultiRow* doc)
{
    if (!doc)
        return;
    const orx::PanoramaMultiRow::AlignmentReport report = doc->alignmentReport();
    // A missing document or a report without pairs ends silently, with no empty box.
    if (report.pairs.empty())
        return;
    // Falls back to the one-based number when the index is outside the document or the path has no
    // file part: index 4 shows as 5. Otherwise only the file part is shown, "img_05.jpg" for
    // "/pano/img_05.jpg".
    auto name = [doc](int i) {
        if (i < 0 || i >= doc->imageCount())
            return QString::number(i + 1);
        const std::string& file = doc->image(i)->fileName;
        const QString base = QString::fromStdString(std::filesystem::path(file).filename().string());
        return base.isEmpty() ? QString::number(i + 1) : base;
    };
    ShellMessageBox::information(parent,
                                 alignmentReportText(report, doc->misplacedImages(), name, doc->leftOutImages(),
                                                     doc->regroupedImages(), doc->unplacedImages(),
                                                     doc->heldByOneLink()),
                                 tr("Ausrichtung"));
}
