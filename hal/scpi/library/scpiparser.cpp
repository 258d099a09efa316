#include "scpiparser.h"

#include "baseconnection.h"

#include "scpilog.h"

#include <algorithm>

ScpiParser::ScpiParser(QObject *parent)
    : AsciiParser(maxChannels, parent)
{
    connect(&answerTimer, &AnswerTimer::timeout, this, &ScpiParser::timeout);
}

void ScpiParser::setConnection(BaseConnection *transport)
{
    connection = transport;
    connect(transport, SIGNAL(readyRead(QByteArray)), this, SLOT(answerReceived(QByteArray)));
    connect(transport, &BaseConnection::connectFailed, this, &ScpiParser::connectionFailed);
    // On a serial line in echo mode a long command takes many round trips;
    // the device is lost only when it falls silent, not when the line is slow.
    connect(transport, &BaseConnection::echoReceived, this, [this] {
        if (answerTimer.isActive())
            answerTimer.start();
    });
}

bool ScpiParser::open()
{
    if (!connection || !connection->open())
        return false;
    closed = false;
    identified = false;
    requestModuleIdentification();
    return true;
}

void ScpiParser::close()
{
    // The answer timer runs out on its own and marks the device not alive.
    closed = true;
    if (connection)
        connection->close();
}

bool ScpiParser::isConnected() const
{
    return connection && connection->isConnected();
}

QString ScpiParser::address() const
{
    return connection ? connection->address() : QString();
}

void ScpiParser::write(ScpiKey newKey, const QString &command)
{
    key = newKey;
    // A few are enough to recognise late answers; more would only come from
    // a device that never answers its identification properly.
    if (newKey == identificationKey && identificationsUnanswered < 8)
        ++identificationsUnanswered;
    qCDebug(lcScpi, "Request %s", qPrintable(command.trimmed().left(80)));
    if (connection)
        connection->write(command);
    answerTimer.start();
}

bool ScpiParser::appendToSendQueue(ScpiCommand command)
{
    if (command.switchesOn && !module.isAlive().value) {
        m_refused = true;
        qCWarning(lcScpi, "An on for the device at %s refused: the device does not answer",
            qPrintable(address().left(80)));
        return false;
    }
    if (command.mergeable) {
        // Only over other set values: a switch between the two keeps its place in the order.
        for (auto it = sendQueue.end(); it != sendQueue.begin();) {
            --it;
            if (!it->mergeable)
                break;
            if (it->item == command.item) {
                *it = command;
                return true;
            }
        }
    }
    if (sendQueue.size() >= maxQueuedCommands) {
        m_refused = true;
        if (!queueFullReported) {
            queueFullReported = true;
            qCWarning(lcScpi, "Set commands refused: %d commands wait for the device at %s",
                int(sendQueue.size()), qPrintable(address().left(80)));
        }
        return false;
    }
    queueFullReported = false;
    sendQueue.append(command);
    return true;
}

void ScpiParser::requeueAwaitedSet()
{
    // Whether the device took it is not known (the connection dropped, or the device fell
    // silent, as it came). After close() nothing goes out any more.
    if (closed || !setAwaited)
        return;
    // Counted as waiting in the queue from now on, given up, or replaced there.
    setAwaited = false;
    ScpiCommand command = awaitedSet;
    if (command.switchesOn) {
        // The channel may have gone off by itself meanwhile; what came beside the on goes.
        if (command.withoutOn.isEmpty()) {
            giveUp(command, "an on does not pass a loss of the device");
            return;
        }
        giveUp(command, "its on does not pass a loss of the device; the rest goes");
        command.command = command.withoutOn;
        command.withoutOn.clear();
        command.switchesOn = false;
    }
    // An event reset could clear an event that came after it; a raw command may not bear
    // being taken twice.
    if (!command.repeatable) {
        giveUp(command, "it is not sent twice");
        return;
    }
    if (command.mergeable) {
        for (const ScpiCommand &queued : qAsConst(sendQueue)) {
            if (queued.mergeable && queued.item == command.item)
                return;
        }
    }
    // A device that never answers it (firmware without the command) is not lost for good.
    if (command.sends >= maxSends) {
        giveUp(command, "the device does not answer it");
        return;
    }
    sendQueue.prepend(command);
}

