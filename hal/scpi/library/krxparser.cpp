/*
 * Runs a dialogue with one request outstanding at a time: an accepted answer is filed under the
 * letter last sent, then the next request goes out. open() starts it with '#'; after that
 * writeNextCommand() sends a queued command if there is one, else the next poll letter.
 * m_lastLetter and m_channelIndex give an answer its meaning, so they must not change between a
 * request and the handling of its answer. A time-out marks the module as not alive and goes back
 * to '#', and other answers are ignored until an identification arrives.
 */
#include "krxparser.h"

#include "baseconnection.h"

#include "scpilog.h"

#include <cfloat>
#include <cmath>

namespace {
KValue<float> okFloat(double value)
{
    return KValue<float>(static_cast<float>(value), KQualityOk);
}

// '#' and the two markers are left out on purpose: m_lastPollLetter may only hold letters from
// which writeNextCommand() can continue the cycle.
bool isPollLetter(char letter)
{
    return QByteArray("DLMNVUIST").contains(letter);
}

// "nan", "inf" and numbers beyond the float range are no readings.
bool isReading(double value)
{
    return std::isfinite(value) && std::fabs(value) <= FLT_MAX;
}
} // namespace

KrxParser::KrxParser(QObject *parent)
    : AsciiParser(2, parent)
{
    module.setFirmwareName(KValue<QByteArray>("KRX", KQualityOk));
    module.setChannelNumber(KValue<int>(2, KQualityOk));
    // No answer parsed here carries these flags, so they are set good once. Later changes copy the
    // stored status and alter single flags, which keeps these.
    ModuleStatus status;
    status.setSafetyLoopGood(true);
    status.setSupplyGood(true);
    status.setModuleGood(true);
    status.setTemperatureGood(true);
    status.setNoSumError(true);
    module.setStatus(KValue<ModuleStatus>(status, KQualityOk));

    connect(&m_answerTimer, &AnswerTimer::timeout, this, &KrxParser::timeout);
}

void KrxParser::setConnection(BaseConnection *connection)
{
    m_connection = connection;
    // BaseConnection itself has no readyRead signal, the concrete transports declare it, so this
    // connect goes by name and a mismatch shows only at run time.
    connect(connection, SIGNAL(readyRead(QByteArray)), this, SLOT(answerReceived(QByteArray)));
    connect(connection, &BaseConnection::connectFailed, this, [this] {
        if (m_closed)
            return;
        // Only the alive flag falls here. The answer timer is left running, so timeout() still
        // gets to send '#' again.
        module.setAlive(KValue<bool>(false, KQualityOk));
        emit progress();
    });
    // The device is lost when it falls silent, not when the echoed line is slow.
    connect(connection, &BaseConnection::echoReceived, this, [this] {
        // An echo may extend a wait but not begin one: with no request outstanding, the timer
        // would end in timeout() and report the device as lost.
        if (m_answerTimer.isActive())
            m_answerTimer.start();
    });
}

int KrxParser::pendingCommands() const
{
    // A command leaves the queue when it is sent but counts until it is answered: two queued and
    // one sent make 3. After a time-out '#' has replaced the marker, and m_writeUnconfirmed keeps
    // the command counted.
    const bool awaited = m_lastLetter == readMarker || m_lastLetter == writeMarker;
    return m_queue.size() + (awaited || m_writeUnconfirmed ? 1 : 0);
}

bool KrxParser::open()
{
    if (!m_connection || !m_connection->open())
        return false;
    m_closed = false;
    // The line need not be connected yet: the TCP transport keeps this request and sends it once
    // the connect succeeds.
    write('#');
    return true;
}

void KrxParser::close()
{
    // Set before the connection closes, so that a connectFailed() raised while closing is ignored.
    m_closed = true;
    if (m_connection)
        m_connection->close();
}

bool KrxParser::isConnected() const
{
    return m_connection && m_connection->isConnected();
}

QString KrxParser::address() const
{
    return m_connection ? m_connection->address() : QString();
}

void KrxParser::send(const QString &text)
{
    if (!m_connection)
        return;
    qCDebug(lcScpi, "Request %s", qPrintable(text.trimmed().left(80)));
    m_connection->write(text);
    m_answerTimer.start();
}

void KrxParser::write(char letter)
{
    m_lastLetter = letter;
    if (isPollLetter(letter))
        m_lastPollLetter = letter;
    QString text = QString(QLatin1Char(letter));
    // Poll letters carry the channel counted from 1, so 'U' with m_channelIndex 1 is sent as "U2";
    // 'W' and '#' go without a digit.
    if (letter != 'W' && letter != '#')
        text += QString::number(m_channelIndex + 1);
    send(text);
}

