// The smallest Qt widgets program: the reference that the start-up benchmark
// measures VarnControl against.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(320, 240);
    window.show();
    return QApplication::exec();
}
