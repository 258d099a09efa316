#ifndef DIALOGFLEXGROUPS_H
#define DIALOGFLEXGROUPS_H

#include <QDialog>
#include <QVector>

class QAbstractButton;
class QCheckBox;
class QTimer;
class Ui_DialogFlexGroups;

// Edits the 32 variable groups of the current module. While shown it asks for
// the shown group once a second and shows its member word (one box per
// channel) and its type word (kind of group and options); Set sends the words
// composed from the form, Erase an empty group.
class DialogFlexGroups : public QDialog
{
    Q_OBJECT

public:
    // Kinds of group: bits 14-15 of the type word and the index of the form's tab.
    enum GroupKind { SetGroup = 0, StatusGroup = 1, MonitoringGroup = 2, TimeoutGroup = 3 };
    Q_ENUM(GroupKind)

    static constexpr int GroupCount = 32;
    // Modules of this class keep the master channel and the time-out in the
    // upper half of the type word.
    static constexpr int WideDeviceClass = 29;

    explicit DialogFlexGroups(QWidget *parent = nullptr);
    ~DialogFlexGroups() override;

    void setDeviceClass(int deviceClass);
    void setChannelNumber(int count);

    int deviceClass() const { return m_deviceClass; }
    int serialNumber() const { return m_serialNumber; }

signals:
    void getFlexGroupData(int serialNumber, int group);
    void setFlexGroup(int serialNumber, int group, uint members, uint type);

public slots:
    void updateModuleFlexGroups(int serialNumber, int group, uint members, uint type);
    void timeout();

private slots:
    void on_spbGroupNumber_valueChanged(int group);
    void on_btnSet_clicked();
    void on_btnErase_clicked();
    void on_btnMemberSelection_clicked();
    void on_btnHelp_clicked();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // A radio button and the code it stands for in the type word.
    struct CodeButton
    {
        QAbstractButton *button;
        uint code;
    };
    static QAbstractButton *buttonOf(
        const QVector<CodeButton> &buttons, uint code, QAbstractButton *fallback);
    // The checked button's code, or false when none is checked.
    static bool checkedCode(const QVector<CodeButton> &buttons, uint *code);
    bool isWide() const { return m_deviceClass == WideDeviceClass; }
    void requestGroup();
    void showMembers(uint members);
    void showType(uint type);
    void refuse(const QString &text);
    // The type word the form describes; false with a text when it describes none.
    bool formType(uint *type, QString *refusal) const;
    void applyFieldLimits();

    Ui_DialogFlexGroups *ui;
    QTimer *m_timer;
    QVector<QCheckBox *> m_memberBoxes;
    QVector<CodeButton> m_copyButtons;
    QVector<CodeButton> m_statusButtons;
    QVector<CodeButton> m_monitorButtons;
    QVector<CodeButton> m_monitorActions;
    QVector<CodeButton> m_timeoutActions;
    int m_deviceClass = 0;
    int m_channelCount = 0;
    int m_serialNumber = 0;
    uint m_members = 0;
    uint m_type = 0;
    // The type word of the form as the last shown group filled it.
    uint m_formType = 0;
    bool m_formTypeShown = false;
    // False until a report of the shown group has been drawn, so that the next
    // one is drawn whatever it holds.
    bool m_shown = false;
    // Select All and Unselect All alternate for the whole program.
    static bool s_selectAll;
};

#endif // DIALOGFLEXGROUPS_H
