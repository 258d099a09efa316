#ifndef MODULESTATUSWIDGET_H
#define MODULESTATUSWIDGET_H

#include "valuevariants.h"

#include <QWidget>

class QLabel;

namespace Ui {
class ModuleStatusWidget;
}

// Status and event status of the current module, one coloured line per flag. The
// most important problem line is kept for the window's summary.
class ModuleStatusWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ModuleStatusWidget(QWidget *parent = nullptr);
    ~ModuleStatusWidget() override;

    void setWienerLowVoltage(bool lowVoltage);
    bool wienerLowVoltage() const;

    void setModuleStatus(const ModuleStatus &status);
    void setModuleEventStatus(const ModuleEventStatus &status);
    // A module that does not answer: no flag is shown as if read.
    void setStatusUnknown();
    QString problemText() const;
    void setClearEventsEnabled(bool enabled);

private:
    void setLine(QLabel *label, const QString &prefix, const char *text, bool problem = false);

    Ui::ModuleStatusWidget *ui;
    QString m_problemText;
    bool m_wienerLowVoltage = false;
    const QString m_redPrefix;
    const QString m_orangePrefix;
    const QString m_darkGreenPrefix;
    const QString m_grayPrefix;
};

#endif // MODULESTATUSWIDGET_H
