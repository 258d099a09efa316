#ifndef VARNHALCONTROLLER_H
#define VARNHALCONTROLLER_H

#include "basecontroller.h"
#include "varn_records.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimer>

// One item as read from the HAL: its value text and its quality text.
struct VarnHalValue
{
    QString value;
    QByteArray quality;
    // When the library last refreshed the value, in HalStamp ticks; negative when it
    // does not say.
    qint64 refreshed = -1;

    // True when the library vouches for the value ("002").
    bool isOk() const { return quality == VARN_ITEM_QUALITY_OK; }
    // True for a value the device reported, live ("002") or from before it went silent
    // ("003"); false for one never read or that the library cannot answer.
    bool isKnown() const
    {
        return !value.isEmpty()
            && (quality == VARN_ITEM_QUALITY_OK || quality == VARN_ITEM_QUALITY_COMMUNICATION_BAD);
    }
};

// Controller of the local HAL over a CAN interface (connection type 3), and the
// base of the SCPI and remote-service controllers: binds a HAL library at run
// time, opens one session, polls the module and crate lists of its lines and
// offers item reads and writes to the crate and module objects.
class VarnHalController : public BaseController
{
    Q_OBJECT

public:
    enum State : int { NotConnected = 0, Connecting = 1, Connected = 2 };
    // Reads of the module lists alone, 50 ms apart from the connect on, until the first
    // module shows; they are no polls and are not counted as empty ones.
    static constexpr int moduleListProbes = 20;

    VarnHalController();
    ~VarnHalController() override;

    int type() override;
    bool init(QString *message) override;
    bool connect(const QString &address) override;
    bool disconnect() override;
    void setLiveInsertionMode(bool on) override;
    bool liveInsertionMode() override;
    QString busStatus() override;
    QString name() override;
    QString statusText() override;
    QStringList moduleList() override;
    QStringList crateList() override;
    bool isConnected() override;

    bool loadLibrary(const QString &name, QString *message);
    bool connectHal(const QString &connectString);

    // Value text of one item; empty while no library is bound.
    QString getItem(const QString &item);
    // Value and quality of one item; quality empty while no library is bound.
    VarnHalValue readItem(const QString &item);
    // False when no library is bound or the library refuses the request.
    bool setItem(const QString &item, const QString &value);

    QStringList lineAddresses(int line, const QStringList &entries);

    int connectionState() const { return m_state; }
    // Result of the library's last varn_connect, -1 when none was made.
    int lastConnectResult() const { return m_lastConnectResult; }
    // Why the last varn_connect failed, as the library tells it; empty when
    // it does not tell.
    QString connectError() const;
    int lineNumber() const { return m_lineNumber; }
    QByteArray sessionName() const { return m_sessionName; }

    // The empty polls of the whole process; tests start each case from zero.
    static void resetEmptyPollCount();

public slots:
    void connectionEstablished();
    void probeModuleLists();

private:
    using GetVersion = int (*)();
    using GetVersionString = const char *(*)();
    using Connect = int (*)(const char *, const char *, void *);
    using Disconnect = int (*)(const char *);
    using SetItem = int (*)(const char *, const char *, const char *);
    using GetItem = VarnItem (*)(const char *, const char *);
    using GetConnectErrorString = int (*)(const char *, char *, int);

    void setLineFromInterface(const QString &text);
    // True while the CAN library's own interface has reported a failed bus write since the
    // connect, and the latest such report is recent.
    bool ownInterfaceWriteError(const VarnItem &status);

    int m_lineNumber = 0;
    QByteArray m_sessionName;
    QStringList m_moduleList;
    QStringList m_crateList;
    int m_state = NotConnected;
    // True from a successful varn_connect until its varn_disconnect.
    bool m_sessionOpen = false;
    // Counts opened and closed sessions, so a poll notices a reconnect made
    // while it emitted its signal.
    quint64 m_sessionGeneration = 0;
    // Module list probes left while the session has shown no module yet.
    int m_probesLeft = 0;
    // The one list poll of this controller, re-armed by each run.
    QTimer m_pollTimer;
    QTimer m_probeTimer;

    GetVersion m_getVersion = nullptr;
    GetVersionString m_getVersionString = nullptr;
    Connect m_connect = nullptr;
    Disconnect m_disconnect = nullptr;
    SetItem m_setItem = nullptr;
    GetItem m_getItem = nullptr;
    // Offered by the remote client library only.
    GetConnectErrorString m_getConnectErrorString = nullptr;
    int m_lastConnectResult = -1;
};

#endif // VARNHALCONTROLLER_H
