// The two VME bridges through their stand-ins against the simulated crate:
// initialisation texts, failures, handle 0, and cycles without a device.
#include "v1718.h"
#include "vmesimprocess.h"
#include "vmusb.h"

#include <QLibrary>
#include <QtTest>

// Drives the V1718 and VM-USB controllers through their public calls and checks the outcome from
// the other side, by looking into the simulated crate. init() gives each case a freshly started
// crate with one class 20 module at 0x4000 and exports its socket before a controller is created.
// The controllers are locals of the cases, so they are gone before cleanup() stops the crate.
// Cycles return their data or result and report success through the error argument, 0 meaning
// success.
class TestVmeController : public QObject
{
    Q_OBJECT

private:
    VmeSimProcess sim;

private slots:
    void init()
    {
        QVERIFY2(sim.start({"--module", "20:4000"}), qPrintable(sim.errorString()));
        sim.exportSocket();
    }
    void cleanup() { sim.stop(); }

    void v1718ConnectsAndRunsCycles()
    {
        V1718 controller;
        QCOMPARE(controller.type(), 2);
        QCOMPARE(controller.name(), QStringLiteral("CAEN V1718"));
        QCOMPARE(controller.statusText(), QStringLiteral("Not connected to CAEN VME library!"));
        QString message;
        QVERIFY(controller.init(&message));
        QCOMPARE(message, QStringLiteral("Using CAEN VME library version 2.50-varn-sim."));
        QCOMPARE(controller.statusText(),
            QStringLiteral(
                "Connected to VME controller CAEN V1718. CAEN VME library version 2.50-varn-sim"));
        // On this bridge a successful init() leaves isConnected() false, yet the cycles below
        // work. The VM-USB reports true at the same point.
        QVERIFY(!controller.isConnected());
        int error = 1;
        // 0x403e is offset 62, the low half of the class word at offset 60, so it reads the device
        // class 20.
        QCOMPARE(controller.read16(0x403e, 0x29, &error), 20u);
        QCOMPARE(error, 0);
        // Data is cut to 16 bits: of 0x12345 the register receives 0x2345.
        QCOMPARE(controller.write16(0x4014, 0x29, 0x12345, &error), 0);
        QCOMPARE(sim.peek(0x4014), 0x2345u);
        // 0x10000 is the first address beyond the 16-bit range; the cycle fails with -1.
        controller.read16(0x10000, 0x29, &error);
        QCOMPARE(error, -1);
    }

    // The library may hand out handle 0: cycles work and the board is ended.
    void v1718WorksWithHandleZeroAndEndsIt()
    {
        QLibrary library(QStringLiteral("CAENVMElib"));
        QVERIFY(library.load());
        using ReadCycle = int (*)(int32_t, uint32_t, void *, int, int);
        // The case calls the library's own read function, so it can still try handle 0 once the
        // controller is gone.
        auto readCycle = reinterpret_cast<ReadCycle>(library.resolve("CAENVME_ReadCycle"));
        QVERIFY(readCycle);
        QVERIFY(sim.ok("SET caen-handle 0"));
        quint16 value = 0;
        {
            // The inner scope destroys the controller before the last check.
            V1718 controller;
            QVERIFY(controller.connect(QString()));
            int error = 1;
            QCOMPARE(controller.read16(0x403e, 0x29, &error), 20u);
            QCOMPARE(error, 0);
            QCOMPARE(readCycle(0, 0x403e, &value, 0x29, 2), 0);
        }
        // The same call that returned 0 above now fails with -4, which shows that the destructor
        // released handle 0 and did not take it for "no handle".
        QCOMPARE(readCycle(0, 0x403e, &value, 0x29, 2), -4);
    }

    void v1718FailedInitIsReportedWithItsCode()
    {
        QVERIFY(sim.ok("SET caen-init -2"));
        V1718 controller;
        QString message;
        QVERIFY(!controller.init(&message));
        QVERIFY2(message.contains(QStringLiteral("error code -2")), qPrintable(message));
        QVERIFY(!controller.connect(QString()));
        // Drops whatever the two failed attempts logged, so the empty log below speaks for the
        // cycles alone.
        QVERIFY(sim.clearLog());
        int error = 0;
        QCOMPARE(controller.write16(0x4014, 0x29, 1, &error), -3);
        QCOMPARE(error, -3);
        // A failed read returns 0, which could also be a register's value; the error code tells
        // them apart.
        QCOMPARE(controller.read16(0x403e, 0x29, &error), 0u);
        QCOMPARE(error, -3);
        QVERIFY(sim.log().isEmpty());
    }

