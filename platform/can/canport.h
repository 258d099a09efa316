// One CAN interface a transport moves frames through: a SocketCAN network
// interface or a serial-line CAN adapter.
#ifndef CANPORT_H
#define CANPORT_H

#include "canframes.h"

#include <QString>
#include <QVector>
#include <memory>

class CanPort
{
public:
    virtual ~CanPort() = default;
    virtual bool open(QString *error) = 0;
    // False when the frame could not be handed to the interface.
    virtual bool write(const canframes::WireFrame &frame) = 0;
    // Frames received since the last call, at most about MaxFramesPerRead (the rest waits for
    // the next call, so a flooding interface cannot stretch a frame slot); never blocks.
    virtual QVector<canframes::WireFrame> readAvailable() = 0;
    static constexpr int MaxFramesPerRead = 64;
    // True once when the interface reported a frame it could not send.
    virtual bool takeWriteError() { return false; }
    virtual void close() = 0;
};

// A raw CAN socket on the named network interface.
std::unique_ptr<CanPort> makeSocketCanPort(const QString &interfaceName);
// A serial-line CAN adapter on the given device at the given "S<n>" bit-rate code.
std::unique_ptr<CanPort> makeSerialCanPort(const QString &device, int bitRateCode);

#endif
