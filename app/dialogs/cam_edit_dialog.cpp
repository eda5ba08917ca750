/*
 * Moves one camera record between `cam` and the form's fields. Showing the dialog copies the
 * record into the fields through FormUpdate; the OK button runs okQuery, which checks the fields
 * one after another and writes them back only when none is refused. The choice box switches
 * between entering 35 mm equivalents and entering a crop factor, and with it which page is visible
 * and which range checks apply.
 */
#include "app/dialogs/cam_edit_dialog.h"

#include "app/shell/dpi_scale.h"
#include "app/shell/message_box.h"

#include <QShowEvent>

namespace {

// Characters outside Latin-1 do not survive this conversion.
std::string latin1(const QString& s)
{
    return s.toLatin1().toStdString();
}

QString fromLatin1(const std::string& s)
{
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

} // namespace

CamEditDialog::CamEditDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint);
    inputBox->addItem(QObject::tr("Brennweiten-Äquivalent"));
    inputBox->addItem(QObject::tr("Brennweiten-Verlängerungsfaktor"));
    // Connected after the entries are added, because the first addItem already changes the current
    // index and would run the slot during construction.
    connect(inputBox, &QComboBox::currentIndexChanged, this, &CamEditDialog::inputBoxIndexChanged);
    // OK leads to okQuery instead of straight to accept(), so a refused form stays open.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CamEditDialog::okQuery);
    cam = orx::_digicam();
    cam.cropFactor = 1.0;
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    dpiScale(this, false);
}

QString CamEditDialog::infoText()
{
    return QObject::tr("Mit der EXIF-Kennung im Bild kann die verwendete Kamera erkannt werden. Mittels der "
                       "Brennweiteninformation kann die Qualität und Geschwindigkeit bei der Berechnung eines "
                       "Panoramas verbessert werden.\nInformation über die tatsächliche Brennweite und dem 35mm "
                       "Kleinbild-Äquivalent bzw. dem Brennweitenverlängerungsfaktor können Sie meist dem Handbuch "
                       "zur Kamera entnehmen.");
}

void CamEditDialog::showEvent(QShowEvent* event)
{
    // EXIF ids already set identify the camera and stay as they are.
    eMakeEdit->setEnabled(cam.exifMake.empty());
    eModelEdit->setEnabled(cam.exifModel.empty());
    FormUpdate();
    textLabel->setText(infoText());
    textLabel2->setText(infoText());
    QDialog::showEvent(event);
}

// The choice box comes last: a change of its index runs inputBoxIndexChanged, which reads the
// focal lengths and must find those of this record.
void CamEditDialog::FormUpdate()
{
    makeEdit->setText(fromLatin1(cam.make));
    modelEdit->setText(fromLatin1(cam.model));
    eMakeEdit->setText(fromLatin1(cam.exifMake));
    eModelEdit->setText(fromLatin1(cam.exifModel));
    minEdit->setValue(cam.focalMin);
    maxEdit->setValue(cam.focalMax);
    min35Edit->setValue(cam.focal35Min);
    max35Edit->setValue(cam.focal35Max);
    factorEdit->setValue(cam.cropFactor);
    inputBox->setCurrentIndex(cam.useCropFactor ? 1 : 0);
}

void CamEditDialog::inputBoxIndexChanged(int)
{
    const int index = inputBox->currentIndex();
    if (index == 0) {
        stackedWidget->setCurrentIndex(0);
    } else if (index == 1) {
        stackedWidget->setCurrentIndex(1);
        // 1.0 is the boxes' lowest value and stands for "not set".
        const double mn = minEdit->value(), mn35 = min35Edit->value();
        // The factor is the ratio of the two shortest focal lengths: 7 mm with an equivalent of 35
        // mm gives 5. If either is unset, the factor field keeps its value, which also avoids a
        // division by zero.
        if (mn != 0.0 && mn != 1.0 && mn35 != 0.0 && mn35 != 1.0)
            factorEdit->setValue(mn35 / mn);
    }
}

void CamEditDialog::okQuery()
{
    const QString error = QObject::tr("Fehler");
    // Each refusal shows its message, puts the focus on the field concerned and ends okQuery, so
    // the user sees one error at a time.
    auto refuse = [&](const QString& text, QWidget* focus) {
        ShellMessageBox::critical(this, text, error);
        focus->setFocus();
    };
    const bool equivalent = inputBox->currentIndex() == 0;
    const QString range35 =
        QObject::tr("Für das Brennweitenäquivalent der Kamera sind nur Werte zwischen 10 mm und 1000 mm erlaubt!");
    const QString rangeReal =
        QObject::tr("Für die Brennweite der Digitalkamera sind nur Werte zwischen 1 mm und 500 mm erlaubt!");
    // Both limits are allowed values: an equivalent of exactly 10 or 1000 passes, 9.9 is refused.
    auto outside = [](double v, double lo, double hi) { return v < lo || v > hi; };
    if (makeEdit->text().isEmpty())
        return refuse(QObject::tr("Das Feld für die Herstellerbezeichnung darf nicht leer sein!"), makeEdit);
    if (modelEdit->text().isEmpty())
        return refuse(QObject::tr("Das Feld für die Modellbezeichnung darf nicht leer sein!"), modelEdit);
    // The four range checks apply only while equivalents are entered. In crop factor mode the
    // focal lengths go unchecked, yet they are stored below all the same.
    if (equivalent && outside(min35Edit->value(), 10, 1000))
        return refuse(range35, min35Edit);
    if (equivalent && outside(max35Edit->value(), 10, 1000))
        return refuse(range35, max35Edit);
    if (equivalent && outside(minEdit->value(), 1, 500))
        return refuse(rangeReal, minEdit);
    if (equivalent && outside(maxEdit->value(), 1, 500))
        return refuse(rangeReal, maxEdit);
    // One message serves both EXIF fields; the focus goes to the first empty one.
    if (eMakeEdit->text().isEmpty() || eModelEdit->text().isEmpty())
        return refuse(QObject::tr("Die Felder für die EXIF-Kennung dürfen nicht leer sein!"),
                      eMakeEdit->text().isEmpty() ? eMakeEdit : eModelEdit);

    // A tab would split the line of the database file.
    auto field = [](const QLineEdit* e) { return latin1(QString(e->text()).replace('\t', ' ')); };
    // Nothing in `cam` changes before this point, so a refused or cancelled entry leaves the
    // caller's record as it was.
    cam.make = field(makeEdit);
    cam.model = field(modelEdit);
    cam.exifMake = field(eMakeEdit);
    cam.exifModel = field(eModelEdit);
    cam.focalMin = minEdit->value();
    cam.focalMax = maxEdit->value();
    cam.focal35Min = min35Edit->value();
    cam.focal35Max = max35Edit->value();
    cam.useCropFactor = inputBox->currentIndex() == 1;
    cam.cropFactor = factorEdit->value();
    accept();
}
