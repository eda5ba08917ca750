/*
 * Fills a two-column list with facts about one source image and shows it in a tool window. Showing
 * the dialog runs fill(), which writes four fixed rows, then a colour profile row if colour
 * management applies, then a heading and one row per EXIF tag. tagName() and tagValue() turn a raw
 * tag into the caption and text of its row. The public pointers are the only input, so they have
 * to be set before the dialog is shown; without an image it rejects itself.
 */
#include "app/dialogs/pic_info_dialog.h"

#include "app/shell/dpi_scale.h"
#include "core/document/panorama_base.h"
#include "core/image/local_number.h"
#include "core/project/metadata/exif_info.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"
#include "io/image_io.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTimer>

namespace {

// The EXIF entries by tag number in the program's language; GPS tags are the
// numbers below 256 (the loaders deliver no other tag there).
struct TagName {
    // Compared as a plain number with the id of a loaded tag. An id must appear only once, because
    // the first match wins.
    int id;
    // The German text is also the lookup key for the translation, so changing it here detaches it
    // from the existing translations.
    const char* german;
};
// QT_TRANSLATE_NOOP only marks a text for the translation tools and leaves the literal as it is;
// the translation happens in tagName(). The context "PicInfoDialog" must be the same in both
// places, or the lookup finds nothing and the German text is shown.
constexpr TagName kTagNames[] = {
    {0, QT_TRANSLATE_NOOP("PicInfoDialog", "GPS-Version")},
    {1, QT_TRANSLATE_NOOP("PicInfoDialog", "GPS-Breite (Nord/Süd)")},
    {2, QT_TRANSLATE_NOOP("PicInfoDialog", "GPS-Breite")},
    {3, QT_TRANSLATE_NOOP("PicInfoDialog", "GPS-Länge (Ost/West)")},
    {4, QT_TRANSLATE_NOOP("PicInfoDialog", "GPS-Länge")},
    {5, QT_TRANSLATE_NOOP("PicInfoDialog", "GPS-Höhe (Bezug)")},
    {6, QT_TRANSLATE_NOOP("PicInfoDialog", "GPS-Höhe")},
    {16, QT_TRANSLATE_NOOP("PicInfoDialog", "GPS-Blickrichtung (Bezug)")},
    {17, QT_TRANSLATE_NOOP("PicInfoDialog", "GPS-Blickrichtung")},
    {259, QT_TRANSLATE_NOOP("PicInfoDialog", "Kompression")},
    {270, QT_TRANSLATE_NOOP("PicInfoDialog", "Bildbeschreibung")},
    {271, QT_TRANSLATE_NOOP("PicInfoDialog", "Hersteller")},
    {272, QT_TRANSLATE_NOOP("PicInfoDialog", "Modell")},
    {274, QT_TRANSLATE_NOOP("PicInfoDialog", "Ausrichtung")},
    {282, QT_TRANSLATE_NOOP("PicInfoDialog", "Horizontale Auflösung")},
    {283, QT_TRANSLATE_NOOP("PicInfoDialog", "Vertikale Auflösung")},
    {296, QT_TRANSLATE_NOOP("PicInfoDialog", "Einheit der Auflösung")},
    {305, QT_TRANSLATE_NOOP("PicInfoDialog", "Software")},
    {306, QT_TRANSLATE_NOOP("PicInfoDialog", "Änderungsdatum")},
    {315, QT_TRANSLATE_NOOP("PicInfoDialog", "Fotograf")},
    {513, QT_TRANSLATE_NOOP("PicInfoDialog", "Vorschaubild (Beginn)")},
    {514, QT_TRANSLATE_NOOP("PicInfoDialog", "Vorschaubild (Länge)")},
    {531, QT_TRANSLATE_NOOP("PicInfoDialog", "YCbCr-Positionierung")},
    {33432, QT_TRANSLATE_NOOP("PicInfoDialog", "Urheberrecht")},
    {33434, QT_TRANSLATE_NOOP("PicInfoDialog", "Belichtungszeit")},
    {33437, QT_TRANSLATE_NOOP("PicInfoDialog", "Blendenzahl")},
    {34850, QT_TRANSLATE_NOOP("PicInfoDialog", "Belichtungsprogramm")},
    {34855, QT_TRANSLATE_NOOP("PicInfoDialog", "ISO-Empfindlichkeit")},
    {34864, QT_TRANSLATE_NOOP("PicInfoDialog", "Art der Empfindlichkeit")},
    {34866, QT_TRANSLATE_NOOP("PicInfoDialog", "Empfohlener Belichtungsindex")},
    {36864, QT_TRANSLATE_NOOP("PicInfoDialog", "EXIF-Version")},
    {36867, QT_TRANSLATE_NOOP("PicInfoDialog", "Aufnahmedatum")},
    {36868, QT_TRANSLATE_NOOP("PicInfoDialog", "Digitalisierungsdatum")},
    {36880, QT_TRANSLATE_NOOP("PicInfoDialog", "Zeitzone")},
    {36881, QT_TRANSLATE_NOOP("PicInfoDialog", "Zeitzone der Aufnahme")},
    {36882, QT_TRANSLATE_NOOP("PicInfoDialog", "Zeitzone der Digitalisierung")},
    {37121, QT_TRANSLATE_NOOP("PicInfoDialog", "Komponenten")},
    {37122, QT_TRANSLATE_NOOP("PicInfoDialog", "Komprimierte Bits pro Pixel")},
    {37377, QT_TRANSLATE_NOOP("PicInfoDialog", "Verschlusszeitwert")},
    {37378, QT_TRANSLATE_NOOP("PicInfoDialog", "Blendenwert")},
    {37379, QT_TRANSLATE_NOOP("PicInfoDialog", "Helligkeitswert")},
    {37380, QT_TRANSLATE_NOOP("PicInfoDialog", "Belichtungskorrektur")},
    {37381, QT_TRANSLATE_NOOP("PicInfoDialog", "Größte Blende")},
    {37382, QT_TRANSLATE_NOOP("PicInfoDialog", "Motiventfernung")},
    {37383, QT_TRANSLATE_NOOP("PicInfoDialog", "Belichtungsmessung")},
    {37384, QT_TRANSLATE_NOOP("PicInfoDialog", "Lichtquelle")},
    {37385, QT_TRANSLATE_NOOP("PicInfoDialog", "Blitz")},
    {37386, QT_TRANSLATE_NOOP("PicInfoDialog", "Brennweite")},
    {37510, QT_TRANSLATE_NOOP("PicInfoDialog", "Benutzerkommentar")},
    {37520, QT_TRANSLATE_NOOP("PicInfoDialog", "Sekundenbruchteile")},
    {37521, QT_TRANSLATE_NOOP("PicInfoDialog", "Sekundenbruchteile der Aufnahme")},
    {37522, QT_TRANSLATE_NOOP("PicInfoDialog", "Sekundenbruchteile der Digitalisierung")},
    {40960, QT_TRANSLATE_NOOP("PicInfoDialog", "FlashPix-Version")},
    {40961, QT_TRANSLATE_NOOP("PicInfoDialog", "Farbraum")},
    {40962, QT_TRANSLATE_NOOP("PicInfoDialog", "Bildbreite")},
    {40963, QT_TRANSLATE_NOOP("PicInfoDialog", "Bildhöhe")},
    {41486, QT_TRANSLATE_NOOP("PicInfoDialog", "Sensorauflösung horizontal")},
    {41487, QT_TRANSLATE_NOOP("PicInfoDialog", "Sensorauflösung vertikal")},
    {41488, QT_TRANSLATE_NOOP("PicInfoDialog", "Einheit der Sensorauflösung")},
    {41495, QT_TRANSLATE_NOOP("PicInfoDialog", "Sensortyp")},
    {41728, QT_TRANSLATE_NOOP("PicInfoDialog", "Dateiquelle")},
    {41729, QT_TRANSLATE_NOOP("PicInfoDialog", "Szenentyp")},
    {41985, QT_TRANSLATE_NOOP("PicInfoDialog", "Bildverarbeitung")},
    {41986, QT_TRANSLATE_NOOP("PicInfoDialog", "Belichtungsmodus")},
    {41987, QT_TRANSLATE_NOOP("PicInfoDialog", "Weißabgleich")},
    {41988, QT_TRANSLATE_NOOP("PicInfoDialog", "Digitalzoom")},
    {41989, QT_TRANSLATE_NOOP("PicInfoDialog", "Brennweite (KB-Format)")},
    {41990, QT_TRANSLATE_NOOP("PicInfoDialog", "Aufnahmeart")},
    {41991, QT_TRANSLATE_NOOP("PicInfoDialog", "Verstärkung")},
    {41992, QT_TRANSLATE_NOOP("PicInfoDialog", "Kontrast")},
    {41993, QT_TRANSLATE_NOOP("PicInfoDialog", "Sättigung")},
    {41994, QT_TRANSLATE_NOOP("PicInfoDialog", "Schärfe")},
    {41996, QT_TRANSLATE_NOOP("PicInfoDialog", "Entfernungsbereich")},
    {42016, QT_TRANSLATE_NOOP("PicInfoDialog", "Eindeutige Bildnummer")},
    {42032, QT_TRANSLATE_NOOP("PicInfoDialog", "Kamerabesitzer")},
    {42033, QT_TRANSLATE_NOOP("PicInfoDialog", "Seriennummer der Kamera")},
    {42034, QT_TRANSLATE_NOOP("PicInfoDialog", "Objektivdaten")},
    {42035, QT_TRANSLATE_NOOP("PicInfoDialog", "Objektivhersteller")},
    {42036, QT_TRANSLATE_NOOP("PicInfoDialog", "Objektiv")},
    {42037, QT_TRANSLATE_NOOP("PicInfoDialog", "Seriennummer des Objektivs")},
};

// Looks the tag up by number and translates its caption at the time of the call, so the language
// installed then applies.
QString tagName(const orx::_exif_tag_info& tag)
{
    // A linear scan is enough for a list of this length, and it does not depend on the table being
    // sorted.
    for (const TagName& t : kTagNames)
        if (t.id == tag.id)
            return QCoreApplication::translate("PicInfoDialog", t.german);
    // An unlisted tag still gets a row, captioned with its number as at least four hexadecimal
    // digits: 700 becomes "0x02bc".
    return QCoreApplication::translate("PicInfoDialog", "Eintrag 0x%1").arg(tag.id, 4, 16, QLatin1Char('0'));
}

// Numbers in the user's locale; texts (names, dates, versions) as they stand.
QString tagValue(const orx::_exif_tag_info& tag)
{
    // Static, so the pattern is compiled once and not for each tag. It is anchored at both ends:
    // "5.6" matches, while "1/250" and "2020:01:31" fail on the slash and the colon and stay
    // unchanged. An empty value does not match either, as at least one character is required.
    static const QRegularExpression numbers(QStringLiteral("^[-+0-9. ]+$"));
    // Latin-1 maps each byte to one character, so no byte sequence can fail to decode.
    const QString value = QString::fromLatin1(tag.value.c_str());
    return numbers.match(value).hasMatch() ? orx::localDecimals(value) : value;
}

} // namespace

