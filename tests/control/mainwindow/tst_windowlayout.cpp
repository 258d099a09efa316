// The main window at its default size and font, before and after the first module is shown:
// no clipped header, hidden last column or tab scroll arrows, and no internal object name
// shown as text; on an SNMP crate the status bar is whole too. The connection dialog at its
// default size shows every tab. With VARN_SCREENSHOT_DIR set, each is saved as a PNG file.

#include "clicklabel.h"
#include "connectdialog.h"
#include "credentials.h"
#include "installeddefaults.h"
#include "memorycredentialstore.h"
#include "settings.h"
#include "snmpsimprocess.h"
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
    void snmpStatusBarIsWhole();
    void connectionDialogShowsEveryTab();

private:
    static void saveScreenshot(QWidget *widget, const QString &name);
    // The channel table shows whole rows, none cut at the bottom: at the default size where
    // the screen leaves the window room (the offscreen screen is 800 x 600), and after a
    // resize to a taller window.
    // The screenshot is taken at the default size.
    static void checkWholeRows(VarnControl &window, const QString &screenshot);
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
    checkWholeRows(window, QStringLiteral("window-scpi.png"));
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

    saveScreenshot(&window, QStringLiteral("window-1024x768.png"));
}

void TestWindowLayout::checkWholeRows(VarnControl &window, const QString &screenshot)
{
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("table"));
    const auto cut = [table] { return table->viewport()->height() % table->rowHeight(0); };
    if (window.height() > window.minimumSizeHint().height())
        QTRY_VERIFY2(cut() == 0, qPrintable(QString::number(cut())));
    saveScreenshot(&window, screenshot);
    const QSize before = window.size();
    window.resize(window.width(), qMax(window.height(), 800) + 7);
    QTRY_VERIFY2(cut() == 0, qPrintable(QString::number(cut())));
    window.resize(before);
    QTRY_COMPARE(window.size(), before);
}

void TestWindowLayout::saveScreenshot(QWidget *widget, const QString &name)
{
    const QByteArray folder = qgetenv("VARN_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        widget->grab().save(QFile::decodeName(folder) + QLatin1Char('/') + name);
}

// The crate's fan speed bar, the connection text and the rest of the status bar, each whole at
// the window's default size: none cut, none over another, the bar's text inside the bar.
void TestWindowLayout::snmpStatusBarIsWhole()
{
    SnmpSimProcess crate;
    QVERIFY2(crate.start(InstalledDefaults::value(QStringLiteral("SNMP/ReadCommunity")),
                 InstalledDefaults::value(QStringLiteral("SNMP/WriteCommunity"))),
        qPrintable(crate.errorString()));
    SnmpSimProcess::writeLibrarySettings(crate.port(), 1000);
    QSettings *settings = Settings::settings();
    settings->clear();
    settings->setValue(QStringLiteral("ConnectionType"), 0);
    settings->setValue(QStringLiteral("IpAddress"), QStringLiteral("127.0.0.1"));
    settings->sync();
    TestPrompter prompter;
    VarnControl window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE_WITH_TIMEOUT(window.moduleCount(), 3, 15000);
    auto *status = window.statusBar()->findChild<ClickLabel *>();
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QLatin1String("Connected to SNMP")), 15000);
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("table"));
    QTRY_VERIFY_WITH_TIMEOUT(table->rowCount() > 0 && table->item(0, 1), 15000);
    QCoreApplication::processEvents();

    QStatusBar *bar = window.statusBar();
    auto *fan = bar->findChild<QProgressBar *>();
    QVERIFY(fan && fan->isVisible());
    QList<QWidget *> shown;
    for (QWidget *widget : bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (widget->isVisible() && widget->objectName() != QLatin1String("qt_rubberband")
            && !qobject_cast<QSizeGrip *>(widget))
            shown << widget;
    }
    for (QWidget *widget : qAsConst(shown)) {
        const QString name = widget->metaObject()->className();
        QVERIFY2(bar->rect().contains(widget->geometry()), qPrintable(name));
        const int needed = widget->hasHeightForWidth() ? widget->heightForWidth(widget->width())
                                                       : widget->minimumSizeHint().height();
        QVERIFY2(widget->height() >= needed,
            qPrintable(QStringLiteral("%1: %2 < %3").arg(name).arg(widget->height()).arg(needed)));
        QVERIFY2(widget->width() >= widget->minimumSizeHint().width(), qPrintable(name));
        for (QWidget *other : qAsConst(shown)) {
            if (other != widget)
                QVERIFY2(!widget->geometry().intersects(other->geometry()), qPrintable(name));
        }
    }
    checkWholeRows(window, QStringLiteral("window-snmp.png"));
    // The bar's text fits inside the bar.
    const QFontMetrics metrics(fan->font());
    QVERIFY2(fan->height() >= metrics.height(),
        qPrintable(QStringLiteral("%1 < %2").arg(fan->height()).arg(metrics.height())));
    QVERIFY(fan->width() >= metrics.horizontalAdvance(fan->text()));
}

void TestWindowLayout::connectionDialogShowsEveryTab()
{
    QSettings *settings = Settings::settings();
    settings->clear();
    settings->sync();
    ConnectDialog dialog;
    // As at a first start: the line that says why it opened.
    dialog.setNotice(ConnectDialog::connectionProblem(ConnectDialog::connectionType()));
    QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("noticeLabel"))->text().isEmpty());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QTabBar *bar = tabs->tabBar();
    QVERIFY2(bar->width() >= bar->sizeHint().width(),
        qPrintable(QStringLiteral("%1 < %2").arg(bar->width()).arg(bar->sizeHint().width())));
    for (int i = 0; i < tabs->count(); ++i)
        QVERIFY2(bar->rect().contains(bar->tabRect(i)), qPrintable(tabs->tabText(i)));
    saveScreenshot(&dialog, QStringLiteral("connect-dialog.png"));
}

QTEST_MAIN(TestWindowLayout)
#include "tst_windowlayout.moc"
