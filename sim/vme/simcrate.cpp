/*
 * Runs text commands against a VME crate held in memory and returns one answer that starts with OK
 * or ERR. handle() parses a line and carries out bus cycles, reset and bridge queries itself; the
 * rest goes to control(), which first offers the words to faultControl(). A bus cycle passes the
 * injected faults before it reaches the module that claims its address, and it is logged whether
 * it succeeds or not. The modules report to the crate's one journal. After each handle() the
 * caller must ask takeAnswerDropped() whether to send the answer.
 */
#include "simcrate.h"

#include "vmewire.h"

namespace {

constexpr int MaxLogEntries = 200000;

QByteArray hex(quint32 value)
{
    return QByteArray::number(value, 16);
}

bool isA16(quint32 addressModifier)
{
    // A16 user (0x29) and supervisory (0x2D) access.
    return addressModifier == 0x29 || addressModifier == 0x2D;
}

} // namespace

SimCrate::SimCrate() = default;
SimCrate::~SimCrate() = default;

// The first module in plug-in order that claims the address wins; null means nobody does, which is
// not a bus error in itself.
SimModule *SimCrate::moduleAt(quint32 address) const
{
    for (const auto &module : m_modules) {
        if (module->contains(address))
            return module.get();
    }
    return nullptr;
}

// Only the exact base matches, not an address inside the window. VANISH, TRIP, FLASH and similar
// commands name a module this way, while PEEK and POKE go through moduleAt().
SimModule *SimCrate::moduleWithBase(quint32 base) const
{
    for (const auto &module : m_modules) {
        if (module->base() == base)
            return module.get();
    }
    return nullptr;
}

// All checks come before the module is created, so a refusal sets *error and leaves the crate
// unchanged. The class check comes first because the layout is looked up by class.
bool SimCrate::addModule(int deviceClass, quint32 base, int channels, QByteArray *error)
{
    if (!simClassKnown(deviceClass)) {
        *error = "device class must be 20 or 29";
        return false;
    }
    const SimLayout &layout = simLayout(deviceClass);
    // The window must start on a 16-bit word and may end exactly at 0x10000: with a window of
    // 0x100, base 0xFF00 fits and 0xFF02 does not.
    if (base % 2 != 0 || base + layout.window > 0x10000) {
        *error = "base address outside the A16 space";
        return false;
    }
    if (channels < 1 || channels > layout.maxChannels) {
        *error = "channel count outside the layout";
        return false;
    }
    for (const auto &module : m_modules) {
        const quint32 start = module->base();
        const quint32 end = start + module->layout().window;
        // Ends are exclusive, so neighbours may touch: next to a window from 0x4000 up to 0x4100,
        // a base of 0x4100 is accepted.
        if (base < end && start < base + layout.window) {
            *error = "window overlaps another module";
            return false;
        }
    }
    m_modules.push_back(std::make_unique<SimModule>(deviceClass, quint16(base), channels));
    m_modules.back()->setJournal(&m_journal);
    return true;
}

void SimCrate::log(const Cycle &cycle)
{
    // Drops the older half at once instead of one entry per cycle, so the costly shift is rare. A
    // full log of 200000 entries goes on with 100001.
    if (m_log.size() >= MaxLogEntries)
        m_log.remove(0, MaxLogEntries / 2);
    m_log.append(cycle);
}

void SimCrate::tick(int milliseconds)
{
    // "SET ticking 0" freezes simulated time here, while the caller's timer keeps running.
    if (!ticking)
        return;
    for (const auto &module : m_modules)
        module->tick(milliseconds);
}

