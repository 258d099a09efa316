/*
 * Translates between CAN frames and the text lines of the serial adapter. Outgoing frames pass
 * through encode() on their own; incoming bytes go through Reader::feed(), which collects them up
 * to a terminator and has decodeLine() classify the result. The unfinished line in m_pending is
 * the only state, and it survives between calls, so input may be cut anywhere.
 */
#include "slcan.h"

namespace slcan {
namespace {

// Longer lines are not of this protocol ("T" + 8 + 1 + 16 characters at most).
constexpr int MaxLine = 64;

int hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Leaves *value untouched on failure. Callers ask for at most 8 digits, which just fill the 32
// bits.
bool hexNumber(const QByteArray &text, int from, int digits, quint32 *value)
{
    if (from + digits > text.size())
        return false;
    quint32 v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = hex(text[from + i]);
        if (d < 0)
            return false;
        v = (v << 4) | quint32(d);
    }
    *value = v;
    return true;
}

} // namespace

QByteArray encode(const canframes::WireFrame &frame)
{
    // Cutting to 8 bytes keeps the length a single digit.
    const QByteArray payload = frame.payload.left(8);
    QByteArray line = frame.extended
        ? QByteArray("T") + QByteArray::number(frame.id & 0x1FFFFFFFu, 16).rightJustified(8, '0')
        : QByteArray("t") + QByteArray::number(frame.id & 0x7FFu, 16).rightJustified(3, '0');
    line += QByteArray::number(payload.size());
    line += payload.toHex();
    line += '\r';
    // Upper-casing the hex digits also turns a leading "t" into "T", which would mean an extended
    // frame; the replace restores it and can hit nothing else, as hex has no T. Standard id 0x12
    // with bytes DE AD gives "t0122DEAD\r".
    return line.toUpper().replace('T', frame.extended ? 'T' : 't');
}

Reader::Line decodeLine(const QByteArray &text)
{
    // The kind starts as Garbage, so each early return below without a kind reports a malformed
    // line.
    Reader::Line line;
    line.text = text;
    if (text.isEmpty() || text == "z" || text == "Z") {
        line.kind = Reader::Line::Ack;
        return line;
    }
    const char kind = text[0];
    if (kind == 'O' || kind == 'C' || kind == 'S') {
        line.kind = Reader::Line::Command;
        return line;
    }
    if (kind != 't' && kind != 'T')
        return line;
    const bool extended = kind == 'T';
    const int idDigits = extended ? 8 : 3;
    quint32 id = 0, length = 0;
    // The digits can hold more than an identifier may: three reach 0xFFF but the limit is 0x7FF.
    if (!hexNumber(text, 1, idDigits, &id) || !hexNumber(text, 1 + idDigits, 1, &length)
        || length > 8 || (!extended && id > 0x7FF) || (extended && id > 0x1FFFFFFF))
        return line;
    const int dataFrom = 2 + idDigits;
    // The size must match exactly: for "t0122DEAD" dataFrom is 5, and 5 + 2 * 2 = 9 characters.
    if (text.size() != dataFrom + int(length) * 2)
        return line;
    QByteArray payload;
    for (quint32 i = 0; i < length; ++i) {
        quint32 byte = 0;
        if (!hexNumber(text, dataFrom + int(i) * 2, 2, &byte))
            return line;
        payload.append(char(byte));
    }
    line.kind = Reader::Line::Frame;
    line.frame.id = id;
    line.frame.extended = extended;
    line.frame.payload = payload;
    return line;
}

QVector<Reader::Line> Reader::feed(const QByteArray &bytes)
{
    QVector<Line> lines;
    for (const char c : bytes) {
        // BEL counts without a terminator and discards the partial line before it.
        if (c == '\a') {
            Line error;
            error.kind = Line::Error;
            lines.append(error);
            m_pending.clear();
        } else if (c == '\r' || c == '\n') {
            // Makes CR LF one line end; otherwise the LF would yield an empty line, which decodes
            // as an acknowledgement.
            if (c == '\n' && m_pending.isEmpty())
                continue;
            lines.append(decodeLine(m_pending));
            m_pending.clear();
        } else if (m_pending.size() < MaxLine) {
            m_pending.append(c);
        } else {
            // An over-long line is garbage; what follows up to its end is dropped.
            m_pending = QByteArray(MaxLine, '?');
        }
    }
    return lines;
}

} // namespace slcan
