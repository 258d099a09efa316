// The main window at its default size and font, before and after the first module is shown:
// no clipped header, hidden last column or tab scroll arrows, and no internal object name
// shown as text.

#include "clicklabel.h"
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
    void fitsA1024x768Screen();

private:
    // allTabsShown: every tab title in view, with no scroll arrows needed.
    void checkFits(VarnControl &window, bool allTabsShown = true);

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

void TestWindowLayout::checkFits(VarnControl &window, bool allTabsShown)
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
    // A narrow screen scrolls the tab titles; a window of the default size shows them all.
    if (allTabsShown) {
        QTabBar *bar = tabs->tabBar();
        QVERIFY2(bar->width() >= bar->sizeHint().width(),
            qPrintable(QStringLiteral("%1 < %2").arg(bar->width()).arg(bar->sizeHint().width())));
    }
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QWidget *page = tabs->currentWidget();
        QCoreApplication::processEvents();
        QVERIFY2(page->width() >= page->minimumSizeHint().width(),
            qPrintable(QStringLiteral("%1: %2 < %3")
                           .arg(tabs->tabText(i))
                           .arg(page->width())
                           .arg(page->minimumSizeHint().width())));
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
    checkFits(window, false);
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
    checkFits(window, false);
    // Given the room the window asks for on a wide screen, every tab title is in view.
    QTabBar *bar = window.findChild<QTabWidget *>(QStringLiteral("tabWidget"))->tabBar();
    window.resize(
        window.width() + qMax(0, bar->sizeHint().width() - bar->width()), window.height());
    checkFits(window, true);
}

// A 1024 x 768 screen, with room for a title bar and a panel: nothing of the window is cut,
// the right columns, the scroll bar and the status text included.
void TestWindowLayout::fitsA1024x768Screen()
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
    // The longest status-bar text a connection gives, beside the module's own line.
    auto *status = window.statusBar()->findChild<ClickLabel *>();
    QVERIFY(status);
    status->setText(QStringLiteral("Connected to VarnHAL at crate-controller-17.example. "
                                   "Bus status: <font color=\"blue\">Ok"));
    // The window takes its new smallest size once its layout has run.
    QTRY_VERIFY_WITH_TIMEOUT(window.minimumWidth() <= 1024, 3000);
    const QSize smallest = window.minimumSize();
    QVERIFY2(smallest.width() <= 1024, qPrintable(QString::number(smallest.width())));
    QVERIFY2(smallest.height() <= 700, qPrintable(QString::number(smallest.height())));
    window.resize(1024, 700);
    QTRY_COMPARE(window.size(), QSize(1024, 700));
    checkFits(window, false);
    // The status text is whole: wrapped if need be, never cut.
    QVERIFY(status->isVisible());
    QVERIFY(status->width() >= status->minimumSizeHint().width());
    const int needed = status->hasHeightForWidth() ? status->heightForWidth(status->width())
                                                   : status->sizeHint().height();
    QVERIFY2(status->height() >= needed,
        qPrintable(QStringLiteral("%1 < %2").arg(status->height()).arg(needed)));
    QVERIFY(status->geometry().right() <= window.statusBar()->width());

    const QByteArray folder = qgetenv("VARN_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        window.grab().save(QFile::decodeName(folder) + QStringLiteral("/window-1024x768.png"));
}

QTEST_MAIN(TestWindowLayout)
#include "tst_windowlayout.moc"
