/*
 * Checks the combo box's static sorting on fixed names, then compares a live box with the ports Qt
 * reports on the machine running the test, so the branch taken there depends on attached hardware.
 */
#include "serialportcombobox.h"

#include <QSerialPortInfo>
#include <QtTest>

class TestSerialPortComboBox : public QObject
{
    Q_OBJECT

private slots:
    void sortOrder();
    void listsThePortsPresent();
};

void TestSerialPortComboBox::sortOrder()
{
    // Names compare as text, not by number: "COM10" precedes "COM2" because '1' sorts before '2'.
    QCOMPARE(SerialPortComboBox::sortedPortNames({"COM2", "COM10", "COM1"}),
        (QStringList {"COM1", "COM10", "COM2"}));
    QCOMPARE(SerialPortComboBox::sortedPortNames({"ttyUSB0", "COM3", "ttyACM1"}),
        (QStringList {"COM3", "ttyACM1", "ttyUSB0"}));
}

void TestSerialPortComboBox::listsThePortsPresent()
{
    QStringList present;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts())
        present.append(port.portName());

    SerialPortComboBox box;
    QVERIFY(!box.isEditable());
    QStringList listed;
    for (int i = 0; i < box.count(); ++i)
        listed.append(box.itemText(i));
    // Both enumerations must see the same ports, so plugging in a device between them fails this
    // comparison.
    QCOMPARE(listed, SerialPortComboBox::sortedPortNames(present));

    if (present.isEmpty()) {
        QVERIFY(box.currentText().isEmpty());
        QCOMPARE(box.toolTip(), QStringLiteral("No serial port selected"));
    } else {
        QCOMPARE(box.currentIndex(), 0);
        QVERIFY(box.toolTip().startsWith(box.currentText() + QLatin1Char(' ')));
        // Refreshing starts again on the first port.
        box.setCurrentIndex(box.count() - 1);
        // With a single port the index is already 0, so only two or more ports show the reset.
        box.refreshPorts();
        QCOMPARE(box.currentIndex(), 0);
    }
}

QTEST_MAIN(TestSerialPortComboBox)
#include "tst_serialportcombobox.moc"