void KrxParser::writeNextCommand()
{
    // Queued commands go before polling, one per answer. The marker replaces the letter so that
    // the answer is not stored as a reading.
    if (!m_queue.isEmpty()) {
        const KrxCommand command = m_queue.takeFirst();
        m_lastLetter = command.read ? readMarker : writeMarker;
        send(command.command);
        return;
    }
    // A write does not disturb the cycle: sent after 'U' was answered, it is followed by 'I'.
    // After '#' or a raw read no case matches, and polling starts at 'D' on the current channel.
    const char from = m_lastLetter == writeMarker ? m_lastPollLetter : m_lastLetter;
    char next = 'D';
    switch (from) {
    case 'D':
        next = 'L';
        break;
    case 'L':
        next = 'M';
        break;
    case 'M':
        next = 'N';
        break;
    case 'N':
        next = 'V';
        break;
    case 'V':
        next = 'U';
        break;
    case 'U':
        next = 'I';
        break;
    case 'I':
        next = 'S';
        break;
    case 'S':
        next = 'T';
        break;
    case 'T':
        // 'T' ends the round of one channel and next stays 'D'. With two channels "T1" is followed
        // by "D2" and "T2" by "D1"; with one channel the index stays 0.
        m_channelIndex = (module.channelNumber().value == 2 && m_channelIndex == 0) ? 1 : 0;
        break;
    default:
        break;
    }
    write(next);
}

bool KrxParser::hasRoom()
{
    if (m_queue.size() < maxQueuedCommands)
        return true;
    // The callers return nothing, so the refusal is recorded here.
    m_refused = true;
    return false;
}

void KrxParser::setModuleReadCommand(const QByteArray &command)
{
    if (!hasRoom())
        return;
    // The command ends at its first NUL; bytes behind it are not sent.
    const int nul = command.indexOf('\0');
    m_queue.append({true, QString::fromLatin1(nul < 0 ? command : command.left(nul))});
}

void KrxParser::setModuleWriteCommand(const QByteArray &command)
{
    if (!hasRoom())
        return;
    const int nul = command.indexOf('\0');
    m_queue.append({false, QString::fromLatin1(nul < 0 ? command : command.left(nul))});
}

void KrxParser::setChannelVoltageSet(float value, int channel)
{
    if (!isValidChannel(channel))
        return;
    // The value line and its "G" line are queued together, in this order: 1500 for channel 0
    // becomes "D1=1500" and then "G1". The value keeps six significant digits.
    const QString digit = QString::number(channel + 1);
    m_queue.append({false, QStringLiteral("D%1=%2").arg(digit, QString::number(value, 'g', 6))});
    m_queue.append({false, QStringLiteral("G%1").arg(digit)});
}

void KrxParser::setChannelVoltageRampSpeed(float value, int channel)
{
    if (!isValidChannel(channel))
        return;
    const QString digit = QString::number(channel + 1);
    m_queue.append({false, QStringLiteral("V%1=%2").arg(digit, QString::number(value, 'g', 6))});
    m_queue.append({false, QStringLiteral("G%1").arg(digit)});
}

void KrxParser::setModuleVoltageRampSpeed(float percent)
{
    // The percentage refers to each channel's own nominal voltage: 20 with a nominal of 4000
    // queues "V1=800" for channel 0. The loop ends at the first channel that is not usable.
    for (int i = 0; module.isUsableChannel(i); ++i)
        setChannelVoltageRampSpeed(percent * module.channel(i)->voltageNominal().value / 100, i);
}

// More than a test: a channel that is not usable also sets the module's input error, so do not
// call this just to probe.
bool KrxParser::isValidChannel(int channel)
{
    if (module.isUsableChannel(channel))
        return true;
    ModuleStatus status = module.status().value;
    status.setInputError(true);
    module.setStatus(KValue<ModuleStatus>(status, KQualityOk));
    return false;
}

double KrxParser::exponentNumber(const QByteArray &text)
{
    QByteArray number = text;
    // The device writes the exponent without an 'E': "12345-02" becomes "12345E-02", which is
    // 123.45. The search starts at 1 to pass over a leading sign, so "-12345-02" gives -123.45.
    // Text that is no number gives 0.
    const int minus = number.indexOf('-', 1);
    if (minus > 1)
        number.insert(minus, 'E');
    bool ok = false;
    const double value = number.toDouble(&ok);
    // A number beyond the range stays infinite, so that it is refused.
    return ok || std::isinf(value) ? value : 0.0;
}

