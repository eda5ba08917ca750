// Picture information, the panorama report and the geotagging dialog.

#include "app/dialogs/location_dialog.h"
#include "app/dialogs/pano_info_dialog.h"
#include "app/dialogs/pic_info_dialog.h"
#include "app/shell/message_box.h"
#include "core/document/panorama_base.h"
#include "core/project/metadata/exif_info.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"

#include <QLocale>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <algorithm>

#include <map>

namespace {

// Every message box answers OK and leaves its text in *out.
void recordMessages(std::vector<QString>* out)
{
    // The responder serves the whole process and keeps the pointer, so *out must stay alive until
    // the responder is replaced or reset. The tests that pass a local vector therefore end with an
    // empty responder.
    ShellMessageBox::setResponder([out](ShellMessageBox::Kind, QWidget*, const QString& text, const QString&) {
        out->push_back(text);
        return 1024;
    });
}

const QString deg = QString(QChar(0xB0));

// A field of the location form, typed into and left as the user leaves it.
enum Field { Lat, Lon, Dir, Alt };
// setText() does not emit editingFinished, so the matching slot is called by hand. The returned
// field lets a test read the text as the dialog rewrote it.
QLineEdit* enter(LocationDialog& d, Field field, const QString& text)
{
    QLineEdit* e = field == Lat ? d.latitudeEdit : field == Lon ? d.longitudeEdit
                   : field == Dir ? d.directionEdit : d.altitudeEdit;
    e->setText(text);
    if (field == Lat) d.on_latitudeEdit_editingFinished();
    if (field == Lon) d.on_longitudeEdit_editingFinished();
    if (field == Dir) d.on_directionEdit_editingFinished();
    if (field == Alt) d.on_altitudeEdit_editingFinished();
    return e;
}

// A document whose size, status and images the test sets directly.
class Doc : public orx::PanoramaBase {
public:
    Doc() : orx::PanoramaBase(L"", 1) {}
    // Writes the base class's fields directly, so a report can be checked without stitching
    // anything. In these tests status 12 is reported as finished ("ja"), while status 10 in mode 1
    // gives "nein".
    void set(int w, int h, int status, int mode)
    {
        panoWidth_ = w;
        panoHeight_ = h;
        status_ = status;
        panoMode_ = mode;
    }
    // File names count from 0 but the report's rows from 1: "Bild 2" is img1.jpg. The panorama's
    // size comes from set(), not from these small images.
    void addImages(int n, int w = 8, int h = 6)
    {
        for (int i = 0; i < n; ++i) {
            auto* p = new orx::PanoImage(w, h, orx::PT_BGRA8);
            p->fileName = "/photos/img" + std::to_string(i) + ".jpg";
            images_.push_back(p);
        }
    }
    // Only the pixel type of the result matters to the report: with this 2 x 2 image and
    // set(20000, 20000, ...) it still gives the size of 400 million pixels. An earlier result is
    // freed first, so the call may be repeated.
    void setResult(orx::tPixelType type)
    {
        delete result_;
        result_ = new orx::PanoImage(2, 2, type);
    }
    void markImported() { srcIsPano_ = true; }
};

// Looks rows up by label and loses their order; of rows with the same label the last one wins.
// Reading a missing label with [] gives an empty string, so absence has to be checked with
// count().
std::map<QString, QString> rows(orx::PanoramaBase* d)
{
    std::map<QString, QString> out;
    for (const auto& [k, v] : PanoInfoDialog::report(d))
        out[k] = v;
    return out;
}

class Info : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Colour management is a process-wide switch. It is off here, which keeps the profile row
        // out of the picture information, and TearDown() restores the saved value.
        cms_ = orx::ColorManagement::cmsEnabled;
        orx::ColorManagement::cmsEnabled = false;
    }
    void TearDown() override { orx::ColorManagement::cmsEnabled = cms_; }
    bool cms_ = true;
};

