/*
 * Turns commands into request bytes, and received bytes back into numbers, versions and fixed-size
 * records. An answer must repeat the command and session name of its request, then a semicolon,
 * before its body counts. While bytes arrive, answerState tells whether to wait, stop or give up;
 * acceptAnswer strips the prefix, leaving the body that decimalResult, packVersion, itemFromBody
 * and propertyFromBody decode. Nothing is remembered between calls, and refused input comes back
 * as an error value.
 */
#include "remoteprotocol.h"

#include "itemrecords.h"

#include <QByteArrayList>
#include <QRegularExpression>

#include <cstring>

namespace remoteprotocol {

namespace {
constexpr int maxDecimalBody = 11;
constexpr int maxVersionBody = 31;
} // namespace

QByteArray frameRequest(char command, const QByteArray &session, const QByteArray &payload)
{
    QByteArray request;
    request.reserve(1 + session.size() + 1 + payload.size());
    request.append(command).append(session);
    // With session ab, command d without a payload gives "dab", while g with payload x gives
    // "gab;x".
    if (!payload.isEmpty())
        request.append(';').append(payload);
    return request;
}

int prefixLength(const QByteArray &session)
{
    return 1 + session.size() + 1;
}

bool acceptAnswer(char command, const QByteArray &session, const QByteArray &raw, QByteArray *body)
{
    const int prefix = prefixLength(session);
    // The length test comes first because at() and memcmp would read past a short answer. For
    // session ab the prefix is 4 bytes: "cab;0" passes with body "0", "cab" fails on length.
    const bool ok = raw.size() >= prefix && raw.at(0) == command
        && std::memcmp(raw.constData() + 1, session.constData(), size_t(session.size())) == 0
        && raw.at(prefix - 1) == ';';
    if (body)
        *body = ok ? raw.mid(prefix) : QByteArray();
    return ok;
}

int recordSize(char command)
{
    switch (command) {
    case 'g':
        return int(sizeof(VarnItem));
    case 'p':
        return int(sizeof(VarnItemProperty));
    default:
        return 0;
    }
}

int maxAnswerSize(char command, const QByteArray &session)
{
    const int record = recordSize(command);
    // A decimal result is at most a sign and ten digits; a version four numbers
    // of a few digits each.
    const int body = record > 0 ? record : command == 'v' ? maxVersionBody : maxDecimalBody;
    return prefixLength(session) + body;
}

AnswerState answerState(char command, const QByteArray &session, const QByteArray &raw, int *length)
{
    const QByteArray expected = QByteArray(1, command) + session + ';';
    const int prefix = expected.size();
    // With session ab, "ga" may still grow into "gab;", but "gx" never can and is refused without
    // waiting for more. No bytes at all count as Incomplete.
    if (raw.size() < prefix)
        return expected.startsWith(raw) ? AnswerState::Incomplete : AnswerState::Broken;
    if (!raw.startsWith(expected))
        return AnswerState::Broken;
    const int record = recordSize(command);
    if (record > 0) {
        // A record has no end mark, so only its fixed size tells when it is whole. Bytes after it
        // do not make the answer Broken; length marks where the record ends.
        if (raw.size() < prefix + record)
            return AnswerState::Incomplete;
        if (length)
            *length = prefix + record;
        return AnswerState::Complete;
    }
    const QByteArray body = raw.mid(prefix);
    // Without this limit a version body of endless digits would stay Incomplete for ever.
    if (raw.size() > maxAnswerSize(command, session))
        return AnswerState::Broken;
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression decimalStart(QStringLiteral("^[+-]?$"));
    static const QRegularExpression version(QStringLiteral("^[0-9]+(\\.[0-9]+){3}$"));
    static const QRegularExpression versionStart(QStringLiteral("^[0-9.]*$"));
    const QString text = QString::fromLatin1(body);
    bool complete = false;
    switch (command) {
    case 'c':
    case 'd':
    case 's':
        // An empty body or a lone sign may still become a number, so it waits; a body such as "x"
        // ends up Broken.
        if (decimalStart.match(text).hasMatch())
            return AnswerState::Incomplete;
        complete = decimal.match(text).hasMatch();
        break;
    case 'v':
        if (version.match(text).hasMatch())
            complete = true;
        else if (versionStart.match(text).hasMatch())
            return AnswerState::Incomplete;
        break;
    default:
        break;
    }
    if (!complete)
        return AnswerState::Broken;
    if (length)
        *length = raw.size();
    return AnswerState::Complete;
}

int decimalResult(const QByteArray &body)
{
    // Digits only, with an optional sign: toInt alone would take blanks around them.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (body.isEmpty() || !decimal.match(QString::fromLatin1(body)).hasMatch())
        return VARN_ERROR;
    bool ok = false;
    // The pattern does not bound the size: "2147483648" passes it but does not fit an int, so
    // toInt clears ok.
    const int value = body.toInt(&ok);
    return ok ? value : VARN_ERROR;
}

namespace {

// Copies the first bytes of body into a zeroed record and ends every field in a NUL.
template<typename Record> Record recordFromBody(const QByteArray &body)
{
    Record record;
    std::memset(&record, 0, sizeof record);
    // The bytes go straight over the struct, so the body must have the record's exact memory
    // layout. The closing NULs are written by the callers.
    std::memcpy(&record, body.constData(), std::min(size_t(body.size()), sizeof record));
    return record;
}

// The asked name as a record field holds it: cut to the width and at a NUL.
template<size_t N> QByteArray askedAsField(const QByteArray &object)
{
    // A long name has to be cut like the stored one, or it would never match its own answer: with
    // N = 4, "abcdef" is compared as "abc".
    const QByteArray asked = object.left(int(N - 1));
    return asked.left(int(qstrnlen(asked.constData(), uint(asked.size()))));
}

// An item record names the object exactly as it was asked for.
template<size_t N> bool namesObject(const char (&field)[N], const QByteArray &object)
{
    return QByteArray(field, int(qstrnlen(field, N))) == askedAsField<N>(object);
}

// A property record names the object as asked, or only its item name
// ("VoltageSet" for 6.0.1.VoltageSet, "Supplies" for 6.0.Supplies[3]).
template<size_t N> bool namesPropertyOf(const char (&field)[N], const QByteArray &object)
{
    const QByteArray stored(field, int(qstrnlen(field, N)));
    const QByteArray asked = askedAsField<N>(object);
    if (stored == asked)
        return true;
    // Without a full stop lastIndexOf gives -1, so the whole name is the item. The added bracket
    // keeps partial names out: "Supplies[3]" matches a stored "Supplies" but not "Supp".
    const QByteArray item = asked.mid(asked.lastIndexOf('.') + 1);
    return !stored.isEmpty() && (item == stored || item.startsWith(stored + '['));
}

} // namespace

VarnItem itemFromBody(const QByteArray &body, const QByteArray &object)
{
    if (body.size() < int(sizeof(VarnItem)))
        return errorItem();
    VarnItem item = recordFromBody<VarnItem>(body);
    // Received bytes may fill a field without a NUL. Each last byte is overwritten before the name
    // is compared or the record returned, so reading a field as text stops within it.
    item.object[sizeof item.object - 1] = 0;
    item.value[sizeof item.value - 1] = 0;
    item.quality[sizeof item.quality - 1] = 0;
    item.timeStampLastRefreshed[sizeof item.timeStampLastRefreshed - 1] = 0;
    item.timeStampLastChanged[sizeof item.timeStampLastChanged - 1] = 0;
    return namesObject(item.object, object) ? item : errorItem();
}

VarnItemProperty propertyFromBody(const QByteArray &body, const QByteArray &object)
{
    if (body.size() < int(sizeof(VarnItemProperty)))
        return errorProperty();
    VarnItemProperty property = recordFromBody<VarnItemProperty>(body);
    property.object[sizeof property.object - 1] = 0;
    property.type[sizeof property.type - 1] = 0;
    property.unit[sizeof property.unit - 1] = 0;
    property.access[sizeof property.access - 1] = 0;
    property.quality[sizeof property.quality - 1] = 0;
    return namesPropertyOf(property.object, object) ? property : errorProperty();
}

int packVersion(const QByteArray &text)
{
    const QByteArrayList parts = text.split('.');
    if (parts.size() != 4)
        return 0;
    quint32 packed = 0;
    for (const QByteArray &part : parts) {
        bool ok = false;
        int value = part.toInt(&ok);
        if (!ok)
            value = 0;
        // A part that does not fit its byte would spill into its neighbours.
        if (value < 0 || value > 255)
            return 0;
        packed = (packed << 8) | quint32(value);
    }
    return int(packed);
}

int parseUrl(const QString &url, QString *host, quint16 *port)
{
    static const QRegularExpression whole(
        QStringLiteral("^hal://(.*)/(.*)$"), QRegularExpression::InvertedGreedinessOption);
    static const QRegularExpression hostPort(
        QStringLiteral("^(.*):(\\d{1,5})$"), QRegularExpression::InvertedGreedinessOption);
    const QRegularExpressionMatch match = whole.match(url);
    if (!match.hasMatch())
        return VARN_ERROR;
    const QString hostPart = match.captured(1);
    const QRegularExpressionMatch withPort = hostPort.match(hostPart);
    if (!withPort.hasMatch()) {
        *host = hostPart;
        *port = defaultPort;
        return VARN_OK;
    }
    bool ok = false;
    const uint number = withPort.captured(2).toUInt(&ok);
    // Five digits can still be too large: 70000 matches the pattern and is refused here, as
    // narrowing it to quint16 would give 4464. Host and port are written only on success.
    if (!ok || number > 65535)
        return VARN_ERROR;
    *host = withPort.captured(1);
    *port = quint16(number);
    return VARN_OK;
}

VarnItem errorItem()
{
    VarnItem item;
    std::memset(&item, 0, sizeof item);
    copyField(item.quality, VARN_ITEM_QUALITY_ERROR);
    return item;
}

VarnItemProperty errorProperty()
{
    VarnItemProperty property;
    std::memset(&property, 0, sizeof property);
    copyField(property.quality, VARN_ITEM_QUALITY_ERROR);
    return property;
}

QString loginRefusalText(int result)
{
    const QString code = QString::fromLatin1(resultText(result));
    switch (result) {
    case VARN_WRONG_SESSION_NAME:
        return QStringLiteral("the session name is already logged in (%1)").arg(code);
    case VARN_WRONG_USER:
        return QStringLiteral("unknown user (%1)").arg(code);
    case VARN_WRONG_PASSWORD:
        return QStringLiteral("wrong password (%1)").arg(code);
    case VARN_NOT_AUTHORIZED:
        return QStringLiteral("the user has no rights on this service (%1)").arg(code);
    default:
        return code;
    }
}

QByteArray resultText(int result)
{
    // The code is the index, so the order must follow the numeric values, with VARN_NO_SSL_SUPPORT
    // last. Other codes keep their number: -5 gives "-5 (UNKNOWN)".
    static const char *const names[] = {" (VARN_OK)", " (VARN_ERROR)", " (VARN_WRONG_SESSION_NAME)",
        " (VARN_WRONG_USER)", " (VARN_WRONG_PASSWORD)", " (VARN_NOT_AUTHORIZED)",
        " (VARN_NO_SSL_SUPPORT)"};
    const char *suffix =
        result >= 0 && result <= VARN_NO_SSL_SUPPORT ? names[result] : " (UNKNOWN)";
    return QByteArray::number(result) + suffix;
}

} // namespace remoteprotocol
