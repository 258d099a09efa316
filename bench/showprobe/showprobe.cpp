// Start-up probe for the start-up benchmark: a Qt generic plugin that any
// widgets program loads through QT_QPA_GENERIC_PLUGINS. On the first expose of
// a top-level window other than a splash screen it prints "shown" and the system's
// monotonic clock in nanoseconds on standard output and ends the program at once, so both
// programs are measured the same way (the clock, not the time the benchmark reads the
// line: a program busy right after its first window may delay that).
// With VARN_PROBE_UNTIL=value it goes on until the channel table shows its first
// value read from the device, prints "value" with the clock and ends the program then.
#include <QApplication>
#include <QExposeEvent>
#include <QGenericPlugin>
#include <QSplashScreen>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long long monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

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
            std::printf("shown %lld\n", monotonicNs());
            std::fflush(stdout);
            if (qgetenv("VARN_PROBE_UNTIL") == "value") {
                auto *timer = new QTimer(this);
                QObject::connect(timer, &QTimer::timeout, this, &ShowProbe::checkValue);
                timer->start(2);
                return false;
            }
            // Ends at once: a quit posted from here can land in a nested event
            // loop (QSplashScreen::finish waits for the expose) and be lost.
            std::_Exit(0);
        }
        return false;
    }

private:
    // The measured voltage of the first channel, in a cell the poll wrote (white, not "?").
    static void checkValue()
    {
        const QWidgetList widgets = QApplication::topLevelWidgets();
        for (QWidget *widget : widgets) {
            auto *table = widget->findChild<QTableWidget *>(QStringLiteral("table"));
            if (!table || table->rowCount() == 0)
                continue;
            const QTableWidgetItem *item = table->item(0, 1);
            if (!item || item->text().isEmpty() || item->text() == QLatin1String("?")
                || item->background().color() != QColor(Qt::white))
                continue;
            std::printf("value %lld\n", monotonicNs());
            std::fflush(stdout);
            std::_Exit(0);
        }
    }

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
