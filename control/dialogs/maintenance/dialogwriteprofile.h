#ifndef DIALOGWRITEPROFILE_H
#define DIALOGWRITEPROFILE_H

#include <QDialog>

namespace Ui {
class DialogWriteProfile;
}

// Lists the values of a profile file and asks before they are written into the
// module. Showing it clears the list.
class DialogWriteProfile : public QDialog
{
    Q_OBJECT

public:
    explicit DialogWriteProfile(QWidget *parent = nullptr);
    ~DialogWriteProfile() override;

    QString logText() const;

public slots:
    void addToLog(const QString &line);

private slots:
    void on_btnOK_clicked();
    void on_btnCancel_clicked();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Ui::DialogWriteProfile *ui;
};

#endif // DIALOGWRITEPROFILE_H
