// Start-up probe for the start-up benchmark: a Qt generic plugin that any
// widgets program loads through QT_QPA_GENERIC_PLUGINS. On the first expose of
// a top-level window other than a splash screen it prints "shown" on standard
// output and ends the program at once, so both programs are measured the same way.
#include <QApplication>
#include <QExposeEvent>
#include <QGenericPlugin>
#include <QSplashScreen>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

namespace {

class ShowProbe : public QObject
{
public:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (m_done || event->type() != QEvent::Expose)
            return false;
        auto *window = qobject_cast<QWindow *>(object);
        if (!window || static_cast<QExposeEvent *>(event)->region().isEmpty())
            return false;
        const QWidgetList widgets = QApplication::topLevelWidgets();
        for (QWidget *widget : widgets) {
            if (widget->windowHandle() != window)
                continue;
            if (qobject_cast<QSplashScreen *>(widget))
                return false;
            m_done = true;
            std::printf("shown\n");
            std::fflush(stdout);
            // Ends at once: a quit posted from here can land in a nested event
            // loop (QSplashScreen::finish waits for the expose) and be lost.
            std::_Exit(0);
        }
        return false;
    }

private:
    bool m_done = false;
};

} // namespace

class ShowProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "showprobe.json")

public:
    QObject *create(const QString &key, const QString &parameters) override
    {
        Q_UNUSED(parameters)
        if (key.compare(QLatin1String("varnshowprobe"), Qt::CaseInsensitive) != 0)
            return nullptr;
        auto *probe = new ShowProbe;
        QCoreApplication::instance()->installEventFilter(probe);
        return probe;
    }
};

#include "showprobe.moc"
