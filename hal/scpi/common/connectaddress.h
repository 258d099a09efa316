#ifndef VARN_CONNECTADDRESS_H
#define VARN_CONNECTADDRESS_H

#include <QByteArray>
#include <QString>

// A TCP peer as a connect string names it.
struct HostPort
{
    QString host; // a host name, an IPv4 address or an IPv6 address without brackets
    quint16 port = 0;
};

// Reads "host", "host:port", "[IPv6]" or "[IPv6]:port"; a missing port is
// defaultPort. Anything else is refused with a reason in *error, so that no
// address is half read and a device elsewhere connected.
bool parseHostPort(const QString &text, quint16 defaultPort, HostPort *result, QString *error);

// A connect string or address as a log line may show it: user names and
// passwords masked ("user:password@" and everything behind the first ","),
// unprintable bytes replaced and the text cut to a short length.
QByteArray loggableAddress(const QByteArray &text);
inline QByteArray loggableAddress(const QString &text)
{
    return loggableAddress(text.toUtf8());
}

#endif // VARN_CONNECTADDRESS_H