void ScpiParser::dropQueuedOns()
{
    for (auto it = sendQueue.begin(); it != sendQueue.end();) {
        if (!it->switchesOn) {
            ++it;
        } else if (!it->withoutOn.isEmpty()) {
            giveUp(*it, "its on does not pass a loss of the device; the rest goes");
            it->command = it->withoutOn;
            it->withoutOn.clear();
            it->switchesOn = false;
            ++it;
        } else {
            giveUp(*it, "an on does not pass a loss of the device");
            it = sendQueue.erase(it);
        }
    }
}

namespace {
template<typename T> KValue<T> inError(KValue<T> value)
{
    value.quality = KQualityError;
    value.timeStampLastRefresh = currentMsSinceEpoch();
    return value;
}
} // namespace

void ScpiParser::giveUp(const ScpiCommand &command, const char *why)
{
    qCWarning(lcScpi, "Set command given up after %d sends: %s (%s; device at %s)", command.sends,
        command.item.isEmpty() ? "-" : command.item.constData(), why,
        qPrintable(address().left(80)));
    // Until the device reports the value again (the next poll of it), it shows the error.
    const int slash = command.item.indexOf('/');
    const QByteArray name = slash < 0 ? command.item : command.item.left(slash);
    if (slash >= 0) {
        const int channel = command.item.mid(slash + 1).toInt();
        const int count = qMin(channelNumber(), maxChannels);
        const int first = channel == channelNumber() ? 0 : channel;
        const int last = channel == channelNumber() ? count - 1 : channel;
        for (int i = first; i <= last; ++i) {
            ScpiChannel *c = module.channel(i);
            if (!c)
                continue;
            if (name == "VoltageSet")
                c->setVoltageSet(inError(c->voltageSet()));
            else if (name == "VoltageBounds")
                c->setVoltageBounds(inError(c->voltageBounds()));
            else if (name == "CurrentSet")
                c->setCurrentSet(inError(c->currentSet()));
            else if (name == "CurrentBounds")
                c->setCurrentBounds(inError(c->currentBounds()));
            else if (name == "Control")
                c->setControl(inError(c->control()));
            else if (name == "EventStatus")
                c->setEventStatus(inError(c->eventStatus()));
            else if (name == "EventMask")
                c->setEventMask(inError(c->eventMask()));
            else if (name == "DelayedTripAction")
                c->setDelayedTripAction(inError(c->delayedTripAction()));
            else if (name == "DelayedTripTime")
                c->setDelayedTripTime(inError(c->delayedTripTime()));
            else if (name == "ExternalInhibitAction")
                c->setExternalInhibitAction(inError(c->externalInhibitAction()));
            else if (name == "VctCoefficient")
                c->setVctCoefficient(inError(c->vctCoefficient()));
            else if (name == "OutputMode")
                c->setOutputMode(inError(c->outputMode()));
        }
        return;
    }
    if (name == "VoltageRampSpeed")
        module.setVoltageRampSpeed(inError(module.voltageRampSpeed()));
    else if (name == "CurrentRampSpeed")
        module.setCurrentRampSpeed(inError(module.currentRampSpeed()));
    else if (name == "ModuleControl")
        module.setControl(inError(module.control()));
    else if (name == "ModuleEventStatus")
        module.setEventStatus(inError(module.eventStatus()));
    else if (name == "ModuleEventMask")
        module.setEventMask(inError(module.eventMask()));
    else if (name == "DigitalFilter")
        module.setDigitalFilter(inError(module.digitalFilter()));
    else if (name == "Read")
        module.setReadAnswer(inError(module.readAnswer()));
}

