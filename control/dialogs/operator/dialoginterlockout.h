#ifndef DIALOGINTERLOCKOUT_H
#define DIALOGINTERLOCKOUT_H

#include <QDialog>
#include <QVector>

class QCheckBox;
class Ui_DialogInterlockOut;

// Interlock-out words of the current module, one check box per bit; only the
// control word can be edited and sent.
class DialogInterlockOut : public QDialog
{
    Q_OBJECT

public:
    explicit DialogInterlockOut(QWidget *parent = nullptr);
    ~DialogInterlockOut() override;

    uint control() const { return m_control; }
    // The next reports are drawn whatever the stored words hold: they are
    // another module's, and the boxes may carry edits made for that one.
    void followModule();

signals:
    void setInterlockControl(int serialNumber, uint control);

public slots:
    void updateInterlockStatus(int serialNumber, uint value);
    void updateInterlockControl(int serialNumber, uint value);
    void updateInterlockCount(int serialNumber, uint value);
    void updateInterlockLastTrigger(int serialNumber, uint value);
    void updateInterlockChannelActualActive(int serialNumber, uint value);
    void updateInterlockChannelEverTriggered(int serialNumber, uint value);

private slots:
    void on_btnSetInterlockControl_clicked();

protected:
    void changeEvent(QEvent *event) override;

private:
    // A check box and the bit of the word it shows.
    struct BitBox
    {
        QCheckBox *box;
        int bit;
    };
    static void showWord(const QVector<BitBox> &boxes, uint word);
    // Whether a report of a stored word is to be drawn, and the word stored.
    bool takeReport(uint *stored, uint value, uint redrawBit);
    // The control bits as the boxes show them.
    uint controlBoxesWord() const;

    Ui_DialogInterlockOut *ui;
    int m_serialNumber = 0;
    uint m_control = 0;
    uint m_status = 0;
    uint m_lastTrigger = 0;
    uint m_actualActive = 0;
    uint m_everTriggered = 0;
    // The control word the boxes were last drawn from: a box that differs
    // from it is the operator's edit.
    uint m_shownControl = 0;
    uint m_controlBoxMask = 0;
    // Words whose next report is drawn even when it equals the stored one.
    uint m_redraw = 0;
    QVector<BitBox> m_controlBoxes;
    QVector<BitBox> m_statusBoxes;
    QVector<BitBox> m_lastTriggerBoxes;
    QVector<BitBox> m_actualActiveBoxes;
    QVector<BitBox> m_everTriggeredBoxes;
};

#endif // DIALOGINTERLOCKOUT_H
