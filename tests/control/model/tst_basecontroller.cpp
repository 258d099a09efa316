/*
 * Checks what BaseController supplies by itself, using a subclass that adds just the required
 * overrides and a way to reach the error list and the signal. The tests cover the default answers,
 * the lookup of library functions with its growing list of errors, and the shape of the
 * meta-object.
 */
#include "basecontroller.h"
#include "basecrate.h"

#include <QLibrary>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A controller that implements only what the interface leaves abstract.
class MinimalController : public BaseController
{
public:
    int type() override { return HalCanConnection; }
    QString statusText() override { return QString(); }
    QStringList moduleList() override { return QStringList(); }

    // Refers to the live list, so a later failed lookup shows up in it.
    const QStringList &errors() const { return m_errorList; }
    void announceChange() { emit configurationChanged(); }
};

} // namespace

class TestBaseController : public QObject
{
    Q_OBJECT

private slots:
    void defaultsOfAMinimalController();
    void resolveFunctionListsEveryMissingName();
    void configurationChangedIsTheOnlyMetaMethod();
};

void TestBaseController::defaultsOfAMinimalController()
{
    MinimalController controller;
    // Calling through the base type keeps the test to what users of the interface can reach.
    BaseController &c = controller;
    QVERIFY(c.init(nullptr));
    // A successful init() leaves the caller's text alone, and the call above shows that a null
    // pointer is accepted too.
    QString message = QStringLiteral("untouched");
    QVERIFY(c.init(&message));
    QCOMPARE(message, QStringLiteral("untouched"));
    QVERIFY(!c.connect(QStringLiteral("127.0.0.1")));
    QVERIFY(c.disconnect());
    QVERIFY(c.address().isEmpty());
    QVERIFY(c.busStatus().isEmpty());
    QCOMPARE(c.name(), QStringLiteral("BaseController"));
    QVERIFY(c.crateList().isEmpty());
    QVERIFY(!c.isConnected());
    QVERIFY(!c.setStaticIpAddress(QStringLiteral("10.0.0.2")));
    // The default setter has no effect: the mode still reads false after being set to true.
    c.setLiveInsertionMode(true);
    QVERIFY(!c.liveInsertionMode());
    QVERIFY(c.parent() == nullptr);
}

void TestBaseController::resolveFunctionListsEveryMissingName()
{
    // A real library that is loaded anyway: Qt's core library.
    QLibrary library(QStringLiteral("Qt5Core"), 5);
    QVERIFY2(library.load(), qPrintable(library.errorString()));

    MinimalController controller;
    QVERIFY(controller.resolveFunction(library, "qVersion") != nullptr);
    QVERIFY(controller.errors().isEmpty());

    QVERIFY(controller.resolveFunction(library, "varn_missingFirst") == nullptr);
    // A success between two failures must neither clear the list nor add to it. The final
    // comparison therefore expects two messages, in call order.
    QVERIFY(controller.resolveFunction(library, "qVersion") != nullptr);
    QVERIFY(controller.resolveFunction(library, "varn_missingSecond") == nullptr);

    const QString pattern =
        QStringLiteral("Error while resolving function '%1' from shared library '%2'.");
    QCOMPARE(controller.errors(),
        (QStringList {pattern.arg(QStringLiteral("varn_missingFirst"), library.fileName()),
            pattern.arg(QStringLiteral("varn_missingSecond"), library.fileName())}));
    // Pointers into a library are valid only while it stays loaded, so the lookups must not unload
    // it.
    QVERIFY(library.isLoaded());
}

void TestBaseController::configurationChangedIsTheOnlyMetaMethod()
{
    // Subtracting methodOffset() leaves out what QObject contributes. Adding a slot, a second
    // signal or an invokable method to BaseController makes this count fail.
    const QMetaObject &meta = BaseController::staticMetaObject;
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 1);
    const QMetaMethod signal = meta.method(meta.methodOffset());
    QCOMPARE(signal.methodSignature(), QByteArray("configurationChanged()"));
    // The signal is declared with a bool result, which is unusual for Qt and is pinned here
    // together with its signature.
    QCOMPARE(signal.returnType(), int(QMetaType::Bool));

    MinimalController controller;
    QSignalSpy spy(&controller, &BaseController::configurationChanged);
    controller.announceChange();
    QCOMPARE(spy.count(), 1);
}

QTEST_GUILESS_MAIN(TestBaseController)
#include "tst_basecontroller.moc"