int ScpiParser::pendingCommands() const
{
    return sendQueue.size() + (setAwaited ? 1 : 0);
}

void ScpiParser::setFlushing(bool on)
{
    flushing = on;
}

void ScpiParser::refreshData()
{
    if (!identified) {
        requestModuleIdentification();
        return;
    }
    // An operator's set goes before any read still pending, static ones included:
    // they are read again after the set anyway. A disconnect flushes the same way.
    const bool sendNow = !sendQueue.isEmpty() && (flushing || cyclicOwed == 0);
    if (!staticRequests.isEmpty() && !sendNow) {
        const Request request = staticRequests.takeFirst();
        (this->*request)();
        return;
    }
    if (!sendNow) {
        if (cyclicRequests.isEmpty()) {
            requestModuleIdentification();
            return;
        }
        if (cyclicOwed > 0)
            --cyclicOwed;
        ++cyclicIndex;
        if (cyclicIndex >= cyclicRequests.size()) {
            cyclicIndex = 0;
            cycleCounter.store(KValue<int>(cycleCounter.value + 1, KQualityOk));
        }
        (this->*cyclicRequests.at(cyclicIndex))();
        return;
    }
    ScpiCommand command = sendQueue.takeFirst();
    ++command.sends;
    write(command.key, command.command);
    setAwaited = true;
    awaitedSet = command;
    if (sendQueue.isEmpty()) {
        batchSent = 0;
        readAllStaticValues();
    } else if (++batchSent >= setBatchSize) {
        // A flood of set commands must not stop the readings: a whole pass
        // of cyclic reads comes between two batches.
        batchSent = 0;
        cyclicOwed = cyclicRequests.size();
    }
}

void ScpiParser::readAllStaticValues()
{
    // The module ramp speeds come after the nominal values: a device that
    // answers them in V/s and A/s is converted to percent of those nominals,
    // and before the first identification they are still unknown.
    staticRequests = {&ScpiParser::requestModuleDigitalFilter,
        &ScpiParser::requestChannelVoltageNominal, &ScpiParser::requestChannelVoltageBounds,
        &ScpiParser::requestChannelCurrentNominal, &ScpiParser::requestChannelCurrentBounds,
        &ScpiParser::requestModuleRampSpeed, &ScpiParser::requestChannelEventMask,
        &ScpiParser::requestChannelControl};
    if (canRequestChannelDelayedTrip()) {
        staticRequests << &ScpiParser::requestChannelDelayedTripAction
                       << &ScpiParser::requestChannelDelayedTripTime
                       << &ScpiParser::requestChannelExternalInhibitAction;
    }
    if (canRequestChannelBipolar())
        staticRequests << &ScpiParser::requestChannelBipolar;
    if (canRequestChannelVctParameter())
        staticRequests << &ScpiParser::requestChannelVctCoefficient;
    if (canRequestHighVoltageOk())
        staticRequests << &ScpiParser::requestModuleHighVoltageOk;
    if (canRequestOutputMode()) {
        staticRequests << &ScpiParser::requestChannelOutputMode
                       << &ScpiParser::requestChannelOutputModeList
                       << &ScpiParser::requestChannelOutputPolarityList
                       << &ScpiParser::requestChannelOutputVoltageModeList
                       << &ScpiParser::requestChannelOutputCurrentModeList;
    }

    cyclicRequests = {&ScpiParser::requestChannelVoltageSet,
        &ScpiParser::requestChannelVoltageMeasure, &ScpiParser::requestChannelCurrentSet,
        &ScpiParser::requestChannelCurrentMeasure, &ScpiParser::requestChannelStatus,
        &ScpiParser::requestChannelEventStatus, &ScpiParser::requestModuleControlStatus,
        &ScpiParser::requestModuleSupplies};
    if (canRequestHardwareLimits() || canRequestSoftwareLimits())
        cyclicRequests << &ScpiParser::requestModuleLimits;
    if (canRequestChannelVctParameter())
        cyclicRequests << &ScpiParser::requestChannelTemperatureExternal;
}

