#ifndef SNMPFLASH_MAINWINDOW_H
#define SNMPFLASH_MAINWINDOW_H

#include "firmwareupdate.h"

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>

class EventMemory;
class QCloseEvent;

namespace Ui {
class MainWindow;
}

// The firmware update tool's window: connects to a crate, lists the modules the
// scan finds, runs the flash or compare procedure for the checked modules one
// after the other, and offers the expert operations and the bit-rate programming.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The waits of the window; tests shorten them.
    struct Timing
    {
        int tabsMs = 500;
        int batchStartMs = 5000;
        int nextModuleMs = 10000;
        int rowRepeatMs = 20;
        int closeMs = 1000;
        // A register read of one row waits this long for its answer before the next row.
        int registerAnswerMs = 2000;
        // The bit-rate broadcast resets every module 500 ms after it; nothing else starts before.
        int bitRateSettleMs = 1500;
    };

    // The arguments decide the expert mode; by default the program's own.
    explicit MainWindow(QWidget *parent = nullptr, const QStringList &arguments = QStringList());
    ~MainWindow() override;

    void setTiming(const Timing &timing) { m_timing = timing; }
    FirmwareUpdate *firmwareUpdateObject() const { return firmwareUpdate; }

    static int slotOfCanAddress(int canAddress);
    // The address as the session and the address lock take it: 192.168.001.020
    // becomes 192.168.1.20.
    static QString normalisedAddress(const QString &text);
    // True when the first argument after the program name is the expert word.
    static bool expertMode(const QStringList &arguments);

public slots:
    void enableTabs();
    void moduleFound(Module module);
    void on_connect_clicked();
    void on_compare_clicked();
    void on_flash_clicked();
    void on_select_clicked();
    void updateFinished();
    void on_table_cellChanged(int row, int column);
    void on_fileName_textChanged(const QString &text);
    void on_disconnect_clicked();
    void processNextModule();
    void status(int state);
    void on_read16Bit_clicked();
    void on_read32Bit_clicked();
    void on_selectAll_clicked();
    void on_disselectAll_clicked();
    void on_singleBoardMode_clicked();
    void on_doubleBoardMode_clicked();
    void on_fineAdjustmentOn_clicked();
    void on_fineAdjustmentOff_clicked();
    void on_ipAddress_textChanged(const QString &text);
    void on_readStoredEvents_clicked();
    void on_clearStoredEvents_clicked();
    void on_pause_clicked();
    void on_writeMessage_clicked();
    void on_readMessage_clicked();
    void on_programCanBitRate_clicked();
    void on_clearLog_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    enum class Expert { None, RegisterRead, RegisterWrite, EventRead, EventClear, BitRate };

    bool createFirmwareUpdate();
    QString probeCrate(const QString &address);
    void beginProcedure(bool compare);
    void endBatch(bool halted);
    void sendCanMessage(bool read);
    void checkFirmwareFile();
    void updateControls();
    void rebuildTable();
    void setStatusCell(int row, const QString &text, bool failed = false);
    void appendLog(const QString &text);
    QList<int> checkedRows() const;
    int nextModuleRow() const;
    int takeNextModuleRow(int *address);
    int rowCanAddress(int row) const;
    void setRowChecked(int row, bool checked);
    void readRegisters(bool wide);
    void writeRegisterOfRows(Expert operation, int reg, int value);
    void registerAnswer(bool answered);
    void finishExpert();
    void nextEventMemoryRow();
    bool expertBusy() const { return m_expert != Expert::None; }
    void takeAddressLock(const QString &address);
    void releaseAddressLock();

    QList<Module> modules;
    Ui::MainWindow *ui = nullptr;
    bool compareOnly = false;
    bool procedureRunning = false;
    bool closing = false;
    bool paused = false;
    FirmwareUpdate *firmwareUpdate = nullptr;
    EventMemory *eventMemory = nullptr;

    QStringList m_arguments;
    Timing m_timing;
    bool m_connected = false;
    bool m_firmwareMatches = false;
    // Counts batches and expert runs, so that a step scheduled by an ended one does nothing.
    int m_batch = 0;
    int m_expertRun = 0;
    int m_currentRow = -1;
    QStringList m_failedModules;
    QList<Module> m_deferredModules;
    Expert m_expert = Expert::None;
    int m_expertRegister = 0;
    int m_expertValue = 0;
    bool m_registerWide = false;
    int m_registerRow = -1;
    // The address this window locked; only this one is unlocked again.
    QString m_lockedAddress;
};

#endif // SNMPFLASH_MAINWINDOW_H
