#ifndef SNMPCONTROLLER_H
#define SNMPCONTROLLER_H

#include "basecontroller.h"
#include "wiener_snmp.h"

#include <QString>
#include <QStringList>

// The functions of the crate library, bound by name; each null until bound.
struct WienerSnmpFunctions
{
#define WIENER_SNMP_POINTER(result, name, parameters) result(*name) parameters = nullptr;
    WIENER_SNMP_FUNCTIONS(WIENER_SNMP_POINTER)
#undef WIENER_SNMP_POINTER
};

// Connection type 0: one WIENER MPOD crate reached through the crate library
// WIENER_SNMP. Modules and the crate call the library through this controller,
// which passes its session first and calls nothing while it has none.
class SnmpController : public BaseController
{
    Q_OBJECT

public:
    static constexpr int functionCount = 92;

    SnmpController();
    ~SnmpController() override;

    int type() override;
    bool init(QString *message) override;
    bool connect(const QString &address) override;
    QString address() override;
    bool setStaticIpAddress(const QString &ip) override;
    void setLiveInsertionMode(bool on) override;
    bool liveInsertionMode() override;
    QString busStatus() override;
    QString name() override;
    QString statusText() override;
    QStringList moduleList() override;
    bool isConnected() override;

    // The description of the module in a crate slot; empty for an empty slot.
    QString moduleDescription(int slot);
    bool hasSession() const { return m_session != nullptr; }
    QString message() const { return m_message; }
    // The last command that did not reach the crate, with the library's reason.
    QString writeFailure() const { return m_writeFailure; }

    // A read: the fallback while there is no session.
    template<typename R, typename... P, typename... A>
    R read(R (*WienerSnmpFunctions::*function)(HSNMP, P...), R fallback, A... arguments)
    {
        const auto bound = m_functions.*function;
        if (!m_session || !bound)
            return fallback;
        return bound(m_session, arguments...);
    }

    // True when the last read went through; a getter's 0 alone cannot tell.
    bool lastCallSucceeded();

    // A command: sent when there is a session; a command that is not sent or that
    // the library reports failed is kept for the status text and logged.
    template<typename R, typename... P, typename... A>
    bool write(const char *what, R (*WienerSnmpFunctions::*function)(HSNMP, P...), A... arguments)
    {
        const auto bound = m_functions.*function;
        if (!m_session || !bound) {
            recordWriteFailure(what, tr("not connected"));
            return false;
        }
        bound(m_session, arguments...);
        return checkWrite(what);
    }

    // Records a command that was refused before it was sent.
    void recordWriteFailure(const char *what, const QString &reason);

private:
    bool checkWrite(const char *what);
    QString notConnectedText() const;

    WienerSnmpFunctions m_functions;
    QString m_address;
    QStringList m_moduleList;
    HSNMP m_session = nullptr;
    QString m_writeFailure;
    int m_writeFailures = 0;
};

static_assert(sizeof(WienerSnmpFunctions) == SnmpController::functionCount * sizeof(void (*)()),
    "the crate library has 92 functions to bind");

#endif // SNMPCONTROLLER_H
