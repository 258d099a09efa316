#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMainWindow>
#include <QSettings>
#include <QStringList>

#include <memory>

namespace Ui {
class MainWindow;
}

// The HAL terminal: logs in to a remote HAL service and reads and writes its
// items by hand or from a command file, printing everything to its log.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The lines a command line prints (also used for each line of a command file).
    QStringList sendCommand(const QString &line);

public slots:
    void on_login_clicked();
    void on_buttonSend_clicked();
    void currentCommandChanged(const QString &newText);
    void on_timeout_valueChanged(int value);
    void on_selectScript_clicked();
    void on_runScript_clicked();
    void sendNextScriptLine();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QStringList getItemLines(const QString &name);
    QStringList propertyLines(const QString &name);
    void addToHistory(const QString &group, const QString &entry);
    QStringList readList(const QString &group);
    void writeList(const QString &group, const QStringList &entries);
    void appendRed(const QStringList &lines);
    void appendLines(const QStringList &lines, const QColor &colour = Qt::black);
    void focusCommand();
    void stopScript();

    std::unique_ptr<Ui::MainWindow> ui;
    QSettings m_settings;
    bool m_loggedIn = false;
    QByteArray m_session;
    QList<QByteArray> m_scriptLines;
    int m_scriptIndex = 0;
    bool m_scriptRunning = false;
    // Counts script runs, so that a step scheduled by a stopped run does nothing.
    int m_scriptRun = 0;
};

#endif // MAINWINDOW_H
