/*
 * Checks an IPv4 address validator and a ramp number validator against tables of input and
 * expected state. Intermediate stands for text that may still become valid by further typing,
 * while a line edit refuses Invalid text, so the tables also fix which keystrokes a user can make.
 * Each row runs with a newly built validator, and the ramp rows also choose the locale that
 * decides about the decimal sign.
 */
#include "ipv4validator.h"
#include "rampinputvalidator.h"

#include <QLocale>
#include <QtTest>

// The test tables store their values by meta type, so the enum is declared as one to serve as a
// column.
Q_DECLARE_METATYPE(QValidator::State)

class TestValidators : public QObject
{
    Q_OBJECT

private slots:
    void ipV4_data();
    void ipV4();
    void ipV4FixupLeavesInput();
    void ramp_data();
    void ramp();
};

void TestValidators::ipV4_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QValidator::State>("state");

    QTest::newRow("empty") << "" << QValidator::Intermediate;
    QTest::newRow("complete address") << "192.168.1.20" << QValidator::Acceptable;
    QTest::newRow("all zeros") << "0.0.0.0" << QValidator::Acceptable;
    QTest::newRow("leading zeros") << "192.168.001.020" << QValidator::Acceptable;
    QTest::newRow("highest parts") << "255.255.255.255" << QValidator::Acceptable;
    QTest::newRow("one part") << "10" << QValidator::Intermediate;
    QTest::newRow("three parts") << "192.168.1" << QValidator::Intermediate;
    QTest::newRow("trailing dot") << "1.2." << QValidator::Intermediate;
    // Four parts are present and the empty one can still be filled in, so this is unfinished and
    // not wrong.
    QTest::newRow("empty inner part") << "1..3.4" << QValidator::Intermediate;
    QTest::newRow("four dots, last empty") << "1.2.3." << QValidator::Intermediate;
    QTest::newRow("lone dot") << "." << QValidator::Intermediate;
    QTest::newRow("part above 255") << "256.1.1.1" << QValidator::Invalid;
    QTest::newRow("fifth part") << "1.2.3.4.5" << QValidator::Invalid;
    // Four dots make five parts; that is too many even though they are empty.
    QTest::newRow("five empty parts") << "...." << QValidator::Invalid;
    QTest::newRow("letters") << "a.b" << QValidator::Invalid;
    QTest::newRow("hex part") << "0x1.2.3.4" << QValidator::Invalid;
    // Common number conversions skip blanks and accept a sign. This row and the four after it
    // require that a part consists of digits alone.
    QTest::newRow("blank inside") << "192.168. 1.2" << QValidator::Invalid;
    QTest::newRow("blank at end") << "1.2.3.4 " << QValidator::Invalid;
    QTest::newRow("negative part") << "-1.2.3.4" << QValidator::Invalid;
    QTest::newRow("plus sign") << "+1.2.3.4" << QValidator::Invalid;
    QTest::newRow("tab inside") << "1.2.3.\t4" << QValidator::Invalid;
    // The first part does not fit in 32 bits, so it covers an overflowing conversion as well as
    // the limit of 255.
    QTest::newRow("huge part") << "99999999999.1.1.1" << QValidator::Invalid;
}

void TestValidators::ipV4()
{
    QFETCH(QString, input);
    QFETCH(QValidator::State, state);

    IpV4Validator validator;
    int position = input.size();
    const QString before = input;
    QCOMPARE(validator.validate(input, position), state);
    QCOMPARE(input, before);
}

void TestValidators::ipV4FixupLeavesInput()
{
    // A line edit calls fixup() when editing ends on text that is not acceptable. Unfinished input
    // must come back as it was, neither completed nor cleared.
    IpV4Validator validator;
    QString input = QStringLiteral("1.2.");
    validator.fixup(input);
    QCOMPARE(input, QStringLiteral("1.2."));
}

void TestValidators::ramp_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QValidator::State>("state");

    QTest::newRow("empty") << "C"
                           << "" << QValidator::Intermediate;
    QTest::newRow("integer") << "C"
                             << "25" << QValidator::Acceptable;
    QTest::newRow("full stop") << "C"
                               << "2.5" << QValidator::Acceptable;
    QTest::newRow("exponent") << "C"
                              << "1e2" << QValidator::Acceptable;
    QTest::newRow("comma in C locale") << "C"
                                       << "2,5" << QValidator::Invalid;
    // Invalid and not Intermediate, so a negative number cannot be typed starting with its sign.
    QTest::newRow("lone minus") << "C"
                                << "-" << QValidator::Invalid;
    QTest::newRow("letters") << "C"
                             << "abc" << QValidator::Invalid;
    // 1e40 fits in a double but is above the float maximum of about 3.4e38, so the limit tested is
    // that of float.
    QTest::newRow("too large for float") << "C"
                                         << "1e40" << QValidator::Invalid;
    // Qt's number conversion accepts nan and inf as text, so these have to be turned down
    // separately, with or without a sign.
    QTest::newRow("not a number") << "C"
                                  << "nan" << QValidator::Invalid;
    QTest::newRow("infinity") << "C"
                              << "inf" << QValidator::Invalid;
    QTest::newRow("negative infinity") << "C"
                                       << "-inf" << QValidator::Invalid;
    QTest::newRow("comma locale, comma") << "de_DE"
                                         << "2,5" << QValidator::Acceptable;
    // The full stop groups thousands in German, yet it must also pass as a decimal sign here.
    QTest::newRow("comma locale, full stop") << "de_DE"
                                             << "2.5" << QValidator::Acceptable;
    QTest::newRow("comma locale, two commas") << "de_DE"
                                              << "2,5,1" << QValidator::Invalid;
}

void TestValidators::ramp()
{
    QFETCH(QString, locale);
    QFETCH(QString, input);
    QFETCH(QValidator::State, state);

    RampInputValidator validator;
    // The same 2,5 is Invalid under C and Acceptable under de_DE, so the locale has to be set
    // before validate() runs.
    validator.setLocale(QLocale(locale));
    int position = 0;
    QCOMPARE(validator.validate(input, position), state);
}

QTEST_MAIN(TestValidators)
#include "tst_ipv4validator.moc"
