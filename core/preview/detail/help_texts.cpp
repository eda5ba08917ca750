/*
 * Chooses the help panel's texts from a snapshot of the project's state. HelpState::of reads the
 * document once; the text functions look only at that snapshot, so a change of status, view or
 * mode needs a new one. The choice goes by project kind and by workflow step (status up to 1, 2 to
 * 11, 12 and above), and for multi-row projects also by view and edit mode. Headline, info text,
 * remark and mouse picture are decided separately, so a new mode or step has to be considered in
 * each of them.
 */
#include "core/preview/detail/help_texts.h"

#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"

#include <QCoreApplication>

namespace orx::detail {

namespace {

// The German literal is itself the lookup key, together with the context name. Changing either one
// detaches existing translations, and Qt then returns the German text as it stands.
QString tr(const char* text)
{
    return QCoreApplication::translate("TooltipWindow", text);
}

// Appended to the default control texts of the 3D and 2D views. It is looked up as a string of its
// own, and the leading line breaks set it off from the list of controls before it.
const char* const kPreviewParagraphs =
    "\n\nDie Darstellung zeigt eine Vorschau des Panoramas."
    "\n\nSie können Korrekturen am Panorama mit den Funktionen unter 'Bearbeiten' vornehmen oder das Panorama "
    "mittels 'Berechnen/Zuschneiden' fertigstellen.";

// These are the modes with their own multi-row headline; remarkText leaves its remark out for
// them. A mode added to the switch in headlineText probably belongs here too.
bool modeWithOwnText(int m) { return m == 3 || m == 5 || m == 11 || m == 12; }

} // namespace

HelpState HelpState::of(PanoramaBase* pano)
{
    // Without a document the defaults stay: kind None and status 0, for which all three texts are
    // empty and no picture is shown.
    HelpState s;
    if (!pano)
        return s;
    // The object's type is tested before its panorama mode, so a multi-row object counts as
    // MultiRow whatever getPanoMode returns. Only this branch sets view; for the other kinds it
    // stays 0.
    if (auto* mr = dynamic_cast<PanoramaMultiRow*>(pano)) {
        s.kind = MultiRow;
        s.view = mr->getDisplayMode();
    } else {
        s.kind = pano->getPanoMode() == kPanoDocument ? Document : SingleRow;
    }
    s.status = pano->getStatus();
    s.mode = pano->editMode();
    s.panoMode = pano->getPanoMode();
    s.imported = pano->IsSrcPano();
    return s;
}

QString headlineText(const HelpState& s)
{
    switch (s.kind) {
    case HelpState::None:
        return {};
    case HelpState::MultiRow:
        if (s.beforeStitch())
            return tr("Mehrreihiges Panorama - Einzelbilder importieren");
        // The edit mode is looked at before the step, so it wins even after rendering: mode 5 at
        // status 12 still gives the brightness headline, while mode 0 gives the one for
        // post-processing.
        switch (s.mode) {
        case 3: return tr("Mehrreihiges Panorama - Bildausrichtung bearbeiten");
        case 5: return tr("Mehrreihiges Panorama - Helligkeitskorrektur ändern");
        case 11: return tr("Mehrreihiges Panorama - Horizont begradigen");
        case 12: return tr("Mehrreihiges Panorama - Grafiken einfügen");
        default: break;
        }
        return s.inWork() ? tr("Mehrreihiges Panorama - Bearbeiten und fertigstellen")
                          : tr("Mehrreihiges Panorama - Nachbearbeiten und ausgeben");
    case HelpState::Document:
        if (s.beforeStitch())
            return tr("Dokument zusammenfügen - Einzelbilder importieren");
        return s.inWork() ? tr("Dokument zusammenfügen - Bearbeiten und fertigstellen")
                          : tr("Dokument zusammenfügen - Nachbearbeiten und ausgeben");
    case HelpState::SingleRow:
        // One-shot panoramas differ only before stitching; from status 2 on they share the
        // single-row headlines. The imported flag works the other way round and counts only from
        // status 2 on.
        if (s.beforeStitch())
            return s.panoMode == kPanoOneShot ? tr("One-Shot-Panorama - Bild importieren")
                                              : tr("Einreihiges Panorama - Einzelbilder importieren");
        if (s.inWork())
            return s.imported ? tr("Panorama bearbeiten und fertigstellen")
                              : tr("Einreihiges Panorama - Bearbeiten und fertigstellen");
        return s.imported ? tr("Panorama nachbearbeiten und ausgeben")
                          : tr("Einreihiges Panorama - Nachbearbeiten und ausgeben");
    }
    return {};
}

namespace {

// Called by infoText for status 2 to 11 only. The letters (A) and (B) in the texts refer to the
// buttons marked in the mouse picture, so texts and picture have to stay in step.
QString multiRowInWork(const HelpState& s)
{
    // The thumbnail view has one text for every edit mode and mentions no mouse buttons, which
    // matches illustrationShown returning false for view 0.
    if (s.view == 0)
        return tr("Übersicht über die Einzelbilder.\n\nSie können Korrekturen am Panorama mit den Funktionen unter "
                  "'Bearbeiten' vornehmen oder das Panorama mittels 'Berechnen/Zuschneiden' fertigstellen.");
    if (s.view == 1) {
        switch (s.mode) {
        case 3:
            return tr("Steuerung der 3D-Ansicht:\n\n-(A) Linke Maustaste:\nBild greifen und verschieben oder an der "
                      "Ecke eines Bildes greifen und drehen\n-(B) Rechte Maustaste: Kamera bewegen\n- Mausrad: "
                      "einzoomen/auszoomen");
        case 5:
            return tr("Steuerung der 3D-Ansicht:\n\n-(A) Linke Maustaste: Einzelbild auswählen\n-(B) Rechte "
                      "Maustaste: Kamera bewegen\n- Mausrad: einzoomen/auszoomen");
        case 12:
            return tr("Steuerung der 3D-Ansicht:\n\n-(A) Linke Maustaste:\nGrafik greifen und verschieben, an einer "
                      "Ecke greifen und drehen oder an einer Kante greifen und die Größe ändern\n-(B) Rechte "
                      "Maustaste: Kamera bewegen\n- Mausrad: einzoomen/auszoomen");
        // Mode 11 ends up here as well, since only the 2D view has controls for it. Its headline
        // is still the one for the horizon.
        default:
            return tr("Steuerung der 3D-Ansicht:\n\n-(A) Linke Maustaste: Kamera bewegen\n-(B) Rechte Maustaste: "
                      "Kamera bewegen\n- Mausrad: einzoomen/auszoomen")
                   + tr(kPreviewParagraphs);
        }
    }
    if (s.view == 2) {
        switch (s.mode) {
        case 3:
            return tr("Steuerung der 2D-Ansicht:\n\n-(A) Linke Maustaste:\nBild greifen und verschieben oder an der "
                      "Ecke eines Bildes greifen und drehen\n-(B) Rechte Maustaste: Ansicht scrollen");
        case 5:
            return tr("Steuerung der 2D-Ansicht:\n\n-(A) Linke Maustaste: Einzelbild auswählen\n-(B) Rechte "
                      "Maustaste: Ansicht scrollen");
        case 11:
            return tr("Steuerung der 2D-Ansicht:\n\n-(A) Linke Maustaste: Panorama greifen und verschieben oder "
                      "drehen\n-(B) Rechte Maustaste: Ansicht scrollen");
        case 12:
            return tr("Steuerung der 2D-Ansicht:\n\n-(A) Linke Maustaste:\nGrafik greifen und verschieben, an einer "
                      "Ecke greifen und drehen oder an einer Kante greifen und die Größe ändern\n-(B) Rechte "
                      "Maustaste: Ansicht scrollen");
        default:
            return tr("Steuerung der 2D-Ansicht:\n\n-(A) Linke Maustaste: Ansicht scrollen\n-(B) Rechte Maustaste: "
                      "Ansicht scrollen")
                   + tr(kPreviewParagraphs);
        }
    }
    return {};
}

} // namespace

QString infoText(const HelpState& s)
{
    if (s.kind == HelpState::None)
        return {};
    // One text serves all three project kinds, so this comes before the switch. Below this point
    // the status is at most 11, and after a failed beforeStitch test it lies in 2..11.
    if (s.rendered())
        return tr("Das Panorama kann nun mit 'Speichern' in verschiedenen Formaten ausgegeben oder ausgedruckt "
                  "werden.\n\nMit 'Optimieren' und 'Skalieren' kann das Bild noch etwas verbessert werden, mit "
                  "'Hotspots' wird es Teil einer virtuellen Tour.\n\nUm Korrekturen am Panorama vorzunehmen, "
                  "gelangen Sie mit 'Bearbeiten' oder 'Berechnen/Zuschneiden' zurück zu den vorherigen "
                  "Arbeitsschritten");
    switch (s.kind) {
    case HelpState::MultiRow:
        if (s.beforeStitch())
            return tr("Mit 'Importieren...' können die Einzelbilder für das Panorama geladen werden.\n\nDie Bilder "
                      "können in beliebiger Reihenfolge und Lage vorliegen.\n\nFahren Sie dann mit dem Einstellen "
                      "der 'Vorgaben' oder 'Ausrichten' zum Panorama fort.");
        return multiRowInWork(s);
    case HelpState::Document:
        if (s.beforeStitch())
            return tr("Mit 'Importieren...' können die Teilbilder des Dokuments geladen werden.\n\nOrdnen Sie die "
                      "Bilder dann zunächst in der korrekten Reihenfolge an und drehen Sie die Bilder ggf. in die "
                      "passende Lage.\n\nFahren Sie dann mit dem 'Ausrichten' der Bilder fort.");
        return tr("Die Darstellung zeigt nun eine Vorschau des Dokuments.\n\nSie können Korrekturen mit den "
                  "Funktionen unter 'Bearbeiten' vornehmen oder das Zusammenfügen mittels "
                  "'Berechnen/Zuschneiden' abschließen.");
    case HelpState::SingleRow:
        if (s.beforeStitch())
            return s.panoMode == kPanoOneShot
                       ? tr("Mit 'Importieren...' kann das One-Shot-Panorama für die Verarbeitung geladen werden")
                       : tr("Mit 'Importieren...' können die Einzelbilder für das Panorama geladen werden.\n\nOrdnen "
                            "Sie die Bilder dann zunächst in der korrekten Reihenfolge an und drehen Sie die Bilder "
                            "ggf. in die passende Lage.\n\nFahren Sie dann mit dem Einstellen der 'Vorgaben' oder "
                            "'Ausrichten' zum Panorama fort.");
        return tr("Die Darstellung zeigt nun eine Vorschau des Panoramas.\n\nSie können Korrekturen am Panorama mit "
                  "den Funktionen unter 'Bearbeiten' vornehmen oder das Panorama mittels 'Berechnen/Zuschneiden' "
                  "fertigstellen.");
    // Already handled at the top; naming it keeps the switch complete, so a compiler that checks
    // enum switches can report a newly added kind.
    case HelpState::None:
        break;
    }
    return {};
}

QString remarkText(const HelpState& s)
{
    // The remark is about the reduced preview, so it appears only for status 2 to 11, and not for
    // an imported panorama of any kind.
    if (!s.inWork() || s.imported)
        return {};
    if (s.kind == HelpState::MultiRow) {
        // Status 5 in view 2 with mode 0 gives the remark; the same state with mode 3, or in view
        // 0, gives none.
        if (s.view != 0 && !modeWithOwnText(s.mode))
            return tr("Die Darstellung zeigt die ausgerichteten Bilder in reduzierter Auflösung, noch nicht die "
                      "endgültige Qualität des Panoramas. Diese wird erst mit 'Berechnen/Zuschneiden' erreicht.");
        return {};
    }
    if (s.kind == HelpState::Document || s.kind == HelpState::SingleRow)
        return tr("Die Darstellung zeigt eine verkleinerte Vorschau und noch nicht die endgültige Qualität des "
                  "Panoramas. Diese wird erst mit 'Berechnen/Zuschneiden' erreicht.");
    return {};
}

bool illustrationShown(const HelpState& s)
{
    // The edit mode plays no part here: each control text of the 3D and 2D views names the buttons
    // (A) and (B), including the default ones.
    return s.kind == HelpState::MultiRow && s.inWork() && s.view != 0;
}

} // namespace orx::detail