void KrxParser::answerReceived(const QByteArray &answer)
{
    // Only an identification answer carries ";". After a time-out we wait
    // for one, and one that turns up while polling is a late duplicate:
    // either way the outstanding request is still awaited.
    const bool identification = answer.contains(';');
    if (m_resynchronising && !identification)
        return;
    if (!m_resynchronising && identification && isPollLetter(m_lastLetter))
        return;
    if (m_resynchronising) {
        m_resynchronising = false;
        m_lastLetter = '#';
    }
    // Must come before the next request is sent, because send() starts the timer again; stopped
    // later, that request would have no time-out.
    m_answerTimer.stop();
    m_writeUnconfirmed = false;

    ++m_answerCount;
    emit dataReceived(m_answerCount);

    if (answer == "?WCN") {
        // Only a request for the second channel tells that the device has
        // one channel; refused elsewhere, the answer is just an error.
        if (isPollLetter(m_lastLetter) && m_channelIndex == 1) {
            // The second channel was refused, so the device has one. Polling starts over with
            // "D1", and queued commands wait for the answer to that.
            module.setChannelNumber(KValue<int>(1, KQualityOk));
            m_channelIndex = 0;
            write('D');
        } else {
            writeNextCommand();
        }
        module.setAlive(KValue<bool>(true, KQualityOk));
        emit progress();
        return;
    }
    // There is no return after the error is noted: a raw read still receives the error text as its
    // answer.
    if (answer == "????" || answer == "?TOT") {
        ModuleStatus status = module.status().value;
        status.setInputError(true);
        module.setStatus(KValue<ModuleStatus>(status, KQualityOk));
        ModuleEventStatus events = module.eventStatus().value;
        events.setInputError(true);
        module.setEventStatus(KValue<ModuleEventStatus>(events, KQualityOk));
    } else if (answer.startsWith("? UMAX=")) {
        if (ScpiChannel *channel = module.channel(m_channelIndex)) {
            ChannelStatus status = channel->status().value;
            status.setInputError(true);
            channel->setStatus(KValue<ChannelStatus>(status, KQualityOk));
            ChannelEventStatus events = channel->eventStatus().value;
            events.setInputError(true);
            channel->setEventStatus(KValue<ChannelEventStatus>(events, KQualityOk));
        }
    }

    // The order matters: writeNextCommand() overwrites m_lastLetter and may change m_channelIndex,
    // which are needed here to file the answer.
    handleAnswer(m_lastLetter, answer);
    writeNextCommand();
    module.setAlive(KValue<bool>(true, KQualityOk));
    emit progress();
}

void KrxParser::handleAnswer(char letter, const QByteArray &answer)
{
    if (letter == '#') {
        parseIdentifier(answer);
        return;
    }
    // A raw answer is passed on whole and belongs to the module, whichever channel is being
    // polled.
    if (letter == readMarker) {
        module.setReadAnswer(KValue<QByteArray>(answer, KQualityOk));
        return;
    }
    ScpiChannel *channel = module.channel(m_channelIndex);
    if (!channel)
        return;
    // Limits come as plain numbers, the other readings in the device's exponent form. A value out
    // of range returns before any setter, so the cached one stays, and polling goes on.
    if (QByteArray("DLMNVUI").contains(letter)) {
        const double reading =
            (letter == 'M' || letter == 'N') ? answer.toDouble() : exponentNumber(answer);
        if (!isReading(reading))
            return;
    }
    switch (letter) {
    case 'D':
        channel->setVoltageSet(okFloat(exponentNumber(answer)));
        break;
    case 'L':
        channel->setCurrentSet(okFloat(exponentNumber(answer)));
        break;
    case 'M':
        channel->setVoltageLimit(okFloat(answer.toDouble()));
        module.updateVoltageLimit();
        break;
    case 'N':
        channel->setCurrentLimit(okFloat(answer.toDouble()));
        module.updateCurrentLimit();
        break;
    case 'V':
        channel->setVoltageRamp(okFloat(exponentNumber(answer)));
        break;
    case 'U':
        channel->setVoltageMeasure(okFloat(exponentNumber(answer)));
        break;
    case 'I':
        channel->setCurrentMeasure(okFloat(exponentNumber(answer)));
        break;
    case 'S':
        parseStatusString(m_channelIndex, answer);
        break;
    case 'T':
        parseStatusWord(m_channelIndex, answer);
        break;
    default:
        break; // the answer to a raw or typed write
    }
}

