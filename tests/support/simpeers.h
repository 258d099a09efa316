// The simulated peers of the window's back-end tests (conformance, fault injection): one
// per back-end, each starting its simulator(s), pointing VarnControl's settings at them,
// dumping the simulator's whole stored state, reading a value out of that dump in the
// simulator's own units, converted to volts, amperes or milliseconds, and reading the
// simulator's write journal.
#ifndef SIMPEERS_H
#define SIMPEERS_H

#include "credentials.h"
#include "halservicefixture.h"
#include "installeddefaults.h"
#include "opc_sim_process.h"
#include "settings.h"
#include "simcontrol.h"
#include "snmpsimprocess.h"
#include "varn_sim_process.h"
#include "vmesimprocess.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>
#include <memory>

// A value the window writes, by what it means to the operator.
enum class Quantity {
    VoltageSet,
    CurrentSet,
    VoltageBound,
    CurrentBound,
    VoltageNominal,
    CurrentNominal,
    TripTime,
    TripAction,
    InhibitAction,
    // Module ramp speeds in percent of the nominal value per second.
    VoltageRampSpeed,
    CurrentRampSpeed,
    // The nominal fan speed of the module's crate in revolutions per minute.
    FanSpeed
};

// A dump as "key -> value": everything before the last word is the key.
using Dump = QMap<QByteArray, QByteArray>;

inline Dump dumpFromLines(const QByteArray &text)
{
    Dump dump;
    for (const QByteArray &line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const int space = trimmed.lastIndexOf(' ');
        if (space > 0)
            dump.insert(trimmed.left(space), trimmed.mid(space + 1));
    }
    return dump;
}