void ScpiParser::timeout()
{
    // A process held up on a busy machine may run this timer before the answer that came in
    // time: take what has arrived first (an answer taken has sent the next request). The
    // device is lost only a whole time-out after the request left.
    if (!closed && connection) {
        connection->waitForData(0);
        if (answerTimer.isActive() || answerTimer.waitForRest(*connection))
            return;
    }
    // After close() the last answer may still be overdue: that is no loss.
    if (module.isAlive().value && !closed)
        qCWarning(lcScpi, "Connection to device lost.");
    // A set command left unanswered goes again: nobody knows whether the device
    // took it. The others wait for the device, but for an on.
    module.setAlive(KValue<bool>(false, KQualityOk));
    requeueAwaitedSet();
    dropQueuedOns();
    if (!closed) {
        // Start over from an identification: a device that lost one answer
        // or was restarted is found again, and an answer that still comes
        // late is taken under the key that is then awaited.
        identified = false;
        requestModuleIdentification();
    }
    emit progress();
}

void ScpiParser::connectionFailed()
{
    // The transport warned already; the answer timer asks again.
    if (closed)
        return;
    module.setAlive(KValue<bool>(false, KQualityOk));
    requeueAwaitedSet();
    dropQueuedOns();
    emit progress();
}

// ---- channel lists ------------------------------------------------------

int ScpiParser::channelNumber() const
{
    return module.channelNumber().value;
}

QString ScpiParser::channelList(int channel, bool withComma) const
{
    const int n = channelNumber();
    if (!module.firmwareName().value.startsWith("ZEV") && n == 1)
        return QString();
    const QChar separator = withComma ? QLatin1Char(',') : QLatin1Char(' ');
    if (channel == n && n >= 1)
        return QStringLiteral("%1(@0-%2)").arg(separator).arg(n - 1);
    if (channel >= 0 && channel < n)
        return QStringLiteral("%1(@%2)").arg(separator).arg(channel);
    return QString();
}

QString ScpiParser::channelQuery(const char *command) const
{
    return QLatin1String(command) + channelList(channelNumber(), false) + QLatin1String("\r\n");
}

QString ScpiParser::perChannelListQuery(const char *prefix) const
{
    QString command = QLatin1String(prefix);
    for (int i = 0; i < channelNumber() && i < maxChannels; ++i)
        command += QStringLiteral("LIST? (@%1);").arg(i);
    return command + QLatin1String("\r\n");
}

// ---- requests -----------------------------------------------------------

void ScpiParser::requestModuleIdentification()
{
    write(132, QStringLiteral("*IDN?;:READ:MOD:CHAN?;:READ:FIRM:NAME?;REL?\r\n"));
}

void ScpiParser::requestModuleRampSpeed()
{
    write(96, QStringLiteral(":READ:RAMP:VOLT?;CURR?\r\n"));
}

void ScpiParser::requestModuleDigitalFilter()
{
    write(200, QStringLiteral(":CONF:AVER?\r\n"));
}

void ScpiParser::requestChannelVoltageNominal()
{
    write(83, channelQuery(":READ:VOLT:NOM?"));
}

void ScpiParser::requestChannelVoltageBounds()
{
    write(84, channelQuery(":READ:VOLT:BOU?"));
}

void ScpiParser::requestChannelCurrentNominal()
{
    write(92, channelQuery(":READ:CURR:NOM?"));
}

void ScpiParser::requestChannelCurrentBounds()
{
    write(93, channelQuery(":READ:CURR:BOU?"));
}

void ScpiParser::requestChannelEventMask()
{
    write(126, channelQuery(":READ:CHAN:EV:MASK?"));
}

void ScpiParser::requestChannelControl()
{
    write(122, channelQuery(":READ:CHAN:CONT?"));
}

