#include "app/dialogs/location_dialog.h"

#include "app/shell/dpi_scale.h"
#include "app/shell/message_box.h"
#include "core/document/panorama_base.h"

#include <QLocale>
#include <QRegularExpression>
#include <QShowEvent>
#include <QTimer>

#include <locale>

namespace {

QString text(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }
std::string bytes(const QLineEdit* e) { return e->text().toLatin1().toStdString(); }

class DecimalMark : public std::numpunct<char> {
public:
    explicit DecimalMark(char mark) : mark_(mark) {}

protected:
    char do_decimal_point() const override { return mark_; }

private:
    char mark_;
};

// The program's decimal mark (the one its other numbers show), not the C
// library's: the environment's locale may not be installed, and its digit
// groups would read "49.006" as 49006.
char programMark()
{
    const QString m = QLocale().decimalPoint();
    return m.size() == 1 && m[0].unicode() < 0x80 ? char(m[0].unicode()) : '.';
}

std::locale numberLocale()
{
    return std::locale(std::locale::classic(), new DecimalMark(programMark()));
}

// The record's setters read a number from the start of a text and let the
// rest go, so a mark they do not know cuts the value ("49,0069" read as 49).
// The forms the dialog offers are taken whole, with the point or the
// program's mark, and handed on in the program's mark; other text is
// refused (empty: the form matched nothing). After the last number may
// stand the marks of a coordinate, "°" of a direction or "m" of a height.
enum class Form { Coordinate, Degrees, Metres };

std::string wholeNumbers(const QLineEdit* e, Form form, bool latitude)
{
    const QString given = e->text();
    const QChar mark = QLatin1Char(programMark());
    const QString marks = QRegularExpression::escape(QString(QLatin1Char('.')) + mark);
    const QString num = QStringLiteral("[+-]?(?:\\d+(?:[%1]\\d*)?|[%1]\\d+)").arg(marks);
    const QString deg = QString(QChar(0xB0));
    QString pattern;
    if (form == Form::Coordinate) {
        const QString hemi = latitude ? QStringLiteral("[NS]") : QStringLiteral("[EW]");
        const QString sep = QStringLiteral("(?:\\s*[%1'\"]\\s*|\\s+)").arg(deg);
        pattern = QStringLiteral("^\\s*(%1)?\\s*%2(?:%3%2(?:%3%2)?)?\\s*[%4'\"]?\\s*(%1)?\\s*$")
                      .arg(hemi, num, sep, deg);
    } else {
        const QString unit = form == Form::Degrees ? deg : QStringLiteral("m");
        pattern = QStringLiteral("^\\s*%1\\s*%2?\\s*$").arg(num, unit);
    }
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(given);
    if (!m.hasMatch())
        return {};
    // Degrees, minutes and seconds without a hemisphere would be read as
    // their first number.
    if (form == Form::Coordinate && m.captured(1).isEmpty() && m.captured(2).isEmpty()) {
        int numbers = 0;
        for (auto it = QRegularExpression(num).globalMatch(given); it.hasNext(); it.next())
            ++numbers;
        if (numbers > 1)
            return {};
    }
    QString out = given;
    out.replace(QLatin1Char('.'), mark);
    return out.toLatin1().toStdString();
}

} // namespace

LocationDialog::LocationDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    dpiScale(this, false);
    location = orx::LocationInformation();
    location.locale = numberLocale();
    const QString info = QObject::tr(
        "Hier können Sie dem Panorama Ortsinformation hinzufügen oder bearbeiten.\n\nBreiten- und Längengrad können "
        "in Dezimalschreibweise (z.B. -74,0445) oder Gradschreibweise (z.B. W74° 2' 40,2\" oder 74° 2,670' W) "
        "angegeben werden. Alternativ können Sie eine Url aus Google Maps, Bing Maps oder Yahoo Maps mit "
        "Ortsinformation in eines der Felder kopieren.");
    textLabel->setText(info);
    textLabel2->setText(info);
    longitudeEdit->setToolTip(QObject::tr("Zum Beispiel:\n-74,0445 oder\nW74° 2' 40,2\" oder\n74° 2,670' W oder\nW 74 2 40,2"));
    latitudeEdit->setToolTip(QObject::tr("Zum Beispiel:\n40,68925 oder\nN40° 41' 21,3\" oder\n40° 41,355' N oder\nN 40 41 21,3"));
}

void LocationDialog::showEvent(QShowEvent* event)
{
    if (!document) {
        QTimer::singleShot(0, this, &QDialog::reject);
        return;
    }
    location = document->location();
    location.locale = numberLocale();
    latitudeGiven_ = longitudeGiven_ = location.positionSet;
    formUpdate();
    QDialog::showEvent(event);
}