// A socat pseudo-terminal pair: the host end is what the program under test opens, the
// device end is where a simulator sits. It outlives the simulator on its device end.
class PtyPair
{
public:
    ~PtyPair()
    {
        SimControl::terminate(m_socat);
        QFile::remove(host);
        QFile::remove(dev);
    }
    bool start(const QString &hostPath, const QString &devPath, QString *error)
    {
        host = hostPath;
        dev = devPath;
        m_socat.start(QStringLiteral("socat"),
            {QStringLiteral("pty,raw,echo=0,link=%1").arg(host),
                QStringLiteral("pty,raw,echo=0,link=%1").arg(dev)});
        if (!m_socat.waitForStarted(10000)) {
            *error = QStringLiteral("socat did not start: %1").arg(m_socat.errorString());
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while (!(QFile::exists(host) && QFile::exists(dev)) && clock.elapsed() < 10000)
            QThread::msleep(20);
        if (QFile::exists(host) && QFile::exists(dev))
            return true;
        *error = QStringLiteral("socat made no pair");
        return false;
    }

    QString host;
    QString dev;

private:
    QProcess m_socat;
};

class Peer
{
public:
    virtual ~Peer() = default;
    // Starts the simulator(s) and stores VarnControl's connection settings.
    virtual bool start(QString *error) = 0;
    // The simulator's whole stored state; empty with *error set when it cannot tell.
    virtual Dump dump(QString *error) = 0;
    // The dump keys that hold a quantity of a channel, and its value in SI units
    // (volts, amperes, milliseconds); no keys: the back-end has no item for it.
    virtual QList<QByteArray> keys(Quantity quantity, int channel) const = 0;
    virtual double toSi(Quantity quantity, const Dump &dump, int channel) const
    {
        const QList<QByteArray> k = keys(quantity, channel);
        return k.isEmpty() ? qQNaN() : dump.value(k.first()).toDouble();
    }
    // False where this suite does not read the quantity out of the simulator yet.
    virtual bool mapped(Quantity quantity) const
    {
        Q_UNUSED(quantity)
        return true;
    }
    // Makes every write to the module fail, or lets them through again.
    virtual bool setSilent(bool silent) = 0;
    // One control line to the simulator; the lines it printed before "ok" go to *output.
    virtual bool control(const QByteArray &line, QByteArray *output, QString *error) = 0;
    // The simulator's write journal, one entry a line, oldest first.
    virtual QList<QByteArray> journal(QString *error)
    {
        QByteArray out;
        if (!control("journal", &out, error))
            return {};
        return out.isEmpty() ? QList<QByteArray>() : out.split('\n');
    }
    // A mark or an event of the test's own in the journal, ordered against the writes.
    virtual bool journalMark(qint64 n, QString *error)
    {
        return control("journal mark " + QByteArray::number(n), nullptr, error);
    }
    virtual bool journalEvent(const QByteArray &module, int channel, const QByteArray &item,
        const QByteArray &value, QString *error)
    {
        return control("journal event " + module + ' ' + QByteArray::number(channel) + ' ' + item
                + ' ' + value,
            nullptr, error);
    }
    // The module is lost to the window (it stops answering, or reports itself not alive),
    // or comes back.
    virtual bool setLost(bool lost) { return setSilent(lost); }
    // False where the connection ends with a silence longer than its time-out: the window
    // then shows the module unknown until a new connection.
    virtual bool reconnectsAfterSilence() const { return true; }
    // The channel goes off by itself: the device clears its on bit and reports a trip.
    virtual bool trip(int channel) = 0;
    // Whether the device holds the channel switched on: 1 or 0, -1 when it cannot tell.
    virtual int channelOn(int channel) = 0;
    // Makes the reads of the channel's voltage set value fail, or answer again; false where
    // the simulator cannot fail a single value.
    virtual bool failVoltageSetRead(int channel, bool fail)
    {
        Q_UNUSED(channel)
        Q_UNUSED(fail)
        return false;
    }
    virtual int channels() const = 0;
    virtual double nominalVoltage() const { return 3000.0; }
    virtual double nominalCurrent() const { return 0.003; }
    // Keys that change on their own (ramps, clocks), left out of comparisons.
    virtual bool volatileKey(const QByteArray &key) const
    {
        Q_UNUSED(key)
        return false;
    }
};

// HAL over SCPI (connection type 7) straight to varn-scpi-sim.
class ScpiPeer : public Peer
{
public:
    bool start(QString *error) override
    {
        if (!sim.startTcp({QStringLiteral("--channels"), QString::number(channels())})) {
            *error = sim.errorString();
            return false;
        }
        QSettings *settings = Settings::settings();
        settings->clear();
        settings->setValue(QStringLiteral("ConnectionType"), 7);
        settings->setValue(QStringLiteral("HAL/ScpiIpAddress"), sim.address());
        settings->sync();
        return true;
    }
    Dump dump(QString *error) override
    {
        QByteArray out;
        if (!sim.command("dump", &out)) {
            *error = sim.errorString();
            return Dump();
        }
        return dumpFromLines(out);
    }
    QList<QByteArray> keys(Quantity quantity, int channel) const override
    {
        const QByteArray c = "channel " + QByteArray::number(channel) + ' ';
        switch (quantity) {
        case Quantity::VoltageSet:
            return {c + "VoltageSet"};
        case Quantity::CurrentSet:
            return {c + "CurrentSet"};
        case Quantity::TripTime:
            return {c + "TripTimeMs"};
        case Quantity::TripAction:
            return {c + "TripAction"};
        case Quantity::InhibitAction:
            return {c + "InhibitAction"};
        case Quantity::VoltageRampSpeed:
            return {"module VoltageRamp"};
        case Quantity::CurrentRampSpeed:
            return {"module CurrentRamp"};
        default:
            // The HAL has no items for bounds and user nominal values; the device
            // stands in no crate.
            return {};
        }
    }
    // The device keeps its ramps in V/s and A/s.
    double toSi(Quantity quantity, const Dump &dump, int channel) const override
    {
        const double value = Peer::toSi(quantity, dump, channel);
        if (quantity == Quantity::VoltageRampSpeed)
            return value / nominalVoltage() * 100.0;
        if (quantity == Quantity::CurrentRampSpeed)
            return value / nominalCurrent() * 100.0;
        return value;
    }
    bool setSilent(bool silent) override { return sim.command(silent ? "silent 1" : "silent 0"); }
    bool control(const QByteArray &line, QByteArray *output, QString *error) override
    {
        if (sim.command(line, output))
            return true;
        *error = sim.errorString();
        return false;
    }
    bool trip(int channel) override
    {
        return sim.command("set " + QByteArray::number(channel) + " Trip 1");
    }
    int channelOn(int channel) override
    {
        const QByteArray on = sim.value(channel, "On");
        return on.isNull() ? -1 : on.toInt();
    }
    int channels() const override { return 4; }

