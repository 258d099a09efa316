// The ASCII serial-line protocol of USB-to-CAN adapters: "O"/"C" open and close
// the channel, "S<n>" sets the bit rate, "t"/"T" carry a frame with a standard
// or extended hex identifier, a length digit and hex data; every line ends in a
// carriage return; the adapter answers BEL for an error.
#ifndef SLCAN_H
#define SLCAN_H

#include "canframes.h"

#include <QByteArray>
#include <QVector>

namespace slcan {

// "t1238DEADBEEF\r" style text of one frame.
QByteArray encode(const canframes::WireFrame &frame);

// Splits a byte stream into lines and decodes them. Lines that are neither a
// frame, an acknowledgement nor an error are counted as garbage and dropped.
class Reader
{
public:
    struct Line
    {
        enum Kind { Frame, Ack, Error, Command, Garbage } kind = Garbage;
        canframes::WireFrame frame;
        QByteArray text; // the line without its terminator
    };

    QVector<Line> feed(const QByteArray &bytes);

private:
    QByteArray m_pending;
};

Reader::Line decodeLine(const QByteArray &text);

} // namespace slcan

#endif
