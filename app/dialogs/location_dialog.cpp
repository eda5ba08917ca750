#include "app/dialogs/location_dialog.h"

#include "app/shell/dpi_scale.h"
#include "app/shell/message_box.h"
#include "core/document/panorama_base.h"

#include <QShowEvent>
#include <QTimer>

namespace {

QString text(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }
std::string bytes(const QLineEdit* e) { return e->text().toLatin1().toStdString(); }

} // namespace

LocationDialog::LocationDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    dpiScale(this, false);
    location = orx::LocationInformation();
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
    if (location.setLatitude(given))
        coordinateGiven(true, given);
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
    if (location.setLongitude(given))
        coordinateGiven(false, given);
    else
        ShellMessageBox::critical(this, QObject::tr("Kein gültiger Wert für Längen-/Breitengrad."), QObject::tr("Fehler!"));
    coordinatesUpdate();
}

void LocationDialog::on_altitudeEdit_editingFinished()
{
    if (!location.setAltitude(bytes(altitudeEdit)))
        ShellMessageBox::critical(this, QObject::tr("Die Höhe muss eine Zahl in Metern sein."), QObject::tr("Fehler!"));
    altitudeEdit->setText(text(location.getAltitude()));
}

void LocationDialog::on_directionEdit_editingFinished()
{
    if (!location.setDirection(bytes(directionEdit)))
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
