#ifndef IPV4VALIDATOR_H
#define IPV4VALIDATOR_H

#include <QValidator>

// Accepts dotted IPv4 input: parts may still be missing while typing, but
// nothing that can never become an address (a blank, a fifth part, 256).
class IpV4Validator : public QValidator
{
    Q_OBJECT

public:
    explicit IpV4Validator(QObject *parent = nullptr);

    State validate(QString &input, int &position) const override;
    void fixup(QString &input) const override;
};

#endif // IPV4VALIDATOR_H
