#ifndef CONNECTDIALOG_H
#define CONNECTDIALOG_H

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class BaseController;
class QSettings;
class Ui_ConnectDialog;

// The modal dialog in which the operator chooses how the program reaches the
// hardware: one tab per connection type. Its static readers are the one place
// where the rest of the program reads the connection settings back.
class ConnectDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ConnectDialog(QWidget *parent = nullptr);
    ~ConnectDialog() override;

    // Runs the dialog; when accepted, writes the settings of the chosen tab.
    int exec() override;

    void updateAvailability();
    void setAddress(const QString &address);
    void setLockedAddresses(const QStringList &addresses);
    void setLabelText(const QString &text);
    void setCurrentType(int type);
    // A line above the tabs that says why the dialog opened (plain text); empty hides it.
    void setNotice(const QString &text);
    int currentType() const;
    QString address() const;
    bool isLocalServer() const;
    QList<int> availableTypes() const { return m_availableTypes; }

    static int connectionType();
    // Why the stored connection cannot be tried, for the operator: given connectionType()'s
    // result, the stored type is not one of 0 to 7, its back-end cannot be loaded, or the
    // address it needs is not stored (a key absent, empty or misspelt). Empty when it can.
    static QString connectionProblem(int usableType);
    static QString connectionAddress();
    static int vmeController();
    static QString halUserName();
    static QString halPassword();

    static bool snmpAvailable(QString *message = nullptr);
    static bool opcAvailable(QString *message = nullptr);
    static bool vmUsbAvailable(QString *message = nullptr);
    static bool halLocalAvailable(QString *message = nullptr);
    static bool halServiceAvailable(QString *message = nullptr);
    static bool halScpiAvailable(QString *message = nullptr);

    // Creates the temporary controller of a probe; null (with a reason in
    // *message) when the type's back-end is not available at all.
    using ControllerFactory =
        std::function<std::unique_ptr<BaseController>(int type, QString *message)>;
    // Replaces the factory of the probes (an empty one restores the built-in
    // factory) and forgets the kept result of the remote HAL service probe.
    static void setControllerFactory(ControllerFactory factory);

private:
    static bool probe(int type, QString *message);
    void moveLegacyPassword(QSettings &settings);
    void storeCommunities();
    void storeSettings();
    void selectCanInterface(const QString &stored);

    Ui_ConnectDialog *ui;
    QString m_currentAddress;
    QList<int> m_availableTypes;
    const QString m_organisationName;
    const QString m_applicationName;
};

#endif // CONNECTDIALOG_H
