#include "installeddefaults.h"
#include "varncontrol.h"
#include "varnlogging.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QIconEngine>
#include <QImageReader>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QSplashScreen>

#include <functional>
#include <utility>

namespace {

// Makes its icon only when a pixmap of it is first asked for. Reading an image file
// whose format is not named makes Qt load every image plugin first, which costs
// milliseconds that the first window should not wait for.
class LazyIconEngine : public QIconEngine
{
public:
    explicit LazyIconEngine(std::function<QIcon()> make)
        : m_make(std::move(make))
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
    QString key() const override { return QStringLiteral("VarnLazyIconEngine"); }
    QIconEngine *clone() const override { return new LazyIconEngine(m_make); }

private:
    const QIcon &icon() const
    {
        if (!m_loaded) {
            m_icon = m_make();
            m_loaded = true;
        }
        return m_icon;
    }

    const std::function<QIcon()> m_make;
    mutable QIcon m_icon;
    mutable bool m_loaded = false;
};

// The platform's own style, except that the menu bar's extension button gets its icon
// when the button is first drawn (it is hidden while every menu fits) instead of while
// the window is being built.
class StartupStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
        const QWidget *widget) const override
    {
        if (standardIcon != SP_ToolBarHorizontalExtensionButton
            && standardIcon != SP_ToolBarVerticalExtensionButton)
            return QProxyStyle::standardIcon(standardIcon, option, widget);
        const QPointer<QStyle> base = baseStyle();
        return QIcon(new LazyIconEngine(
            [base, standardIcon] { return base ? base->standardIcon(standardIcon) : QIcon(); }));
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer clock;
    clock.start();
    QApplication application(argc, argv);
    // Wraps the style the application chose (a -style option included).
    QApplication::setStyle(new StartupStyle(QApplication::style()));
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
    window.setWindowIcon(QIcon(new LazyIconEngine([] {
        return QIcon(QStringLiteral(":/") + QStringLiteral("images/varnOpcControl64x64.ico"));
    })));
    window.show();
    splash.finish(&window);
    return QApplication::exec();
}
