/*
 * Splits a TCP address into host and port, refusing text that does not fit as a whole, and makes
 * masked copies of addresses for log lines. parseHostPort cuts the text at its brackets or its one
 * colon, then has isHostName or QHostAddress check the host and parsePort the port. Each refusal
 * quotes the address through loggableAddress, so an error text shows no more of it than a log line
 * may.
 */
#include "connectaddress.h"

#include <QHostAddress>

namespace {
// A host name of letters, digits, "-" and "_" in labels of 1 to 63
// characters joined by full stops, at most 253 characters in all.
bool isHostName(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    // split keeps empty parts, so "a..b" and "host." fail on an empty label. An IPv4 address
    // passes as four labels of digits, without a range check.
    for (const QString &label : host.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63)
            return false;
        for (const QChar c : label) {
            if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                    || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                    || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-')
                    || c == QLatin1Char('_')))
                return false;
        }
    }
    return true;
}

bool parsePort(const QString &text, quint16 *port)
{
    if (text.isEmpty() || text.size() > 5)
        return false;
    // toUInt alone would also take a sign or surrounding spaces. Five digits give at most 99999,
    // so the conversion cannot overflow.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    const uint value = text.toUInt();
    if (value < 1 || value > 65535)
        return false;
    *port = static_cast<quint16>(value);
    return true;
}
} // namespace

bool parseHostPort(const QString &text, quint16 defaultPort, HostPort *result, QString *error)
{
    const QString shown = QString::fromUtf8(loggableAddress(text));
    // The two-argument arg() fills both places in one pass, so a "%2" inside the address is not
    // replaced.
    const auto refuse = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("'%1' is not an address of the form host, host:port or "
                                    "[IPv6 address]:port: %2")
                         .arg(shown, why);
        return false;
    };
    QString host;
    QString portText;
    // Tells "host:" from "host": an empty port behind a colon is refused and does not become
    // defaultPort.
    bool hasPort = false;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refuse(QStringLiteral("\"]\" missing"));
        // For "[::1]:5025" close is 4, so host is the 3 characters "::1" and rest is ":5025".
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return refuse(QStringLiteral("only \":port\" may follow \"]\""));
            hasPort = true;
            portText = rest.mid(1);
        }
        QHostAddress address;
        if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return refuse(QStringLiteral("no IPv6 address inside the brackets"));
    } else {
        const int colons = text.count(QLatin1Char(':'));
        if (colons > 1)
            return refuse(QStringLiteral("more than one \":\" (write an IPv6 address in "
                                         "brackets, [::1]:port)"));
        const int colon = text.indexOf(QLatin1Char(':'));
        host = colon < 0 ? text : text.left(colon);
        if (colon >= 0) {
            hasPort = true;
            portText = text.mid(colon + 1);
        }
        if (!isHostName(host))
            return refuse(host.isEmpty() ? QStringLiteral("no host")
                                         : QStringLiteral("not a host name or IPv4 address"));
    }
    quint16 port = defaultPort;
    if (hasPort && !parsePort(portText, &port))
        return refuse(QStringLiteral("the port must be a number from 1 to 65535"));
    if (result) {
        result->host = host;
        result->port = port;
    }
    return true;
}

QByteArray loggableAddress(const QByteArray &text)
{
    constexpr int shownLength = 80;
    QByteArray shown = text;
    const int scheme = shown.indexOf("://");
    const int restStart = scheme < 0 ? 0 : scheme + 3;
    // Credentials: "user:password@host" and the fields behind the first
    // comma, where the remote service's form carries user and password.
    const int comma = shown.indexOf(',');
    if (comma >= 0)
        shown = shown.left(comma) + ",***";
    const int at = shown.lastIndexOf('@');
    if (at >= 0) {
        const int userStart = at >= restStart ? restStart : 0;
        shown = shown.left(userStart) + "***" + shown.mid(at);
    }
    const bool cut = shown.size() > shownLength;
    if (cut)
        shown.truncate(shownLength);
    for (char &c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            c = '?';
    }
    if (cut)
        shown += "... (" + QByteArray::number(text.size()) + " bytes)";
    return shown;
}
