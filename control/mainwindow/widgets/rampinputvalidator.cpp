#include "rampinputvalidator.h"

#include <QLocale>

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
    QLocale::c().toFloat(text, &ok);
    return ok ? Acceptable : Invalid;
}

void RampInputValidator::fixup(QString &input) const
{
    Q_UNUSED(input);
}
