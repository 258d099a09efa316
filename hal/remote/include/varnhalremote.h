// One session with a remote HAL service over verified TLS. Exported from
// libVarnHAL-service1 together with its static operations; the session-keyed
// C interface (varn_hal_service.h) keeps one object per connected session.
#ifndef VARNHALREMOTE_H
#define VARNHALREMOTE_H

#include "varn_records.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#define VARN_REMOTE_EXPORT __attribute__((visibility("default")))

class QSslSocket;

class VARN_REMOTE_EXPORT VarnHalRemote : public QObject
{
    Q_OBJECT

public:
    explicit VarnHalRemote(QObject *parent = nullptr);
    ~VarnHalRemote() override;

    int varnConnect(const QString &session, const QString &url);
    int varnDisconnect();
    int varnSetItem(const QByteArray &object, const QByteArray &value);
    VarnItem varnGetItem(const QByteArray &object);
    VarnItemProperty varnGetItemProperty(const QByteArray &object);
    QByteArray varnGetServerVersionString();
    int varnGetServerVersion();

    static VarnItem varnErrorItem();
    static VarnItemProperty varnErrorProperty();
    static QByteArray varnResult(int result);
    static int timeout();
    static void setTimeout(int ms);
    static bool supportsSsl();

    bool connectToHostEncrypted(const QString &host, quint16 port);
    QByteArray writeRead(char command, const QByteArray &payload);
    QByteArray writeReadSynchronous(const QByteArray &request);

    // True while an exchange of this session runs; a call made from inside it
    // (by events processed during the exchange) gets no answer instead of
    // mixing its bytes into the running one.
    bool isBusy() const { return m_busy; }

private:
    QByteArray readAnswer(char command);

    QByteArray m_session;
    QSslSocket *m_socket = nullptr;
    bool m_busy = false;
    static int m_timeout;
};

#endif // VARNHALREMOTE_H