    VarnSimProcess sim;
};

// The legacy single-letter device (connection type 6): varn-scpi-sim --protocol krx on a
// socat pseudo-terminal pair, two channels, switched at its front panel.
class LegacyPeer : public ScpiPeer
{
public:
    bool start(QString *error) override
    {
        if (!sim.startSerial({QStringLiteral("--protocol"), QStringLiteral("krx")})) {
            *error = sim.errorString();
            return false;
        }
        QSettings *settings = Settings::settings();
        settings->clear();
        settings->setValue(QStringLiteral("ConnectionType"), 6);
        settings->setValue(QStringLiteral("HAL/KrxSerialPort"), sim.address());
        settings->sync();
        return true;
    }
    int channels() const override { return 2; }
};

// HAL over the remote service (connection type 4): varn-hal-service in front of
// the same SCPI device; the device's state is the SCPI simulator's.
class RemotePeer : public ScpiPeer
{
public:
    bool start(QString *error) override
    {
        if (!certificates.make()) {
            *error = certificates.errorString();
            return false;
        }
        if (!sim.startTcp({QStringLiteral("--channels"), QString::number(channels())})) {
            *error = sim.errorString();
            return false;
        }
        if (!service.writeSettings(QStringLiteral("varn-scpi://") + sim.address())
            || !service.addUser(QStringLiteral("operator"), "remote-pw", QStringLiteral("write"))
            || !service.start(certificates.path("server.pem"), certificates.path("server.key"))) {
            *error = QStringLiteral("varn-hal-service: ") + service.errorString();
            return false;
        }
        if (!trustAuthorityForUser(certificates.path("ca.pem"),
                QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                    + QStringLiteral("/Varn Quendral GmbH/varnhal-ca.pem"))) {
            *error = QStringLiteral("cannot trust the test authority");
            return false;
        }
        if (!Credentials::setValue(
                QLatin1String(Credentials::halPassword), QStringLiteral("remote-pw"))
                 .ok()) {
            *error = QStringLiteral("cannot store the service password");
            return false;
        }
        QSettings *settings = Settings::settings();
        settings->clear();
        settings->setValue(QStringLiteral("ConnectionType"), 4);
        settings->setValue(
            QStringLiteral("HAL/IpAddress"), QStringLiteral("localhost:%1").arg(service.port()));
        settings->setValue(QStringLiteral("HAL/Username"), QStringLiteral("operator"));
        settings->sync();
        return true;
    }