void ScpiParser::requestChannelDelayedTripAction()
{
    write(192, channelQuery(":CONF:TRIP:ACT?"));
}

void ScpiParser::requestChannelDelayedTripTime()
{
    write(191, channelQuery(":CONF:TRIP:TIME?"));
}

void ScpiParser::requestChannelExternalInhibitAction()
{
    write(193, channelQuery(":CONF:INH:ACT?"));
}

void ScpiParser::requestChannelBipolar()
{
    write(174, channelQuery(firmwareRelease() >= 4.0 ? ":SYS:USER:EPU?" : ":SYS:USER:READ:EPU?"));
}

void ScpiParser::requestChannelVctCoefficient()
{
    write(194, channelQuery(":CONF:VCT:COEF?"));
}

void ScpiParser::requestModuleHighVoltageOk()
{
    write(215, QStringLiteral(":CONF:HVZEVA?\r\n"));
}

void ScpiParser::requestChannelOutputMode()
{
    const QString all = channelList(channelNumber(), false);
    write(128,
        QStringLiteral(":CONF:OUTP:MODE?%1;:READ:VOLT:MODE?%1;:READ:CURR:MODE?%1\r\n").arg(all));
}

void ScpiParser::requestChannelOutputModeList()
{
    write(247, perChannelListQuery(":CONF:OUTP:MODE:"));
}

void ScpiParser::requestChannelOutputPolarityList()
{
    write(248, perChannelListQuery(":CONF:OUTP:POL:"));
}

void ScpiParser::requestChannelOutputVoltageModeList()
{
    write(87, perChannelListQuery(":READ:VOLT:MODE:"));
}

void ScpiParser::requestChannelOutputCurrentModeList()
{
    write(94, perChannelListQuery(":READ:CURR:MODE:"));
}

void ScpiParser::requestChannelVoltageSet()
{
    write(81, channelQuery(":READ:VOLT?"));
}

void ScpiParser::requestChannelVoltageMeasure()
{
    write(141, channelQuery(":MEAS:VOLT?"));
}

void ScpiParser::requestChannelCurrentSet()
{
    write(90, channelQuery(":READ:CURR?"));
}

void ScpiParser::requestChannelCurrentMeasure()
{
    write(142, channelQuery(":MEAS:CURR?"));
}

void ScpiParser::requestChannelStatus()
{
    write(123, channelQuery(":READ:CHAN:STAT?"));
}

void ScpiParser::requestChannelEventStatus()
{
    write(125, channelQuery(":READ:CHAN:EV:STAT?"));
}

void ScpiParser::requestModuleControlStatus()
{
    write(101, QStringLiteral(":READ:MOD:CONT?;STAT?;EV:STAT?;MASK?\r\n"));
}

void ScpiParser::requestModuleSupplies()
{
    write(108, QStringLiteral(":READ:MOD:TEMP?;SUP:P24V?;P5V?;P12V?;N12V?\r\n"));
}

void ScpiParser::requestModuleLimits()
{
    write(canRequestHardwareLimits() ? 133 : 134,
        QStringLiteral(":READ:VOLT:LIM?;:READ:CURR:LIM?\r\n"));
}

void ScpiParser::requestChannelTemperatureExternal()
{
    write(127, channelQuery(":READ:CHAN:TEMP?"));
}

// ---- set commands -------------------------------------------------------
// The device front hands over values it has checked and formatted itself.

bool ScpiParser::queueValue(ScpiKey setKey, const QString &command, const QByteArray &item)
{
    ScpiCommand set {setKey, command, item, true, false, QString(), true, 0};
    return appendToSendQueue(set);
}

void ScpiParser::queueChannelSet(ScpiKey setKey, const char *item, const char *command,
    const QByteArray &value, int channel, const char *query)
{
    queueValue(setKey,
        QStringLiteral("%1 %2%3;%4%5\r\n")
            .arg(QLatin1String(command), QString::fromLatin1(value), channelList(channel, true),
                QLatin1String(query), channelList(channelNumber(), false)),
        QByteArray(item) + '/' + QByteArray::number(channel));
}

