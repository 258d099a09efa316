#ifndef VARN_KRXPARSER_H
#define VARN_KRXPARSER_H

#include "answertimer.h"
#include "asciiparser.h"

#include <QList>

// The legacy single-letter protocol: a device of at most two channels that
// answers a letter and a channel digit. It is identified with "#" and then
// polled in an endless cycle, one command per answer.
class KrxParser : public AsciiParser
{
    Q_OBJECT
public:
    struct KrxCommand
    {
        bool read;
        QString command;
    };

    explicit KrxParser(QObject *parent = nullptr);

    void setConnection(BaseConnection *connection) override;
    bool open() override;
    void close() override;
    bool isConnected() const override;
    QString address() const override;

    void write(char letter);
    void writeNextCommand();
    int pendingCommands() const override;

    void setModuleReadCommand(const QByteArray &command) override;
    void setModuleWriteCommand(const QByteArray &command) override;

    // Typed setters of this protocol; no item write reaches them.
    using AsciiParser::setChannelVoltageRampSpeed;
    using AsciiParser::setChannelVoltageSet;
    using AsciiParser::setModuleVoltageRampSpeed;
    void setChannelVoltageSet(float value, int channel);
    void setChannelVoltageRampSpeed(float value, int channel);
    void setModuleVoltageRampSpeed(float percent);
    bool isValidChannel(int channel);

    void parseIdentifier(const QByteArray &answer);
    void parseStatusString(int channel, const QByteArray &text);
    void parseStatusWord(int channel, const QByteArray &text);

    static double exponentNumber(const QByteArray &text);

signals:
    void dataReceived(int count);

public slots:
    void answerReceived(const QByteArray &answer);

private slots:
    void timeout();

private:
    // False, and the set refused, when the queue is full.
    bool hasRoom();
    void send(const QString &text);
    void handleAnswer(char letter, const QByteArray &answer);

    // Markers in place of a letter: a raw read, and a write whose answer
    // must not be taken for the answer of a poll letter.
    static constexpr char readMarker = '@';
    static constexpr char writeMarker = '!';

    BaseConnection *m_connection = nullptr;
    QList<KrxCommand> m_queue;
    char m_lastLetter = 0;
    char m_lastPollLetter = 0; // the cycle goes on from here after a write
    int m_answerCount = 0;
    int m_channelIndex = 0;
    bool m_resynchronising = false;
    bool m_writeUnconfirmed = false; // a write timed out unanswered
    bool m_closed = false;
    AnswerTimer m_answerTimer {answerTimeoutMs};
};

#endif // VARN_KRXPARSER_H
