// A raw SocketCAN socket (Linux).
#include "canport.h"

#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcCanTransport)

namespace {

// Each read or write on the socket carries one whole struct can_frame, so unlike the serial port
// no line assembly or setup dialogue is needed. m_fd is -1 whenever the socket is closed.
class SocketCanPort : public CanPort
{
public:
    explicit SocketCanPort(const QString &name)
        : m_name(name)
    { }
    ~SocketCanPort() override { SocketCanPort::close(); }

    bool open(QString *error) override
    {
        m_fd = ::socket(PF_CAN, SOCK_RAW, CAN_RAW);
        if (m_fd < 0) {
            *error = QStringLiteral("Failed to open a CAN socket for %1: %2")
                         .arg(m_name, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        struct ifreq request;
        std::memset(&request, 0, sizeof request);
        const QByteArray name = m_name.toLocal8Bit();
        // A name of exactly IFNAMSIZ bytes is refused too, as the zeroed ifr_name needs one byte
        // left for its terminating NUL.
        if (name.size() >= IFNAMSIZ) {
            *error = QStringLiteral("CAN interface name too long: %1").arg(m_name);
            close();
            return false;
        }
        std::memcpy(request.ifr_name, name.constData(), size_t(name.size()));
        // Binding takes an interface index, not a name, so the name is looked up first. The error
        // text is made before close() can change errno.
        if (::ioctl(m_fd, SIOCGIFINDEX, &request) < 0) {
            *error = QStringLiteral("Failed to find CAN interface %1: %2")
                         .arg(m_name, QString::fromLocal8Bit(std::strerror(errno)));
            close();
            return false;
        }
        struct sockaddr_can address;
        std::memset(&address, 0, sizeof address);
        address.can_family = AF_CAN;
        address.can_ifindex = request.ifr_ifindex;
        if (::bind(m_fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address) < 0) {
            *error = QStringLiteral("Failed to bind CAN interface %1: %2")
                         .arg(m_name, QString::fromLocal8Bit(std::strerror(errno)));
            close();
            return false;
        }
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        return true;
    }

    bool write(const canframes::WireFrame &frame) override
    {
        struct can_frame f;
        std::memset(&f, 0, sizeof f);
        // The kernel tells the two formats apart by a flag in the identifier: extended 0x123 goes
        // out as 0x80000123, standard 0x123 as 0x123.
        f.can_id =
            frame.extended ? ((frame.id & CAN_EFF_MASK) | CAN_EFF_FLAG) : (frame.id & CAN_SFF_MASK);
        const QByteArray payload = frame.payload.left(8);
        f.can_dlc = quint8(payload.size());
        std::memcpy(f.data, payload.constData(), size_t(payload.size()));
        // There is no retry: with the socket non-blocking, a full queue gives false at once, and
        // the transport records a bus write error.
        return ::write(m_fd, &f, sizeof f) == ssize_t(sizeof f);
    }

    QVector<canframes::WireFrame> readAvailable() override
    {
        QVector<canframes::WireFrame> frames;
        struct can_frame f;
        // Ends at the frame limit or at the first read that gives no whole frame, which includes
        // an empty queue.
        while (
            frames.size() < MaxFramesPerRead && ::read(m_fd, &f, sizeof f) == ssize_t(sizeof f)) {
            // Error reports and remote requests carry no data for the library; they are skipped
            // and do not count towards the limit.
            if (f.can_id & (CAN_ERR_FLAG | CAN_RTR_FLAG))
                continue;
            canframes::WireFrame w;
            w.extended = f.can_id & CAN_EFF_FLAG;
            // The mask strips the flag bits, so the id holds the bare identifier and the format is
            // kept only in extended.
            w.id = f.can_id & (w.extended ? CAN_EFF_MASK : CAN_SFF_MASK);
            // The length is capped at 8, the size of the data array.
            w.payload = QByteArray(reinterpret_cast<const char *>(f.data), qMin(int(f.can_dlc), 8));
            frames.append(w);
        }
        return frames;
    }

    void close() override
    {
        // May be called repeatedly: after a failed open(), by the transport thread and again by
        // the destructor. Resetting m_fd prevents closing a descriptor number that has since been
        // reused.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    QString m_name;
    int m_fd = -1;
};

} // namespace

// The port comes back unopened; a wrong interface name shows only when open() is called.
std::unique_ptr<CanPort> makeSocketCanPort(const QString &interfaceName)
{
    return std::make_unique<SocketCanPort>(interfaceName);
}