    TestCertificates certificates;
    HalServiceProcess service;
};

// HAL over CAN (connection type 3): varn-can-sim behind a serial CAN adapter on
// a socat pseudo-terminal pair, one module of four channels at line 0, address 3.
class CanPeer : public Peer
{
public:
    ~CanPeer() override { SimControl::quit(m_sim); }
    bool start(QString *error) override
    {
        if (!m_dir.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        if (!m_pair.start(m_dir.filePath(QStringLiteral("host")),
                m_dir.filePath(QStringLiteral("dev")), error))
            return false;
        const QString &host = m_pair.host;
        const QString &dev = m_pair.dev;
        QElapsedTimer clock;
        m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sim.start(QStringLiteral(VARN_CAN_SIM_PROGRAM),
            {QStringLiteral("--serial"), dev, QStringLiteral("module 0 3 %1").arg(channels())});
        if (!m_sim.waitForStarted(5000)) {
            *error = QStringLiteral("varn-can-sim did not start");
            return false;
        }
        clock.restart();
        while (!m_sim.canReadLine() && clock.elapsed() < 10000)
            m_sim.waitForReadyRead(100);
        if (!m_sim.readLine().startsWith("ready")) {
            *error = QStringLiteral("varn-can-sim did not report ready");
            return false;
        }
        QSettings hal(QSettings::IniFormat, QSettings::UserScope,
            QStringLiteral("Varn Quendral GmbH"), QStringLiteral("VarnHAL1"));
        hal.setValue(QStringLiteral("CanInterfaces/can0/Device"), host);
        hal.sync();
        QSettings *settings = Settings::settings();
        settings->clear();
        settings->setValue(QStringLiteral("ConnectionType"), 3);
        settings->setValue(QStringLiteral("CanInterface"), QStringLiteral("can0"));
        settings->sync();
        return true;
    }
    Dump dump(QString *error) override
    {
        QByteArray out;
        if (!SimControl::command(m_sim, "dump", &out, 5000, error))
            return Dump();
        return dumpFromLines(out);
    }
    QList<QByteArray> keys(Quantity quantity, int channel) const override
    {
        const QByteArray c = "module 0 3 channel " + QByteArray::number(channel) + ' ';
        switch (quantity) {
        case Quantity::VoltageSet:
            return {c + "VoltageSet"};
        case Quantity::CurrentSet:
            return {c + "CurrentSet"};
        case Quantity::TripTime:
            return {c + "TripTime"};
        case Quantity::TripAction:
            return {c + "TripAction"};
        case Quantity::InhibitAction:
            return {c + "InhibitAction"};
        case Quantity::VoltageRampSpeed:
            return {"module 0 3 VoltageRampSpeed"};
        case Quantity::CurrentRampSpeed:
            return {"module 0 3 CurrentRampSpeed"};
        default:
            return {};
        }
    }
    bool setSilent(bool silent) override
    {
        QString error;
        return SimControl::command(
            m_sim, silent ? "silent 0 3 1" : "silent 0 3 0", nullptr, 5000, &error);
    }
    bool control(const QByteArray &line, QByteArray *output, QString *error) override
    {
        return SimControl::command(m_sim, line, output, 5000, error);
    }
    bool trip(int channel) override
    {
        QString error;
        return SimControl::command(
            m_sim, "trip 0 3 " + QByteArray::number(channel), nullptr, 5000, &error);
    }
    int channelOn(int channel) override
    {
        QString error;
        const Dump all = dump(&error);
        const QByteArray key = "module 0 3 channel " + QByteArray::number(channel) + " Control";
        bool ok = false;
        const uint control = all.value(key).toUInt(&ok);
        return ok ? int((control >> 3) & 1u) : -1;
    }
    int channels() const override { return 4; }

private:
    QTemporaryDir m_dir;
    PtyPair m_pair;
    QProcess m_sim;
};

// SNMP (connection type 0): varn-snmp-sim's crate through the crate library
// stand-in; the module in slot 0, outputs 1.. in the agent's own count.
class SnmpPeer : public Peer
{
public:
    bool start(QString *error) override
    {
        if (!sim.start(InstalledDefaults::value(QStringLiteral("SNMP/ReadCommunity")),
                InstalledDefaults::value(QStringLiteral("SNMP/WriteCommunity")))) {
            *error = sim.errorString();
            return false;
        }
        SnmpSimProcess::writeLibrarySettings(sim.port(), 600, 0, 1500);
        QSettings *settings = Settings::settings();
        settings->clear();
        settings->setValue(QStringLiteral("ConnectionType"), 0);
        settings->setValue(QStringLiteral("IpAddress"), QStringLiteral("127.0.0.1"));
        settings->sync();
        return true;
    }
    Dump dump(QString *error) override
    {
        QByteArray out;
        if (!sim.command("dump", &out)) {
            *error = sim.errorString();
            return Dump();
        }
        return dumpFromLines(out);
    }
    QList<QByteArray> keys(Quantity quantity, int channel) const override
    {
        const QByteArray index = ' ' + QByteArray::number(channel + 1);
        switch (quantity) {
        case Quantity::VoltageSet:
            return {"outputVoltage" + index};
        case Quantity::CurrentSet:
            return {"outputCurrent" + index};
        case Quantity::VoltageBound:
            return {"outputSupervisionMaxTerminalVoltage" + index};
        case Quantity::CurrentBound:
            return {"outputSupervisionMaxCurrent" + index};
        case Quantity::TripTime:
            return {"outputTripTimeMaxCurrent" + index};
        case Quantity::TripAction:
        case Quantity::InhibitAction:
            return {"outputSupervisionBehavior" + index};
        case Quantity::VoltageRampSpeed:
            return {"moduleRampSpeedVoltage " + QByteArray::number(moduleIndex)};
        case Quantity::CurrentRampSpeed:
            return {"moduleRampSpeedCurrent " + QByteArray::number(moduleIndex)};
        case Quantity::FanSpeed:
            return {"fanNominalSpeed 0"};
        default:
            // The crate keeps no user nominal values.
            return {};
        }
    }
    // The actions share the behaviour word: the delayed trip in bits 6 and 7, the
    // inhibit in bits 12 and 13.
    double toSi(Quantity quantity, const Dump &dump, int channel) const override
    {
        const double value = Peer::toSi(quantity, dump, channel);
        if (quantity == Quantity::TripAction)
            return double((int(value) >> 6) & 3);
        if (quantity == Quantity::InhibitAction)
            return double((int(value) >> 12) & 3);
        return value;
    }
    bool setSilent(bool silent) override { return sim.command(silent ? "silent 1" : "silent 0"); }
    bool control(const QByteArray &line, QByteArray *output, QString *error) override
    {
        if (sim.command(line, output))
            return true;
        *error = sim.errorString();
        return false;
    }
    // The agent counts the outputs from 1, the library from 0.
    bool trip(int channel) override { return sim.command("trip " + QByteArray::number(channel)); }
    int channelOn(int channel) override
    {
        QString error;
        const Dump all = dump(&error);
        const QByteArray key = "outputSwitch " + QByteArray::number(channel + 1);
        if (!all.contains(key))
            return -1;
        return all.value(key).toInt() == 1 ? 1 : 0;
    }
    // A crate that holds no finite number for the value: the bulk answer ends before it.
    bool failVoltageSetRead(int channel, bool fail) override
    {
        const QByteArray index = QByteArray::number(channel + 1);
        if (fail) {
            QString error;
            m_keptVoltageSet = dump(&error).value("outputVoltage " + index);
            return !m_keptVoltageSet.isEmpty()
                && sim.command("set outputVoltage " + index + " nan");
        }
        return sim.command("set outputVoltage " + index + ' ' + m_keptVoltageSet);
    }
    int channels() const override { return 16; }

