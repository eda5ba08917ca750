#pragma once
// Small pieces the dialogs built in code share: texts of the common
// translation context, and named number boxes.

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QString>

namespace dialog_widgets {

// A text of the "QObject" context, which the shared catalogue entries use.
inline QString trq(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

// A box of two decimals from lo to hi, stepping by one, found by name.
inline QDoubleSpinBox* namedSpinBox(QWidget* parent, const char* name, double lo, double hi)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(lo, hi);
    box->setDecimals(2);
    box->setSingleStep(1);
    return box;
}

} // namespace dialog_widgets
