#ifndef MODULEEVENTMASKWIDGET_H
#define MODULEEVENTMASKWIDGET_H

#include "valuevariants.h"

#include <QWidget>

namespace Ui {
class ModuleEventMaskWidget;
}

// Edits the event mask of the current module; "Set Mask" emits the ticked flags.
class ModuleEventMaskWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ModuleEventMaskWidget(QWidget *parent = nullptr);
    ~ModuleEventMaskWidget() override;

    void setModuleEventMask(const ModuleEventMask &mask);

signals:
    void moduleEventMaskChanged(ModuleEventMask mask);

private slots:
    void on_setModuleEventMaskButton_clicked();

private:
    Ui::ModuleEventMaskWidget *ui;
    ModuleEventMask m_shownMask;
};

#endif // MODULEEVENTMASKWIDGET_H