    SnmpSimProcess sim;
    // The agent's index of the module in slot 0.
    int moduleIndex = 1;

private:
    QByteArray m_keptVoltageSet;
};

// VME (connection type 2) through one bridge stand-in: VM-USB drives a class 20
// module, V1718 a class 29 module, so that both register layouts are run.
class VmePeer : public Peer
{
public:
    // A second module of the same class at 0x4800, for runs that switch between modules.
    explicit VmePeer(int bridge, bool secondModule = false)
        : m_bridge(bridge)
        , m_secondModule(secondModule)
    { }
    bool start(QString *error) override
    {
        const QString module =
            m_bridge == 0 ? QStringLiteral("20:4000:4") : QStringLiteral("29:4000:3");
        QStringList arguments {QStringLiteral("--module"), module};
        if (m_secondModule)
            arguments << QStringLiteral("--module")
                      << (m_bridge == 0 ? QStringLiteral("20:4800:4")
                                        : QStringLiteral("29:4800:3"));
        if (!sim.start(arguments)) {
            *error = sim.errorString();
            return false;
        }
        sim.exportSocket();
        QSettings *settings = Settings::settings();
        settings->clear();
        settings->setValue(QStringLiteral("ConnectionType"), 2);
        settings->setValue(QStringLiteral("VmeController"), m_bridge);
        settings->sync();
        return true;
    }
    Dump dump(QString *error) override
    {
        const QByteArray answer = sim.command("DUMP");
        if (!answer.startsWith("OK")) {
            *error = QStringLiteral("DUMP answered %1").arg(QString::fromLatin1(answer));
            return Dump();
        }
        Dump dump;
        for (const QByteArray &module : answer.mid(2).trimmed().split(' ')) {
            const int equals = module.indexOf('=');
            const QByteArray words = module.mid(equals + 1);
            for (int i = 0; i + 4 <= words.size(); i += 4)
                dump.insert("reg " + module.left(equals) + ' ' + QByteArray::number(i / 2, 16),
                    words.mid(i, 4));
        }
        return dump;
    }
    QList<QByteArray> keys(Quantity quantity, int channel) const override
    {
        const bool wide = m_bridge != 0;
        const quint32 block = (wide ? 256 : 96) + quint32(channel) * (wide ? 64 : 48);
        quint32 offset = 0;
        switch (quantity) {
        case Quantity::VoltageSet:
            offset = wide ? 16 : 8;
            break;
        case Quantity::CurrentSet:
            offset = wide ? 20 : 12;
            break;
        case Quantity::VoltageBound:
            offset = wide ? 32 : 24;
            break;
        case Quantity::CurrentBound:
            offset = wide ? 40 : 28;
            break;
        case Quantity::VoltageNominal:
            offset = wide ? 48 : 32;
            break;
        case Quantity::CurrentNominal:
            offset = wide ? 52 : 36;
            break;
        case Quantity::VoltageRampSpeed:
            return floatKeys(wide ? 32 : 20);
        case Quantity::CurrentRampSpeed:
            return floatKeys(wide ? 36 : 24);
        case Quantity::TripTime:
        case Quantity::TripAction:
            // The delayed trip is the one-channel group of the channel's number;
            // class 29 keeps the hardware nominal values where those groups lie.
            if (wide)
                return {};
            return {"reg 4000 " + QByteArray::number(704 + 4 * channel + 2, 16)};
        default:
            return {};
        }
        return floatKeys(block + offset);
    }
    static QList<QByteArray> floatKeys(quint32 offset)
    {
        const QByteArray prefix = "reg 4000 ";
        return {
            prefix + QByteArray::number(offset, 16), prefix + QByteArray::number(offset + 2, 16)};
    }
    double toSi(Quantity quantity, const Dump &dump, int channel) const override
    {
        const QList<QByteArray> k = keys(quantity, channel);
        if (k.size() == 1) {
            // The group type word: 0xC000 + action * 0x1000 + the time in ms.
            const uint type = dump.value(k[0]).toUInt(nullptr, 16);
            if (type < 0xC000)
                return -1.0;
            return quantity == Quantity::TripTime ? double(type & 0xFFF) : double((type >> 12) & 3);
        }
        if (k.size() != 2)
            return qQNaN();
        const quint32 bits =
            (dump.value(k[0]).toUInt(nullptr, 16) << 16) | dump.value(k[1]).toUInt(nullptr, 16);
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        return double(value);
    }
    bool setSilent(bool silent) override
    {
        return sim.ok(silent ? QByteArray("VANISH 4000") : QByteArray("RETURN 4000"));
    }
    // The crate's control lines are its wire protocol's: one answer line, "OK ..." or "ERR ...".
    bool control(const QByteArray &line, QByteArray *output, QString *error) override
    {
        const QByteArray answer = sim.command(line);
        if (answer == "OK" || answer.startsWith("OK ")) {
            if (output)
                *output = answer.mid(3);
            return true;
        }
        *error = QStringLiteral("%1 answered %2")
                     .arg(QString::fromLatin1(line), QString::fromLatin1(answer));
        return false;
    }
    QList<QByteArray> journal(QString *error) override
    {
        QByteArray out;
        if (!control("JOURNAL", &out, error))
            return {};
        return out.isEmpty() ? QList<QByteArray>() : out.split('|');
    }
    bool journalMark(qint64 n, QString *error) override
    {
        return control("JOURNAL MARK " + QByteArray::number(n), nullptr, error);
    }
    bool journalEvent(const QByteArray &module, int channel, const QByteArray &item,
        const QByteArray &value, QString *error) override
    {
        return control("JOURNAL EVENT " + module + ' ' + QByteArray::number(channel) + ' ' + item
                + ' ' + value,
            nullptr, error);
    }
    bool trip(int channel) override { return sim.ok("TRIP 4000 " + QByteArray::number(channel)); }
    int channelOn(int channel) override
    {
        const bool wide = m_bridge != 0;
        // The channel control word; its low half holds the on bit in either layout.
        const quint32 low =
            0x4000 + (wide ? 256 : 96) + quint32(channel) * (wide ? 64 : 48) + (wide ? 14 : 2);
        const QByteArray answer = sim.command("PEEK " + QByteArray::number(low, 16));
        if (!answer.startsWith("OK "))
            return -1;
        return int((answer.mid(3).toUInt(nullptr, 16) >> 3) & 1u);
    }
    // A bus error on the high half of the channel's voltage set value.
    bool failVoltageSetRead(int channel, bool fail) override
    {
        if (!fail)
            return sim.ok("FAULT CLEAR");
        const QList<QByteArray> k = keys(Quantity::VoltageSet, channel);
        return !k.isEmpty()
            && sim.ok("FAULT BUS "
                + QByteArray::number(0x4000 + k.first().split(' ').last().toUInt(nullptr, 16), 16));
    }
    int channels() const override { return m_bridge == 0 ? 4 : 3; }
    double nominalVoltage() const override { return m_bridge == 0 ? 3000.0 : 6000.0; }
    double nominalCurrent() const override { return m_bridge == 0 ? 0.003 : 0.001; }
    bool volatileKey(const QByteArray &key) const override
    {
        // Measured values, status words and the module's supplies move on their own;
        // the channel blocks' set points and limits do not.
        Q_UNUSED(key)
        return false;
    }

