/*
 * Drives the IP address input widget from outside, through its setters and getters, its child
 * widgets found by type, and the settings group RecentIpAddresses that it reads and writes. init()
 * empties that group before each test, so a test that needs a history stores it with writeRecent()
 * before it constructs the widget. accept() records the current address, and readRecent() then
 * checks the outcome through a separate settings handle. The credential store installed in
 * initTestCase() stays in place for the whole run and supplies the default communities.
 */
#include "credentials.h"
#include "ipaddressinputwidget.h"
#include "memorycredentialstore.h"
#include "settings.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QtTest>

class TestIpAddressInputWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void normalize_data();
    void normalize();
    void lockWarning_data();
    void lockWarning();
    void localServerClearsWarningAndDisablesField();
    void recentAddressesFollowNumericKeyOrder();
    void recentAddressesReadUpToTheListsCap();
    void recordingKeepsNewestFirstAndAtMostEleven();
    void recordingMovesDuplicateToFront();
    void recordingEmptyAddress();
    void credentialsModes_data();
    void credentialsModes();
    void defaultCommunitiesComeFromCredentialStore();

private:
    static void writeRecent(const QStringList &addressesByKey);
    static QStringList readRecent();
    static QStringList listed(const IpAddressInputWidget &widget);

    // Handed to Credentials by address, so it is a member that outlives initTestCase() and is
    // still valid when later tests construct widgets.
    MemoryCredentialStore store;
};

void TestIpAddressInputWidget::initTestCase()
{
    // The store has to be installed before the two writes, so that the communities land in it and
    // not in the user's real keyring.
    Credentials::setStore(&store);
    QVERIFY(
        Credentials::setValue(QLatin1String(Credentials::snmpReadCommunity), "readsecret").ok());
    QVERIFY(
        Credentials::setValue(QLatin1String(Credentials::snmpWriteCommunity), "writesecret").ok());
}

void TestIpAddressInputWidget::init()
{
    // Qt Test calls init() before each test function and each data row. Removing the group name
    // deletes the keys below it, so addresses recorded by one test are not listed in the next.
    QSettings *settings = Settings::settings();
    settings->remove(QStringLiteral("RecentIpAddresses"));
}

// The position in the list becomes the key: {"a", "b"} is stored as RecentIpAddresses/0 = a and
// RecentIpAddresses/1 = b. Keys beyond the end of the list are not removed, so the method relies
// on init() having emptied the group.
void TestIpAddressInputWidget::writeRecent(const QStringList &addressesByKey)
{
    QSettings *settings = Settings::settings();
    settings->beginGroup(QStringLiteral("RecentIpAddresses"));
    for (int i = 0; i < addressesByKey.size(); ++i)
        settings->setValue(QString::number(i), addressesByKey.at(i));
    // The settings object outlives this method; with the group left open, later keys would be
    // resolved below RecentIpAddresses.
    settings->endGroup();
}

QStringList TestIpAddressInputWidget::readRecent()
{
    // A fresh handle reads what reached the file.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope,
        QString::fromLatin1(Settings::organisationName),
        QString::fromLatin1(Settings::applicationName));
    settings.beginGroup(QStringLiteral("RecentIpAddresses"));
    QStringList result;
    // Reads keys 0, 1, 2 and so on up to the first gap, so the result also proves that the
    // numbering starts at 0 and has no holes.
    for (int i = 0; settings.contains(QString::number(i)); ++i)
        result.append(settings.value(QString::number(i)).toString());
    // With keys 0, 1 and 3 the loop collects two values while the group has three keys. The extra
    // entry then makes the caller's comparison fail and names the keys found.
    if (settings.childKeys().size() != result.size())
        result.append(QStringLiteral("<unexpected keys: %1>").arg(settings.childKeys().join(',')));
    return result;
}

QStringList TestIpAddressInputWidget::listed(const IpAddressInputWidget &widget)
{
    // Needs a widget with a QComboBox among its children; the items are returned from top to
    // bottom.
    auto *combo = widget.findChild<QComboBox *>();
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

void TestIpAddressInputWidget::normalize_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("normalized");

    QTest::newRow("leading zeros") << "192.168.001.010"
                                   << "192.168.1.10";
    QTest::newRow("first part") << "010.0.0.1"
                                << "10.0.0.1";
    QTest::newRow("fifth part dropped") << "1.2.3.4.5"
                                        << "1.2.3.4";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("zeros") << "0.0.0.0"
                           << "0.0.0.0";
    // A part made up of zeros keeps one of them, so 000 becomes 0 and not an empty part.
    QTest::newRow("runs of zeros") << "000.00.0.0"
                                   << "0.0.0.0";
    // Unfinished input is normalized too: 001 and 02 lose their zeros, while the trailing dot
    // stays and no part is added.
    QTest::newRow("incomplete") << "001.02."
                                << "1.2.";
}

