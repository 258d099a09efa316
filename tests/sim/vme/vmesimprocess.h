// Test fixture: runs the simulated VME crate (varn-vme-sim) on a socket in a
// private temporary folder and talks its line protocol.
//
//   VmeSimProcess sim;
//   QVERIFY2(sim.start({"--module", "20:4000"}), qPrintable(sim.errorString()));
//   sim.exportSocket();   // the bridge stand-ins find the sim from now on
//   QCOMPARE(sim.command("PEEK 403e"), QByteArray("OK 14"));
#ifndef VMESIMPROCESS_H
#define VMESIMPROCESS_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstring>

#ifndef VARN_VME_SIM_PROGRAM
#error "VARN_VME_SIM_PROGRAM must name the varn-vme-sim executable"
#endif

// Owns one simulator process, the temporary folder with its socket and the client connection to
// it. start() launches the program, waits for its ready line and connects; after that every
// request goes through command(), which sends one line and blocks for one answer, and the
// register, log and fault calls build on it. Failures come back as false, an empty text or a
// marker value rather than exceptions, and only start() records a reason in errorString(). stop()
// may be called at any time, and start() calls it first, so one object can run several simulators
// in turn.
class VmeSimProcess
{
public:
    VmeSimProcess() = default;
    VmeSimProcess(const VmeSimProcess &) = delete;
    VmeSimProcess &operator=(const VmeSimProcess &) = delete;
    ~VmeSimProcess() { stop(); }

    bool start(const QStringList &args = {})
    {
        stop();
        if (!m_dir.isValid())
            return failed(QStringLiteral("no temporary folder"));
        m_path = m_dir.filePath(QStringLiteral("crate.sock"));
        // Error output goes through to the test's own, while standard output stays readable for
        // the ready line.
        m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sim.start(QStringLiteral(VARN_VME_SIM_PROGRAM),
            QStringList {QStringLiteral("--socket"), m_path} + args);
        if (!m_sim.waitForStarted(5000))
            return failed(QStringLiteral("cannot start the sim: %1").arg(m_sim.errorString()));
        QElapsedTimer clock;
        clock.start();
        // A complete line counts even if the process has ended meanwhile. The short waits let the
        // loop notice an exit or the time limit soon.
        while (!m_sim.canReadLine()) {
            if (clock.elapsed() > 10000 || m_sim.state() != QProcess::Running)
                return failed(QStringLiteral("the sim did not get ready"));
            m_sim.waitForReadyRead(100);
        }
        const QByteArray ready = m_sim.readLine().trimmed();
        // Trimming has removed any trailing space, so a bare "ready" with nothing after it is
        // refused.
        if (!ready.startsWith("ready "))
            return failed(QStringLiteral("unexpected line %1").arg(QString::fromLatin1(ready)));
        m_socket.connectToServer(m_path);
        if (!m_socket.waitForConnected(5000))
            return failed(QStringLiteral("cannot connect: %1").arg(m_socket.errorString()));
        return true;
    }

    void stop()
    {
        // Drops the connection and unread answers, so the next start() begins with an unconnected
        // socket.
        m_socket.abort();
        if (m_sim.state() != QProcess::NotRunning) {
            m_sim.terminate();
            // A process that does not end within five seconds of the request is killed. The second
            // wait lets QProcess see the end before it is reused or destroyed.
            if (!m_sim.waitForFinished(5000)) {
                m_sim.kill();
                m_sim.waitForFinished(5000);
            }
        }
    }

    // Lets the stand-ins loaded into this process reach the sim.
    void exportSocket() const { qputenv("VARN_VME_SIM_SOCKET", m_path.toLocal8Bit()); }

    QString socketPath() const { return m_path; }
    // Holds the last failure; a later successful start() does not clear it.
    QString errorString() const { return m_error; }

    // One request line; its answer line, or an empty text when none came.
    QByteArray command(const QByteArray &line)
    {
        // The line must not contain a newline itself, or it would count as several requests and
        // the answers would fall out of step.
        m_socket.write(line + '\n');
        m_socket.waitForBytesWritten(5000);
        QElapsedTimer clock;
        clock.start();
        while (!m_socket.canReadLine()) {
            if (clock.elapsed() > 10000 || m_socket.state() != QLocalSocket::ConnectedState)
                return QByteArray();
            m_socket.waitForReadyRead(100);
        }
        return m_socket.readLine().trimmed();
    }

    // Exact match, so it suits requests without a result; "OK 14" gives false.
    bool ok(const QByteArray &line) { return command(line) == "OK"; }

    // A register word as the module holds it (no bus cycle, not logged).
    uint peek(uint address)
    {
        const QByteArray answer = command("PEEK " + QByteArray::number(address, 16));
        // The marker is wider than 16 bits, so it cannot be mistaken for a register word.
        return answer.startsWith("OK ") ? answer.mid(3).toUInt(nullptr, 16) : 0xDEADBEEFu;
    }
    // The high half lies at the lower address: 0x4348 followed by 0x0000 gives 0x43480000, which
    // peekFloat() turns into 200.
    uint peek32(uint address) { return (peek(address) << 16) | peek(address + 2); }
    float peekFloat(uint address)
    {
        const quint32 bits = peek32(address);
        float value;
        // Copies the bits unchanged; a cast would convert the number instead.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    bool poke(uint address, uint value)
    {
        return ok("POKE " + QByteArray::number(address, 16) + ' '
            + QByteArray::number(value & 0xFFFF, 16));
    }
    bool poke32(uint address, uint value)
    {
        // High half first; if that is refused, the low half is not sent.
        return poke(address, value >> 16) && poke(address + 2, value & 0xFFFF);
    }
    bool pokeFloat(uint address, float value)
    {
        quint32 bits;
        std::memcpy(&bits, &value, sizeof bits);
        return poke32(address, bits);
    }

    // Bus cycles since the last clear, as "R:addr:am:value" / "W:...".
    QByteArrayList log()
    {
        QByteArrayList words = command("LOG").split(' ');
        // Entries start at the third word. A missing answer splits into one empty word and gives
        // an empty list.
        return words.size() >= 2 ? words.mid(2) : QByteArrayList();
    }
    // Only the writes, as "address=value".
    QByteArrayList writes()
    {
        QByteArrayList result;
        const QByteArrayList entries = log();
        for (const QByteArray &entry : entries) {
            const QByteArrayList f = entry.split(':');
            // "W:4014:29:1234" becomes "4014=1234". Further fields, such as a BUS mark, do not
            // keep an entry out.
            if (f.size() >= 4 && f[0] == "W")
                result.append(f[1] + '=' + f[3]);
        }
        return result;
    }
    bool clearLog() { return ok("LOG CLEAR"); }

private:
    // Returns false so that start() can record the reason and leave in one statement.
    bool failed(const QString &text)
    {
        m_error = text;
        return false;
    }

    // Declared first and so destroyed last: the folder is removed after the socket and the process
    // are gone.
    QTemporaryDir m_dir;
    QString m_path;
    QProcess m_sim;
    QLocalSocket m_socket;
    QString m_error;
};

#endif // VMESIMPROCESS_H