void ScpiParser::queueChannelSwitch(int channel, int on, int emergency)
{
    // Only what the caller named goes out: a part built from a cached value could undo what
    // the device did meanwhile (a channel that went off is not switched on again).
    const QString one = channelList(channel, true);
    const QString readBack =
        QStringLiteral(":READ:CHAN:CONT?%1\r\n").arg(channelList(channelNumber(), false));
    QStringList parts;
    if (on >= 0)
        parts << QStringLiteral(":VOLT %1%2").arg(on ? "ON" : "OFF", one);
    if (emergency >= 0)
        parts << QStringLiteral(":VOLT EMCY %1%2").arg(emergency ? "OFF" : "CLR", one);
    ScpiCommand command {122, parts.join(QLatin1Char(';')) + QLatin1Char(';') + readBack,
        "Control/" + QByteArray::number(channel), false, on == 1, QString(), true, 0};
    if (on == 1 && emergency == 1)
        command.withoutOn = QStringLiteral(":VOLT EMCY OFF%1;").arg(one) + readBack;
    appendToSendQueue(command);
}

void ScpiParser::setChannelVoltageSet(const QByteArray &value, int channel)
{
    queueChannelSet(81, "VoltageSet", ":VOLT", value, channel, ":READ:VOLT?");
}

void ScpiParser::setChannelVoltageBounds(const QByteArray &value, int channel)
{
    queueChannelSet(84, "VoltageBounds", ":VOLT:BOU", value, channel, ":READ:VOLT:BOU?");
}

void ScpiParser::setChannelCurrentSet(const QByteArray &value, int channel)
{
    queueChannelSet(90, "CurrentSet", ":CURR", value, channel, ":READ:CURR?");
}

void ScpiParser::setChannelCurrentBounds(const QByteArray &value, int channel)
{
    queueChannelSet(93, "CurrentBounds", ":CURR:BOU", value, channel, ":READ:CURR:BOU?");
}

void ScpiParser::setChannelOn(const QByteArray &value, int channel)
{
    queueChannelSwitch(channel, value.toInt() != 0 ? 1 : 0, -1);
}

void ScpiParser::setChannelEmergencyOff(const QByteArray &value, int channel)
{
    queueChannelSwitch(channel, -1, value.toInt() != 0 ? 1 : 0);
}

void ScpiParser::setChannelEventStatus(const QByteArray &value, int channel)
{
    // A reset of events is an action: never replaced, never sent twice.
    appendToSendQueue({125,
        QStringLiteral(":EVENT %1%2;:READ:CHAN:EV:STAT?%3\r\n")
            .arg(QString::fromLatin1(value), channelList(channel, true),
                channelList(channelNumber(), false)),
        "EventStatus/" + QByteArray::number(channel), false, false, QString(), false, 0});
}

void ScpiParser::setChannelEventMask(const QByteArray &value, int channel)
{
    queueChannelSet(126, "EventMask", ":CONF:CHAN:EV:MASK", value, channel, ":READ:CHAN:EV:MASK?");
}

void ScpiParser::setChannelControl(const QByteArray &value, int channel)
{
    const ChannelControl control = ChannelControl::fromVqslControlWord(value.toUInt());
    queueChannelSwitch(channel, control.on() ? 1 : 0, control.emergency() ? 1 : 0);
}

void ScpiParser::setChannelDelayedTripAction(const QByteArray &value, int channel)
{
    queueChannelSet(192, "DelayedTripAction", ":CONF:TRIP:ACT", value, channel, "ACT?");
}

void ScpiParser::setChannelDelayedTripTime(const QByteArray &value, int channel)
{
    queueChannelSet(191, "DelayedTripTime", ":CONF:TRIP:TIME", value, channel, "TIME?");
}

