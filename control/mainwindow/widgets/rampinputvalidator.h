#ifndef RAMPINPUTVALIDATOR_H
#define RAMPINPUTVALIDATOR_H

#include <QValidator>

// Accepts a ramp speed written with the locale's decimal point or a full stop.
class RampInputValidator : public QValidator
{
    Q_OBJECT

public:
    explicit RampInputValidator(QObject *parent = nullptr);

    State validate(QString &input, int &position) const override;
    void fixup(QString &input) const override;
};

#endif // RAMPINPUTVALIDATOR_H