TEST_F(Info, ReportSizesAndRatios)
{
    struct Row {
        int w, h;
        orx::tPixelType result; // PT_MASK8: none
        const char* pixels;
        const char* bytes;
        const char* ratio;
    };
    // Pixels are written out below one million and as "Mio" from there on. Bytes are width x
    // height x 3, or x 6 for 16 bits a channel, in steps of 1024: 1024 x 341 x 3 = 1047552 is
    // 1023.00 kB, one line more is 1050624 and so 1.00 MB. The larger side of the ratio gets two
    // decimals: 1024 / 342 = 2.99. The last row needs 2.4 billion bytes, more than a signed 32-bit
    // number holds.
    const Row table[] = {
        {999, 1000, orx::PT_MASK8, "999000", "2.86 MB", "1.0:1.00"},
        {1000, 1000, orx::PT_MASK8, "1.00 Mio", "2.86 MB", "1:1"},
        {512, 512, orx::PT_BGRA8, "262144", "768.00 kB", "1:1"},
        {1024, 341, orx::PT_BGRA8, "349184", "1023.00 kB", "3.00:1.0"},
        {1024, 342, orx::PT_BGRA8, "350208", "1.00 MB", "2.99:1.0"},
        {512, 512, orx::PT_BGRA16, "262144", "1.50 MB", "1:1"},
        {8000, 4000, orx::PT_BGRA8, "32.00 Mio", "91.55 MB", "2.00:1.0"},
        {3000, 6000, orx::PT_BGRA8, "18.00 Mio", "51.50 MB", "1.0:2.00"},
        // Past 358 megapixels W x H x 3 no longer fits 32 bits.
        {20000, 20000, orx::PT_BGRA16, "400.00 Mio", "2288.82 MB", "1:1"},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        // A new document for each row, so that no result image is left over from the row before.
        Doc d;
        d.addImages(2);
        d.set(r.w, r.h, 12, 0);
        // Without a result image the report must fall back to 24 bits, three bytes a pixel.
        if (r.result != orx::PT_MASK8)
            d.setResult(r.result);
        auto m = rows(&d);
        EXPECT_EQ(m["Anzahl Pixel"], r.pixels);
        EXPECT_EQ(m["Dateigröße unkomprimiert"], r.bytes);
        EXPECT_EQ(m["Seitenverhältnis"], r.ratio);
        // Alpha is not counted: four channels of 16 bits are reported as 48, not 64.
        EXPECT_EQ(m["Farbtiefe"], r.result == orx::PT_BGRA16 ? "48 Bit (Milliarden Farben)" : "24 Bit (16,7 Mio. Farben)");
        EXPECT_EQ(m["Panorama fertiggestellt"], "ja");
    }
}

TEST_F(Info, UsedImagesCountTheClosingCopyOnlyOfAStitchedStrip)
{
    Doc strip;
    strip.addImages(12);
    strip.set(100, 50, 10, 0);
    // In a stitched full circle the last image repeats the first to close the ring, so twelve
    // images are eleven photographs.
    strip.config()->full360 = true;
    EXPECT_EQ(rows(&strip)["Verwendete Bilder"], "11");
    // The file list names the eleven photographs, not the closing copy.
    const auto report = PanoInfoDialog::report(&strip);
    // The two leading blanks belong to the label of a file row and keep "Verwendete Bilder" out of
    // the count.
    EXPECT_EQ(std::count_if(report.begin(), report.end(), [](const auto& r) { return r.first.startsWith("  Bild"); }),
              11);
    EXPECT_EQ(report.back().first, "  Bild 11");

    Doc imported;
    imported.addImages(1);
    imported.set(200, 100, 10, 0);
    // The same full360 flag is set, but a loaded panorama has no closing copy; subtracting one
    // here would report 0 images. Its angle of view is still known, its focal length is not.
    imported.markImported();
    imported.config()->full360 = true;
    EXPECT_EQ(rows(&imported)["Verwendete Bilder"], "1") << "an imported 360-degree panorama is one image";
    EXPECT_EQ(rows(&imported)["Brennweite"], "-");
    EXPECT_NE(rows(&imported)["Horizontaler Bildwinkel (HFOV)"], "-");
}