QByteArray SimCrate::handle(const QByteArray &line)
{
    vmewire::Request request;
    QByteArray error;
    // Underscores keep the reason a single word after ERR.
    if (!vmewire::parseRequest(line, &request, &error))
        return "ERR " + error.replace(' ', '_');

    switch (request.kind) {
    case vmewire::RequestKind::Read:
    case vmewire::RequestKind::Write: {
        const bool write = request.kind == vmewire::RequestKind::Write;
        Cycle cycle {write, request.address, request.addressModifier, request.value, false};
        // Used up by the next bus cycle, even one that ends in a bus error. The cycle still runs
        // in full, so a write whose answer is lost has taken effect.
        if (m_dropNext) {
            m_dropNext = false;
            m_answerDropped = true;
            m_journal.event("-", -1, "AnswerLost", write ? "write" : "read");
        }
        // takeReadFault() must stay last: it uses up one count per call, and short-circuiting
        // spends that only on reads that would otherwise succeed.
        if (request.address > 0xFFFF || !isA16(request.addressModifier)
            || m_busErrors.contains(request.address)
            || (!write && takeReadFault(request.address))) {
            log(cycle);
            return "ERR BUS";
        }
        cycle.ok = true;
        // Without a module a write is still answered with OK; only the checks above give a bus
        // error.
        SimModule *module = moduleAt(request.address);
        if (write) {
            if (module)
                module->journaledWrite(request.address - module->base(), quint16(request.value));
        } else {
            // Unmapped addresses read 0: nothing drives the bus there.
            cycle.value = module ? module->read(request.address - module->base()) : 0;
        }
        // Logged after the access so that a read's entry carries the value it returned.
        log(cycle);
        return write ? QByteArray("OK") : "OK " + hex(cycle.value);
    }
    case vmewire::RequestKind::Reset:
        for (const auto &module : m_modules)
            module->restart();
        return "OK";
    case vmewire::RequestKind::Caen:
        // The handle goes out as unsigned hexadecimal and the result as signed decimal: handle -1
        // with result 0 gives "OK ffffffff 0".
        return "OK " + hex(quint32(caenHandle)) + ' ' + QByteArray::number(caenInitResult);
    case vmewire::RequestKind::Xxusb: {
        QByteArray answer =
            "OK " + QByteArray::number(xxusbDevices) + ' ' + (xxusbOpenFails ? "1" : "0");
        // Serial names count up from 4201, so two devices that open normally give "OK 2 0 VM4201
        // VM4202".
        for (int i = 0; i < xxusbDevices; ++i)
            answer += " VM" + QByteArray::number(4201 + i);
        return answer;
    }
    case vmewire::RequestKind::Control:
        return control(request.words);
    }
    return "ERR unknown";
}