void TestIpAddressInputWidget::normalize()
{
    QFETCH(QString, input);
    QFETCH(QString, normalized);

    // The static function and the setter must agree: setAddress() applies the same rule, so
    // address() returns the normalized form and not the raw input.
    QCOMPARE(IpAddressInputWidget::normalizeAddress(input), normalized);
    IpAddressInputWidget widget;
    widget.setAddress(input);
    QCOMPARE(widget.address(), normalized);
}

void TestIpAddressInputWidget::lockWarning_data()
{
    QTest::addColumn<QStringList>("locked");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("warns");

    const QStringList locked {"10.0.0.5", "192.168.1.20"};
    QTest::newRow("same text") << locked << "192.168.1.20" << true;
    QTest::newRow("same address with leading zeros") << locked << "192.168.001.020" << true;
    // The zeros are on the locked side here and on the typed side in the row above, so both have
    // to be normalized before they are compared.
    QTest::newRow("locked entry with leading zeros")
        << QStringList {"192.168.001.020"} << "192.168.1.20" << true;
    QTest::newRow("other address") << locked << "192.168.1.21" << false;
    // This text is the beginning of a locked address, but only a match of the whole address may
    // warn.
    QTest::newRow("incomplete address") << locked << "192.168.1" << false;
    QTest::newRow("nothing locked") << QStringList() << "192.168.1.20" << false;
}

void TestIpAddressInputWidget::lockWarning()
{
    QFETCH(QStringList, locked);
    QFETCH(QString, typed);
    QFETCH(bool, warns);

    IpAddressInputWidget widget;
    widget.setLockedAddresses(locked);
    auto *line = widget.findChild<QComboBox *>()->lineEdit();
    // Text already in the field would otherwise mix with the typed keys.
    line->clear();
    QTest::keyClicks(line, typed);
    QCOMPARE(line->text(), typed);

    QCOMPARE(widget.warningText().isEmpty(), !warns);
    if (warns) {
        QVERIFY(widget.warningText().startsWith(QStringLiteral("<font color=\"red\">")));
        QVERIFY(widget.warningText().contains(
            QStringLiteral("It seems there is already a program accessing the crate with IP "
                           "address %1.")
                .arg(IpAddressInputWidget::normalizeAddress(typed))));
    }
}

void TestIpAddressInputWidget::localServerClearsWarningAndDisablesField()
{
    IpAddressInputWidget widget;
    widget.setLockedAddresses({"192.168.1.20"});
    widget.setAddress(QStringLiteral("192.168.1.20"));
    QVERIFY(!widget.warningText().isEmpty());

    // The address remains the locked one throughout. The warning must therefore vanish because of
    // local mode alone, and come back when that mode ends without the address being entered again.
    widget.setLocalServer(true);
    QVERIFY(widget.isLocalServer());
    QVERIFY(widget.warningText().isEmpty());
    QVERIFY(!widget.findChild<QComboBox *>()->isEnabled());

    widget.setLocalServer(false);
    QVERIFY(!widget.warningText().isEmpty());
    QVERIFY(widget.findChild<QComboBox *>()->isEnabled());
}

void TestIpAddressInputWidget::recentAddressesFollowNumericKeyOrder()
{
    QStringList stored;
    for (int i = 0; i <= 10; ++i)
        stored.append(QStringLiteral("10.0.0.%1").arg(i));
    writeRecent(stored);

    IpAddressInputWidget widget;
    QCOMPARE(listed(widget), stored);
    // The first entry of the history also becomes the current address of a new widget.
    QCOMPARE(widget.address(), QStringLiteral("10.0.0.0"));
}

// A flooded group (a damaged or hostile file) lists only the list's own eleven entries.
void TestIpAddressInputWidget::recentAddressesReadUpToTheListsCap()
{
    QStringList stored;
    for (int i = 0; i < 5000; ++i)
        stored.append(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256));
    writeRecent(stored);
    // A key that is not a number must neither be listed nor disturb the numbered entries.
    Settings::settings()->setValue(QStringLiteral("RecentIpAddresses/zz"), QStringLiteral("x"));

    IpAddressInputWidget widget;
    QCOMPARE(listed(widget), stored.mid(0, 11));
}

void TestIpAddressInputWidget::recordingKeepsNewestFirstAndAtMostEleven()
{
    // The history starts out full with eleven entries, so recording one more has to push out the
    // last, 10.0.0.10. The other ten each move down by one key.
    QStringList stored;
    for (int i = 0; i <= 10; ++i)
        stored.append(QStringLiteral("10.0.0.%1").arg(i));
    writeRecent(stored);

    IpAddressInputWidget widget;
    widget.setAddress(QStringLiteral("172.16.0.1"));
    widget.accept();

    QStringList expected {"172.16.0.1"};
    expected.append(stored.mid(0, 10));
    QCOMPARE(readRecent(), expected);
}