void KrxParser::parseIdentifier(const QByteArray &answer)
{
    // The fields are serial number, firmware release, nominal voltage and nominal current.
    // "480123;3.10;4000V;3mA" gives serial number 480123, release "3.10", 4000 and 0.003. An
    // answer with fewer than four fields changes nothing, yet polling still follows it.
    const QList<QByteArray> fields = answer.split(';');
    if (fields.size() < 4)
        return;
    // Two channels until a request for the second one is refused: a device
    // found again may have more channels than the one it had before.
    module.setChannelNumber(KValue<int>(2, KQualityOk));
    const int channels = module.channelNumber().value;

    QByteArray voltage = fields.at(2);
    if (voltage.endsWith('V')) {
        voltage.chop(1);
        const KValue<float> nominal = okFloat(voltage.toDouble());
        for (int i = 0; i < channels && module.channel(i) && isReading(voltage.toDouble()); ++i)
            module.channel(i)->setVoltageNominal(nominal);
        module.updateVoltageNominal();
    }

    // Stored in amperes: "500uA" gives 500 * 0.000001 = 0.0005. Without either suffix 0 is stored.
    QByteArray current = fields.at(3);
    double amperes = 0;
    if (current.endsWith("uA")) {
        current.chop(2);
        amperes = current.toDouble() * 0.000001;
    } else if (current.endsWith("mA")) {
        current.chop(2);
        amperes = current.toDouble() * 0.001;
    }
    for (int i = 0; i < channels && module.channel(i); ++i)
        module.channel(i)->setCurrentNominal(okFloat(amperes));
    module.updateCurrentNominal();

    module.setSerialNumber(KValue<int>(fields.at(0).toInt(), KQualityOk));
    module.setFirmwareRelease(KValue<QByteArray>(fields.at(1), KQualityOk));
}

void KrxParser::parseStatusString(int index, const QByteArray &text)
{
    ScpiChannel *channel = module.channel(index);
    if (!channel)
        return;
    // Work on copies, so that flags set by parseStatusWord() survive. Events are only ever set
    // here, not cleared, so a short trip stays visible after the status has moved on.
    ChannelStatus status = channel->status().value;
    ChannelEventStatus events = channel->eventStatus().value;
    if (text == "ON") {
        status.setOn(true);
    } else if (text == "OFF") {
        status.setOn(false);
    } else if (text == "INH") {
        status.setExternalInhibit(true);
        events.setExternalInhibit(true);
    } else if (text == "L2H" || text == "H2L") {
        status.setRamping(true);
    } else if (text == "TRP") {
        status.setCurrentTrip(true);
        events.setCurrentTrip(true);
    }
    channel->setStatus(KValue<ChannelStatus>(status, KQualityOk));
    channel->setEventStatus(KValue<ChannelEventStatus>(events, KQualityOk));
}

void KrxParser::parseStatusWord(int index, const QByteArray &text)
{
    ScpiChannel *channel = module.channel(index);
    if (!channel)
        return;
    // A decimal number of which the low eight bits count. "132" is 128 + 4, so bits 7 and 2 are
    // set: the channel is positive and not in constant voltage.
    const unsigned int word = text.toUInt() & 0xFFu;
    const auto bit = [word](int n) { return (word >> n & 1u) != 0; };
    ChannelStatus status = channel->status().value;
    ChannelEventStatus events = channel->eventStatus().value;
    status.setManual(bit(1));
    status.setPositive(bit(2));
    status.setHardwareOff(bit(3));
    status.setKillEnable(bit(4));
    status.setExternalInhibit(bit(5));
    if (bit(5))
        events.setExternalInhibit(true);
    // One bit stands for both limits and does not tell which was reached, so both flags follow it.
    status.setVoltageLimit(bit(6));
    status.setCurrentLimit(bit(6));
    if (bit(6)) {
        events.setVoltageLimit(true);
        events.setCurrentLimit(true);
    }
    // This bit is inverted: constant voltage holds while it is 0.
    status.setConstantVoltage(!bit(7));
    if (!bit(7))
        events.setConstantVoltage(true);
    channel->setStatus(KValue<ChannelStatus>(status, KQualityOk));
    channel->setEventStatus(KValue<ChannelEventStatus>(events, KQualityOk));
    module.updateStatusKillEnable();
}

void KrxParser::timeout()
{
    // A process held up on a busy machine may run this timer before the answer that came in
    // time: take what has arrived first (an answer taken has sent the next request). The
    // device is lost only a whole time-out after the request left.
    if (!m_closed && m_connection) {
        // Bytes already there can run answerReceived() inside this call. It then sends the next
        // request, which makes the timer active again, and this time-out is void.
        m_connection->waitForData(0);
        if (m_answerTimer.isActive() || m_answerTimer.waitForRest(*m_connection))
            return;
    }
    // Warn only on the change from alive to lost, not at each further time-out of a silent device.
    if (module.isAlive().value && !m_closed)
        qCWarning(lcScpi, "Connection to device lost.");
    // Must precede write('#'), which overwrites the marker. The command is not sent again; it only
    // stays in pendingCommands() until an answer is accepted.
    if (m_lastLetter == readMarker || m_lastLetter == writeMarker)
        m_writeUnconfirmed = true;
    module.setAlive(KValue<bool>(false, KQualityOk));
    emit progress();
    // Tested after progress(), since a receiver may have called close(). Once closed, the lost
    // state is reported but nothing more is requested.
    if (m_closed)
        return;
    // The answer may still come late; ask for the identification and take
    // nothing but an identification answer until it arrives.
    m_resynchronising = true;
    write('#');
}
