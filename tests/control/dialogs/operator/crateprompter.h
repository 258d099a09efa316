#ifndef CRATEPROMPTER_H
#define CRATEPROMPTER_H

#include "dialogprompter.h"

// The dialog prompter that also answers number prompts with a set value.
class CratePrompter : public DialogPrompter
{
public:
    int getInt(QWidget *, const QString &, const QString &label, int value, int minimum,
        int maximum, int step, bool *ok) override
    {
        asked.append(label);
        intStart = value;
        intRange = {minimum, maximum, step};
        if (ok)
            *ok = intAccepted;
        return intAnswer;
    }

    int intAnswer = 0;
    bool intAccepted = true;
    int intStart = -1;
    QList<int> intRange;
};

#endif // CRATEPROMPTER_H
