// The serial transport in echo mode against a device played by the test on
// the other end of a socat pseudo-terminal pair: one byte at a time, echoes
// that come late or together with the start of the answer, and a wrong echo.
#include "serialconnection.h"

#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

constexpr int Patience = 10000;

QStringList warnings;
void collect(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type >= QtWarningMsg)
        warnings << text;
}

// The device end of the line: every chunk it reads is kept, and each byte
// goes to `onByte`, which decides what to send back.
class Device : public QObject
{
public:
    explicit Device(const QString &path)
    {
        port.setPortName(path);
        connect(&port, &QSerialPort::readyRead, this, [this] {
            const QByteArray data = port.readAll();
            chunks << data;
            for (const char byte : data) {
                received += byte;
                if (onByte)
                    onByte(byte);
            }
        });
    }

    QSerialPort port;
    QByteArray received;
    QByteArrayList chunks;
    std::function<void(char)> onByte;
};

} // namespace

class TestSerialConnection : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void bytesGoOutOneAtATimeAfterTheirEcho();
    void answerArrivingWithTheLastEchoIsWhole();
    void lateBytesOfAGivenUpCommandAreDropped();
    void wrongEchoHoldsTheCommandUntilTheRightOne();

private:
    QTemporaryDir m_dir;
    QProcess m_socat;
    QString m_hostPath;
    std::unique_ptr<Device> m_device;
    std::unique_ptr<SerialConnection> m_line;
    QtMessageHandler m_previous = nullptr;
};

void TestSerialConnection::init()
{
    QVERIFY(m_dir.isValid());
    static int counter = 0;
    ++counter;
    m_hostPath = m_dir.filePath(QStringLiteral("host%1").arg(counter));
    const QString devicePath = m_dir.filePath(QStringLiteral("dev%1").arg(counter));
    m_socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_socat.start(QStringLiteral("socat"),
        {QStringLiteral("pty,raw,echo=0,link=%1").arg(m_hostPath),
            QStringLiteral("pty,raw,echo=0,link=%1").arg(devicePath)});
    QVERIFY2(m_socat.waitForStarted(5000), qPrintable(m_socat.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_hostPath) && QFile::exists(devicePath), Patience);

    m_device = std::make_unique<Device>(devicePath);
    QVERIFY2(m_device->port.open(QIODevice::ReadWrite), qPrintable(m_device->port.errorString()));
    m_line = std::make_unique<SerialConnection>(m_hostPath);
    QVERIFY(m_line->open());
    warnings.clear();
    m_previous = qInstallMessageHandler(collect);
}

void TestSerialConnection::cleanup()
{
    qInstallMessageHandler(m_previous);
    m_line.reset();
    m_device.reset();
    m_socat.terminate();
    m_socat.waitForFinished(5000);
}

void TestSerialConnection::bytesGoOutOneAtATimeAfterTheirEcho()
{
    Device *device = m_device.get();
    device->onByte = [device](char byte) {
        device->port.write(&byte, 1);
        if (byte == '\n')
            device->port.write("Varn,VHQ,1,2\r\n");
    };
    QSignalSpy answers(m_line.get(), SIGNAL(readyRead(QByteArray)));
    m_line->write(QStringLiteral("*IDN?"));
    QVERIFY(answers.wait(Patience));
    QCOMPARE(answers.first().first().toByteArray(), QByteArray("Varn,VHQ,1,2"));
    QCOMPARE(device->received, QByteArray("*IDN?\r\n"));
    const QByteArrayList oneByteEach {"*", "I", "D", "N", "?", "\r", "\n"};
    QCOMPARE(device->chunks, oneByteEach);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

// The echo of the line end and the first bytes of the answer in one read,
// the rest of the answer in the next.
void TestSerialConnection::answerArrivingWithTheLastEchoIsWhole()
{
    Device *device = m_device.get();
    device->onByte = [device](char byte) {
        if (byte != '\n') {
            device->port.write(&byte, 1);
            return;
        }
        device->port.write("\n12");
        QTimer::singleShot(50, device, [device] { device->port.write("34\r\n"); });
    };
    QSignalSpy answers(m_line.get(), SIGNAL(readyRead(QByteArray)));
    m_line->write(QStringLiteral("U1"));
    QVERIFY(answers.wait(Patience));
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().first().toByteArray(), QByteArray("1234"));
}

// A command given up before its echo came (the parser's answer time-out on a
// busy machine): the late echo arrives in one read with the echo of the next
// command's first byte. The next command goes on, and nothing is reported as
// a wrong echo.
void TestSerialConnection::lateBytesOfAGivenUpCommandAreDropped()
{
    Device *device = m_device.get();
    bool holdR = true;
    QByteArray held;
    device->onByte = [device, &holdR, &held](char byte) {
        if (byte == 'R' && holdR) {
            holdR = false;
            held += byte;
            return;
        }
        device->port.write(held + byte);
        held.clear();
        if (byte == '\n')
            device->port.write("2\r\n");
    };
    QSignalSpy answers(m_line.get(), SIGNAL(readyRead(QByteArray)));
    m_line->write(QStringLiteral(":READ:VOLT? (@0-1)"));
    QTRY_COMPARE_WITH_TIMEOUT(device->received, QByteArray(":R"), Patience);

    m_line->write(QStringLiteral("*IDN?;:READ:MOD:CHAN?"));
    QVERIFY(answers.wait(Patience));
    QCOMPARE(answers.first().first().toByteArray(), QByteArray("2"));
    QCOMPARE(device->received, QByteArray(":R*IDN?;:READ:MOD:CHAN?\r\n"));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

// A wrong echo is reported; the command waits for the right one and then goes on.
void TestSerialConnection::wrongEchoHoldsTheCommandUntilTheRightOne()
{
    Device *device = m_device.get();
    device->onByte = [device](char byte) {
        device->port.write(byte == 'D' ? QByteArray("~") : QByteArray(1, byte));
        if (byte == '\n')
            device->port.write("00000-0\r\n");
    };
    QSignalSpy answers(m_line.get(), SIGNAL(readyRead(QByteArray)));
    m_line->write(QStringLiteral("D1"));
    QTRY_VERIFY_WITH_TIMEOUT(!warnings.isEmpty(), Patience);
    QVERIFY2(warnings.first().startsWith(QStringLiteral("Error: echo is not correct. Echo: ~")),
        qPrintable(warnings.first()));
    QCOMPARE(device->received, QByteArray("D"));
    QVERIFY(answers.isEmpty());

    device->port.write("D");
    QVERIFY(answers.wait(Patience));
    QCOMPARE(answers.first().first().toByteArray(), QByteArray("00000-0"));
    QCOMPARE(device->received, QByteArray("D1\r\n"));
}

QTEST_GUILESS_MAIN(TestSerialConnection)
#include "tst_serialconnection.moc"
