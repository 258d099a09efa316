// Binding a HAL library that lacks varn_setItem, and a remote HAL client
// library that is not there at all.

#include "varnhalcontroller.h"
#include "varnhalscpicontroller.h"
#include "varnhalservicecontroller.h"

#include <QtTest>

#include <dlfcn.h>

// Checks that controllers stay usable as plain objects after their library fails to bind: init()
// returns false and fills in a message, and later calls give fixed fallback results instead of
// crashing. Each slot builds its own controllers, so QtTest can run either one alone.
class TestHalResolve : public QObject
{
    Q_OBJECT

private slots:
    void missingFunctionIsReportedAndUnloaded();
    void missingLibrary();
};

void TestHalResolve::missingFunctionIsReportedAndUnloaded()
{
    VarnHalController controller;
    QString message;
    QVERIFY(!controller.init(&message));
    // Anchored at both ends, so extra text fails the match; the capture keeps the library path for
    // the dlopen() probe below.
    const QRegularExpression text(QStringLiteral("^Error while resolving function 'varn_setItem' "
                                                 "from shared library '(.*libVarnHAL1\\.so)'\\.$"));
    const QRegularExpressionMatch match = text.match(message);
    QVERIFY2(match.hasMatch(), qPrintable(message));
    // Nothing of the library stays in the process.
    const QByteArray file = match.captured(1).toLocal8Bit();
    // RTLD_NOLOAD loads nothing and yields a handle only if the library is already resident, so
    // null means init() left no reference behind.
    QVERIFY(dlopen(file.constData(), RTLD_NOW | RTLD_NOLOAD) == nullptr);

    // The error stays with the controller.
    QString again;
    // A repeated init() must fail with the identical text, not succeed or return an empty message.
    QVERIFY(!controller.init(&again));
    QCOMPARE(again, message);
    QVERIFY(!controller.connect(QStringLiteral("can0")));
    QCOMPARE(controller.connectionState(), int(VarnHalController::NotConnected));
    // Nothing is called through the functions that did resolve.
    QCOMPARE(controller.getItem(QStringLiteral("0.ModuleList")), QString());
    controller.setItem(QStringLiteral("0.1.0.VoltageSet"), QStringLiteral("1"));
    QCOMPARE(controller.busStatus(), QStringLiteral("<font color=\"red\">Bus Heavy"));
    // Disconnecting without ever having connected counts as success.
    QVERIFY(controller.disconnect());

    VarnHalScpiController scpi;
    scpi.setType(7);
    QVERIFY(!scpi.connect(QStringLiteral("127.0.0.1:5025")));
    QCOMPARE(scpi.statusText(),
        QStringLiteral("<font color=\"red\">Can not connect to device at 127.0.0.1:5025!"));
}

void TestHalResolve::missingLibrary()
{
    VarnHalServiceController controller;
    QString message;
    QVERIFY(!controller.init(&message));
    // Only the library name is checked, since the rest of the text may vary.
    QVERIFY2(message.contains(QLatin1String("VarnHAL-service1")), qPrintable(message));
    controller.setPassword(QStringLiteral("pw"));
    QVERIFY(!controller.connect(QStringLiteral("host1")));
    QCOMPARE(controller.statusText(), QStringLiteral("Not connected to VarnHAL at host1."));
}

// Creates a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestHalResolve)
#include "tst_halresolve.moc"
