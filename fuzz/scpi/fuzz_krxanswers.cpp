// The legacy single-letter parser fed as a device would feed it: each input
// line answers whatever command is awaited, the first one the "#".
#include "baseconnection.h"
#include "krxparser.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace {
// Drives KrxParser through a stub transport, with no device behind it. Once the parser is open,
// feed() emits each input line as readyRead, while writes go nowhere, so the answers do not depend
// on what was asked. After the last line the module's channel counts and measured voltages are
// checked.
class FeedConnection : public BaseConnection
{
    Q_OBJECT
public:
    bool open() override { return true; }
    void close() override { }
    bool isConnected() const override { return true; }
    QString address() const override { return QStringLiteral("fuzz"); }
    void write(const QString &) override { }
    bool waitForData(int) override { return false; }
    void feed(const QByteArray &line) { emit readyRead(line); }

signals:
    void readyRead(const QByteArray &answer);
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FeedConnection connection;
    KrxParser parser;
    parser.setConnection(&connection);
    if (!parser.open())
        __builtin_trap();
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    for (const QByteArray &line : input.split('\n')) {
        connection.feed(line.simplified());
        // Such a line is used twice: "!X" is first fed as an answer, then "X" is handed over as a
        // write command, so commands and answers mix.
        if (line.startsWith('!'))
            parser.setModuleWriteCommand(line.mid(1));
    }
    const int n = parser.module.channelNumber().value;
    if (n < 1 || n > 2 || parser.module.channelCount() > 2)
        __builtin_trap();
    for (int i = 0; i < parser.module.channelCount(); ++i) {
        const float v = parser.module.channel(i)->voltageMeasure().value;
        // Only NaN differs from itself; an infinite reading passes.
        if (v != v)
            __builtin_trap();
    }
    return 0;
}

#include "fuzz_krxanswers.moc"