void LocationDialog::coordinatesUpdate()
{
    if (!location.positionSet)
        latitudeGiven_ = longitudeGiven_ = false;
    // The other half of a position the user is still typing stays empty: a
    // 0° shown there would be typed behind.
    longitudeEdit->setText(longitudeGiven_ ? text(location.getLongitude()) : QString());
    longitudeLabel->setText(longitudeGiven_ ? text(location.getLongitudeHint()) : QString());
    latitudeEdit->setText(latitudeGiven_ ? text(location.getLatitude()) : QString());
    latitudeLabel->setText(latitudeGiven_ ? text(location.getLatitudeHint()) : QString());
}

void LocationDialog::coordinateGiven(bool latitude, const std::string& given)
{
    if (!location.positionSet) {
        latitudeGiven_ = longitudeGiven_ = false;
        return;
    }
    (latitude ? latitudeGiven_ : longitudeGiven_) = true;
    // A map link carries both.
    double lat = 0, lon = 0;
    if (location.readLLAsUrl(lat, lon, given))
        latitudeGiven_ = longitudeGiven_ = true;
}

void LocationDialog::formUpdate()
{
    coordinatesUpdate();
    altitudeEdit->setText(text(location.getAltitude()));
    directionEdit->setText(text(location.getDirection()));
    directionLabel->setText(text(location.getDirectionHint()));
}

void LocationDialog::on_latitudeEdit_editingFinished()
{
    const std::string given = bytes(latitudeEdit);
    // Leaving the empty half of a position clears nothing.
    if (given.empty() && !latitudeGiven_) {
        coordinatesUpdate();
        return;
    }
    // Emptying one half of a whole position leaves half a position, which OK
    // refuses as it does on the empty form; emptying both clears it.
    if (given.empty() && longitudeGiven_) {
        latitudeGiven_ = false;
        coordinatesUpdate();
        return;
    }
    // A map link carries its own numbers.
    double linkLat = 0, linkLon = 0;
    const std::string taken = given.empty() || location.readLLAsUrl(linkLat, linkLon, given)
                                  ? given
                                  : wholeNumbers(latitudeEdit, Form::Coordinate, true);
    if ((given.empty() || !taken.empty()) && location.setLatitude(taken))
        coordinateGiven(true, taken);
    else
        ShellMessageBox::critical(this, QObject::tr("Kein gültiger Wert für Längen-/Breitengrad."), QObject::tr("Fehler!"));
    coordinatesUpdate();
}

void LocationDialog::on_longitudeEdit_editingFinished()
{
    const std::string given = bytes(longitudeEdit);
    // Leaving the empty half of a position clears nothing.
    if (given.empty() && !longitudeGiven_) {
        coordinatesUpdate();
        return;
    }
    // Emptying one half of a whole position leaves half a position, which OK
    // refuses as it does on the empty form; emptying both clears it.
    if (given.empty() && latitudeGiven_) {
        longitudeGiven_ = false;
        coordinatesUpdate();
        return;
    }
    // A map link carries its own numbers.
    double linkLat = 0, linkLon = 0;
    const std::string taken = given.empty() || location.readLLAsUrl(linkLat, linkLon, given)
                                  ? given
                                  : wholeNumbers(longitudeEdit, Form::Coordinate, false);
    if ((given.empty() || !taken.empty()) && location.setLongitude(taken))
        coordinateGiven(false, taken);
    else
        ShellMessageBox::critical(this, QObject::tr("Kein gültiger Wert für Längen-/Breitengrad."), QObject::tr("Fehler!"));
    coordinatesUpdate();
}

void LocationDialog::on_altitudeEdit_editingFinished()
{
    const std::string given = bytes(altitudeEdit);
    const std::string taken = given.empty() ? given : wholeNumbers(altitudeEdit, Form::Metres, false);
    if ((!given.empty() && taken.empty()) || !location.setAltitude(taken))
        ShellMessageBox::critical(this, QObject::tr("Die Höhe muss eine Zahl in Metern sein."), QObject::tr("Fehler!"));
    altitudeEdit->setText(text(location.getAltitude()));
}

void LocationDialog::on_directionEdit_editingFinished()
{
    const std::string given = bytes(directionEdit);
    const std::string taken = given.empty() ? given : wholeNumbers(directionEdit, Form::Degrees, false);
    if ((!given.empty() && taken.empty()) || !location.setDirection(taken))
        ShellMessageBox::critical(this, QObject::tr("Die Richtung muss eine Gradzahl zwischen 0 und 360 sein."),
                                  QObject::tr("Fehler!"));
    directionEdit->setText(text(location.getDirection()));
    directionLabel->setText(text(location.getDirectionHint()));
}

void LocationDialog::on_buttonBox_accepted()
{
    // Half a position would be written as the other coordinate at 0°.
    if (latitudeGiven_ != longitudeGiven_) {
        ShellMessageBox::critical(this, QObject::tr("Kein gültiger Wert für Längen-/Breitengrad."), QObject::tr("Fehler!"));
        (latitudeGiven_ ? longitudeEdit : latitudeEdit)->setFocus();
        return;
    }
    accept();
}