    VmeSimProcess sim;

private:
    int m_bridge;
    bool m_secondModule;
};

// OPC (connection type 1): varn-opc-sim's first module, which answers in kV and µA.
class OpcPeer : public Peer
{
public:
    bool start(QString *error) override
    {
        if (!sim.start()) {
            *error = sim.errorString();
            return false;
        }
        QSettings *settings = Settings::settings();
        settings->clear();
        settings->setValue(QStringLiteral("ConnectionType"), 1);
        settings->setValue(QStringLiteral("OPC/LocalServer"), true);
        settings->setValue(QStringLiteral("OPC/RemoteAddress"), QString());
        settings->sync();
        return true;
    }
    Dump dump(QString *error) override
    {
        QList<QByteArray> out;
        if (!sim.command("dump", &out)) {
            *error = sim.errorString();
            return Dump();
        }
        return dumpFromLines(out.join('\n'));
    }
    QList<QByteArray> keys(Quantity quantity, int channel) const override
    {
        const QByteArray c =
            "Line0.Module00.ch" + QByteArray::number(channel).rightJustified(2, '0') + '.';
        switch (quantity) {
        case Quantity::VoltageSet:
            return {c + "VSet"};
        case Quantity::CurrentSet:
            return {c + "ISet"};
        case Quantity::TripTime:
            return {c + "DelayedTripTime"};
        case Quantity::TripAction:
            return {c + "DelayedTripAction"};
        case Quantity::InhibitAction:
            return {c + "ExternalInhibitAction"};
        case Quantity::VoltageRampSpeed:
            return {"Line0.Module00.RampSpeed"};
        case Quantity::CurrentRampSpeed:
            return {"Line0.Module00.IRampSpeed"};
        default:
            // The crates' fan speed is shown, not set.
            return {};
        }
    }
    double toSi(Quantity quantity, const Dump &dump, int channel) const override
    {
        const double value = Peer::toSi(quantity, dump, channel);
        switch (quantity) {
        case Quantity::VoltageSet:
            return value * 1e3; // the module's items speak kV
        case Quantity::CurrentSet:
            return value * 1e-6; // and µA
        default:
            return value;
        }
    }
    bool setSilent(bool silent) override
    {
        return sim.command(silent ? "fault silent 1" : "fault silent 0");
    }
    bool control(const QByteArray &line, QByteArray *output, QString *error) override
    {
        QList<QByteArray> lines;
        if (!sim.command(line, &lines)) {
            *error = sim.errorString();
            return false;
        }
        if (output)
            *output = lines.join('\n');
        return true;
    }
    // The stand-in client closes its line for good after a silence longer than its time-out.
    bool reconnectsAfterSilence() const override { return false; }
    // The server answers on for a module that reports itself lost: a silence would end the
    // line for every case after.
    bool setLost(bool lost) override
    {
        return sim.command(QByteArray("put Line0.Module00.Alive ") + (lost ? "0" : "1"));
    }
    // The module clears the channel's "On" and reports a current trip and an on-to-off event.
    bool trip(int channel) override
    {
        const QByteArray c = channelPrefix(channel);
        return sim.command("put " + c + "On 0")
            && sim.command("put " + c + "EventStatus " + QByteArray::number(0x2008));
    }
    int channelOn(int channel) override
    {
        const QByteArray on = sim.value(channelPrefix(channel) + "On");
        return on.isNull() ? -1 : (on.toInt() != 0 ? 1 : 0);
    }
    static QByteArray channelPrefix(int channel)
    {
        return "Line0.Module00.ch" + QByteArray::number(channel).rightJustified(2, '0') + '.';
    }
    int channels() const override { return 8; }
    double nominalCurrent() const override { return 0.001; }
    bool volatileKey(const QByteArray &key) const override
    {
        return key.endsWith(".VMeas") || key.endsWith(".IMeas");
    }

    OpcSimProcess sim;
};

inline std::unique_ptr<Peer> makePeer(const QByteArray &backEnd)
{
    if (backEnd == "scpi")
        return std::make_unique<ScpiPeer>();
    if (backEnd == "legacy")
        return std::make_unique<LegacyPeer>();
    if (backEnd == "remote")
        return std::make_unique<RemotePeer>();
    if (backEnd == "can")
        return std::make_unique<CanPeer>();
    if (backEnd == "snmp")
        return std::make_unique<SnmpPeer>();
    if (backEnd == "vme-vmusb")
        return std::make_unique<VmePeer>(0);
    if (backEnd == "vme-v1718")
        return std::make_unique<VmePeer>(1);
    if (backEnd == "opc")
        return std::make_unique<OpcPeer>();
    return nullptr;
}

#endif // SIMPEERS_H
