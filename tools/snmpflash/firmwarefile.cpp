/*
 * Loads a text file as tidied lines and tells how far sending them has come. load guards the file
 * access and passes the bytes to parse, which fills m_lines and, at the same index, m_ends with
 * the offset just past each line. A failure leaves only the message.
 */
#include "firmwarefile.h"

#include <QFile>
#include <QFileInfo>

bool FirmwareFile::load(const QString &path)
{
    clear();
    m_error.clear();
    // A FIFO would block the open, a device would never end: only regular files,
    // checked before opening, and never more read than a firmware can be.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        m_error = QStringLiteral("The HEX file %1 is not a regular file.").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("Can not open HEX file %1").arg(path);
        return false;
    }
    // One byte more than allowed tells an oversized file, also one that grows meanwhile.
    const QByteArray content = file.read(qMin(file.size(), maximumFileSize) + 1);
    if (content.size() > maximumFileSize) {
        m_error = QStringLiteral("The HEX file %1 is larger than %2 bytes.")
                      .arg(path)
                      .arg(maximumFileSize);
        return false;
    }
    // Tested before parse, which would report the missing content of a failed read as an empty
    // file.
    if (file.error() != QFileDevice::NoError) {
        m_error = QStringLiteral("Can not read HEX file %1: %2").arg(path, file.errorString());
        return false;
    }
    return parse(content, path);
}

bool FirmwareFile::parse(const QByteArray &content, const QString &name)
{
    clear();
    m_error.clear();
    bool anyRecord = false;
    qint64 start = 0;
    while (start < content.size()) {
        qint64 end = content.indexOf('\n', int(start));
        end = end < 0 ? content.size() : end + 1;
        const QByteArray line = content.mid(int(start), int(end - start)).simplified();
        if (line.size() > maximumLineLength) {
            m_error = QStringLiteral("Line %1 of HEX file %2 is longer than %3 characters.")
                          .arg(m_lines.size() + 1)
                          .arg(name)
                          .arg(maximumLineLength);
            clear();
            return false;
        }
        anyRecord = anyRecord || !line.isEmpty();
        // Blank lines are kept as empty entries, so line numbers in messages match the file. For
        // "AB", a blank line and "CD" with single line feeds between, the ends are 3, 4 and 6.
        m_lines.append(line);
        m_ends.append(end);
        start = end;
    }
    if (!anyRecord) {
        m_error = QStringLiteral("HEX file %1 is empty.").arg(name);
        clear();
        return false;
    }
    m_size = content.size();
    return true;
}

void FirmwareFile::clear()
{
    // m_error is left alone, because parse calls this after setting its message.
    m_lines.clear();
    m_ends.clear();
    m_size = 0;
}

int FirmwareFile::progressAfter(int i) const
{
    if (i < 0 || i >= m_ends.size() || m_size <= 0)
        return 0;
    // Adding half the divisor rounds: 1 of 8 bytes gives 208 / 16 = 13, and the last line gives
    // 100.
    return int((m_ends.at(i) * 200 + m_size) / (2 * m_size));
}
