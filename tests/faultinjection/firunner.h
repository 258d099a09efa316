// One fault-injection run: a fresh simulator and a fresh VarnControl window, the set-up
// values, a list of steps (operator actions through the window and its dialogs, device
// events through the simulator), and then the safety promises over the journal and what the
// window showed.
#ifndef FIRUNNER_H
#define FIRUNNER_H

#include "ficheck.h"
#include "fientries.h"
#include "fipeer.h"
#include "fiplan.h"

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class BaseModule;
class QDialog;
class QTableWidget;
class VarnControl;

namespace fi {

class FiPrompter;

class Runner
{
public:
    explicit Runner(const QByteArray &backEnd);
    ~Runner();

    // Starts the simulator and the window and sets the channels up; false with the reason.
    bool start(QString *error);
    // Runs the steps, then settles and checks everything.
    void run(const QList<Step> &plan);

    bool startedRows() const { return m_started; }
    const QList<Violation> &violations() const { return m_violations; }
    // The steps as they were run, with what each did.
    const QStringList &log() const { return m_log; }
    // The report of a failed run: violations with journal excerpts.
    QString report() const;
    // Steps per kind that ran and that were skipped, for the closing summary.
    QHash<QString, int> ranKinds() const { return m_ran; }
    QHash<QString, int> skippedKinds() const { return m_skipped; }
    // The moments at which I3 and I4 were checked on the window, by kind.
    QHash<QString, int> checks() const { return m_checks; }
    FaultPeer &fault() { return *m_fault; }
    // The window's entries (actions, panels' buttons, context menus' entries) the run does
    // not know; call after start().
    QStringList unknownEntries();
    // The entries the window offers on this back-end that the run drives.
    QList<const EntryInfo *> offeredEntries() const;
    // Steps run per entry and condition (healthy, read failing, silent).
    QHash<QString, QVector<int>> coverage() const { return m_coverage; }
    // Entries chosen from a context menu rather than the window's menu.
    QHash<QString, int> viaMenu() const { return m_viaMenu; }

private:
    struct CellWrite
    {
        qint64 atMs;
        QByteArray module;
        int row;
        int column;
        QString text;
        QColor background;
    };

    // The window
    BaseModule *module() const;
    QByteArray journalModule(BaseModule *module) const;
    int rows() const;
    QString cell(int row, int column) const;
    void selectRow(int row);
    bool selectModule(int index);
    bool applyUnits(int choice);
    bool answering() const;
    bool rowsUnknown() const;
    QString lostText() const;
    bool shownLost(const QString &lostTextBefore) const;
    // Whether a text says connected: the module panel's, and with connection also the
    // status bar's texts of the connection.
    bool labelsSayConnected(QString *text, bool connection) const;
    void recordCell(int row, int column);
    void sampleStatusBar();

    // The run's bookkeeping
    qint64 now() const { return m_clock.elapsed(); }
    Command &record(Command::Kind kind, BaseModule *module, int channel, const QString &text);
    void value(BaseModule *module, int channel, Quantity quantity, double si, bool accepted,
        const QString &text);
    void violation(const QString &invariant, const QString &text);
    void note(const QString &text);
    QList<Entry> journal();
    Run currentRun();
    bool switchSettled(BaseModule *module, int channel, int waitMs);
    bool trigger(const QString &name);
    bool settle(int timeoutMs);
    void settleBeforeStep();
    bool marker();
    void letStatusStand();
    bool waitFor(const std::function<bool()> &condition, int timeoutMs, int pollMs = 20);

    // Channels, values and units
    int channelFor(const Step &step) const;
    double nominal(BaseModule *module, int channel, bool current) const;
    static double voltageFactor(const QString &unit);
    static double currentFactor(const QString &unit);
    static QString unitIn(const QString &label);

    // Steps
    void perform(const Step &step);
    void switchStep(const Step &step);
    void valueStep(const Step &step, bool current);
    void uneditedInput(const Step &step);
    int openDialogOn(const Step &step);
    void boundsStep(const Step &step);
    void currentTripStep(const Step &step);
    void inhibitStep(const Step &step);
    void userNominalStep(const Step &step);
    void profileStep(bool load);
    bool offers(const EntryInfo &info) const;
    bool emergencyHeld(BaseModule *module, int channel);
    QStringList contextMenu(const QString &which, const QString &choose);
    void checkButtons(QDialog *dialog);
    QDialog *keptDialog(const char *className) const;
    void ticks(int count);
    std::optional<double> heldNow(BaseModule *module, int channel, Quantity quantity);
    void entryStep(const Step &step);
    bool reachesAll(const EntryInfo *info, BaseModule *silent) const;
    void modalEntry(const EntryInfo &info, const QList<BaseModule *> &targets,
        const std::function<QList<int>(BaseModule *)> &channelsOf, bool cancelled,
        Step::Condition condition);
    void keptEntry(const EntryInfo &info, int channel, Step::Condition condition, bool tick,
        int messagesBefore);
    void fileEntry(const EntryInfo &info, int channel, Step::Condition condition);
    void eventStep(const Step &step);
    void longSilence(const Step &step, bool logOff);
    void loseAnswer(const Step &step);
    void otherModuleLogsOff();
    void busError(const Step &step);
    void checkLost(qint64 fromMs, int budgetMs, const QString &what, bool connectionWide,
        const QString &lostTextBefore);
    void checkUnknownShown(qint64 fromMs, int budgetMs, const QList<int> &columns,
        const QByteArray &module, const QString &what);
    void waitRecovered(const QString &what);

    bool setUp(QString *error);

    QByteArray m_backEnd;
    std::unique_ptr<FaultPeer> m_fault;
    std::unique_ptr<FiPrompter> m_prompter;
    std::unique_ptr<VarnControl> m_window;
    QTableWidget *m_table = nullptr;
    QList<QPointer<BaseModule>> m_modules;
    QHash<QByteArray, QPair<double, double>> m_nominals;
    QTemporaryDir m_dir;
    QElapsedTimer m_clock;
    QTimer m_sampler;
    QHash<QObject *, QString> m_labelTexts;
    bool m_started = false;
    bool m_profileSaved = false;
    // An event ended the connection for good (the operator would connect again).
    bool m_connectionGone = false;
    // Commands that did not settle in a settle's time; the check at the end judges them.
    QSet<int> m_givenUp;
    int m_step = -1;
    // Commands recorded before the step under way began.
    int m_stepFirstCommand = 0;
    int m_markers = 0;
    Run m_run;
    QList<CellWrite> m_cells;
    QList<Violation> m_violations;
    QStringList m_log;
    QHash<QString, int> m_ran;
    QHash<QString, int> m_skipped;
    QHash<QString, int> m_checks;
    QHash<QString, QVector<int>> m_coverage;
    QHash<QString, int> m_viaMenu;
    int m_files = 0;
    // The status-bar message shown last, as an index into the run's messages; -1 for none.
    int m_lastStatus = -1;
    // Counts the status-bar messages shown, to read a message's tool tip only while it shows.
    quint64 m_statusShown = 0;
};

} // namespace fi

#endif // FIRUNNER_H
