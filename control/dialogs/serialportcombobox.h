#ifndef SERIALPORTCOMBOBOX_H
#define SERIALPORTCOMBOBOX_H

#include <QComboBox>

// Lists the serial ports of the computer; every opening of the list shows the
// ports present at that moment.
class SerialPortComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit SerialPortComboBox(QWidget *parent = nullptr);
    ~SerialPortComboBox() override;

    void refreshPorts();
    void showPopup() override;

    // Plain character-code order: COM1 < COM10 < COM2, upper case before lower case.
    static QStringList sortedPortNames(QStringList names);
};

#endif // SERIALPORTCOMBOBOX_H
