/*
 * Runs a modal form for the parameters of each effect. Each edit function builds a FormDialog on
 * its stack, adds spin boxes preset from the struct, and calls exec, which appends the buttons and
 * blocks until the user decides. The values are read from the spin boxes afterwards, while the
 * FormDialog that owns them is still alive.
 */
#include "platform/effects/effect_dialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QSpinBox>

#include <algorithm>

namespace orx::effects {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("EffectDialogs", text); }

// Room a title bar takes beside its title: icon, close button and margins.
constexpr int kTitleBarRoom = 120;

// A dialog with a form and OK / Cancel; the caller adds its rows.
struct FormDialog {
    QDialog dialog;
    // Owned by dialog through its parent link; dialog must stay declared first, because form is
    // built from its address.
    QFormLayout* form;
    FormDialog(QWidget* parent, const QString& title) : dialog(parent), form(new QFormLayout(&dialog))
    {
        dialog.setObjectName(QStringLiteral("EffectDialog"));
        dialog.setWindowTitle(title);
    }
    // Appends the button row below the rows added so far, so it is called once, after the last
    // parameter row.
    bool exec()
    {
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        form->addRow(buttons);
        // Wide enough for the whole title beside the title bar's buttons.
        const int titleWidth = QFontMetrics(dialog.font()).horizontalAdvance(dialog.windowTitle()) + kTitleBarRoom;
        dialog.setMinimumWidth(std::max(dialog.sizeHint().width(), titleWidth));
        return dialog.exec() == QDialog::Accepted;
    }
};

QSpinBox* intBox(FormDialog& d, const QString& label, const char* name, int min, int max, int value)
{
    auto* box = new QSpinBox(&d.dialog);
    box->setObjectName(QString::fromLatin1(name));
    // The range is set before the value because QSpinBox clamps to its current range, by default 0
    // to 99: the default sharpen amount of 100 would otherwise turn into 99.
    box->setRange(min, max);
    box->setValue(value);
    d.form->addRow(label, box);
    return box;
}

} // namespace

bool editSharpen(QWidget* parent, SharpenParams& p)
{
    FormDialog d(parent, tr("Schärfen"));
    QSpinBox* amount = intBox(d, tr("Stärke (%)"), "amount", 0, 500, p.amount);
    if (!d.exec()) return false;
    p.amount = amount->value();
    return true;
}

bool editBlur(QWidget* parent, BlurParams& p)
{
    FormDialog d(parent, tr("Gaußscher Weichzeichner"));
    auto* radius = new QDoubleSpinBox(&d.dialog);
    radius->setObjectName(QStringLiteral("radius"));
    radius->setRange(0.3, 16.0 / 3.0);
    radius->setSingleStep(0.1);
    // One decimal rounds the limit 16/3 to 5.3, and the preset too: a radius of 2.04 is shown as
    // 2.0, and OK stores 2.0.
    radius->setDecimals(1);
    radius->setValue(p.radius);
    d.form->addRow(tr("Radius (Pixel)"), radius);
    if (!d.exec()) return false;
    p.radius = static_cast<float>(radius->value());
    clampParams(p);
    return true;
}

bool editBrightnessContrast(QWidget* parent, BrightnessContrastParams& p)
{
    FormDialog d(parent, tr("Helligkeit/Kontrast"));
    QSpinBox* brightness = intBox(d, tr("Helligkeit"), "brightness", -100, 100, p.brightness);
    QSpinBox* contrast = intBox(d, tr("Kontrast"), "contrast", -100, 100, p.contrast);
    if (!d.exec()) return false;
    p.brightness = brightness->value();
    p.contrast = contrast->value();
    return true;
}

} // namespace orx::effects
