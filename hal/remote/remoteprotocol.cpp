#include "remoteprotocol.h"

#include "itemrecords.h"

#include <QByteArrayList>
#include <QRegularExpression>

#include <cstring>

namespace remoteprotocol {

QByteArray frameRequest(char command, const QByteArray &session, const QByteArray &payload)
{
    QByteArray request;
    request.reserve(1 + session.size() + 1 + payload.size());
    request.append(command).append(session);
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

int decimalResult(const QByteArray &body)
{
    // Digits only, with an optional sign: toInt alone would take blanks around them.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (body.isEmpty() || !decimal.match(QString::fromLatin1(body)).hasMatch())
        return VARN_ERROR;
    bool ok = false;
    const int value = body.toInt(&ok);
    return ok ? value : VARN_ERROR;
}

namespace {

// Copies the first bytes of body into a zeroed record and ends every field in a NUL.
template<typename Record> Record recordFromBody(const QByteArray &body)
{
    Record record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(&record, body.constData(), std::min(size_t(body.size()), sizeof record));
    return record;
}

} // namespace

VarnItem itemFromBody(const QByteArray &body)
{
    if (body.isEmpty())
        return errorItem();
    VarnItem item = recordFromBody<VarnItem>(body);
    item.object[sizeof item.object - 1] = 0;
    item.value[sizeof item.value - 1] = 0;
    item.quality[sizeof item.quality - 1] = 0;
    item.timeStampLastRefreshed[sizeof item.timeStampLastRefreshed - 1] = 0;
    item.timeStampLastChanged[sizeof item.timeStampLastChanged - 1] = 0;
    return item;
}

VarnItemProperty propertyFromBody(const QByteArray &body)
{
    if (body.isEmpty())
        return errorProperty();
    VarnItemProperty property = recordFromBody<VarnItemProperty>(body);
    property.object[sizeof property.object - 1] = 0;
    property.type[sizeof property.type - 1] = 0;
    property.unit[sizeof property.unit - 1] = 0;
    property.access[sizeof property.access - 1] = 0;
    property.quality[sizeof property.quality - 1] = 0;
    return property;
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

QByteArray resultText(int result)
{
    static const char *const names[] = {" (VARN_OK)", " (VARN_ERROR)", " (VARN_WRONG_SESSION_NAME)",
        " (VARN_WRONG_USER)", " (VARN_WRONG_PASSWORD)", " (VARN_NOT_AUTHORIZED)",
        " (VARN_NO_SSL_SUPPORT)"};
    const char *suffix =
        result >= 0 && result <= VARN_NO_SSL_SUPPORT ? names[result] : " (UNKNOWN)";
    return QByteArray::number(result) + suffix;
}

} // namespace remoteprotocol
