#ifndef VARN_SETVALUE_H
#define VARN_SETVALUE_H

#include <QByteArray>

// What a written value must be before it may go into a device command.
enum class SetValueKind {
    Number, // a finite decimal number, written anew in C notation
    Word, // an unsigned 32-bit decimal word
    Token, // one short word of letters, digits, "+" or "-"
    Command // a raw device command: anything but a line end or a NUL
};

// The value in the form that goes into the command; false when the text is
// not a value of that kind.
bool normaliseSetValue(SetValueKind kind, const QByteArray &text, QByteArray *normalised);

// A whole decimal number (optional "-" and at most nine digits).
bool parseDecimal(const QByteArray &text, int *value);

#endif // VARN_SETVALUE_H
