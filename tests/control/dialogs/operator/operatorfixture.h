/*
 * Runs the main window against a table of scripted HAL items and hands back the writes it causes
 * as plain text. initFixture opens the HAL and installs the credential store; openFixtureWindow
 * then builds settings, items, prompter and window in that order. A test selects rows, triggers
 * actions and reads sets(), which covers the time since the log was last cleared. The free
 * functions build control words and item texts for comparison.
 */
#ifndef OPERATORFIXTURE_H
#define OPERATORFIXTURE_H

// The main window on two modules of the scriptable HAL library, with the
// one-use dialogs answered by the test; shared by the operator dialog tests.

#include "basemodule.h"
#include "credentials.h"
#include "dialogautomatic.h"
#include "dialogcalibrationcontrol.h"
#include "dialogchannelbounds.h"
#include "dialoginhibit.h"
#include "dialoginterlockout.h"
#include "dialogprompter.h"
#include "dialogsetcurrent.h"
#include "dialogsetusernominalvalues.h"
#include "dialogsuppliestemplimits.h"
#include "memorycredentialstore.h"
#include "scriptablehal.h"
#include "settings.h"
#include "valuevariants.h"
#include "varncontrol.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <QtWidgets>

#include <memory>

namespace operatorfixture {

// "0.ModuleList" in scriptModules must name the same modules: its "1,2" stands for "0.1" and "0.2"
// here.
const QList<QByteArray> moduleAddresses = {"0.1", "0.2"};
constexpr int channelsPerModule = 4;

// Sets one flag on a default control object and returns the whole word in decimal, so expected
// texts follow ChannelControl's own bit layout.
inline QString channelWord(void (ChannelControl::*setter)(bool))
{
    ChannelControl control;
    (control.*setter)(true);
    return QString::number(control.vqslControlWord());
}

inline QString stopWord()
{
    ModuleControl control;
    control.setStop(true);
    return QString::number(control.vqslControlWord());
}

// Lists module by module, channels ascending: module "0.1", item "Control" and value "8" give
// "0.1.0.Control=8" up to "0.1.3.Control=8".
inline QStringList eachChannel(
    const QList<QByteArray> &modules, const QString &item, const QString &value)
{
    QStringList sets;
    for (const QByteArray &module : modules) {
        for (int channel = 0; channel < channelsPerModule; ++channel)
            sets.append(QStringLiteral("%1.%2.%3=%4")
                            .arg(QString::fromLatin1(module))
                            .arg(channel)
                            .arg(item, value));
    }
    return sets;
}

} // namespace operatorfixture

using namespace operatorfixture;

// Not a QObject itself, so a test class can inherit it beside QObject and call these steps from
// its own slots.
class OperatorFixture
{
protected:
    void initFixture()
    {
        // Keeps number texts independent of the machine's locale; it must precede the window,
        // because only QLocale objects created later take the default.
        QLocale::setDefault(QLocale::c());
        Credentials::setStore(&m_credentials);
        QVERIFY(m_hal.open());
    }
    void openFixtureWindow()
    {
        QSettings *settings = Settings::settings();
        // Settings left by an earlier test must not reach the window, which is constructed only
        // after these are written.
        settings->clear();
        settings->setValue(QStringLiteral("ConnectionType"), 3);
        settings->sync();
        m_hal.reset();
        scriptModules();
        m_prompter = std::make_unique<DialogPrompter>();
        openWindow(moduleAddresses.size());
    }
    void closeFixtureWindow()
    {
        // The window goes first, so the prompter is still there while it closes.
        m_window.reset();
        m_prompter.reset();
    }
    void cleanupFixture() { Credentials::setStore(nullptr); }

    void scriptModules()
    {
        m_hal.setItem("0.ModuleList", "1,2");
        int serial = 1;
        for (const QByteArray &address : moduleAddresses) {
            const QByteArray m = address + '.';
            m_hal.setItem(m + "Alive", "1");
            m_hal.setItem(m + "ChannelNumber", QByteArray::number(channelsPerModule));
            m_hal.setItem(m + "FirmwareName", "M71T3");
            m_hal.setItem(m + "DeviceClass", "20");
            // Gives 480001 and 480002, so the two modules have different serial numbers.
            m_hal.setItem(m + "SerialNumber", "48000" + QByteArray::number(serial++));
            m_hal.setItem(m + "Control", "0");
            m_hal.setItem(m + "Status", "0");
            m_hal.setItem(m + "Supplies[2]", "5.02");
            for (int channel = 0; channel < channelsPerModule; ++channel) {
                const QByteArray c = m + QByteArray::number(channel) + '.';
                m_hal.setItem(c + "VoltageNominal", "3000");
                // Channel 2 of each module allows less current than the others.
                m_hal.setItem(c + "CurrentNominal", channel == 2 ? "0.002" : "0.004");
                m_hal.setItem(c + "VoltageSet", "100");
                m_hal.setItem(c + "CurrentSet", "0.001");
                m_hal.setItem(c + "Control", "0");
                m_hal.setItem(c + "DelayedTripAction", "2");
                m_hal.setItem(c + "DelayedTripTime", "0.5");
                m_hal.setItem(c + "ExternalInhibitAction", "3");
            }
        }
    }

