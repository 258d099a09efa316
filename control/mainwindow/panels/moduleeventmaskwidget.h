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
    // The device has not reported the mask of the module shown now: the boxes show no flag
    // (another's mask would pass for this one's) until a mask is shown again.
    void setMaskUnknown();
    bool maskKnown() const { return m_known; }

signals:
    void moduleEventMaskChanged(ModuleEventMask mask);

private slots:
    void on_setModuleEventMaskButton_clicked();

private:
    Ui::ModuleEventMaskWidget *ui;
    ModuleEventMask m_shownMask;
    bool m_known = true;
};

#endif // MODULEEVENTMASKWIDGET_H
