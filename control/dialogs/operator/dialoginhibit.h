#ifndef DIALOGINHIBIT_H
#define DIALOGINHIBIT_H

#include <QDialog>

class Ui_DialogInhibit;

// Asks which action a module takes when the External Inhibit input of a channel
// (or of any channel) becomes active. Sends nothing itself: the window reads
// action() after an accepted run.
class DialogInhibit : public QDialog
{
    Q_OBJECT

public:
    explicit DialogInhibit(QWidget *parent = nullptr);
    ~DialogInhibit() override;

    // A negative channel means any channel.
    void setChannel(int channel);
    int channel() const { return m_channel; }
    void setAction(int action);
    int action() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void showDescription();

    Ui_DialogInhibit *ui;
    int m_channel = 0;
    bool m_channelSet = false;
};

#endif // DIALOGINHIBIT_H
