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
    // gets no answer instead of mixing its bytes into the running one.
    bool isBusy() const { return m_busy; }

    // Why the last varnConnect failed, for the operator; empty after a success.
    QString lastError() const { return m_lastError; }

private:
    QByteArray exchange(const QByteArray &request);
    QByteArray readAnswer(char command);
    bool resynchronise();
    void leaveOutOfStep(const char *why);

    QByteArray m_session;
    // Kept for a fresh login when the connection has fallen out of step.
    QString m_url;
    QString m_lastError;
    QSslSocket *m_socket = nullptr;
    bool m_busy = false;
    // An answer went missing or was broken: bytes still coming on this
    // connection could pass for the next answer, so the next exchange logs in
    // on a fresh connection first.
    bool m_outOfStep = false;
    static int m_timeout;
};

#endif // VARNHALREMOTE_H
