// A serial-line CAN adapter (ASCII protocol) on a tty device.
#include "canport.h"
#include "slcan.h"

#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Drives the adapter through a non-blocking tty. One slcan::Reader is fed by both open() and
// readAvailable(), so a line split between the two is still put together. There is no lock: the
// transport opens the port before its thread starts, and then only that thread uses it until it is
// joined.
class SerialCanPort : public CanPort
{
public:
    SerialCanPort(const QString &device, int bitRateCode)
        : m_device(device)
        , m_bitRateCode(bitRateCode)
    { }
    // By the time the transport deletes the port, its thread has normally closed it; close() then
    // finds m_fd at -1 and does nothing.
    ~SerialCanPort() override { SerialCanPort::close(); }

    bool open(QString *error) override
    {
        // O_NONBLOCK lets readBytes() return at once when nothing has arrived, which the frame
        // slots depend on; O_NOCTTY keeps the adapter from becoming the controlling terminal.
        m_fd =
            ::open(m_device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            *error = QStringLiteral("Failed to open CAN adapter %1: %2")
                         .arg(m_device, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        struct termios t;
        if (::tcgetattr(m_fd, &t) == 0) {
            ::cfmakeraw(&t);
            ::cfsetispeed(&t, B115200);
            ::cfsetospeed(&t, B115200);
            ::tcsetattr(m_fd, TCSANOW, &t);
        }
        // Close a channel left open, set the bit rate, open: each answered by CR or BEL.
        const QByteArray setup = "C\rS" + QByteArray::number(m_bitRateCode) + "\rO\r";
        // The error text is built before close(), because close() writes to the device again and
        // can change errno.
        if (!writeAll(setup)) {
            *error = QStringLiteral("Failed to write to CAN adapter %1: %2")
                         .arg(m_device, QString::fromLocal8Bit(std::strerror(errno)));
            close();
            return false;
        }
        // Counts the answers to the three setup commands. BEL, CR, CR reaches 3 and succeeds,
        // since a BEL in first place belongs to the "C"; CR, BEL fails, since by then the bit rate
        // or the opening was refused.
        int answers = 0;
        QElapsedTimer timer;
        timer.start();
        while (answers < 3 && timer.elapsed() < 2000) {
            for (const slcan::Reader::Line &line : m_reader.feed(readBytes())) {
                if (line.kind == slcan::Reader::Line::Ack)
                    ++answers;
                else if (line.kind == slcan::Reader::Line::Error && answers >= 1) {
                    *error =
                        QStringLiteral("CAN adapter %1 refused to open the channel").arg(m_device);
                    close();
                    return false;
                } else if (line.kind == slcan::Reader::Line::Error) {
                    ++answers; // closing a channel that was not open
                } else if (line.kind == slcan::Reader::Line::Frame) {
                    // Bus traffic can arrive between the answers; it is kept for the first
                    // readAvailable().
                    m_early.append(line.frame);
                }
            }
            if (answers < 3)
                QThread::msleep(5);
        }
        if (answers < 3) {
            *error = QStringLiteral("No answer from a CAN adapter on %1").arg(m_device);
            close();
            return false;
        }
        return true;
    }

    bool write(const canframes::WireFrame &frame) override
    {
        return writeAll(slcan::encode(frame));
    }

    QVector<canframes::WireFrame> readAvailable() override
    {
        QVector<canframes::WireFrame> frames = m_early;
        m_early.clear();
        // Acknowledgements are dropped here, so a write is never matched to its answer. A BEL only
        // sets a flag that takeWriteError() hands out once, however many arrived before.
        for (const slcan::Reader::Line &line : m_reader.feed(readBytes())) {
            if (line.kind == slcan::Reader::Line::Frame)
                frames.append(line.frame);
            else if (line.kind == slcan::Reader::Line::Error)
                m_writeError = true;
        }
        return frames;
    }

    bool takeWriteError() override
    {
        const bool error = m_writeError;
        m_writeError = false;
        return error;
    }

    void close() override
    {
        // The channel is closed on the adapter before the descriptor goes; a failure to send that
        // is ignored.
        if (m_fd >= 0) {
            writeAll("C\r");
            ::close(m_fd);
        }
        m_fd = -1;
    }

private:
    bool writeAll(const QByteArray &bytes)
    {
        if (m_fd < 0)
            return false;
        int done = 0;
        QElapsedTimer timer;
        timer.start();
        // Handles partial writes by going on from the bytes already taken. The 100 ms count from
        // the start of the call but are checked only when a write makes no progress.
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += int(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else if (timer.elapsed() > 100) {
                // Gives open() a meaningful strerror text for the timeout.
                errno = ETIMEDOUT;
                return false;
            }
        }
        return true;
    }

    QByteArray readBytes()
    {
        // A frame line is at most 27 bytes ("T", 8 + 1 + 16 digits, CR).
        constexpr int maxBytes = MaxFramesPerRead * 27;
        QByteArray bytes;
        char buffer[512];
        ssize_t n;
        // The cap of 64 * 27 = 1728 bytes is tested before each read, so the last read may pass it
        // by up to 511 bytes. Unread bytes stay in the tty for the next call.
        while (
            m_fd >= 0 && bytes.size() < maxBytes && (n = ::read(m_fd, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, int(n));
        return bytes;
    }

    QString m_device;
    int m_bitRateCode;
    int m_fd = -1;
    slcan::Reader m_reader;
    QVector<canframes::WireFrame> m_early;
    bool m_writeError = false;
};

} // namespace

std::unique_ptr<CanPort> makeSerialCanPort(const QString &device, int bitRateCode)
{
    return std::make_unique<SerialCanPort>(device, bitRateCode);
}
