// The CAENVMElib and libxxusb stand-ins, loaded by name as the back-end loads
// them, against the simulated crate.
#include "varn_vme_standins.h"
#include "vmesimprocess.h"

#include <QLibrary>
#include <QSettings>
#include <QtTest>

class TestVmeStandins : public QObject
{
    Q_OBJECT

private:
    VmeSimProcess sim;
    QLibrary caen {QStringLiteral("CAENVMElib")};
    QLibrary xxusb {QStringLiteral("libxxusb")};

    template<typename T> T caenFn(const char *name)
    {
        return reinterpret_cast<T>(caen.resolve(name));
    }
    template<typename T> T xxusbFn(const char *name)
    {
        return reinterpret_cast<T>(xxusb.resolve(name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(caen.load(), qPrintable(caen.errorString()));
        QVERIFY2(xxusb.load(), qPrintable(xxusb.errorString()));
    }

    void init()
    {
        QVERIFY2(sim.start({"--module", "20:4000"}), qPrintable(sim.errorString()));
        sim.exportSocket();
    }
    void cleanup() { sim.stop(); }

    void caenInitHandsOutTheConfiguredHandle_data()
    {
        QTest::addColumn<int>("handle");
        QTest::newRow("handle 0") << 0;
        QTest::newRow("handle 7") << 7;
    }
    void caenInitHandsOutTheConfiguredHandle()
    {
        QFETCH(int, handle);
        auto initFn = caenFn<decltype(&CAENVME_Init)>("CAENVME_Init");
        auto readFn = caenFn<decltype(&CAENVME_ReadCycle)>("CAENVME_ReadCycle");
        auto writeFn = caenFn<decltype(&CAENVME_WriteCycle)>("CAENVME_WriteCycle");
        auto endFn = caenFn<decltype(&CAENVME_End)>("CAENVME_End");
        QVERIFY(initFn && readFn && writeFn && endFn);
        QVERIFY(sim.ok("SET caen-handle " + QByteArray::number(handle)));

        int32_t given = -99;
        QCOMPARE(initFn(CAEN_BOARD_V1718, 0, 0, &given), int(CAEN_SUCCESS));
        QCOMPARE(given, handle);
        quint16 value = 0;
        QCOMPARE(readFn(given, 0x403e, &value, 0x29, CAEN_D16), int(CAEN_SUCCESS));
        QCOMPARE(value, quint16(20));
        value = 0x1234;
        QCOMPARE(writeFn(given, 0x4014, &value, 0x29, CAEN_D16), int(CAEN_SUCCESS));
        QCOMPARE(sim.peek(0x4014), 0x1234u);
        QCOMPARE(readFn(given, 0x403e, &value, 0x29, CAEN_D32), int(CAEN_INVALID_PARAM));
        QCOMPARE(readFn(given, 0x10000, &value, 0x29, CAEN_D16), int(CAEN_BUS_ERROR));
        QCOMPARE(endFn(given), int(CAEN_SUCCESS));
        QCOMPARE(readFn(given, 0x403e, &value, 0x29, CAEN_D16), int(CAEN_INVALID_PARAM));
        QCOMPARE(endFn(given), int(CAEN_INVALID_PARAM));
    }

    void caenInitFailureLeavesTheHandleAlone()
    {
        auto initFn = caenFn<decltype(&CAENVME_Init)>("CAENVME_Init");
        QVERIFY(sim.ok("SET caen-init -2"));
        int32_t handle = 42;
        QCOMPARE(initFn(CAEN_BOARD_V1718, 0, 0, &handle), int(CAEN_COMM_ERROR));
        QCOMPARE(handle, 42);
        QCOMPARE(initFn(5, 0, 0, &handle), int(CAEN_INVALID_PARAM));
    }

    void caenWithoutTheSimReportsACommunicationError()
    {
        sim.stop();
        auto initFn = caenFn<decltype(&CAENVME_Init)>("CAENVME_Init");
        int32_t handle = 0;
        QCOMPARE(initFn(CAEN_BOARD_V1718, 0, 0, &handle), int(CAEN_COMM_ERROR));
    }

    void caenReleasesAndSystemReset()
    {
        auto swRelease = caenFn<decltype(&CAENVME_SWRelease)>("CAENVME_SWRelease");
        auto initFn = caenFn<decltype(&CAENVME_Init)>("CAENVME_Init");
        auto fwRelease = caenFn<decltype(&CAENVME_BoardFWRelease)>("CAENVME_BoardFWRelease");
        auto timeout = caenFn<decltype(&CAENVME_SetTimeout)>("CAENVME_SetTimeout");
        auto resetFn = caenFn<decltype(&CAENVME_SystemReset)>("CAENVME_SystemReset");
        auto endFn = caenFn<decltype(&CAENVME_End)>("CAENVME_End");
        char text[64] = {};
        QCOMPARE(swRelease(text), int(CAEN_SUCCESS));
        QVERIFY(qstrlen(text) > 0);
        int32_t handle = -1;
        QCOMPARE(initFn(CAEN_BOARD_V1718, 0, 0, &handle), int(CAEN_SUCCESS));
        QCOMPARE(fwRelease(handle, text), int(CAEN_SUCCESS));
        QCOMPARE(timeout(handle, 1), int(CAEN_SUCCESS));
        QVERIFY(sim.ok("W 4002 29 5"));
        QTRY_COMPARE(sim.peek(0x4000) & 0x44u, 0x44u);
        QCOMPARE(resetFn(handle), int(CAEN_SUCCESS));
        QCOMPARE(sim.peek(0x4000) & 0x44u, 0u);
        QCOMPARE(endFn(handle), int(CAEN_SUCCESS));
        QCOMPARE(resetFn(handle), int(CAEN_INVALID_PARAM));
    }

    // Without the environment variable the stand-ins read the per-user setting.
    void findsTheSimThroughTheUserSettings()
    {
        auto initFn = caenFn<decltype(&CAENVME_Init)>("CAENVME_Init");
        auto endFn = caenFn<decltype(&CAENVME_End)>("CAENVME_End");
        int32_t handle = -1;
        QCOMPARE(initFn(CAEN_BOARD_V1718, 0, 0, &handle), int(CAEN_SUCCESS));
        QCOMPARE(endFn(handle), int(CAEN_SUCCESS));

        const QString path = sim.socketPath();
        sim.stop();
        qunsetenv("VARN_VME_SIM_SOCKET");
        QSettings settings(QSettings::IniFormat, QSettings::UserScope,
            QStringLiteral("Varn Quendral GmbH"), QStringLiteral("varn-vme-sim"));
        QCOMPARE(initFn(CAEN_BOARD_V1718, 0, 0, &handle), int(CAEN_COMM_ERROR));
        settings.setValue(QStringLiteral("Socket"), path);
        settings.sync();
        QVERIFY2(sim.start({"--module", "20:4000"}), qPrintable(sim.errorString()));
        QCOMPARE(initFn(CAEN_BOARD_V1718, 0, 0, &handle), int(CAEN_SUCCESS));
        QCOMPARE(endFn(handle), int(CAEN_SUCCESS));
        settings.remove(QStringLiteral("Socket"));
    }

    void xxusbFindsTheConfiguredDevices_data()
    {
        QTest::addColumn<int>("devices");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
    }
    void xxusbFindsTheConfiguredDevices()
    {
        QFETCH(int, devices);
        auto find = xxusbFn<decltype(&xxusb_devices_find)>("xxusb_devices_find");
        QVERIFY(sim.ok("SET xxusb-devices " + QByteArray::number(devices)));
        xxusb_device_record records[33];
        std::memset(records, 0, sizeof records);
        QCOMPARE(int(find(records)), devices);
        for (int i = 0; i < devices; ++i) {
            QVERIFY(records[i].usbDevice);
            QCOMPARE(QByteArray(records[i].serialString), "VM" + QByteArray::number(4201 + i));
        }
        QVERIFY(!records[devices].usbDevice);
    }

    void xxusbOpensReadsWritesAndCloses()
    {
        auto find = xxusbFn<decltype(&xxusb_devices_find)>("xxusb_devices_find");
        auto open = xxusbFn<decltype(&xxusb_device_open)>("xxusb_device_open");
        auto close = xxusbFn<decltype(&xxusb_device_close)>("xxusb_device_close");
        auto regRead = xxusbFn<decltype(&xxusb_register_read)>("xxusb_register_read");
        auto read16 = xxusbFn<decltype(&VME_read_16)>("VME_read_16");
        auto write16 = xxusbFn<decltype(&VME_write_16)>("VME_write_16");
        xxusb_device_record records[33];
        std::memset(records, 0, sizeof records);
        QCOMPARE(int(find(records)), 1);
        void *device = open(records[0].usbDevice);
        QVERIFY(device);
        int32_t value = 0;
        QCOMPARE(regRead(device, 0, &value), int(XXUSB_SUCCESS));
        QVERIFY(value != 0);
        QCOMPARE(int(read16(device, 0x29, 0x403e, &value)), int(XXUSB_SUCCESS));
        QCOMPARE(value, 20);
        QCOMPARE(int(write16(device, 0x29, 0x4014, 0xBEEF)), int(XXUSB_SUCCESS));
        QCOMPARE(sim.peek(0x4014), 0xBEEFu);
        QCOMPARE(int(read16(device, 0x39, 0x403e, &value)), int(XXUSB_BUS_ERROR));
        QCOMPARE(int(close(device)), int(XXUSB_SUCCESS));
        QCOMPARE(int(read16(device, 0x29, 0x403e, &value)), int(XXUSB_NO_DEVICE));
        QCOMPARE(int(write16(nullptr, 0x29, 0x4014, 0)), int(XXUSB_NO_DEVICE));
    }

    void xxusbOpenCanFail()
    {
        auto find = xxusbFn<decltype(&xxusb_devices_find)>("xxusb_devices_find");
        auto open = xxusbFn<decltype(&xxusb_device_open)>("xxusb_device_open");
        QVERIFY(sim.ok("SET xxusb-open-fails 1"));
        xxusb_device_record records[33];
        std::memset(records, 0, sizeof records);
        QCOMPARE(int(find(records)), 1);
        QVERIFY(!open(records[0].usbDevice));
    }
};

QTEST_GUILESS_MAIN(TestVmeStandins)
#include "tst_vmestandins.moc"
