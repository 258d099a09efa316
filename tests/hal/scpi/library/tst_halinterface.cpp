// The HAL C interface and the line registry of the class interface.
#include "fakedevice.h"
#include "scpiresponder.h"
#include "varn_hal_scpi.h"

#include <QDateTime>
#include <QtTest>

#include <cstring>

namespace {
// strnlen stops at width, so a field without a NUL is not read past its end; the loop then has
// nothing to check and the result is true. Otherwise a leftover byte behind the first NUL gives
// false.
bool allZeroBehindNul(const char *field, size_t width)
{
    const size_t length = strnlen(field, width);
    for (size_t i = length; i < width; ++i) {
        if (field[i] != 0)
            return false;
    }
    return true;
}

// The stamp is text holding seconds since the epoch, so it compares directly with
// currentMSecsSinceEpoch() / 1000. Text that is no number gives 0.
double stampSeconds(const char *stamp)
{
    return QByteArray(stamp).toDouble();
}
} // namespace

// The tests share process-wide state: the device behind the varn_ functions and the registry from
// VarnHalScpiLine::instance(). Qt Test runs the slots in declared order, and a test that registers
// devices by addDevice takes them out again, since later tests expect an empty module list and
// number 0 to be free.
class TestHalInterface : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: the C interface keeps one device for the whole process.
    void cInterfaceBeforeConnect()
    {
        // One byte per part of the version: 1 * 16777216 + 1 * 65536 + 2 * 256 + 8 = 16843272,
        // which is 1.1.2.8.
        QCOMPARE(varn_getVersion(), 16843272);
        QCOMPARE(QByteArray(varn_getVersionString()), QByteArray("1.1.2.8"));
        QCOMPARE(varn_disconnect("s"), int(VARN_ERROR));
        QCOMPARE(varn_setItem("s", "6.0.0.VoltageSet", "1"), int(VARN_ERROR));
        // Before a connect the item does not repeat the address: object is empty, and value holds
        // no leftover bytes behind its text.
        const VarnItem item = varn_getItem("s", "6.0.Alive");
        QCOMPARE(QByteArray(item.quality), QByteArray("004"));
        QCOMPARE(QByteArray(item.object), QByteArray());
        QVERIFY(allZeroBehindNul(item.value, sizeof item.value));
    }

    void cInterfaceConnectsAgainAfterFailureAndDisconnect()
    {
        FakeDevice fake;
        // Takes a port from a listening server and then closes it, so the URL is well formed but
        // nothing accepts the connection. The same port is opened again further down, which keeps
        // the URL valid.
        const quint16 port = fake.port();
        const QByteArray url = fake.url();
        fake.server.close();
        QCOMPARE(varn_connect("s", "varn-scpi://127.0.0.1:1:2"), int(VARN_ERROR));
        // Must be set before the connect that logs it. Qt Test also fails the test if the warning
        // never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to connect to 127.0.0.1:"));
        // OK does not mean that the device was reached: the failure appears later as Alive 0 with
        // quality 002, hence the QTRY.
        QCOMPARE(varn_connect("s", url.constData()), int(VARN_OK));
        QTRY_COMPARE(QByteArray(varn_getItem("s", "6.0.Alive").quality), QByteArray("002"));
        QCOMPARE(QByteArray(varn_getItem("s", "6.0.Alive").value), QByteArray("0"));
        // Succeeds although the device was never reached, unlike the disconnect before a first
        // connect, which is an error.
        QCOMPARE(varn_disconnect("s"), int(VARN_OK));
        QCOMPARE(varn_connect("s", "varn-SCPI://COM3"), int(VARN_ERROR));

        QVERIFY(fake.listen(port));
        ScpiResponder responder;
        // Captured by reference, so voltage sets stay in this one responder, across the reconnect
        // below as well.
        fake.answer = [&responder](const QByteArray &line) { return responder(line); };
        QCOMPARE(varn_connect(nullptr, url.constData()), int(VARN_OK));
        QCOMPARE(varn_connect("s", "varn-scpi://COM3"), int(VARN_ERROR));
        // Module number 7 is accepted here although a single device is connected; the other steps
        // reach the same device as number 0.
        QTRY_COMPARE(QByteArray(varn_getItem("s", "6.7.Alive").value), QByteArray("1"));
        // The responder sends "3.000E3V"; the unit is dropped and the number is given with seven
        // decimals.
        QTRY_COMPARE(QByteArray(varn_getItem("s", "6.0.3.VoltageNominal").value),
            QByteArray("3.0000000E+03"));
        // OK reports that the write was accepted. The responder stores the voltage for its channel
        // and returns it to later queries, so the item can take a while to show 1250.
        QCOMPARE(varn_setItem("s", "6.0.3.VoltageSet", "1250"), int(VARN_OK));
        QTRY_COMPARE(
            QByteArray(varn_getItem("s", "6.0.3.VoltageSet").value), QByteArray("1.2500000E+03"));
        // A semicolon separates SCPI commands, so accepting this value would send a reset along
        // with the voltage.
        QCOMPARE(varn_setItem("s", "6.0.3.VoltageSet", "1250;*RST"), int(VARN_ERROR));

        QCOMPARE(varn_disconnect("s"), int(VARN_OK));
        QCOMPARE(varn_connect("s", url.constData()), int(VARN_OK));
        QTRY_COMPARE(QByteArray(varn_getItem("s", "6.0.Alive").value), QByteArray("1"));
        QCOMPARE(varn_disconnect("s"), int(VARN_OK));
    }

    // No device is connected for these rows: the properties are known without one. For a known
    // item, object holds only the name behind the address; for an unknown one it holds the text
    // that was asked for.
    void propertiesComeFromTheItemTables_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<QByteArray>("access");
        QTest::addColumn<QByteArray>("quality");
        QTest::newRow("first of repeated rows")
            << QByteArray("6.0.3.VoltageModeList") << QByteArray("VoltageModeList")
            << QByteArray("STR") << QByteArray("V") << QByteArray("R") << QByteArray("002");
        QTest::newRow("row without type")
            << QByteArray("6.0.3.OutputMode") << QByteArray("OutputMode") << QByteArray()
            << QByteArray() << QByteArray("RW") << QByteArray("002");
        QTest::newRow("module") << QByteArray("6.4.SampleRate") << QByteArray("SampleRate")
                                << QByteArray("UI4") << QByteArray("SPS") << QByteArray("RW")
                                << QByteArray("002");
        QTest::newRow("line") << QByteArray("6.ModuleList") << QByteArray("ModuleList")
                              << QByteArray("STR") << QByteArray() << QByteArray("R")
                              << QByteArray("002");
        QTest::newRow("system") << QByteArray("LiveInsertion") << QByteArray("LiveInsertion")
                                << QByteArray("BOOL") << QByteArray() << QByteArray("RW")
                                << QByteArray("002");
        QTest::newRow("unknown") << QByteArray("Foo") << QByteArray("Foo") << QByteArray()
                                 << QByteArray() << QByteArray() << QByteArray("004");
        // The explicit length keeps the NUL and the x: ten characters of "6.0.Status" plus two
        // make 12. A lookup that stopped at the NUL would find Status and treat the item as known.
        QTest::newRow("item name with NUL is unknown")
            << QByteArray("6.0.Status\0x", 12) << QByteArray("6.0.Status\0x", 12) << QByteArray()
            << QByteArray() << QByteArray() << QByteArray("004");
    }

    void propertiesComeFromTheItemTables()
    {
        QFETCH(QByteArray, object);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, unit);
        QFETCH(QByteArray, access);
        QFETCH(QByteArray, quality);
        VarnHalScpi device;
        const VarnItemProperty property = device.getProperty(object);
        // The expected name passes through a C string too, so the row with the NUL is compared as
        // "6.0.Status".
        QCOMPARE(QByteArray(property.object), QByteArray(name.constData()));
        QCOMPARE(QByteArray(property.type), type);
        QCOMPARE(QByteArray(property.unit), unit);
        QCOMPARE(QByteArray(property.access), access);
        QCOMPARE(QByteArray(property.quality), quality);
        QVERIFY(allZeroBehindNul(property.object, sizeof property.object));
    }

    void lineRoutingComparesTheWholeLinePart_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<bool>("line6");
        QTest::newRow("module item") << QByteArray("6.0.Status") << true;
        QTest::newRow("line item") << QByteArray("6.ModuleList") << true;
        QTest::newRow("line 60") << QByteArray("60.1.Status") << false;
        QTest::newRow("line 6x") << QByteArray("6x.Status") << false;
        QTest::newRow("system item") << QByteArray("Status") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void lineRoutingComparesTheWholeLinePart()
    {
        QFETCH(QByteArray, object);
        QFETCH(bool, line6);
        QCOMPARE(VarnHalScpiLine::instance()->hasHandlerForObject(object), line6);
    }

    // An object goes to a device only if its module part is a number with a device registered
    // under it. The text x, 64, -1 and the unregistered 4 fall back to the registry itself.
    void handlerForObjectPicksRegisteredDevices()
    {
        VarnHalScpiLine *line = VarnHalScpiLine::instance();
        VarnHalScpi five;
        line->addDevice(5, &five);
        // QCOMPARE needs the same type on both sides, so the line is converted to its base class
        // pointer once.
        VarnHalScpi *registry = line;
        QCOMPARE(line->handlerForObject("6.5.Status"), &five);
        QCOMPARE(line->handlerForObject("6.5.2.VoltageSet"), &five);
        QCOMPARE(line->handlerForObject("6.Status"), registry);
        QCOMPARE(line->handlerForObject("6.x.Status"), registry);
        QCOMPARE(line->handlerForObject("6.64.Status"), registry);
        QCOMPARE(line->handlerForObject("6.-1.Status"), registry);
        QCOMPARE(line->handlerForObject("6.4.Status"), registry);
        // Done while five still exists; from here on the number leads back to the registry.
        line->removeDevice(5);
        QCOMPARE(line->handlerForObject("6.5.Status"), registry);
    }

    // Numbers run from 0 to 63, and one device may stand under all of them. When none is free,
    // nextFreeDevice() gives -1 and a connect is refused. After a removal the freed number is
    // offered, and in an empty registry number 0.
    void registryIsFullAt64Devices()
    {
        VarnHalScpiLine *line = VarnHalScpiLine::instance();
        VarnHalScpi device;
        for (int i = 0; i < 64; ++i)
            line->addDevice(i, &device);
        QCOMPARE(line->nextFreeDevice(), -1);
        QCOMPARE(device.connect("varn-scpi://127.0.0.1:1", true), int(VARN_ERROR));
        line->removeDevice(17);
        QCOMPARE(line->nextFreeDevice(), 17);
        for (int i = 0; i < 64; ++i)
            line->removeDevice(i);
        QCOMPARE(line->nextFreeDevice(), 0);
    }

    void moduleListHoldsAliveDevices()
    {
        VarnHalScpiLine *line = VarnHalScpiLine::instance();
        QCOMPARE(line->moduleList(), QByteArray());
        QCOMPARE(QByteArray(line->getValue("6.ModuleNumber").value), QByteArray("0"));

        ScpiResponder responder;
        // Locals are destroyed in reverse order, so the devices declared further down go first,
        // while the servers and the responder they talk to still exist.
        FakeDevice first;
        FakeDevice second;
        first.answer = [&responder](const QByteArray &l) { return responder(l); };
        // Copies the function, but the copy refers to the same responder.
        second.answer = first.answer;
        VarnHalScpi a;
        VarnHalScpi silent; // registered, never alive
        VarnHalScpi c;
        QCOMPARE(a.connect(first.url(), true), int(VARN_OK));
        // Has to come between the two connects: a has taken 0 and this entry occupies 1, so c gets
        // 2. As it never becomes alive, the list below is "0,2" and the count is 2.
        line->addDevice(1, &silent);
        QCOMPARE(c.connect(second.url(), true), int(VARN_OK));
        QCOMPARE(a.deviceNumber(), 0);
        QCOMPARE(c.deviceNumber(), 2);
        QTRY_COMPARE(QByteArray(line->getValue("6.ModuleList").value), QByteArray("0,2"));
        const VarnItem number = line->getValue("6.ModuleNumber");
        QCOMPARE(QByteArray(number.value), QByteArray("2"));
        QCOMPARE(QByteArray(number.quality), QByteArray("002"));
        line->removeDevice(1);

        // A device answers its own items, the registry the line items.
        QCOMPARE(QByteArray(a.getValue("6.ModuleList").quality), QByteArray("004"));
        QCOMPARE(QByteArray(a.getValue("6.0.Read").quality), QByteArray("004"));
        QCOMPARE(QByteArray(line->getValue("6.0.BitRate").quality), QByteArray("004"));
    }

    void lineItems_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("quality");
        QTest::newRow("bit rate") << QByteArray("6.BitRate") << QByteArray("9600")
                                  << QByteArray("002");
        QTest::newRow("status") << QByteArray("6.Status") << QByteArray("00") << QByteArray("002");
        QTest::newRow("crate number")
            << QByteArray("6.CrateNumber") << QByteArray("0") << QByteArray("002");
        QTest::newRow("module address")
            << QByteArray("6.0.BitRate") << QByteArray() << QByteArray("004");
        QTest::newRow("unknown") << QByteArray("6.Foo") << QByteArray() << QByteArray("004");
        QTest::newRow("other line") << QByteArray("7.BitRate") << QByteArray() << QByteArray("004");
    }

    void lineItems()
    {
        QFETCH(QByteArray, object);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, quality);
        const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        const VarnItem item = VarnHalScpiLine::instance()->getValue(object);
        QCOMPARE(QByteArray(item.object), object);
        QCOMPARE(QByteArray(item.value), value);
        QCOMPARE(QByteArray(item.quality), quality);
        // An unknown item is stamped during the call. One millisecond of slack covers the rounding
        // of the seconds.
        if (quality == "004")
            QVERIFY(stampSeconds(item.timeStampLastChanged) >= before - 0.001);
        // The write is refused for the known line items too, not just for the unknown ones.
        QCOMPARE(VarnHalScpiLine::instance()->setValue(object, "1"), int(VARN_ERROR));
    }

    void deviceItemsOutsideItsChannels()
    {
        ScpiResponder responder;
        // Four channels make 0 to 3 valid, so 6.0.4 is the first address outside.
        responder.channels = 4;
        FakeDevice fake;
        fake.answer = [&responder](const QByteArray &l) { return responder(l); };
        VarnHalScpi device;
        QCOMPARE(device.connect(fake.url(), true), int(VARN_OK));
        // The channel count comes from the device's identification, so the checks below have to
        // wait for it.
        QTRY_COMPARE(QByteArray(device.getValue("6.0.ChannelNumber").value), QByteArray("4"));
        for (const char *object : {"6.0.4.VoltageSet", "6.0.-1.VoltageSet", "6.0.1.OutputPolarity",
                 "6.0.1.2.VoltageSet"}) {
            const VarnItem item = device.getValue(object);
            QCOMPARE(QByteArray(item.quality), QByteArray("004"));
            QCOMPARE(QByteArray(item.object), QByteArray(object));
        }
        // The address has 206 characters: object keeps the first 127 and is zero behind them.
        const QByteArray longAddress = "6.0.0." + QByteArray(200, 'x');
        const VarnItem item = device.getValue(longAddress);
        QCOMPARE(QByteArray(item.object), longAddress.left(127));
        QVERIFY(allZeroBehindNul(item.object, sizeof item.object));
    }
};

// Provides an event loop without a display. The fake device lives in the test's thread, so it
// needs the QTRY checks to keep that loop turning before it can answer.
QTEST_GUILESS_MAIN(TestHalInterface)
#include "tst_halinterface.moc"
