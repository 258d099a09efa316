#ifndef HEXFILE_H
#define HEXFILE_H

#include <QByteArray>

// An Intel HEX firmware file of n data records of 16 bytes and the end record,
// with the checksums the simulated bootloaders check; the seed varies the data.
inline QByteArray simulatedHexFile(int records, int seed = 0)
{
    QByteArray text;
    for (int r = 0; r < records; ++r) {
        QByteArray bytes;
        bytes.append(char(16));
        bytes.append(char((r * 16) >> 8));
        bytes.append(char(r * 16));
        bytes.append(char(0));
        for (int i = 0; i < 16; ++i)
            bytes.append(char((r * 31 + i * 7 + seed) & 0xFF));
        int sum = 0;
        for (char b : bytes)
            sum += uchar(b);
        bytes.append(char((0x100 - (sum & 0xFF)) & 0xFF));
        text += ':' + bytes.toHex().toUpper() + '\n';
    }
    return text + ":00000001FF\n";
}

#endif // HEXFILE_H
