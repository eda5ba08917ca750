#pragma once
// Numbers shown to the user, with the decimal separator of the user's
// locale (QLocale's default). Files and command-line output keep the C
// locale and do not use these.

#include <QLocale>
#include <QString>

#include <string>

namespace orx {

// `value` with `decimals` places after the separator, without digit groups.
inline QString localNumber(double value, int decimals)
{
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l.toString(value, 'f', decimals);
}

// printf's "%g" in the user's locale.
inline QString localShortNumber(double value)
{
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l.toString(value, 'g', 6);
}

// Replaces the decimal points of the plain numbers in a text formatted in
// the C locale ("12.5 x 3.25") by the locale's separator; for texts that a
// printf-style catalogue string produced.
inline QString localDecimals(QString text)
{
    const QString sep = QLocale().decimalPoint();
    if (sep == QLatin1String("."))
        return text;
    for (qsizetype i = 1; i + 1 < text.size(); ++i)
        if (text[i] == QLatin1Char('.') && text[i - 1].isDigit() && text[i + 1].isDigit())
            text.replace(i, 1, sep);
    return text;
}

} // namespace orx
