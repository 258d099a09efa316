// The local HAL library (VarnHAL1) behind the service, loaded by name: one
// HAL session per interface, opened at the first login that names it.
#ifndef HALBACKEND_H
#define HALBACKEND_H

#include "varn_records.h"

#include <QByteArray>
#include <QLibrary>
#include <QMap>
#include <QString>

class HalBackend
{
public:
    // Loads VarnHAL1 and resolves its functions; false with the reason otherwise.
    bool load(QString *error);

    // The HAL session of an interface, connected with the given connect string on
    // first use; empty when the library refuses the connection.
    QByteArray session(const QByteArray &interfaceName, const QByteArray &connectString);

    VarnItem getItem(const QByteArray &session, const QByteArray &object);
    VarnItemProperty getItemProperty(const QByteArray &session, const QByteArray &object);
    int setItem(const QByteArray &session, const QByteArray &object, const QByteArray &value);

    // The interfaces opened so far with their HAL sessions; the device values
    // themselves live behind the library.
    const QMap<QByteArray, QByteArray> &sessions() const { return m_sessions; }

private:
    using Connect = int (*)(const char *, const char *, void *);
    using GetItem = VarnItem (*)(const char *, const char *);
    using GetItemProperty = VarnItemProperty (*)(const char *, const char *);
    using SetItem = int (*)(const char *, const char *, const char *);

    QLibrary m_library;
    Connect m_connect = nullptr;
    GetItem m_getItem = nullptr;
    GetItemProperty m_getItemProperty = nullptr;
    SetItem m_setItem = nullptr;
    QMap<QByteArray, QByteArray> m_sessions;
};

#endif // HALBACKEND_H
