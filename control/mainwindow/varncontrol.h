#ifndef VARNCONTROL_H
#define VARNCONTROL_H

#include "clicklabel.h"
#include "valuevariants.h"

#include <QChar>
#include <QCoreApplication>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QStringList>

class BaseController;
class BaseCrate;
class BaseModule;
class QTimer;
class Ui_VarnControl;

// The main window: one connection (the controller), the modules and crates it
// found, the channel table of the current module and every menu command.
class VarnControl : public QMainWindow
{
    Q_OBJECT

public:
    explicit VarnControl(QWidget *parent = nullptr);
    ~VarnControl() override;

    // Command-line argument of that index, or an empty text.
    static QString commandLineArgument(int index);
    // True when the first argument is the expert word.
    static bool expertMode(const QStringList &arguments = QCoreApplication::arguments());
    // Refresh interval of an OPC connection: the second argument in expert mode
    // when it is a whole number of at least 50 ms, else 500 ms.
    static int opcRefreshInterval(const QStringList &arguments = QCoreApplication::arguments());

    static void setLinkLabel(QLabel *label, const QString &link, const QString &text);
    static void waitMs(int milliseconds);
    static bool isRelativeUnit(const QString &unit);

    bool isSnmpConnection() const;
    bool isOpcConnection() const;
    bool isVmeConnection() const;

    // The current module, or null when the index lies outside the list (for
    // example after a reconnect emptied it during a wait).
    BaseModule *currentModule() const;
    int moduleCount() const { return modules.size(); }
    BaseController *connectionController() const { return controller; }

    void enableActions(bool enabled);
    void showActionsForType(int type);
    void adjustActionsForType(int type);

    void reconnectAfter(int seconds);

signals:
    void currentModuleChanged(int serialNumber);
    void currentChannelChanged(int serialNumber, int channel);

public slots:
    void initModuleAccess();
    void connectedToVarnHal();
    void refreshChannelTable();
    void autoTimerUpdate();
    void tableCellDataChanged(int row, int column, const QString &text);
    void moduleEventMaskChanged(ModuleEventMask mask);
    void channelEventMaskChanged(ChannelEventMask mask);

    void on_actionAbout_triggered();
    void on_actionAboutQt_triggered();
    void on_actionIndex_triggered();
    void on_actionQuit_triggered();
    void on_actionSystemReset_triggered();
    void on_actionHideShowStatusPanel_triggered();
    void on_actionPassword_triggered();

    void on_actionController_triggered();
    void on_actionSetLiveInsertion_triggered();
    void on_actionSelectModule_triggered();
    void on_actionPreviousModule_triggered();
    void on_actionNextModule_triggered();
    void on_lstModules_currentRowChanged(int row);

    void on_moduleAdjusting_linkActivated();

    // Poll cycle and module panel refresh (varncontrol_poll.cpp).
    // -- poll section begin --
    // -- poll section end --

    // Operator commands on channels and modules (varncontrol_commands.cpp).
    // -- commands section begin --
    // -- commands section end --

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Poll cycle state and helpers (varncontrol_poll.cpp).
    // -- poll private begin --
    // -- poll private end --

    // Operator command helpers (varncontrol_commands.cpp).
    // -- commands private begin --
    // -- commands private end --

    void connectHal(int type);
    void finishAccess();
    void openConnectionDialogLater();
    void addModule(BaseModule *module);
    void addHalModule(const QString &address);
    void addHalCrate(const QString &address);
    void clearModules();
    void clearCrates();
    void clearChannelTable();
    void updateCalibrationModeCheck();
    void selectAdjacentModule(int direction);

    Ui_VarnControl *ui;
    QTimer *refreshTimer = nullptr;
    QTimer *autoTimer = nullptr;
    BaseController *controller = nullptr;
    // Controllers whose configurationChanged() already reaches connectedToVarnHal().
    QPointer<BaseController> wiredController;
    QList<BaseModule *> modules;
    QList<BaseCrate *> crates;
    int currentModuleIndex = 0;
    bool moduleRefreshPending = false;
    QString profilePath;
    QString organizationName;
    QString applicationName;
    QLabel liveInsertionLabel;
    QLabel reconnectLabel;
    ClickLabel connectionLabel;
    QProgressBar fanSpeedBar;
    QChar plusMinusSign;
};

#endif // VARNCONTROL_H
