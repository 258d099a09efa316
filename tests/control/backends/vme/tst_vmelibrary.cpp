// A bridge library that loaded and resolved stays loaded until the program
// ends: neither the connection dialog's probe, nor deleting a controller, nor a
// reconnect unloads it (a library with threads of its own would crash).
// Each case shows its fault only on libraries that this process has not loaded
// yet, so each also runs alone in a process of its own (see CMakeLists.txt).
#include "v1718.h"
#include "vmesimprocess.h"
#include "vmusb.h"

#include <QFile>
#include <QtTest>

namespace {

// Whether a shared object of that file name is mapped into this process.
bool mapped(const QByteArray &fileName)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains('/' + fileName + '\n');
}

const QByteArray xxusbFile("libxxusb.so");
const QByteArray caenFile("libCAENVMElib.so");

} // namespace

class TestVmeLibrary : public QObject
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

    void probeAndReconnectsKeepTheLibraries()
    {
        QVERIFY2(!mapped(xxusbFile) && !mapped(caenFile), "run this case in a fresh process");
        {
            // What the connection dialog's probe does.
            VmUsb probe;
            QVERIFY(probe.init(nullptr));
        }
        QVERIFY(mapped(xxusbFile));
        {
            V1718 controller;
            QVERIFY(controller.connect(QString()));
        }
        QVERIFY(mapped(caenFile));

        // The controller the window keeps, reconnected: its cycles still run.
        VmUsb controller;
        QVERIFY(controller.connect(QString()));
        QVERIFY(controller.connect(QString()));
        int error = 1;
        QCOMPARE(controller.read16(0x403e, 0x29, &error), 20u);
        QCOMPARE(error, 0);
        QVERIFY(mapped(xxusbFile));
    }

    // The library is complete; only the bridge is missing. Plugging it in
    // later must not cost an unload and a load.
    void withoutABridgeTheLibraryStays()
    {
        QVERIFY(sim.ok("SET xxusb-devices 0"));
        QVERIFY(sim.ok("SET caen-init -2"));
        {
            VmUsb usb;
            QVERIFY(!usb.init(nullptr));
            V1718 caen;
            QVERIFY(!caen.init(nullptr));
        }
        QVERIFY(mapped(xxusbFile));
        QVERIFY(mapped(caenFile));
    }
};

QTEST_GUILESS_MAIN(TestVmeLibrary)
#include "tst_vmelibrary.moc"
