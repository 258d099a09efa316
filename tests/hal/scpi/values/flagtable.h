#ifndef FLAGTABLE_H
#define FLAGTABLE_H

#include <QStringList>
#include <QtTest>

#include <cstddef>

// A flag of a value type by name, so that test tables can list flags as text.
template<class T> struct Flag
{
    const char *name;
    bool (T::*get)() const;
    void (T::*set)(bool);
};

inline QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

// Names of the flags that are true, sorted, so tables may list them in any order.
template<class T, std::size_t N> QStringList setFlags(const T &object, const Flag<T> (&flags)[N])
{
    QStringList names;
    for (const Flag<T> &flag : flags) {
        if ((object.*flag.get)())
            names << QString::fromLatin1(flag.name);
    }
    return sorted(names);
}

// Names of every flag except the given ones, in table order.
template<class T, std::size_t N>
QStringList allFlagsBut(const Flag<T> (&flags)[N], const QStringList &except = {})
{
    QStringList names;
    for (const Flag<T> &flag : flags) {
        if (!except.contains(QString::fromLatin1(flag.name)))
            names << QString::fromLatin1(flag.name);
    }
    return names;
}

// An object with exactly the named flags set, through the setters.
template<class T, std::size_t N> T withFlags(const QStringList &names, const Flag<T> (&flags)[N])
{
    T object;
    for (const Flag<T> &flag : flags) {
        if (names.contains(QString::fromLatin1(flag.name)))
            (object.*flag.set)(true);
    }
    return object;
}

// A bit of a register layout and the flag it carries (null: none).
struct BitFlag
{
    int bit;
    const char *name;
};

// One row per bit: decoding the single bit gives its flag (or none) and
// encoding gives back the bit (or 0).
template<std::size_t N> void addBitRows(const BitFlag (&bits)[N], bool withEncoded)
{
    for (const BitFlag &entry : bits) {
        const unsigned int word = 1u << entry.bit;
        const QStringList flags = entry.name ? QStringList {entry.name} : QStringList {};
        const QByteArray row = QByteArray("bit ") + QByteArray::number(entry.bit) + ' '
            + (entry.name ? entry.name : "carries nothing");
        if (withEncoded)
            QTest::newRow(row.constData()) << word << flags << (entry.name ? word : 0u);
        else
            QTest::newRow(row.constData()) << word << flags;
    }
}

#endif // FLAGTABLE_H