void TestIpAddressInputWidget::recordingMovesDuplicateToFront()
{
    writeRecent({"10.0.0.1", "10.0.0.2", "10.0.0.3"});

    IpAddressInputWidget widget;
    widget.setAddress(QStringLiteral("10.0.0.3"));
    widget.accept();

    // The recorded address leaves its old place and the others keep their order. The group must
    // still hold three keys, since readRecent() would report a leftover fourth.
    QCOMPARE(readRecent(), (QStringList {"10.0.0.3", "10.0.0.1", "10.0.0.2"}));
}

void TestIpAddressInputWidget::recordingEmptyAddress()
{
    writeRecent({"10.0.0.1"});

    IpAddressInputWidget widget;
    widget.setAddress(QString());
    widget.accept();

    // An empty address is recorded like any other: it takes key 0 and moves the previous entry to
    // key 1.
    QCOMPARE(readRecent(), (QStringList {QString(), "10.0.0.1"}));
}

void TestIpAddressInputWidget::credentialsModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("groupVisible");
    QTest::addColumn<QString>("firstLabel");
    QTest::addColumn<QString>("secondLabel");
    QTest::addColumn<int>("firstEcho");

    QTest::newRow("none") << 0 << false << ""
                          << "" << int(QLineEdit::Password);
    QTest::newRow("user and password") << 1 << true << "User name:"
                                       << "Password:" << int(QLineEdit::Normal);
    QTest::newRow("snmp communities") << 2 << true << "SNMP read access password:"
                                      << "SNMP write access password:" << int(QLineEdit::Password);
    // A mode outside the known ones looks like mode 0, with the group hidden and the labels empty,
    // yet credentialsMode() still returns the 7 that was set.
    QTest::newRow("unknown mode") << 7 << false << ""
                                  << "" << int(QLineEdit::Password);
}

void TestIpAddressInputWidget::credentialsModes()
{
    QFETCH(int, mode);
    QFETCH(bool, groupVisible);
    QFETCH(QString, firstLabel);
    QFETCH(QString, secondLabel);
    QFETCH(int, firstEcho);

    IpAddressInputWidget widget;
    // isVisible() is true only if the parents are shown as well, so without this call the group
    // would count as hidden in modes 1 and 2 too.
    widget.show();
    widget.setUserName(QStringLiteral("operator"));
    widget.setPassword(QStringLiteral("hunter2"));
    widget.setCredentialsMode(mode);

    QCOMPARE(widget.credentialsMode(), mode);
    auto *group = widget.findChild<QGroupBox *>();
    QCOMPARE(group->isVisible(), groupVisible);
    // The checks below pick labels and fields by index and so depend on the order findChildren()
    // returns. The sizes are compared first because a failed QCOMPARE leaves the function before
    // at(1) could run out of range.
    const QList<QLabel *> labels = group->findChildren<QLabel *>();
    const QList<QLineEdit *> fields = group->findChildren<QLineEdit *>();
    QCOMPARE(labels.size(), 2);
    QCOMPARE(fields.size(), 2);
    QCOMPARE(labels.at(0)->text(), firstLabel);
    QCOMPARE(labels.at(1)->text(), secondLabel);
    // The first field is readable only in mode 1, where it takes a user name; in mode 2 it takes a
    // community and is masked.
    QCOMPARE(int(fields.at(0)->echoMode()), firstEcho);
    // The second field always holds a password or a community.
    QCOMPARE(fields.at(1)->echoMode(), QLineEdit::Password);
    // The mode never changes the fields' contents.
    QCOMPARE(widget.userName(), QStringLiteral("operator"));
    QCOMPARE(widget.password(), QStringLiteral("hunter2"));
}

void TestIpAddressInputWidget::defaultCommunitiesComeFromCredentialStore()
{
    // No setter is called before the comparison, so constructing the widget must be enough to
    // fetch both communities from the store.
    IpAddressInputWidget widget;
    QCOMPARE(widget.readCommunity(), QStringLiteral("readsecret"));
    QCOMPARE(widget.writeCommunity(), QStringLiteral("writesecret"));
    QCOMPARE(widget.credentialsMode(), 0);

    widget.setCredentialsMode(2);
    auto *group = widget.findChild<QGroupBox *>();
    for (QLineEdit *field : group->findChildren<QLineEdit *>())
        QCOMPARE(field->echoMode(), QLineEdit::Password);
    // Masking the fields would be of no use if a label spelled out the stored default, so the
    // label texts are searched for both secrets.
    for (QLabel *label : group->findChildren<QLabel *>()) {
        QVERIFY(!label->text().contains(QStringLiteral("readsecret")));
        QVERIFY(!label->text().contains(QStringLiteral("writesecret")));
    }
}

QTEST_MAIN(TestIpAddressInputWidget)
#include "tst_ipaddressinputwidget.moc"
