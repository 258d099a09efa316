// The connection dialog's SNMP page with the crate library stand-in: usable when
// the library starts, the library's message when it cannot, and the two
// communities labelled and stored in the credential store.

#include "connectdialog.h"
#include "credentials.h"
#include "ipaddressinputwidget.h"
#include "memorycredentialstore.h"
#include "testprompter.h"

#include <QtTest>
#include <QtWidgets>

// The dialog is driven as a user would drive it, while the credentials go to a store in memory
// that the tests can read. What is expected depends on VARN_MIB_ON_PATH: with the MIB the page
// works, without it the page is disabled and the two community tests are skipped.
class TestSnmpConnectDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void snmpPageFollowsTheLibrary();
    void communitiesAreLabelledAndStored();
    void refusedCommunityIsReported();

private:
    // The page is found by its object name, and the tests use the result unchecked, so the name in
    // the dialog must stay as it is.
    IpAddressInputWidget *page(ConnectDialog &dialog)
    {
        return dialog.findChild<IpAddressInputWidget *>(QStringLiteral("tabSnmp"));
    }
    // exec() blocks until the dialog closes, so the click is queued beforehand and runs once the
    // dialog's own event loop has started. The result is 1 when the dialog was accepted.
    int pressOk(ConnectDialog &dialog)
    {
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        return dialog.exec();
    }

    MemoryCredentialStore store;
};

void TestSnmpConnectDialog::initTestCase()
{
    Credentials::setStore(&store);
}

// The store belongs to this test object; Credentials must let go of it before it is destroyed.
void TestSnmpConnectDialog::cleanupTestCase()
{
    Credentials::setStore(nullptr);
}

void TestSnmpConnectDialog::snmpPageFollowsTheLibrary()
{
    ConnectDialog dialog;
    QString message;
    const bool available = ConnectDialog::snmpAvailable(&message);
#if VARN_MIB_ON_PATH
    QVERIFY2(available, qPrintable(message));
    QVERIFY(page(dialog)->isEnabled());
    QVERIFY2(page(dialog)->statusText().contains("Using WIENER_SNMP library version"),
        qPrintable(page(dialog)->statusText()));
#else
    QVERIFY(!available);
    // The reason names the MIB folder of this build, not the system's.
    QCOMPARE(message,
        QStringLiteral("Error while initializing SNMP: The MIB module WIENER-CRATE-MIB was not "
                       "found in %1 nor elsewhere on the MIB search path.")
            .arg(QDir(QStringLiteral(VARN_SNMP_MIB_DIR)).canonicalPath()));
    // The page is disabled but still there, and shows the reason to the user.
    QVERIFY(!page(dialog)->isEnabled());
    QVERIFY(page(dialog)->statusText().contains("WIENER-CRATE-MIB"));
#endif
}

void TestSnmpConnectDialog::communitiesAreLabelledAndStored()
{
#if !VARN_MIB_ON_PATH
    QSKIP("the SNMP page is not usable without the MIB");
#endif
    ConnectDialog dialog;
    dialog.setCurrentType(0);
    IpAddressInputWidget *snmp = page(dialog);
    QCOMPARE(snmp->credentialsMode(), 2);
    QStringList labels;
    for (QLabel *label : snmp->findChildren<QLabel *>()) {
        // The dialog has not been shown yet, so isVisible() would be false for every label.
        // isHidden() is true only for those hidden on purpose.
        if (!label->isHidden() && label->text().endsWith("password:"))
            labels << label->text();
    }
    // Sorted because findChildren() follows the object tree and not the order on the page.
    labels.sort();
    QCOMPARE(labels,
        QStringList({QStringLiteral("SNMP read access password:"),
            QStringLiteral("SNMP write access password:")}));
    // The community fields are recognised by their text and must not show it in the clear.
    for (QLineEdit *field : snmp->findChildren<QLineEdit *>()) {
        if (field->text() == snmp->readCommunity() || field->text() == snmp->writeCommunity())
            QCOMPARE(field->echoMode(), QLineEdit::Password);
    }

    snmp->setAddress(QStringLiteral("10.0.0.5"));
    snmp->setReadCommunity(QStringLiteral("crate-read"));
    snmp->setWriteCommunity(QStringLiteral("crate-write"));
    QCOMPARE(pressOk(dialog), 1);
    QCOMPARE(store.read(QLatin1String(Credentials::snmpReadCommunity)).secret,
        QStringLiteral("crate-read"));
    QCOMPARE(store.read(QLatin1String(Credentials::snmpWriteCommunity)).secret,
        QStringLiteral("crate-write"));
    // Never in the settings file.
    QFile file(QSettings(QSettings::IniFormat, QSettings::UserScope,
        QStringLiteral("Varn Quendral GmbH"), QStringLiteral("varncontrol"))
                   .fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Searches the raw file and not single keys, so a community stored under any name would be
    // found.
    const QByteArray text = file.readAll();
    QVERIFY(!text.contains("crate-read") && !text.contains("crate-write"));
}

void TestSnmpConnectDialog::refusedCommunityIsReported()
{
#if !VARN_MIB_ON_PATH
    QSKIP("the SNMP page is not usable without the MIB");
#endif
    MemoryCredentialStore refusing;
    refusing.setFailure(QStringLiteral("keyring locked"));
    Credentials::setStore(&refusing);
    TestPrompter prompter;
    {
        ConnectDialog dialog;
        dialog.setCurrentType(0);
        page(dialog)->setAddress(QStringLiteral("10.0.0.5"));
        // A refusal by the store does not keep the dialog open: it is still accepted.
        QCOMPARE(pressOk(dialog), 1);
    }
    Credentials::setStore(&store);
    // The user is told once, and with the store's own reason.
    QCOMPARE(prompter.asked.size(), 1);
    QVERIFY(prompter.asked.first().contains("keyring locked"));
}

// Widgets need a full QApplication, unlike the tests of the backend.
QTEST_MAIN(TestSnmpConnectDialog)
#include "tst_snmpconnectdialog.moc"