QByteArray SimCrate::control(const QByteArrayList &w)
{
    bool handled = false;
    // Asked first because it also journals VANISH, RETURN and POKE before they run below; for
    // those it leaves handled false.
    const QByteArray fault = faultControl(w, &handled);
    if (handled)
        return fault;
    const QByteArray verb = w.value(0);
    quint32 a = 0;
    quint32 b = 0;
    int n = 0;

    if (verb == "ADD" && (w.size() == 3 || w.size() == 4)) {
        if (!vmewire::parseDecimal(w[1], 0, 0xFFFF, &n) || !vmewire::parseHex(w[2], 0xFFFF, &a))
            return "ERR bad_number";
        // Without a count the module gets all the channels of its class. An unknown class gets 0
        // here and is then refused by addModule() for its class.
        int channels = simClassKnown(n) ? simLayout(n).maxChannels : 0;
        if (w.size() == 4 && !vmewire::parseDecimal(w[3], 0, 64, &channels))
            return "ERR bad_number";
        QByteArray error;
        if (!addModule(n, a, channels, &error))
            return "ERR " + error.replace(' ', '_');
        return "OK";
    }
    if (verb == "CLEAR" && w.size() == 1) {
        // Back to an empty crate with default bridges, for the next test.
        m_modules.clear();
        m_log.clear();
        m_busErrors.clear();
        m_readFaults.clear();
        m_dropNext = false;
        caenHandle = 0;
        caenInitResult = 0;
        xxusbDevices = 1;
        xxusbOpenFails = false;
        return "OK";
    }
    if ((verb == "VANISH" || verb == "RETURN") && w.size() == 2) {
        if (!vmewire::parseHex(w[1], 0xFFFF, &a) || !moduleWithBase(a))
            return "ERR no_module";
        // The module stays in the list with only its flag changed, so RETURN can find it again by
        // its base.
        moduleWithBase(a)->vanished = verb == "VANISH";
        return "OK";
    }
    if (verb == "PEEK" && w.size() == 2) {
        if (!vmewire::parseHex(w[1], 0xFFFF, &a))
            return "ERR bad_number";
        SimModule *module = moduleAt(a);
        // Goes straight to the module: no log entry, and injected bus faults do not apply.
        return "OK " + hex(module ? module->peek(a - module->base()) : 0);
    }
    if (verb == "POKE" && w.size() == 3) {
        if (!vmewire::parseHex(w[1], 0xFFFF, &a) || !vmewire::parseHex(w[2], 0xFFFF, &b))
            return "ERR bad_number";
        SimModule *module = moduleAt(a);
        if (!module)
            return "ERR no_module";
        module->poke(a - module->base(), quint16(b));
        return "OK";
    }
    if (verb == "LOG" && w.size() == 1) {
        QByteArray answer = "OK " + QByteArray::number(m_log.size());
        // A successful read of 0x4000 with modifier 0x29 and value 0x12 appears as "
        // R:4000:29:12"; a failed cycle ends in ":BUS".
        for (const Cycle &c : qAsConst(m_log)) {
            answer += c.write ? " W:" : " R:";
            answer += hex(c.address) + ':' + hex(c.addressModifier) + ':' + hex(c.value)
                + (c.ok ? "" : ":BUS");
        }
        return answer;
    }
    if (verb == "DUMP" && w.size() == 1) {
        // Every module's whole register window as it holds it, word by word in
        // hexadecimal from offset 0: "OK <base>=<words> ...".
        QByteArray answer = "OK";
        for (const auto &m : m_modules) {
            QByteArray words;
            // The extra bit 0x10000 forces leading zeros: 0x12 becomes "10012", and cutting the
            // first digit leaves "0012". The words have no separator, so a reader relies on four
            // digits each.
            for (quint32 offset = 0; offset < m->layout().window; offset += 2)
                words += QByteArray::number(m->peek(offset) | 0x10000u, 16).mid(1);
            answer += ' ' + hex(m->base()) + '=' + words;
        }
        return answer;
    }
    if (verb == "LOG" && w.size() == 2 && w[1] == "CLEAR") {
        m_log.clear();
        return "OK";
    }
    if (verb == "MODULES" && w.size() == 1) {
        QByteArray answer = "OK";
        for (const auto &m : m_modules) {
            // A vanished module is still listed, for example as "20:4000:12:gone".
            answer += ' ' + QByteArray::number(m->deviceClass()) + ':' + hex(m->base()) + ':'
                + QByteArray::number(m->channels()) + (m->vanished ? ":gone" : "")
                + (m->specialMode() ? ":special" : "");
        }
        return answer;
    }
    if (verb == "FLASH" && w.size() == 4) {
        if (!vmewire::parseHex(w[1], 0xFFFF, &a) || !moduleWithBase(a)
            || !vmewire::parseHex(w[2], 0xFFFFFFFFu, &b)
            || !vmewire::parseDecimal(w[3], 0, 256, &n))
            return "ERR bad_number";
        return "OK " + moduleWithBase(a)->flash(b, n).toHex();
    }
    if (verb == "SET" && w.size() == 3) {
        // This range is only the outer limit. A setting with a narrower one falls through to
        // unknown_setting, as "SET ticking 2" does.
        if (!vmewire::parseDecimal(w[2], -1000000, 1000000, &n))
            return "ERR bad_number";
        if (w[1] == "caen-handle")
            caenHandle = n;
        else if (w[1] == "caen-init")
            caenInitResult = n;
        else if (w[1] == "xxusb-devices" && n >= 0 && n <= 32)
            xxusbDevices = n;
        else if (w[1] == "xxusb-open-fails" && (n == 0 || n == 1))
            xxusbOpenFails = n == 1;
        else if (w[1] == "ticking" && (n == 0 || n == 1))
            ticking = n == 1;
        else
            return "ERR unknown_setting";
        return "OK";
    }
    if (verb == "FAULT" && w.size() == 2 && w[1] == "CLEAR") {
        m_busErrors.clear();
        for (const auto &m : m_modules) {
            m->neverSpecial = false;
            m->baseNeverTaken = false;
            m->checksumFaults = 0;
        }
        return "OK";
    }
    if (verb == "FAULT" && w.size() >= 3) {
        if (!vmewire::parseHex(w[2], 0xFFFF, &a))
            return "ERR bad_number";
        // Handled before the module lookup because a bus error may be set on an address where no
        // module sits; the faults below need a module's exact base.
        if (w[1] == "BUS" && w.size() == 3) {
            m_busErrors.insert(a);
            return "OK";
        }
        SimModule *module = moduleWithBase(a);
        if (!module)
            return "ERR no_module";
        if (w[1] == "NOSPECIAL" && w.size() == 3) {
            module->neverSpecial = true;
            return "OK";
        }
        if (w[1] == "NOBASE" && w.size() == 3) {
            module->baseNeverTaken = true;
            return "OK";
        }
        if (w[1] == "CHECKSUM" && w.size() == 4 && vmewire::parseDecimal(w[3], 0, 1000000, &n)) {
            module->checksumFaults = n;
            return "OK";
        }
    }
    return "ERR unknown_command";
}

