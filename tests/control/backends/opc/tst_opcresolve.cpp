// Binding the OPC client library: a library that lacks opc_quit is refused and
// unloaded, and a missing library reports the loader's reason. Which of the
// two this run sees depends on its library path (VARN_OPC_EXPECT says which).
#include "opccontroller.h"

#include <QtTest>

class TestOpcResolve : public QObject
{
    Q_OBJECT

private slots:
    void bindingFails();
};

void TestOpcResolve::bindingFails()
{
    const QByteArray expect = qgetenv("VARN_OPC_EXPECT");
    OpcController controller(500);
    QString message;
    QVERIFY(!controller.init(&message));

    if (expect == "incomplete") {
        QCOMPARE(controller.errorList().size(), 1);
        QVERIFY2(message.startsWith(QStringLiteral(
                     "Error while resolving function 'opc_quit' from shared library '")),
            qPrintable(message));
        QVERIFY(message.contains(QStringLiteral("VarnOpcClientLibrary")));
        // A second attempt reports its own errors only.
        QVERIFY(!controller.init(&message));
        QCOMPARE(controller.errorList().size(), 1);
    } else {
        QCOMPARE(expect, QByteArray("missing"));
        QVERIFY(controller.errorList().isEmpty());
        QVERIFY2(message.contains(QStringLiteral("VarnOpcClientLibrary")), qPrintable(message));
    }

    // No thread starts, nothing is called through an unbound table.
    QVERIFY(!controller.connect(QString()));
    QCOMPARE(controller.connectionState(), int(OpcController::NotConnected));
    QVERIFY(!controller.isConnected());
    bool ok = true;
    QCOMPARE(controller.getBool(QStringLiteral("Status.LiveInsertionMode"), &ok), false);
    QVERIFY(!ok);
    controller.setBool(QStringLiteral("Status.LiveInsertionMode"), true);
    QCOMPARE(controller.getString(QStringLiteral("Status.CAN")), QByteArray());
}

QTEST_GUILESS_MAIN(TestOpcResolve)
#include "tst_opcresolve.moc"
