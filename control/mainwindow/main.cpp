#include "installeddefaults.h"
#include "varncontrol.h"
#include "varnlogging.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QIconEngine>
#include <QImageReader>
#include <QPixmap>
#include <QSplashScreen>

namespace {

// Reads the icon file only when a pixmap of it is first asked for: decoding the
// .ico format needs an image plugin, which the platform may never ask for.
class LazyFileIconEngine : public QIconEngine
{
public:
    explicit LazyFileIconEngine(const QString &fileName)
        : m_fileName(fileName)
    { }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override
    {
        return icon().availableSizes(mode, state);
    }
    QString key() const override { return QStringLiteral("VarnLazyFileIconEngine"); }
    QIconEngine *clone() const override { return new LazyFileIconEngine(m_fileName); }

private:
    const QIcon &icon() const
    {
        if (!m_loaded) {
            m_icon = QIcon(m_fileName);
            m_loaded = true;
        }
        return m_icon;
    }

    const QString m_fileName;
    mutable QIcon m_icon;
    mutable bool m_loaded = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer clock;
    clock.start();
    QApplication application(argc, argv);
    qCDebug(lcControlStartup) << "application" << clock.elapsed() << "ms";

    const QString splashPath =
        InstalledDefaults::dataFilePath(QStringLiteral("opc_control_512.png"));
    // A missing or unreadable file gives an empty splash screen. The image is read as the
    // PNG it is named, without asking every image plugin first, and painted in its own
    // pixel format: converting it would only cost time before the first window.
    QImageReader splashReader(splashPath, "png");
    splashReader.setAutoDetectImageFormat(false);
    QSplashScreen splash(QPixmap::fromImage(splashReader.read(), Qt::NoFormatConversion));
    qCDebug(lcControlStartup) << "splash image" << clock.elapsed() << "ms";
    splash.show();
    QCoreApplication::processEvents();
    qCDebug(lcControlStartup) << "splash shown" << clock.elapsed() << "ms";

    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);

    VarnControl::setConnectAfterShow(true);
    VarnControl window;
    qCDebug(lcControlStartup) << "window built" << clock.elapsed() << "ms";
    window.setWindowIcon(QIcon(new LazyFileIconEngine(
        QStringLiteral(":/") + QStringLiteral("images/varnOpcControl64x64.ico"))));
    window.show();
    splash.finish(&window);
    return QApplication::exec();
}