TEST_F(Info, DocumentAndMultiRowVariants)
{
    Doc doc;
    doc.addImages(3);
    doc.set(300, 100, 10, 1);
    auto m = rows(&doc);
    // An absent row would read as an empty string, so comparing with "-" also proves that each of
    // these rows exists.
    for (const char* dash : {"Brennweite", "Horizontaler Bildwinkel (HFOV)", "Vertikaler Bildwinkel (VFOV)",
                             "Bereich vertikales Sichtfeld", "Projektion"})
        EXPECT_EQ(m[dash], "-") << dash;
    EXPECT_EQ(m.count("Linsenparameter [a,b,c,d,x,y]"), 0u);
    EXPECT_EQ(m["Panorama fertiggestellt"], "nein");

    Doc mr;
    mr.addImages(4);
    mr.set(800, 400, 10, 3);
    // Read by position instead of through rows(), because here the order of the rows is checked
    // too.
    const auto report = PanoInfoDialog::report(&mr);
    ASSERT_GE(report.size(), 8u);
    EXPECT_EQ(report[1].second, "-");
    EXPECT_EQ(report[5].first, "Linsenparameter [a,b,c,d,x,y]");
    // With no values to show, the row keeps one dash for each of the six parameters in its label.
    EXPECT_EQ(report[5].second, "[-,-,-,-,-,-]");
    EXPECT_EQ(report[6].second, "[-,-,-]");
    EXPECT_EQ(report[7].first, "Verwendete Bilder");
    // In this mode the count is written as used/total; none of the four images counts as used.
    EXPECT_EQ(report[7].second, "0/4");
    EXPECT_EQ(report[8].first, "Dateinamen Einzelbilder");
}

