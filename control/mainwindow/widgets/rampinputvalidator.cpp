#include "rampinputvalidator.h"

#include <QLocale>

#include <cmath>

RampInputValidator::RampInputValidator(QObject *parent)
    : QValidator(parent)
{ }

QValidator::State RampInputValidator::validate(QString &input, int &position) const
{
    Q_UNUSED(position);

    if (input.isEmpty())
        return Intermediate;

    QString text = input;
    text.replace(locale().decimalPoint(), QLatin1Char('.'));
    bool ok = false;
    const float value = QLocale::c().toFloat(text, &ok);
    // "nan" and "inf" read as floats but are no ramp speed a module could take.
    return ok && std::isfinite(value) ? Acceptable : Invalid;
}

void RampInputValidator::fixup(QString &input) const
{
    Q_UNUSED(input);
}