    void v1718BeforeInitCallsNothing()
    {
        V1718 controller;
        int error = 0;
        controller.reset(&error);
        QCOMPARE(error, -3);
        // The error pointer is optional, also on the failing path.
        controller.reset(nullptr);
        QCOMPARE(controller.write16(0x4014, 0x29, 1, nullptr), -3);
        QCOMPARE(controller.read16(0x4014, 0x29, &error), 0u);
        QCOMPARE(error, -3);
    }

    void v1718ResetRestartsTheCrate()
    {
        V1718 controller;
        QVERIFY(controller.connect(QString()));
        QVERIFY(sim.ok("W 4002 29 5"));
        // The crate sets the two status bits in its own time, so this polls. After the reset they
        // must be clear at once.
        QTRY_COMPARE(sim.peek(0x4000) & 0x44u, 0x44u);
        int error = 1;
        controller.reset(&error);
        QCOMPARE(error, 0);
        QCOMPARE(sim.peek(0x4000) & 0x44u, 0u);
    }

    void vmUsbOpensTheFirstDevice()
    {
        QVERIFY(sim.ok("SET xxusb-devices 2"));
        VmUsb controller;
        QCOMPARE(controller.name(), QStringLiteral("Wiener VM-USB"));
        QVERIFY(!controller.isConnected());
        QString message;
        QVERIFY(controller.init(&message));
        QCOMPARE(message, QStringLiteral("Using VM-USB serial number VM4201."));
        QCOMPARE(
            controller.statusText(), QStringLiteral("Connected to VME controller Wiener VM4201."));
        QVERIFY(controller.isConnected());
        int error = 1;
        QCOMPARE(controller.read16(0x403e, 0x29, &error), 20u);
        QCOMPARE(error, 0);
        QCOMPARE(controller.write16(0x4014, 0x29, 0xABCD, &error), 0);
        QCOMPARE(sim.peek(0x4014), 0xABCDu);
        // A second init starts afresh on the same device.
        QVERIFY(controller.init(nullptr));
        QVERIFY(controller.isConnected());
    }

    void vmUsbFailures_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<QString>("message");
        QTest::newRow("no device") << QByteArray("SET xxusb-devices 0")
                                   << QStringLiteral("No VME controller VM-USB found!");
        QTest::newRow("open fails")
            << QByteArray("SET xxusb-open-fails 1")
            << QStringLiteral("The VME controller VM-USB VM4201 could not be opened.");
    }
    void vmUsbFailures()
    {
        QFETCH(QByteArray, setting);
        QFETCH(QString, message);
        QVERIFY(sim.ok(setting));
        VmUsb controller;
        QString text;
        QVERIFY(!controller.init(&text));
        QCOMPARE(text, message);
        QVERIFY(!controller.isConnected());
        QCOMPARE(controller.statusText(), QStringLiteral("Not connected to Wiener XXUSB library!"));
        QVERIFY(sim.clearLog());
        int error = 0;
        // Without a device the VM-USB answers -1, where the V1718 answers -3, and no cycle reaches
        // the crate.
        QCOMPARE(controller.write16(0x4014, 0x29, 1, &error), -1);
        QCOMPARE(controller.read16(0x403e, 0x29, &error), 0u);
        QCOMPARE(error, -1);
        QVERIFY(sim.log().isEmpty());
    }

    void withoutTheSimNeitherBridgeConnects()
    {
        sim.stop();
        VmUsb usb;
        QString text;
        QVERIFY(!usb.init(&text));
        QCOMPARE(text, QStringLiteral("No VME controller VM-USB found!"));
        V1718 caen;
        // The text still holds the VM-USB message, so the check below also proves that this init()
        // replaces it.
        QVERIFY(!caen.init(&text));
        QVERIFY2(text.contains(QStringLiteral("error code -2")), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestVmeController)
#include "tst_vmecontroller.moc"
