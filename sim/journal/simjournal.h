// The write journal every simulator keeps: each write it received, each device event it
// was told to make and each mark a test put in, in arrival order with a sequence number.
// A test reads it back to check safety promises over a whole run, not one request.
//
// One line per entry, fields separated by blanks, names without blanks:
//   <seq> write <module> <channel> <item> <value> [flag...]
//   <seq> event <module> <channel> <item> <value>
//   <seq> mark - -1 mark <n>
// <module> and <item> are the simulator's own names, <channel> counts from 0 (-1 for a
// module or crate value), <value> is in the simulator's own unit. The flag "on" says that
// the write switched a channel on that was not on, "off" that it switched one off.
//
// Plain C++ so that every simulator (Qt or net-snmp) can keep one.
#ifndef SIMJOURNAL_H
#define SIMJOURNAL_H

#include <cstdio>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

class SimJournal
{
public:
    // A run of several minutes makes some ten thousand entries; the oldest go beyond this.
    static constexpr size_t MaxEntries = 500000;

    void write(const std::string &module, int channel, const std::string &item,
        const std::string &value, const std::string &flags = std::string())
    {
        add("write", module, channel, item, value, flags);
    }
    void event(
        const std::string &module, int channel, const std::string &item, const std::string &value)
    {
        add("event", module, channel, item, value, std::string());
    }
    void mark(long long n) { add("mark", "-", -1, "mark", std::to_string(n), std::string()); }
    void clear() { m_entries.clear(); }
    const std::deque<std::string> &entries() const { return m_entries; }

    // A number in the form the journal prints: enough digits to tell a float apart.
    static std::string number(double value)
    {
        char text[40];
        std::snprintf(text, sizeof text, "%.9g", value);
        return text;
    }

    // The control lines of every simulator's journal: "journal" prints it, "journal clear"
    // empties it, "journal mark <n>" adds a mark and "journal event <module> <channel>
    // <item> <value>" records an event that a test caused outside the simulator. False for
    // a line that is not one of them or is malformed; *handled tells which.
    bool control(const std::string &line, std::string *reply, bool *handled)
    {
        std::istringstream words(line);
        std::string verb;
        std::string what;
        words >> verb >> what;
        *handled = verb == "journal";
        if (!*handled)
            return false;
        reply->clear();
        if (what.empty()) {
            for (const std::string &entry : m_entries)
                *reply += (reply->empty() ? "" : "\n") + entry;
            return true;
        }
        if (what == "clear") {
            std::string rest;
            if (words >> rest)
                return false;
            clear();
            return true;
        }
        if (what == "mark") {
            long long n = 0;
            std::string rest;
            if (!(words >> n) || (words >> rest))
                return false;
            mark(n);
            return true;
        }
        if (what == "event") {
            std::string module;
            int channel = 0;
            std::string item;
            std::string value;
            std::string rest;
            if (!(words >> module >> channel >> item >> value) || (words >> rest))
                return false;
            event(module, channel, item, value);
            return true;
        }
        return false;
    }

private:
    void add(const char *kind, const std::string &module, int channel, const std::string &item,
        const std::string &value, const std::string &flags)
    {
        std::string line = std::to_string(++m_sequence) + ' ' + kind + ' '
            + (module.empty() ? std::string("-") : module) + ' ' + std::to_string(channel) + ' '
            + item + ' ' + (value.empty() ? std::string("-") : value);
        if (!flags.empty())
            line += ' ' + flags;
        m_entries.push_back(line);
        if (m_entries.size() > MaxEntries)
            m_entries.pop_front();
    }

    std::deque<std::string> m_entries;
    // Counts on across a clear, so that entries of two readings never share a number.
    long long m_sequence = 0;
};

#endif // SIMJOURNAL_H
