#ifndef VARN_ITEMADDRESS_H
#define VARN_ITEMADDRESS_H

#include <QByteArray>

// The parts of an item address; a part the address does not give is empty.
// Nothing is range-checked or converted here: users compare parts as text or
// convert them as decimal numbers themselves.
struct FullObject
{
    QByteArray line;
    QByteArray module;
    QByteArray channel;
    QByteArray item;
    QByteArray index; // text inside "[...]"
    QByteArray bit; // text behind ":"
};

// Splits "line.module.channel.item[index]:bit" (1 to 4 parts). Five or more
// parts give an all-empty result, so no item table knows the address.
FullObject parseItemAddress(const QByteArray &address);

#endif // VARN_ITEMADDRESS_H