void ScpiParser::setChannelExternalInhibitAction(const QByteArray &value, int channel)
{
    queueChannelSet(193, "ExternalInhibitAction", ":CONF:INH:ACT", value, channel, "ACT?");
}

void ScpiParser::setChannelVctCoefficient(const QByteArray &value, int channel)
{
    // Written like the other configuration values and read back by the
    // coefficient query, whose answer fills the cache.
    queueChannelSet(194, "VctCoefficient", ":CONF:VCT:COEF", value, channel, "COEF?");
}

void ScpiParser::setChannelOutputMode(const QByteArray &value, int channel)
{
    queueChannelSet(245, "OutputMode", ":CONF:OUTP:MODE", value, channel, "MODE?");
}

void ScpiParser::setChannelOutputPolarity(const QByteArray &value, int channel)
{
    // The cache keeps no polarity value, so the answer fills nothing.
    queueChannelSet(246, "OutputPolarity", ":CONF:OUTP:POL", value, channel, "POL?");
}

void ScpiParser::setChannelResistance(const QByteArray &, int)
{
    // The devices have no command that sets a resistance.
    refuseItem();
}

namespace {
// Whether a raw command line switches a channel on (":VOLT ON,(@1)" in any of its forms): it
// then keeps the rule of every on. A header without leading colon continues the path of the
// one before it.
bool rawSwitchesOn(const QByteArray &line)
{
    QByteArrayList path;
    for (const QByteArray &raw : line.split(';')) {
        const QByteArray part = raw.simplified();
        if (part.isEmpty() || part.startsWith('*'))
            continue;
        const int blank = part.indexOf(' ');
        const QByteArray header = (blank < 0 ? part : part.left(blank)).toUpper();
        QByteArrayList nodes =
            header.startsWith(':') ? header.mid(1).split(':') : path + header.split(':');
        const QByteArray last = nodes.takeLast();
        path = nodes;
        const QByteArray first =
            blank < 0 ? QByteArray() : part.mid(blank + 1).split(',').first().trimmed().toUpper();
        if ((last == "VOLT" || last == "VOLTAGE") && first == "ON")
            return true;
    }
    return false;
}
} // namespace

void ScpiParser::queueRawCommand(ScpiKey setKey, const QByteArray &value, const QByteArray &item)
{
    QByteArray command = value.trimmed();
    if (!command.endsWith('?'))
        command += ";*OPC?";
    appendToSendQueue({setKey, QString::fromLatin1(command), item, false, rawSwitchesOn(command),
        QString(), false, 0});
}

void ScpiParser::setModuleReadCommand(const QByteArray &value)
{
    module.setReadAnswer(KValue<QByteArray>(QByteArray(), KQualityInvalid));
    queueRawCommand(251, value, "Read");
}

void ScpiParser::setModuleWriteCommand(const QByteArray &value)
{
    queueRawCommand(250, value, "Write");
}

void ScpiParser::setModuleVoltageRampSpeed(const QByteArray &value)
{
    double speed = value.toDouble();
    if (!isRampSpeedAndLimitInPercent()) {
        const ScpiChannel *first = module.channel(0);
        speed = (first ? first->voltageNominal().value : 0.0f) / 100.0 * speed;
    }
    queueValue(96,
        QStringLiteral(":CONF:RAMP:VOLT %1;:READ:RAMP:VOLT?;CURR?\r\n")
            .arg(QString::number(speed, 'g', 6)),
        "VoltageRampSpeed");
}

void ScpiParser::setModuleCurrentRampSpeed(const QByteArray &value)
{
    double speed = value.toDouble();
    if (!isRampSpeedAndLimitInPercent()) {
        const ScpiChannel *first = module.channel(0);
        speed = (first ? first->currentNominal().value : 0.0f) / 100.0 * speed;
    }
    queueValue(96,
        QStringLiteral(":CONF:RAMP:CURR %1;:READ:RAMP:VOLT?;CURR?\r\n")
            .arg(QString::number(speed, 'g', 6)),
        "CurrentRampSpeed");
}

