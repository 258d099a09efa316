// Feeds any sequence of received CAN frames to FirmwareUpdate in each of its
// states (scan, flash and compare procedures, register read, far-memory read
// with the event memory reading) and checks what must always hold.
//
// Input: byte 0 picks the starting operation; then records of 11 bytes:
// identifier (2 bytes, big-endian), control (bits 0-3 DLC, bit 7 a poll tick
// before the frame), 8 data bytes.

#include "eventmemory.h"
#include "firmwareupdate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Plays received frames into one FirmwareUpdate and one EventMemory, which are set up once and
// shared by all runs. Each run sets the target, starts the operation picked by byte 0, feeds the
// records as ticks and frames, and checks the state and module list after each frame. It ends by
// aborting both objects, since the next run starts on the same ones.
FirmwareUpdate *update = nullptr;
EventMemory *memory = nullptr;
QTemporaryDir *folder = nullptr;
QString firmware;
int lastProgress = 0;

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    folder = new QTemporaryDir;
    firmware = folder->filePath(QStringLiteral("fuzz.hex"));
    QFile file(firmware);
    // Intel HEX without data records: an extended address record, an end record, an empty line and
    // a second end record.
    if (file.open(QIODevice::WriteOnly))
        file.write(":020000040000FA\n:00000001FF\n\n:00000001FF\n");
    update = new FirmwareUpdate;
    update->setFrameSink([](const CanTunnelFrame *frames, int count) {
        for (int i = 0; i < count; ++i) {
            // Frames to be sent must keep to classic CAN: at most 8 data bytes and an 11-bit
            // identifier.
            check(canFrameLength(frames[i]) <= 8);
            check(canFrameIdentifier(frames[i]) <= 0x7FF);
        }
        return true;
    });
    QObject::connect(update, &FirmwareUpdate::progress, [](int percent) {
        check(percent >= 0 && percent <= 100);
        lastProgress = percent;
    });
    memory = new EventMemory;
    memory->setFirmwareUpdate(update);
    memory->setDirectory(folder->path());
    memory->setSerialNumber(QStringLiteral("1"));
    memory->setCanAddress(0x210);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    update->connectToCrate(QStringLiteral("fuzz"));
    update->setModuleId(0x210);
    update->setDeviceName(QStringLiteral("R52W1"));
    update->setFileName(firmware);
    // A remainder of 0 starts nothing further here. Byte 0x08 gives 8 % 6 = 2, a compare; 0x83
    // gives 131 % 6 = 5, an event memory reading with the internal memory flag on, as bit 7 is
    // set.
    switch (data[0] % 6) {
    case 1:
    case 2:
        update->setCompareOnly(data[0] % 6 == 2);
        update->start();
        break;
    case 3:
        update->readRegister32(0x210, 0x10);
        break;
    case 4:
        update->readFarMemory(0x210, 0x400000);
        break;
    case 5:
        memory->setInternalMemory(data[0] & 0x80);
        memory->startReading();
        break;
    default:
        break;
    }
    // A tail shorter than a whole record is ignored.
    for (size_t at = 1; at + 11 <= size; at += 11) {
        if (data[at + 2] & 0x80)
            update->timeout();
        uint8_t bytes[8];
        std::memcpy(bytes, data + at + 3, 8);
        // The mask keeps 11 bits: bytes 0xFA 0x10 give 0xFA10 & 0x7FF = 0x210, the module address
        // used above.
        CanTunnelFrame frame = makeCanFrame((data[at] << 8 | data[at + 1]) & 0x7FF, bytes, 8);
        // This replaces the length of 8 given to makeCanFrame, so length codes 9 to 15 reach the
        // handler too, although a frame holds only 8 data bytes.
        frame.control = uint16_t(data[at + 2] & 0x0F);
        update->handleReceivedFrame(frame);

        const int state = update->state();
        check(state == 0 || (state >= 2 && state <= 13 && state != 9));
        // Together with the check before it, this holds a running procedure to states 2 to 8 and
        // 10.
        check(!update->procedureRunning() || (state >= 2 && state <= 10));
        const QList<Module> modules = update->modules();
        // Strictly rising addresses mean the list is sorted and names no module twice; each
        // address is also a multiple of 8.
        for (int i = 1; i < modules.size(); ++i)
            check(modules.at(i - 1).canAddress < modules.at(i).canAddress);
        for (const Module &module : modules)
            check((module.canAddress & 7) == 0 && module.deviceName.size() <= 6);
    }
    // The path is read before the abort and the file removed after it, so dumps do not pile up in
    // the shared folder.
    const QString dump = memory->filePath();
    memory->abort(QStringLiteral("end of input"));
    if (!dump.isEmpty())
        QFile::remove(dump);
    update->abortProcedure(QStringLiteral("end of input"));
    check(!update->procedureRunning());
    return 0;
}
