// The SCPI parser fed as a device would feed it: each input line is the
// answer to whatever request is awaited, the first one to the
// identification. Afterwards the cache is read through the item interface.
#include "baseconnection.h"
#include "scpiparser.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace {
// A transport whose answers come from the fuzz input.
class FeedConnection : public BaseConnection
{
    Q_OBJECT
public:
    bool open() override { return true; }
    void close() override { }
    bool isConnected() const override { return true; }
    QString address() const override { return QStringLiteral("fuzz"); }
    void write(const QString &) override { ++written; }
    bool waitForData(int) override { return false; }
    void feed(const QByteArray &line) { emit readyRead(line); }

    int written = 0;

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
    ScpiParser parser;
    parser.setConnection(&connection);
    if (!parser.open())
        __builtin_trap();
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    for (const QByteArray &line : input.split('\n')) {
        // The transport hands over lines without line end, blanks collapsed.
        connection.feed(line.simplified());
        // A set now and then, so that the queue meets the answers too.
        if (line.startsWith('!'))
            parser.setChannelVoltageSet("1", 0);
    }
    // Each answer asks for exactly one next request.
    if (connection.written > input.count('\n') + 2 + input.count('!'))
        __builtin_trap();
    const int n = parser.module.channelNumber().value;
    if (n < 0 || n > ScpiParser::maxChannels
        || parser.module.channelCount() > ScpiParser::maxChannels)
        __builtin_trap();
    for (int i = 0; i < parser.module.channelCount(); ++i) {
        const float v = parser.module.channel(i)->voltageMeasure().value;
        if (v != v)
            __builtin_trap(); // a reading that is no number was stored
    }
    return 0;
}

#include "fuzz_scpianswers.moc"