void ScpiParser::setModuleEventStatus(const QByteArray &value)
{
    appendToSendQueue(
        {104, QStringLiteral(":CONF:EV %1;:READ:MOD:EV:STAT?\r\n").arg(QString::fromLatin1(value)),
            "ModuleEventStatus", false, false, QString(), false, 0});
}

void ScpiParser::clearModuleEventStatus()
{
    module.setEventStatus(KValue<ModuleEventStatus>(ModuleEventStatus(), KQualityOk));
    appendToSendQueue({104, QStringLiteral(":CONF:EV CLEAR;:READ:MOD:EV:STAT?\r\n"),
        "ModuleEventStatus", false, false, QString(), false, 0});
}

void ScpiParser::clearAllEvents()
{
    appendToSendQueue({104, QStringLiteral("*CLS;:READ:MOD:EV:STAT?\r\n"), "ModuleEventStatus",
        false, false, QString(), false, 0});
}

void ScpiParser::setModuleHighVoltageOk(const QByteArray &value)
{
    // One line end only: the transport adds none to a line that has one.
    queueValue(215,
        value.toInt() != 0 ? QStringLiteral(":CONF:HVZEVA HV_OK;HVZEVA?\r\n")
                           : QStringLiteral(":CONF:HVZEVA HV_NOT_OK;HVZEVA?\r\n"),
        "HighVoltageOk");
}

void ScpiParser::setModuleControl(const QByteArray &value)
{
    const ModuleControl control = ModuleControl::fromVqslControlWord(value.toUInt());
    QString command = control.adjustment() ? QStringLiteral(":CONF:ADJ ENABLE")
                                           : QStringLiteral(":CONF:ADJ DISABLE");
    command +=
        control.killEnable() ? QStringLiteral(";KILL ENABLE") : QStringLiteral(";KILL DISABLE");
    if (control.clear())
        command += QStringLiteral(";*CLS");
    command += QStringLiteral(";:READ:MOD:CONT?\r\n");
    // A clear is an action, not a state: it is never replaced nor sent twice.
    if (control.clear())
        appendToSendQueue({212, command, "ModuleControl", false, false, QString(), false, 0});
    else
        queueValue(212, command, "ModuleControl");
}

bool ScpiParser::setModuleControlBit(int bit, bool set)
{
    const ModuleControl named = ModuleControl::fromVqslControlWord(1u << bit);
    const QString readBack = QStringLiteral(";:READ:MOD:CONT?\r\n");
    const QString state = set ? QStringLiteral("ENABLE") : QStringLiteral("DISABLE");
    // A switch of the module, like one of a channel: kept in order with whole words.
    ScpiCommand command {212, QString(), "ModuleControl", false, false, QString(), true, 0};
    if (named.adjustment()) {
        command.command = QStringLiteral(":CONF:ADJ ") + state + readBack;
    } else if (named.killEnable()) {
        command.command = QStringLiteral(":CONF:KILL ") + state + readBack;
    } else if (named.clear()) {
        // Clearing the clear bit asks for nothing.
        if (!set)
            return true;
        command.command = QStringLiteral("*CLS") + readBack;
        command.repeatable = false;
    } else {
        return false;
    }
    return appendToSendQueue(command);
}

void ScpiParser::setModuleEventMask(const QByteArray &value)
{
    queueValue(105,
        QStringLiteral(":CONF:EV:MASK %1;:READ:MOD:EV:MASK?\r\n").arg(QString::fromLatin1(value)),
        "ModuleEventMask");
}

void ScpiParser::setModuleSampleRate(const QByteArray &)
{
    // The devices have no command that sets a sample rate.
    refuseItem();
}

void ScpiParser::setModuleDigitalFilter(const QByteArray &value)
{
    queueValue(200, QStringLiteral(":CONF:AVER %1;:CONF:AVER?\r\n").arg(QString::fromLatin1(value)),
        "DigitalFilter");
}
