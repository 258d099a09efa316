#ifndef DIALOGSPECIAL_H
#define DIALOGSPECIAL_H

#include "valuevariants.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QTimer>

namespace Ui {
class DialogSpecial;
}

// A module's special mode: firmware written or compared from an S-record file
// under the module's line handshake, and the single special-mode commands. The
// dialog never touches a module: it works on the window's updates and answers
// with signals, all tagged with the serial number of the module it is bound to.
class DialogSpecial : public QDialog
{
    Q_OBJECT

public:
    // How long a waiting state may last, and the period of the preparation and
    // post-flash counts; tests shorten both.
    struct Timing
    {
        int stateTimeoutMs = 30000;
        int tickMs = 1000;
    };

    explicit DialogSpecial(QWidget *parent = nullptr);
    ~DialogSpecial() override;

    void setTiming(const Timing &timing) { m_timing = timing; }
    // Binds the dialog to a module. Ignored while a transfer runs: the transfer
    // stays on the module it started on.
    void setModule(int serialNumber, ushort deviceClass, int lineBufferSize);
    int serialNumber() const { return m_serial; }
    bool transferRunning() const { return m_state != 0 && m_state != 12; }
    int state() const { return m_state; }

signals:
    void setModuleControl(int serialNumber, ModuleControl control);
    void setSpecialControl(int serialNumber, uint command);
    void sendHexLine(int serialNumber, QByteArray line);
    // A transfer ended: finished, or given up with the reason shown.
    void transferEnded(bool succeeded);

public slots:
    void updateModuleControl(int serialNumber, ModuleControl control);
    void updateModuleStatus(int serialNumber, ModuleStatus status);
    void updateModuleSpecialControlStatus(int serialNumber, uint control, uint status);
    void updateDeviceClass(ushort deviceClass);
    void setHexFilename(const QString &fileName);

private slots:
    void on_txtFileName_textChanged(const QString &text);
    void on_btnSelectFile_clicked();
    void on_btnSendHexFile_clicked();
    void on_btnSetSpecial_clicked();
    void on_btnEndSpecial_clicked();
    void on_btnSync_clicked();
    void on_btnStandby_clicked();
    void on_btnPostFlash_clicked();
    void on_btnFpgaUpdate_clicked();
    void on_btnLiveInsertion_clicked();
    void timeout();
    void stateTimedOut();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void enterState(int state);
    void askForSpecialMode();
    void lineTransfer(uint control, uint status);
    void sendNextLine();
    void resendLine();
    void giveUp(const QString &message);
    void finish(const QString &message);
    void setFileControlsEnabled(bool enabled);
    void showAddress(const QByteArray &line);
    bool writeMode() const;

    Ui::DialogSpecial *ui;
    Timing m_timing;
    int m_state = 0;
    int m_serial = 0;
    bool m_bound = false;
    ushort m_deviceClass = 0;
    int m_lineBufferSize = 0;
    QTimer m_timer;
    QTimer m_stateTimer;
    ModuleControl m_moduleControl;
    ModuleStatus m_moduleStatus;
    int m_waitCount = 0;
    int m_postFlashCount = 0;
    int m_resentLines = 0;
    bool m_prepared = false;

    // One transfer: the checked lines, where it stands and its handshake.
    QList<QByteArray> m_lines;
    int m_next = 0;
    qint64 m_totalBytes = 0;
    qint64 m_sentBytes = 0;
    QByteArray m_lineBuffer;
    bool m_lineRequestArmed = true;
    bool m_resendPending = false;
    int m_checksumErrors = 0;
    int m_busyPolls = 0;
};

#endif // DIALOGSPECIAL_H
