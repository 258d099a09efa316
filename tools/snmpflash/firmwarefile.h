// A firmware file as the tool sends it: text, one record a line. The tool does
// not interpret the records (the bootloader checks each line); it only refuses
// a file that cannot be sent before any module enters its bootloader.
#ifndef FIRMWAREFILE_H
#define FIRMWAREFILE_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

class FirmwareFile
{
public:
    // Longest line sent, in characters after simplifying (an Intel HEX record
    // of 255 data bytes has 521, an S-record 514).
    static constexpr int maximumLineLength = 600;
    // Larger files are no firmware of these modules.
    static constexpr qint64 maximumFileSize = 64 * 1024 * 1024;

    // Reads and checks the whole file; false with errorString() when it cannot
    // be read, is empty or has an overlong line.
    bool load(const QString &path);
    // The same check for content already read; name is used in the messages.
    bool parse(const QByteArray &content, const QString &name);
    void clear();

    QString errorString() const { return m_error; }
    int lineCount() const { return m_lines.size(); }
    // Line i, leading and trailing white space removed and inner runs of white
    // space replaced by one blank; without its line end.
    QByteArray line(int i) const { return m_lines.value(i); }
    // Percent of the file sent once line i is out (0.5 rounds up).
    int progressAfter(int i) const;

private:
    QList<QByteArray> m_lines;
    QVector<qint64> m_ends;
    qint64 m_size = 0;
    QString m_error;
};

#endif // FIRMWAREFILE_H
