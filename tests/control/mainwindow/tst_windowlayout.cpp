// The main window at its default size and font, before and after the first module is shown:
// no clipped header, hidden last column or tab scroll arrows, and no internal object name
// shown as text.

#include "credentials.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "testprompter.h"
#include "varn_sim_process.h"
#include "varncontrol.h"

#include <QSettings>
#include <QTcpServer>
#include <QtTest>
#include <QtWidgets>

#include <memory>

class TestWindowLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void noInternalNamesBeforeTheFirstModule();
    void everythingFitsAtTheDefaultSize();

private:
    void checkFits(VarnControl &window);

    VarnSimProcess m_sim;
    MemoryCredentialStore m_credentials;
};

void TestWindowLayout::initTestCase()
{
    Credentials::setStore(&m_credentials);
    QVERIFY2(m_sim.startTcp({QStringLiteral("--channels"), QStringLiteral("8")}),
        qPrintable(m_sim.errorString()));
}

void TestWindowLayout::cleanupTestCase()
{
    Credentials::setStore(nullptr);
    m_sim.stop();
}

void TestWindowLayout::checkFits(VarnControl &window)
{
    QVERIFY(window.size().width() >= window.minimumSizeHint().width());
    QVERIFY(window.size().height() >= window.minimumSizeHint().height());

    auto *table = window.findChild<QTableWidget *>(QStringLiteral("table"));
    QHeaderView *header = table->horizontalHeader();
    for (int column = 0; column < table->columnCount(); ++column) {
        if (table->isColumnHidden(column))
            continue;
        const QString text = table->horizontalHeaderItem(column)
            ? table->horizontalHeaderItem(column)->text()
            : QString();
        QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column), qPrintable(text));
    }
    // The last column is in view and the vertical scroll bar beside it.
    QTRY_COMPARE(table->horizontalScrollBar()->maximum(), 0);
    QVERIFY(table->verticalScrollBar()->isVisible());

    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QVERIFY(!tabs->usesScrollButtons());
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QWidget *page = tabs->currentWidget();
        QCoreApplication::processEvents();
        QVERIFY2(page->width() >= page->minimumSizeHint().width(), qPrintable(tabs->tabText(i)));
        QVERIFY2(page->height() >= page->minimumSizeHint().height(), qPrintable(tabs->tabText(i)));
    }
    tabs->setCurrentIndex(0);
}

void TestWindowLayout::noInternalNamesBeforeTheFirstModule()
{
    // A device address where nothing listens: the window stays without a module.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    QSettings *settings = Settings::settings();
    settings->clear();
    settings->setValue(QStringLiteral("ConnectionType"), 7);
    settings->setValue(
        QStringLiteral("HAL/ScpiIpAddress"), QStringLiteral("127.0.0.1:%1").arg(port));
    settings->sync();
    TestPrompter prompter;
    VarnControl window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.moduleCount(), 0);

    const QList<QLabel *> labels = window.findChildren<QLabel *>();
    for (const QLabel *label : labels) {
        QVERIFY2(label->text() != label->objectName() || label->text().isEmpty(),
            qPrintable(label->objectName()));
        for (const char *placeholder : {"P5", "P24", "N24", "P12", "N12", "RampSpeedLimit"})
            QVERIFY2(label->text() != QLatin1String(placeholder), qPrintable(label->objectName()));
    }
    QCOMPARE(
        window.findChild<QLabel *>(QStringLiteral("moduleMeasuredTemperature"))->text(), QString());
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("table"));
    for (int column = 0; column < table->columnCount(); ++column) {
        QVERIFY(table->horizontalHeaderItem(column));
        const QString text = table->horizontalHeaderItem(column)->text();
        bool number = false;
        text.toInt(&number);
        QVERIFY2(!text.isEmpty() && !number, qPrintable(text));
    }
    checkFits(window);
}

void TestWindowLayout::everythingFitsAtTheDefaultSize()
{
    QSettings *settings = Settings::settings();
    settings->clear();
    settings->setValue(QStringLiteral("ConnectionType"), 7);
    settings->setValue(QStringLiteral("HAL/ScpiIpAddress"), m_sim.address());
    settings->sync();
    TestPrompter prompter;
    VarnControl window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE_WITH_TIMEOUT(window.moduleCount(), 1, 5000);
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("table"));
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 8, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(table->item(7, 1) != nullptr, 5000);
    QCOMPARE(table->horizontalHeaderItem(6)->text(), QStringLiteral("Imeasure (mA)"));
    checkFits(window);
}

QTEST_MAIN(TestWindowLayout)
#include "tst_windowlayout.moc"
