#include "varncontrol.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSplashScreen>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);

    QSplashScreen splash(QPixmap(QStringLiteral("opc_control_512.png")));
    splash.show();
    QCoreApplication::processEvents();

    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);

    VarnControl window;
    window.setWindowIcon(
        QIcon(QStringLiteral(":/") + QStringLiteral("images/varnOpcControl64x64.ico")));
    window.show();
    splash.finish(&window);
    return QApplication::exec();
}
