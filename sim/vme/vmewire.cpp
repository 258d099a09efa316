/*
 * Turns protocol lines into Request and Answer values and back, and finds the socket path both
 * ends use. Parsing checks before it stores: on a refusal the output stays as it was, and
 * parseRequest alone also gives a reason. Only the bus verbs R and W are refused for wrong fields;
 * a line that fits no fixed verb passes through as a control command for the sim to judge. Both
 * line parsers refuse input above MaxLineLength.
 */
#include "vmewire.h"

#include <QSettings>
#include <QtGlobal>

namespace vmewire {

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

QByteArray hex(quint32 value)
{
    return QByteArray::number(value, 16);
}

} // namespace

bool parseHex(const QByteArray &token, quint32 max, quint32 *value)
{
    // Eight digits fill the 32 bits exactly, so the shift below cannot push a digit out.
    if (token.isEmpty() || token.size() > 8)
        return false;
    quint32 result = 0;
    for (char c : token) {
        if (!isHexDigit(c))
            return false;
        // Setting bit 0x20 folds capitals to small letters: 'F' becomes 'f', then 'f' - 'a' + 10
        // gives 15.
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        result = (result << 4) | quint32(digit);
    }
    if (result > max)
        return false;
    *value = result;
    return true;
}

bool parseDecimal(const QByteArray &token, int min, int max, int *value)
{
    // Eleven characters are the length of -2147483648, so whatever passes fits a qlonglong before
    // the range check.
    if (token.isEmpty() || token.size() > 11)
        return false;
    bool ok = false;
    const qlonglong number = token.toLongLong(&ok, 10);
    if (!ok || number < min || number > max)
        return false;
    *value = int(number);
    return true;
}

bool parseRequest(const QByteArray &line, Request *request, QByteArray *error)
{
    if (line.size() > MaxLineLength) {
        *error = "line too long";
        return false;
    }
    Request r;
    // An empty line still splits into one empty word, so first() is valid and the line ends up as
    // Control.
    r.words = line.simplified().split(' ');
    const QByteArray &verb = r.words.first();
    if (verb == "R" || verb == "W") {
        const bool write = verb == "W";
        if (r.words.size() != (write ? 4 : 3)) {
            *error = "wrong number of fields";
            return false;
        }
        if (!parseHex(r.words[1], 0xFFFFFFFFu, &r.address)
            || !parseHex(r.words[2], 0xFFu, &r.addressModifier)
            || (write && !parseHex(r.words[3], 0xFFFFu, &r.value))) {
            *error = "bad number";
            return false;
        }
        r.kind = write ? RequestKind::Write : RequestKind::Read;
    } else if (verb == "RESET" && r.words.size() == 1) {
        r.kind = RequestKind::Reset;
    } else if (verb == "CAEN" && r.words.size() == 1) {
        r.kind = RequestKind::Caen;
    } else if (verb == "XXUSB" && r.words.size() == 1) {
        r.kind = RequestKind::Xxusb;
    } else {
        // Also taken by a fixed verb with extra words, such as RESET 1.
        r.kind = RequestKind::Control;
    }
    *request = r;
    return true;
}

QByteArray readRequest(quint32 address, quint32 addressModifier)
{
    return "R " + hex(address) + ' ' + hex(addressModifier & 0xFF);
}

QByteArray writeRequest(quint32 address, quint32 addressModifier, quint32 value)
{
    return "W " + hex(address) + ' ' + hex(addressModifier & 0xFF) + ' ' + hex(value & 0xFFFF);
}

bool parseAnswer(const QByteArray &line, Answer *answer)
{
    if (line.size() > MaxLineLength)
        return false;
    QByteArrayList words = line.simplified().split(' ');
    const QByteArray verb = words.takeFirst();
    if (verb != "OK" && verb != "ERR")
        return false;
    answer->ok = verb == "OK";
    answer->words = words;
    if (answer->words.size() == 1 && answer->words.first().isEmpty())
        answer->words.clear();
    return true;
}

QString socketPath()
{
    const QByteArray fromEnvironment = qgetenv("VARN_VME_SIM_SOCKET");
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope,
        QStringLiteral("Varn Quendral GmbH"), QStringLiteral("varn-vme-sim"));
    return settings.value(QStringLiteral("Socket")).toString();
}

} // namespace vmewire
