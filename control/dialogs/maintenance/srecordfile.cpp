/*
 * Validates a whole S-record text before handing any of it out. The content is split into lines,
 * and each non-blank one goes through recordError, which checks length, type, byte count, checksum
 * and address range and adds the record's data bytes to a running total. The first reason it
 * returns ends the check with a line number; the results reach the caller only after the last line
 * has passed.
 */
#include "srecordfile.h"

#include <QCoreApplication>

namespace {

// Gives -1 for a character that is no hex digit, so callers must test for a negative result before
// combining two digits into a byte.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Bytes of the address field per record type; 0 for a type that does not exist.
int addressBytes(char type)
{
    switch (type) {
    case '0':
    case '1':
    case '5':
    case '9':
        return 2;
    case '2':
    case '6':
    case '8':
        return 3;
    case '3':
    case '7':
        return 4;
    default:
        return 0;
    }
}

// Stands in for the tr() of a QObject, which SRecordFile is not, so that all texts here share one
// translation context.
QString tr(const char *text)
{
    return QCoreApplication::translate("SRecordFile", text);
}

// The reason a record is bad, or an empty text.
QString recordError(const QByteArray &line, const SRecordFile::Limits &limits, qint64 *data)
{
    if (line.size() > limits.maxLineLength)
        return tr("the record is longer than the module's line buffer (%1 characters)")
            .arg(limits.maxLineLength);
    if (line.size() < 4 || line[0] != 'S')
        return tr("not an S-record");
    const int addressLength = addressBytes(line[1]);
    if (addressLength == 0)
        return tr("unknown record type S%1").arg(QLatin1Char(line[1]));
    const int countHigh = hexValue(line[2]);
    const int countLow = hexValue(line[3]);
    if (countHigh < 0 || countLow < 0)
        return tr("the byte count is not hexadecimal");
    const int count = countHigh * 16 + countLow;
    // The count covers address, data and checksum, two characters per byte, after the four
    // characters of type and count. S9030000FC has count 3 and so must be 4 + 2 * 3 = 10
    // characters long. The loop below relies on this for its indexes.
    if (line.size() != 4 + 2 * count)
        return tr("the byte count does not match the record's length");
    // The extra byte is the checksum. Count 0 is refused here too, so bytes[count - 1] below
    // exists.
    if (count < addressLength + 1)
        return tr("the record is too short for its address");
    int sum = count;
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        const int high = hexValue(line[4 + 2 * i]);
        const int low = hexValue(line[5 + 2 * i]);
        if (high < 0 || low < 0)
            return tr("the record is not hexadecimal");
        bytes.append(char(high * 16 + low));
    }
    for (int i = 0; i < count - 1; ++i)
        sum += quint8(bytes[i]);
    // The checksum is the inverted low byte of the sum of count, address and data. For S9030000FC
    // the sum is 3, and ~3 cut to eight bits is 0xFC.
    if (quint8(~sum) != quint8(bytes[count - 1]))
        return tr("checksum error");
    const char type = line[1];
    if (type == '1' || type == '2' || type == '3') {
        quint64 address = 0;
        for (int i = 0; i < addressLength; ++i)
            address = (address << 8) | quint8(bytes[i]);
        const int length = count - addressLength - 1;
        // Tests the last byte written, not the one after it: 16 bytes at 0xFFF0 end at 0xFFFF and
        // pass when that is maxAddress. The 64-bit sum cannot wrap for a four-byte address, and a
        // record without data has no last byte to test.
        if (length > 0 && address + quint64(length) - 1 > limits.maxAddress)
            return tr("data at 0x%1 lies outside the module's memory").arg(address, 0, 16);
        *data += length;
    }
    return QString();
}

} // namespace

bool SRecordFile::check(const QByteArray &content, const Limits &limits, QList<QByteArray> *lines,
    qint64 *dataBytes, QString *error)
{
    QList<QByteArray> records;
    qint64 data = 0;
    bool anyData = false;
    const QList<QByteArray> rawLines = content.split('\n');
    for (int i = 0; i < rawLines.size(); ++i) {
        // Trimming also removes the carriage return of a CRLF file, which would otherwise break
        // the length check.
        const QByteArray line = rawLines[i].trimmed();
        if (line.isEmpty())
            continue;
        const QString reason = recordError(line, limits, &data);
        if (!reason.isEmpty()) {
            // Counts from 1 and includes blank lines, so the number matches what a text editor
            // shows.
            if (error)
                *error = tr("Line %1: %2.").arg(i + 1).arg(reason);
            return false;
        }
        anyData = anyData || line[1] == '1' || line[1] == '2' || line[1] == '3';
        records.append(line);
    }
    if (!anyData) {
        if (error)
            *error = tr("The file holds no data records.");
        return false;
    }
    if (lines)
        *lines = records;
    if (dataBytes)
        *dataBytes = data;
    return true;
}
