#ifndef SRECORDFILE_H
#define SRECORDFILE_H

#include <QByteArray>
#include <QList>
#include <QString>

// A Motorola S-record firmware file, checked as a whole before any of it is
// sent to a module: syntax, byte counts, checksums, data addresses and line
// lengths. Blank lines are skipped.
class SRecordFile
{
public:
    struct Limits
    {
        quint32 maxAddress; // highest address a data record may fill
        int maxLineLength; // longest record the module's line buffer takes
    };

    // True when every record is sound; *lines then holds the records without
    // white space, in file order, and *dataBytes the data bytes they carry.
    // Otherwise *error names the first bad line.
    static bool check(const QByteArray &content, const Limits &limits, QList<QByteArray> *lines,
        qint64 *dataBytes, QString *error);
};

#endif // SRECORDFILE_H
