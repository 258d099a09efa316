/*
 * Splits an item address so that the last of its one to four dotted parts is the item, then cuts
 * index and bit off that item.
 */
#include "itemaddress.h"

#include <QList>

FullObject parseItemAddress(const QByteArray &address)
{
    FullObject result;
    // Brackets are not looked at yet, so a full stop inside them separates parts too.
    const QList<QByteArray> parts = address.split('.');
    QByteArray item;
    switch (parts.size()) {
    case 1:
        item = parts.at(0);
        break;
    case 2:
        result.line = parts.at(0);
        item = parts.at(1);
        break;
    case 3:
        result.line = parts.at(0);
        result.module = parts.at(1);
        item = parts.at(2);
        break;
    case 4:
        result.line = parts.at(0);
        result.module = parts.at(1);
        result.channel = parts.at(2);
        item = parts.at(3);
        break;
    default:
        return result;
    }

    // The array index is cut first, so a bit suffix behind "]" is lost with it.
    const int open = item.indexOf('[');
    if (open >= 0) {
        const int close = item.indexOf(']', open + 1);
        // Without a "]" the rest of the text is the index: "x[12]" and "x[12" both give "12".
        result.index = close >= 0 ? item.mid(open + 1, close - open - 1) : item.mid(open + 1);
        item.truncate(open);
    }

    const int colon = item.indexOf(':');
    if (colon >= 0) {
        result.bit = item.mid(colon + 1);
        item.truncate(colon);
    }

    result.item = item;
    return result;
}
