/*
 * Checks the text of a written value and brings it into one fixed form before it is put into a
 * device command. Both functions write their output only on success, so a caller's variable keeps
 * its old content when false is returned.
 */
#include "setvalue.h"

#include <cmath>

bool parseDecimal(const QByteArray &text, int *value)
{
    const int start = text.startsWith('-') ? 1 : 0;
    const int digits = text.size() - start;
    // Nine digits at most, so toInt() cannot overflow: 999999999 still fits an int. A lone "-"
    // leaves no digits and is refused.
    if (digits < 1 || digits > 9)
        return false;
    for (int i = start; i < text.size(); ++i) {
        if (text.at(i) < '0' || text.at(i) > '9')
            return false;
    }
    *value = text.toInt();
    return true;
}

bool normaliseSetValue(SetValueKind kind, const QByteArray &text, QByteArray *normalised)
{
    switch (kind) {
    case SetValueKind::Number: {
        const QByteArray trimmed = text.trimmed();
        // Only the characters of a plain decimal number; toDouble alone would
        // also take "inf" and "nan".
        for (const char c : trimmed) {
            if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e'
                    || c == 'E'))
                return false;
        }
        bool ok = false;
        const double value = trimmed.toDouble(&ok);
        // Rewriting the number gives one spelling for equal values: "1.50e3" becomes "1500".
        if (!ok || !std::isfinite(value))
            return false;
        *normalised = QByteArray::number(value, 'g', 10);
        return true;
    }
    case SetValueKind::Word: {
        const QByteArray trimmed = text.trimmed();
        if (trimmed.isEmpty() || trimmed.size() > 10)
            return false;
        for (const char c : trimmed) {
            if (c < '0' || c > '9')
                return false;
        }
        bool ok = false;
        // Ten digits can still exceed 32 bits; toUInt() then reports failure, as for 4294967296.
        // Leading zeros vanish: "007" becomes "7".
        const uint value = trimmed.toUInt(&ok, 10);
        if (!ok)
            return false;
        *normalised = QByteArray::number(value);
        return true;
    }
    case SetValueKind::Token: {
        const QByteArray trimmed = text.trimmed();
        if (trimmed.isEmpty() || trimmed.size() > 16)
            return false;
        for (const char c : trimmed) {
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                    || c == '+' || c == '-'))
                return false;
        }
        *normalised = trimmed;
        return true;
    }
    case SetValueKind::Command:
        // Raw commands are not trimmed; a line end inside one would split it into two commands.
        if (text.contains('\r') || text.contains('\n') || text.contains('\0'))
            return false;
        *normalised = text;
        return true;
    }
    return false;
}
