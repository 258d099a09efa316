#ifndef DIALOGPROMPTER_H
#define DIALOGPROMPTER_H

#include "testprompter.h"

#include <QDialog>
#include <QStringList>

#include <functional>

// Runs the window's one-use dialogs without a person: the test's handler sees
// the filled dialog, may change its fields, and says whether OK is pressed.
// Message boxes are recorded as the test prompter does.
class DialogPrompter : public TestPrompter
{
public:
    int exec(QDialog *dialog) override
    {
        ++runs;
        shown.append(dialog->metaObject()->className());
        const bool accepted = handler ? handler(dialog) : false;
        dialog->setResult(accepted ? QDialog::Accepted : QDialog::Rejected);
        return dialog->result();
    }

    std::function<bool(QDialog *)> handler;
    int runs = 0;
    QStringList shown;
};

#endif // DIALOGPROMPTER_H
