// VarnSnmpFlash: scans the modules of an MPOD crate, flashes and compares their
// firmware through CAN frames tunnelled in SNMP, and reads and clears their event
// memory. A first argument equal to the expert word opens the expert tabs.
#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    return app.exec();
}
