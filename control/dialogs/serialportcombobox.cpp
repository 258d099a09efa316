/*
 * Fills the list with the port names that Qt reports, at construction and again before each popup,
 * in an order that does not depend on how the system enumerates them.
 */
#include "serialportcombobox.h"

#include <QSerialPortInfo>

#include <algorithm>

SerialPortComboBox::SerialPortComboBox(QWidget *parent)
    : QComboBox(parent)
{
    refreshPorts();
    const QString port = currentText();
    if (port.isEmpty()) {
        setToolTip(tr("No serial port selected"));
    } else {
        const QSerialPortInfo info(port);
        setToolTip(tr("%1 %2 (%3)").arg(port, info.description(), info.manufacturer()));
    }
}

SerialPortComboBox::~SerialPortComboBox() = default;

// The list is taken by value, so sorting it leaves the caller's list as it was.
QStringList SerialPortComboBox::sortedPortNames(QStringList names)
{
    std::sort(names.begin(), names.end(),
        [](const QString &a, const QString &b) { return QString::compare(a, b) < 0; });
    return names;
}

void SerialPortComboBox::refreshPorts()
{
    QStringList names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports)
        names.append(port.portName());
    clear();
    addItems(sortedPortNames(names));
}

void SerialPortComboBox::showPopup()
{
    // Must precede the base call, which shows the entries present at that time.
    refreshPorts();
    QComboBox::showPopup();
}