// ---------------------------------------------------------------- write journal and faults

bool SimCrate::takeReadFault(quint32 address)
{
    auto fault = m_readFaults.find(address);
    if (fault == m_readFaults.end())
        return false;
    // The count is the number of reads still to fail. Set to 2, the first read leaves 1, the
    // second removes the entry, and the third goes through.
    if (--fault.value() <= 0)
        m_readFaults.erase(fault);
    m_journal.event("-", -1, "BusError", hex(address).toStdString());
    return true;
}

// Reading the flag clears it. If a caller skipped this after a cycle, the flag would swallow the
// answer to a later command.
bool SimCrate::takeAnswerDropped()
{
    const bool dropped = m_answerDropped;
    m_answerDropped = false;
    return dropped;
}

// Sets *handled up front so that each early return counts as the final answer. At the end it is
// reset, and control() ignores the returned array.
QByteArray SimCrate::faultControl(const QByteArrayList &w, bool *handled)
{
    const QByteArray verb = w.value(0);
    *handled = true;
    quint32 a = 0;
    int n = 0;
    if (verb == "JOURNAL") {
        // One answer line: the entries separated by "|".
        for (const auto &m : m_modules)
            m->flushPartial();
        QByteArrayList words;
        for (const QByteArray &word : w)
            words.append(word.toLower());
        std::string reply;
        bool journalLine = false;
        if (!m_journal.control(words.join(' ').toStdString(), &reply, &journalLine))
            return "ERR bad_journal_line";
        QByteArray answer = "OK";
        // Only a bare JOURNAL returns entries; other accepted forms answer a plain OK. Newlines
        // are replaced because a newline ends an answer on the socket.
        if (w.size() == 1)
            answer += ' ' + QByteArray::fromStdString(reply).replace('\n', '|');
        return answer;
    }
    if (verb == "TRIP" && w.size() == 3) {
        if (!vmewire::parseHex(w[1], 0xFFFF, &a) || !vmewire::parseDecimal(w[2], 0, 63, &n))
            return "ERR bad_number";
        SimModule *module = moduleWithBase(a);
        if (!module)
            return "ERR no_module";
        return module->trip(n) ? QByteArray("OK") : QByteArray("ERR no_channel");
    }
    if (verb == "OTHER" && w.size() == 5) {
        bool ok = false;
        const float value = w[4].toFloat(&ok);
        if (!vmewire::parseHex(w[1], 0xFFFF, &a) || !vmewire::parseDecimal(w[2], 0, 63, &n) || !ok)
            return "ERR bad_number";
        SimModule *module = moduleWithBase(a);
        // A missing module and a value the module refuses get the same answer.
        return module && module->otherWrite(n, w[3], value) ? QByteArray("OK")
                                                            : QByteArray("ERR no_such_value");
    }
    if (verb == "FAULT" && w.size() == 4 && w[1] == "BUSREAD") {
        if (!vmewire::parseHex(w[2], 0xFFFF, &a) || !vmewire::parseDecimal(w[3], 1, 1000000, &n))
            return "ERR bad_number";
        // Repeating the command for an address replaces the remaining count and does not add to
        // it.
        m_readFaults.insert(a, n);
        return "OK";
    }
    if (verb == "DROPNEXT" && w.size() == 1) {
        // DROPNEXT is no bus cycle, so its own OK still goes out; the next read or write is the
        // one left unanswered.
        m_dropNext = true;
        return "OK";
    }
    // Events of the crate's own commands are journaled; the commands run as before.
    *handled = false;
    // Repeats the conditions control() applies, so a refused VANISH or RETURN leaves no event.
    if ((verb == "VANISH" || verb == "RETURN") && w.size() == 2
        && vmewire::parseHex(w[1], 0xFFFF, &a) && moduleWithBase(a))
        m_journal.event(hex(a).toStdString(), -1, verb == "VANISH" ? "Gone" : "Back", "1");
    if (verb == "POKE" && w.size() == 3 && vmewire::parseHex(w[1], 0xFFFF, &a))
        m_journal.event("-", -1, "Poke" + hex(a).toStdString(), w[2].toStdString());
    return QByteArray();
}