    void openWindow(int expectedModules)
    {
        // Without this, make_unique would build the new window while the old one still existed.
        m_window.reset();
        m_window = std::make_unique<VarnControl>();
        m_table = m_window->findChild<QTableWidget *>(QStringLiteral("table"));
        if (expectedModules == 0) {
            // The list poll runs a few times and keeps finding nothing.
            QTest::qWait(300);
            QCOMPARE(m_window->moduleCount(), 0);
            m_hal.clearLog();
            return;
        }
        // Waiting runs the event loop, so the window can find its modules. A failed check returns
        // from this method only; the caller carries on.
        QVERIFY(QTest::qWaitFor(
            [this, expectedModules]() { return m_window->moduleCount() == expectedModules; },
            5000));
        pollNow();
        // Four rows, not eight: the table holds the channels of one module at a time.
        QTRY_COMPARE_WITH_TIMEOUT(m_table->rowCount(), channelsPerModule, 5000);
        // The type tests and units read what the poll has seen.
        m_window->currentModule()->firmwareName();
        m_window->currentModule()->deviceClass();
        // Comes last, so that start-up traffic does not show in sets().
        m_hal.clearLog();
    }

    // Looked up by name, so refreshChannelTable must stay a slot or invokable. It runs directly
    // and is finished on return.
    void pollNow() { QVERIFY(QMetaObject::invokeMethod(m_window.get(), "refreshChannelTable")); }

    void selectRows(const QList<int> &rows)
    {
        m_table->clearSelection();
        if (rows.isEmpty())
            return;
        // Makes the first listed row current without selecting it; {2, 0} leaves row 2 current
        // with rows 0 and 2 selected in column 0. An empty list clears the selection but keeps the
        // current cell.
        m_table->setCurrentCell(rows.first(), 0, QItemSelectionModel::NoUpdate);
        for (int row : rows)
            m_table->selectionModel()->select(
                m_table->model()->index(row, 0), QItemSelectionModel::Select);
    }

    // Actions that the form hides or locks are reached through their slots.
    void trigger(const QString &action)
    {
        // "actionBounds" becomes "on_actionBounds_triggered"; a name without such a slot fails the
        // check and prints it.
        const QByteArray slot = "on_" + action.toLatin1() + "_triggered";
        QVERIFY2(QMetaObject::invokeMethod(m_window.get(), slot.constData()), slot.constData());
    }

    // Puts every channel of the modules in emergency off, as the device reports it, and lets
    // the window see it: a clear of emergency off is written only to such channels.
    void putChannelsInEmergencyOff(const QList<QByteArray> &modules)
    {
        const QByteArray emergency = channelWord(&ChannelControl::setEmergency).toLatin1();
        for (const QByteArray &module : modules) {
            for (int channel = 0; channel < channelsPerModule; ++channel)
                m_hal.setItem(module + '.' + QByteArray::number(channel) + ".Control", emergency);
        }
        pollNow();
        m_hal.clearLog();
    }

    QStringList sets() const
    {
        // The anchor limits the removal to the leading "set ", leaving the rest of the entry
        // untouched.
        return m_hal.log(QStringLiteral("set "))
            .replaceInStrings(QRegularExpression(QStringLiteral("^set ")), QString());
    }

    // Members are destroyed in reverse order, so the window goes before the prompter, credential
    // store and HAL declared above it.
    ScriptableHal m_hal;
    MemoryCredentialStore m_credentials;
    std::unique_ptr<DialogPrompter> m_prompter;
    std::unique_ptr<VarnControl> m_window;
    // Owned by the window and looked up again in openWindow; valid only as long as that window
    // exists.
    QTableWidget *m_table = nullptr;
};

#endif // OPERATORFIXTURE_H