TEST_F(Info, ClipboardTextListsEveryRowWithCrLf)
{
    Doc d;
    d.addImages(2);
    d.set(640, 320, 12, 0);
    PanoInfoDialog dialog(nullptr);
    // The document must be set before build(), which fills the table from it.
    dialog.document = &d;
    dialog.build();
    const QString text = dialog.clipboardText();
    EXPECT_TRUE(text.startsWith("Panorama fertiggestellt: ja\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("  Bild 2: /photos/img1.jpg\r\n"));
    EXPECT_TRUE(text.endsWith(": \r\n")) << "trailing empty rows stay in the text";
    // One line break for each table row, so no value contains one and no row, empty or not, is
    // left out.
    EXPECT_EQ(text.count("\r\n"), dialog.table->rowCount());
    // The table is not built again: the name is read when the text is made and goes in front of
    // the rows, followed by an empty line.
    d.setName(L"ring.opx");
    EXPECT_TRUE(dialog.clipboardText().startsWith("Name: ring.opx\r\n\r\nPanorama fertiggestellt"));
}

TEST_F(Info, PictureInformationRows)
{
    Doc d;
    d.addImages(1, 40, 30);
    orx::PanoImage* img = d.image(0);
    img->exif = new orx::ExifInfo();
    const unsigned raw[6] = {};
    img->exif->addExifTag(271, "Make", "OrxCam", raw);
    img->exif->addExifTag(36867, "DateTimeOriginal", "2024:05:01 10:00:00", raw);
    // Differs from the 40 x 30 image with 8 bits in both size and depth, so the rows show which of
    // the two was asked.
    orx::PanoImage full(400, 300, orx::PT_BGRA16);
    PicInfoDialog dialog(nullptr);
    dialog.image = img;
    dialog.fullImage = &full;
    dialog.pano = &d;
    dialog.fill();
    QStandardItemModel* m = dialog.model;
    // Four rows about the file, one EXIF heading and the two tags added above. It is an ASSERT
    // because the lookups below rely on these rows.
    ASSERT_EQ(m->rowCount(), 7);
    EXPECT_EQ(m->index(0, 0).data().toString(), "Dateiname");
    EXPECT_EQ(m->index(0, 1).data().toString(), "/photos/img0.jpg");
    EXPECT_EQ(m->index(1, 1).data().toString(), "n\\a");
    EXPECT_EQ(m->index(2, 1).data().toString(), "400x300 Pixel") << "the full-size source's size";
    EXPECT_EQ(m->index(3, 1).data().toString(), "16 Bits/Kanal");
    EXPECT_EQ(m->index(4, 0).data().toString(), "EXIF Daten") << "no profile row with colour management off";
    EXPECT_EQ(m->index(4, 0).data(Qt::FontRole).value<QFont>().weight(), QFont::Bold);
    EXPECT_EQ(m->index(5, 0).data().toString(), "Hersteller") << "the tag by its number, in the program's language";
    EXPECT_EQ(m->index(6, 1).data().toString(), "2024:05:01 10:00:00");

    // The pointer is cleared along with the delete, so the next dialog sees an image without EXIF
    // data and not a dangling one.
    delete img->exif;
    img->exif = nullptr;
    // Without fullImage the depth comes from the image itself, 8 bits instead of 16, and without
    // EXIF data the heading goes as well, which leaves four rows.
    PicInfoDialog bare(nullptr);
    bare.image = img;
    bare.fill();
    EXPECT_EQ(bare.model->rowCount(), 4);
    EXPECT_EQ(bare.model->index(3, 1).data().toString(), "8 Bits/Kanal");
}

TEST(Geotag, AcceptsTheDocumentedFormsAndRefusesTheRest)
{
    std::vector<QString> messages;
    // Title and text are joined, so one comparison covers both.
    ShellMessageBox::setResponder([&](ShellMessageBox::Kind, QWidget*, const QString& text, const QString& title) {
        messages.push_back(title + "|" + text);
        return 1024;
    });
    struct Row {
        Field field;
        QString input;
        QString shown;   // the field afterwards
        QString hint;    // the hint label afterwards (latitude or direction)
        QString message; // empty: accepted
    };
    const QString coordMsg = "Fehler!|Kein gültiger Wert für Längen-/Breitengrad.";
    // The four accepted latitudes are one value: 41/60 + 21.3/3600 = 41.355/60 = 0.68925. West
    // makes a longitude negative: 74 + 2/60 + 40.2/3600 gives -74.0445. Directions wrap at 360, so
    // 370 is shown as 10, still "Norden".
    const Row table[] = {
        {Lat, "N40" + deg + " 41' 21.3\"", "40.68925000" + deg, "", ""},
        {Lat, "40" + deg + " 41.355' N", "40.68925000" + deg, "", ""},
        {Lat, "N 40 41 21.3", "40.68925000" + deg, "", ""},
        {Lat, "40.68925", "40.68925000" + deg, "", ""},
        {Lat, "abc", "", "", coordMsg},
        {Lon, "W74" + deg + " 2' 40.2\"", "-74.04450000" + deg, "", ""},
        {Lon, "north", "", "", coordMsg},
        {Dir, "370", "10.00" + deg, "Norden", ""},
        {Dir, "90", "90.00" + deg, "Osten", ""},
        {Dir, "west", "", "", "Fehler!|Die Richtung muss eine Gradzahl zwischen 0 und 360 sein."},
        {Alt, "1234.5", "1234.50 m", "", ""},
        {Alt, "high", "", "", "Fehler!|Die Höhe muss eine Zahl in Metern sein."},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.input.toStdString());
        messages.clear();
        // A new dialog for each row has no earlier value, which is why a refused input leaves the
        // field empty.
        LocationDialog d(nullptr);
        d.formUpdate();
        QLineEdit* e = enter(d, r.field, r.input);
        EXPECT_EQ(e->text(), r.shown);
        if (r.message.isEmpty()) {
            EXPECT_TRUE(messages.empty());
        } else {
            EXPECT_EQ(messages, std::vector<QString>{r.message});
        }
        // The hint column is compared for directions only; of a latitude's label only the "N" is
        // looked for.
        if (r.field == Dir) {
            EXPECT_EQ(d.directionLabel->text(), r.hint);
        }
        if (r.field == Lat && r.message.isEmpty()) {
            EXPECT_TRUE(d.latitudeLabel->text().contains("N")) << d.latitudeLabel->text().toStdString();
        }
    }

    // Emptying both coordinates clears the whole position.
    LocationDialog d(nullptr);
    d.latitudeEdit->setText("40.5");
    d.on_latitudeEdit_editingFinished();
    d.longitudeEdit->setText("8.25");
    d.on_longitudeEdit_editingFinished();
    EXPECT_FALSE(d.longitudeEdit->text().isEmpty());
    // The coordinates are emptied one after the other; only when both are gone does the record
    // lose its position.
    d.latitudeEdit->setText("");
    d.on_latitudeEdit_editingFinished();
    d.longitudeEdit->setText("");
    d.on_longitudeEdit_editingFinished();
    EXPECT_TRUE(d.latitudeEdit->text().isEmpty());
    EXPECT_TRUE(d.longitudeEdit->text().isEmpty());
    EXPECT_TRUE(d.latitudeLabel->text().isEmpty());
    EXPECT_FALSE(d.location.positionSet);
    // The responder refers to the local messages vector and must not outlive it.
    ShellMessageBox::setResponder({});
}

// Numbers are read whole, in the program's decimal mark or with a point,
// whatever C library locales the system has: a mark the reader does not
// know would cut "49,0069" to 49 without a word. Shown in the program's mark.
TEST(Geotag, NumbersAreReadWholeInTheProgramsDecimalMark)
{
    std::vector<QString> messages;
    recordMessages(&messages);
    const QString coordMsg = "Kein gültiger Wert für Längen-/Breitengrad.";
    const QString altMsg = "Die Höhe muss eine Zahl in Metern sein.";
    const QString dirMsg = "Die Richtung muss eine Gradzahl zwischen 0 und 360 sein.";
    struct Row {
        bool german;
        Field field;
        QString input;
        QString shown;   // the field afterwards
        double value;    // the record's value when accepted
        QString message; // empty: accepted
    };
    // With a German locale both 49,0069 and 49.0069 are read, but "1.234,5" with both marks is
    // refused, not taken as grouped digits. With an English one the comma is refused. The dialog's
    // own output, such as "49,00690000" with the degree sign, must be readable again, as a field
    // is reread whenever it is left. 28' 16,32" and 28,272' are both 0.4712 degrees.
    const Row table[] = {
        {true, Lat, "49,0069", "49,00690000" + deg, 49.0069, ""},
        {true, Lat, "49.0069", "49,00690000" + deg, 49.0069, ""},
        {true, Lat, "49,00690000" + deg, "49,00690000" + deg, 49.0069, ""},
        {true, Lon, "E8" + deg + " 28' 16,32\"", "8,47120000" + deg, 8.4712, ""},
        {true, Lon, "8" + deg + " 28,272' E", "8,47120000" + deg, 8.4712, ""},
        {true, Lat, "49,0069x", "", 0, coordMsg},
        {true, Lat, "49,0069,5", "", 0, coordMsg},
        {true, Lat, "49 0 24", "", 0, coordMsg}, // minutes without a hemisphere
        {true, Dir, "22,5", "22,50" + deg, 22.5, ""},
        {true, Dir, "22,5 Grad", "", 0, dirMsg},
        {true, Alt, "115,5 m", "115,50 m", 115.5, ""},
        {true, Alt, "1.234,5", "", 0, altMsg},
        {false, Lat, "49.0069", "49.00690000" + deg, 49.0069, ""},
        {false, Lat, "49,0069", "", 0, coordMsg},
        {false, Dir, "22,5", "", 0, dirMsg},
    };
    for (const Row& r : table) {
        SCOPED_TRACE((r.german ? "German: " : "English: ") + r.input.toStdString());
        // Set before the dialog is built, so that reading and showing both use the row's locale.
        QLocale::setDefault(r.german ? QLocale(QLocale::German, QLocale::Germany)
                                     : QLocale(QLocale::English, QLocale::UnitedStates));
        messages.clear();
        LocationDialog d(nullptr);
        d.formUpdate();
        QLineEdit* e = enter(d, r.field, r.input);
        EXPECT_EQ(e->text().toStdString(), r.shown.toStdString());
        if (r.message.isEmpty()) {
            // front() is evaluated only when the check fails, that is when there is a message, so
            // the empty vector is never read.
            EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
            const double got = r.field == Lat ? d.location.latitude : r.field == Lon ? d.location.longitude
                               : r.field == Dir ? d.location.direction : d.location.altitude;
            EXPECT_NEAR(got, r.value, 1e-6);
        } else {
            EXPECT_EQ(messages, std::vector<QString>{r.message});
            // The record is checked as well as the field: a refused number must not leave a part
            // of itself behind, such as 49 from "49,0069x".
            EXPECT_FALSE(d.location.valid());
        }
    }
    // The default locale holds for the whole process; left as the last row set it, it would reach
    // into tests that run later.
    QLocale::setDefault(QLocale::c());
    ShellMessageBox::setResponder({});
}

// A stored position with one coordinate emptied is half a position, refused
// on OK as the empty form refuses it; the other coordinate stays. Both
// emptied remove the position, without a word.
TEST(Geotag, EmptyingOneCoordinateOfAStoredPositionKeepsTheOther)
{
    std::vector<QString> messages;
    recordMessages(&messages);
    struct Row {
        bool latitudeFirst;
    };
    // Both orders are run, since either coordinate could be the one wrongly cleared along with the
    // other.
    for (const Row r : {Row{false}, Row{true}}) {
        SCOPED_TRACE(r.latitudeFirst ? "latitude emptied" : "longitude emptied");
        messages.clear();
        orx::PanoramaBase doc(L"stored", 1);
        ASSERT_TRUE(doc.location().setLatitude("49.0069"));
        ASSERT_TRUE(doc.location().setLongitude("8.4712"));
        LocationDialog d(nullptr);
        // Set before show(), which loads the stored position into the form.
        d.document = &doc;
        d.show();
        QLineEdit* emptied = r.latitudeFirst ? d.latitudeEdit : d.longitudeEdit;
        QLineEdit* kept = r.latitudeFirst ? d.longitudeEdit : d.latitudeEdit;
        const QString keptText = kept->text();
        ASSERT_FALSE(keptText.isEmpty());
        auto leave = [&](QLineEdit* e) {
            if (e == d.latitudeEdit)
                d.on_latitudeEdit_editingFinished();
            else
                d.on_longitudeEdit_editingFinished();
        };
        emptied->setText("");
        leave(emptied);
        EXPECT_EQ(kept->text(), keptText);
        EXPECT_TRUE(emptied->text().isEmpty());
        d.on_buttonBox_accepted();
        // Rejected is also the result of a dialog that has not been closed, so this says that OK
        // did not accept.
        EXPECT_EQ(d.result(), int(QDialog::Rejected));
        EXPECT_EQ(messages, std::vector<QString>{"Kein gültiger Wert für Längen-/Breitengrad."});
        // One remaining coordinate still counts as a position, which is what lets OK tell half a
        // position from none.
        EXPECT_TRUE(d.location.positionSet);

        kept->setText("");
        leave(kept);
        EXPECT_FALSE(d.location.positionSet);
        d.on_buttonBox_accepted();
        EXPECT_EQ(d.result(), int(QDialog::Accepted));
        // Still the one message from the refused OK: removing the whole position is accepted
        // silently.
        EXPECT_EQ(messages.size(), 1u);
        d.hide();
    }
    ShellMessageBox::setResponder({});
}

// The position is one pair in the record: after the latitude alone the
// longitude field stays empty (no 0° to type behind), leaving it empty
// keeps the latitude, and half a position is not accepted.
TEST(Geotag, LatitudeAloneLeavesTheLongitudeEmpty)
{
    std::vector<QString> messages;
    recordMessages(&messages);
    LocationDialog d(nullptr);
    d.formUpdate();
    d.latitudeEdit->setText("49.0069");
    d.on_latitudeEdit_editingFinished();
    EXPECT_FALSE(d.latitudeEdit->text().isEmpty());
    EXPECT_EQ(d.longitudeEdit->text(), QString());
    EXPECT_EQ(d.longitudeLabel->text(), QString());
    // The slot runs on an empty field that never had a value, as when the user tabs through it.
    // That must neither bring up a message nor drop the latitude.
    d.on_longitudeEdit_editingFinished(); // the empty field left again
    EXPECT_FALSE(d.latitudeEdit->text().isEmpty());
    EXPECT_TRUE(d.location.positionSet);

    d.on_buttonBox_accepted();
    EXPECT_EQ(d.result(), int(QDialog::Rejected));
    // The one message comes from OK; entering the latitude and leaving the longitude empty added
    // none.
    EXPECT_EQ(messages.size(), 1u);

    d.longitudeEdit->setText("8.4712");
    d.on_longitudeEdit_editingFinished();
    EXPECT_NEAR(d.location.longitude, 8.4712, 1e-9);
    // Completing the pair must not disturb the latitude entered earlier.
    EXPECT_NEAR(d.location.latitude, 49.0069, 1e-9);
    EXPECT_TRUE(d.longitudeEdit->text().startsWith("8")) << d.longitudeEdit->text().toStdString();
    d.on_buttonBox_accepted();
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
    EXPECT_EQ(messages.size(), 1u);
    ShellMessageBox::setResponder({});
}

} // namespace
