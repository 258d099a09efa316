// VarnHalTerminal: logs in to a remote HAL service and reads and writes its items.
#include "mainwindow.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    MainWindow window;
    window.setWindowIcon(QIcon(QStringLiteral(":/VarnTool64x64.ico")));
    window.show();
    return app.exec();
}
