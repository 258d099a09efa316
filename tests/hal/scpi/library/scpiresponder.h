/*
 * Turns one SCPI request line into one reply by testing for known substrings in a fixed order,
 * where the first match decides. Overrides come first, then the identification; after that a
 * voltage set in the line is stored, and only then are queries answered. The object keeps state
 * between calls, so a caller that puts it into a std::function by value works on a copy and must
 * capture it by reference to share the stored voltages.
 */
#ifndef VARN_TEST_SCPIRESPONDER_H
#define VARN_TEST_SCPIRESPONDER_H

// Answers the SCPI commands of the HAL library like a small device would:
// per-channel queries get one element per addressed channel, voltage sets are
// remembered, and answers can be replaced per command.

#include <QByteArrayList>
#include <QList>
#include <QPair>
#include <QRegularExpression>

class ScpiResponder
{
public:
    QByteArray company = "Varn Quendral GmbH";
    QByteArray firmwareName = "E08F2";
    QByteArray release = "1.05";
    // Goes only into the *IDN? reply. The length of the per-channel replies follows the channel
    // list in the query.
    int channels = 8;
    // Checked before the built-in answers: first command part that contains
    // the key gets the answer.
    QList<QPair<QByteArray, QByteArray>> overrides;
    QList<double> voltageSet = QList<double>() << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0;

    QByteArray operator()(const QByteArray &line)
    {
        m_line = line;
        // A matching override returns before rememberVoltageSet, so a voltage set in that line is
        // not stored. A null value makes FakeDevice send nothing.
        for (const auto &entry : overrides) {
            if (line.contains(entry.first))
                return entry.second;
        }
        if (line.startsWith("*IDN?"))
            return company + ",ART-1," + "5200123," + release + ";" + QByteArray::number(channels)
                + ";" + firmwareName + ";" + release;
        rememberVoltageSet(line);
        // Has to stand before the CURR? test further down, which this query would match too and
        // which answers per channel.
        if (line.contains(":READ:RAMP:VOLT?;CURR?"))
            return "2%;2%";
        if (line.contains(":CONF:AVER?"))
            return "64";
        // This query contains the shorter one tested next, so it must be tested first.
        if (line.contains(":READ:MOD:CONT?;STAT?"))
            return "0;4096;0;0";
        if (line.contains(":READ:MOD:CONT?"))
            return "0";
        if (line.contains(":READ:MOD:TEMP?"))
            return "38.5C;24.1V;5.02V;12.0V;-12.0V";
        if (line.contains("LIM?"))
            return "80%;80%";
        if (line.contains("HVZEVA"))
            return "HV_OK";
        if (line.contains("*OPC?"))
            return "1";
        if (line.contains(":READ:VOLT:NOM?"))
            return perChannel("3.000E3V");
        if (line.contains(":READ:CURR:NOM?"))
            return perChannel("4.000E-3A");
        if (line.contains(":READ:VOLT?")) {
            QByteArrayList values;
            // A stored 1250 is written as "1250V"; channels beyond the end of the list read "0V".
            for (int i = 0; i < addressed(line); ++i)
                values << QByteArray::number(i < voltageSet.size() ? voltageSet.at(i) : 0.0) + "V";
            return values.join(',');
        }
        if (line.contains(":MEAS:VOLT?"))
            return perChannel("1.5E2V");
        if (line.contains("CURR?") || line.contains("CURR:BOU?"))
            return perChannel("1.0E-3A");
        if (line.contains("VOLT:BOU?"))
            return perChannel("0V");
        if (line.contains(":READ:CHAN:CONT?"))
            return perChannel("8");
        return perChannel("0");
    }

    // Channels that the query at the end of a line addresses: "(@0-7)" is 8.
    int addressed(const QByteArray &line) const
    {
        // Only a range from 0 at the very end of the line counts. A single channel such as (@3),
        // or no list at all, gives 1.
        static const QRegularExpression all(QStringLiteral("\\(@0-(\\d+)\\)$"));
        const QRegularExpressionMatch match = all.match(QString::fromLatin1(line));
        return match.hasMatch() ? match.captured(1).toInt() + 1 : 1;
    }

    QByteArray perChannel(const QByteArray &value) const { return perChannel(value, -1); }
    QByteArray perChannel(const QByteArray &value, int count) const
    {
        QByteArrayList values;
        // A negative count stands for the channels addressed by m_line, which operator() sets
        // before it builds an answer: "(@0-2)" and "0" give "0,0,0".
        for (int i = 0; i < (count < 0 ? addressed(m_line) : count); ++i)
            values << value;
        return values.join(',');
    }

private:
    QByteArray m_line;

    void rememberVoltageSet(const QByteArray &line)
    {
        // Matches a set for one channel that is followed by a semicolon: ":VOLT 1250,(@3);*OPC?"
        // stores 1250 at index 3. A range such as (@0-7) does not match and leaves the list as it
        // is.
        static const QRegularExpression set(QStringLiteral("^:VOLT ([-0-9.eE+]+),\\(@(\\d+)\\);"));
        const QRegularExpressionMatch match = set.match(QString::fromLatin1(line));
        if (match.hasMatch()) {
            const int channel = match.captured(2).toInt();
            // Fills up with zeros so that the index below exists: channel 9 grows a list of eight
            // to ten.
            while (voltageSet.size() <= channel)
                voltageSet << 0;
            voltageSet[channel] = match.captured(1).toDouble();
        }
    }
};

#endif // VARN_TEST_SCPIRESPONDER_H