// The model starts with the four rows that fill() writes every time. It is created as a child of
// the dialog, but the destructor deletes it earlier.
PicInfoDialog::PicInfoDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    dpiScale(this, false);
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint);
    model = new QStandardItemModel(4, 2, this);
}

// The view lets go of the model before the model is deleted. Deleting it here also takes it off
// the dialog's list of children, so it is not deleted a second time with them.
PicInfoDialog::~PicInfoDialog()
{
    treeView->setModel(nullptr);
    delete model;
}

void PicInfoDialog::on_OkButton_clicked() { close(); }

void PicInfoDialog::fill()
{
    // The method is public and can be called without showEvent(), so it has its own check for a
    // missing image.
    if (!image)
        return;
    treeView->setModel(model);
    // Cuts off the profile and EXIF rows of an earlier fill. Without this, a second showing would
    // insert its rows above the old ones.
    model->setRowCount(4);
    // Writes both cells of a row. The row has to exist already: for a missing one index() is
    // invalid and setData() does nothing, which is why insertRow() comes before each later call.
    auto set = [this](int row, const QString& caption, const QString& value) {
        model->setData(model->index(row, 0), caption, Qt::EditRole);
        model->setData(model->index(row, 1), value, Qt::EditRole);
    };
    set(0, QObject::tr("Dateiname"), QString::fromUtf8(image->fileName.c_str()));
    // Stays in place when the image has no format id or the format list does not exist.
    QString type = QStringLiteral("n\\a");
    if (image->formatId != -1 && Formats)
        type = ImageIO::displayName(Formats->getFileFormatName(image->formatId));
    set(1, QObject::tr("Dateityp"), type);
    // Size and depth come from the full image when there is one, while name, type and EXIF data
    // always come from `image`.
    const orx::PanoImage* sized = fullImage ? fullImage : image;
    set(2, QObject::tr("Bildgröße"), QObject::tr("%1x%2 Pixel").arg(sized->width).arg(sized->height));
    set(3, QObject::tr("Farbtiefe"), QObject::tr("%1 Bits/Kanal").arg(sized->bytesPerPixel == 8 ? 16 : 8));
    // Index of the row to write next. The optional profile row moves it on, so the EXIF heading
    // lands in row 4 or 5.
    int next = 4;
    // The profile shown is the input profile of the project's colour management, not one read from
    // this image, so the row is left out without a project or with colour management switched off.
    if (pano && pano->colorManagement() && orx::ColorManagement::cmsEnabled) {
        model->insertRow(next);
        set(next, QObject::tr("Farbprofil"),
            QString::fromStdWString(orx::ColorManagement::getProfileInfo(pano->colorManagement()->getInputProfile(),
                                                                         cmsInfoDescription)));
        ++next;
    }
    // An empty tag list gets no heading.
    if (image->exif && !image->exif->tagList.empty()) {
        model->insertRow(next);
        set(next, QObject::tr("EXIF Daten"), QString());
        QFont bold;
        bold.setWeight(QFont::Bold);
        // Brush and font belong to single cells, so both columns need them for the heading to look
        // like one bar.
        for (int c = 0; c < 2; ++c) {
            model->setData(model->index(next, c), QBrush(Qt::lightGray), Qt::BackgroundRole);
            model->setData(model->index(next, c), bold, Qt::FontRole);
        }
        for (const orx::_exif_tag_info& tag : image->exif->tagList) {
            // Counts up before inserting, because `next` still points at the heading. With a
            // profile row the heading is row 5 and the first tag row 6.
            ++next;
            model->insertRow(next);
            set(next, tagName(tag), tagValue(tag));
        }
    }
    // Done last, so that the width takes the EXIF captions into account.
    treeView->resizeColumnToContents(0);
}

void PicInfoDialog::showEvent(QShowEvent* event)
{
    if (!image) {
        // exec() shows the dialog before it starts its event loop, so rejecting directly from here
        // would come too early to end that loop. The zero timer fires once the loop is running.
        QTimer::singleShot(0, this, &QDialog::reject);
        return;
    }
    fill();
    QDialog::showEvent(event);
}
