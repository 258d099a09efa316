#ifndef OPCITEMS_H
#define OPCITEMS_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

class SimJournal;

// The items of the simulated OPC server: typed values by Latin-1 name, the
// engineering units answered for "<item>#100", the modules and crates they
// belong to, and the behaviour behind some writes (ramps, clears, groups).
class OpcItems
{
public:
    // Type letters of the wire protocol: bool, byte, unsigned short,
    // unsigned long, float, string.
    static bool isType(char type);

    // The server-wide items "Status.CAN" and "Status.LiveInsertionMode".
    OpcItems();

    struct Item
    {
        char type = 's';
        double number = 0.0;
        QByteArray text;
    };

    struct ModuleSpec
    {
        QByteArray name;
        int channels = 8;
        QByteArray voltageUnit = "V";
        QByteArray currentUnit = "mA";
        int deviceClass = 20;
    };

    // "name,channels,voltageUnit,currentUnit[,deviceClass]"; a unit given as
    // "utf8:<text>" keeps its UTF-8 bytes, any other is stored as Latin-1.
    static bool parseModuleSpec(const QString &text, ModuleSpec *spec, QString *error);

    void addModule(const ModuleSpec &spec);
    // Device class 46 gives the crate family with numbered supplies and a fan
    // speed, any other the crate model with named supplies and fan stages.
    void addCrate(const QByteArray &name, int deviceClass);

    QByteArray moduleList() const;
    QByteArray channelList() const;

    // A read; false for an unknown item or one of another type.
    bool get(char type, const QByteArray &name, QByteArray *value);
    // A write from a client; false for an unknown item, another type or a
    // value out of the type's range.
    bool set(char type, const QByteArray &name, const QByteArray &value);
    // A write from the control input: the item's own type, no side effects.
    bool put(const QByteArray &name, const QByteArray &value);
    bool peek(const QByteArray &name, QByteArray *value) const;
    // Every item with its value ("name value", sorted by name) and every group
    // word a module holds: the server's whole stored state.
    QByteArrayList dump() const;

    // Moves measured voltages towards their targets by elapsed seconds.
    void advance(double seconds);

    // Fault switches for "GroupNumber": reads that still show the previous
    // group after a write, or a read-back that never follows.
    void setGroupLag(int reads) { m_groupLag = reads; }
    void setGroupNever(bool on) { m_groupNever = on; }

    // The write journal: every client set, refused ones too, by module, channel and item.
    void setJournal(SimJournal *journal) { m_journal = journal; }
    SimJournal *journal() const { return m_journal; }
    // Whether the channel that the item belongs to is switched on (on and no emergency off).
    bool switchedOn(const QByteArray &name) const;
    void journalSet(const QByteArray &name, const QByteArray &value, bool done, bool onBefore);
    // Journals an event of the module or channel that the item names.
    void journalEvent(const QByteArray &name, const QByteArray &item, const QByteArray &value);
    // The channel switches itself off, as on a current trip; false for an unknown channel.
    bool trip(const QByteArray &module, int channel);

private:
    struct Module
    {
        ModuleSpec spec;
        int groupShown = 0;
        int groupWritten = 0;
        int lagLeft = 0;
        QMap<int, quint32> groupWords;
    };

    void define(const QByteArray &name, char type, double number, const QByteArray &text = {});
    static bool parseValue(char type, const QByteArray &value, Item *item);
    static QByteArray format(const Item &item);
    Module *moduleOf(const QByteArray &name, QByteArray *rest);
    void afterSet(const QByteArray &name, const Item &item);

    QHash<QByteArray, Item> m_items;
    QHash<QByteArray, QByteArray> m_units;
    QList<Module> m_modules;
    QList<QByteArray> m_crates;
    int m_groupLag = 0;
    bool m_groupNever = false;

    // Splits an item name into module, channel (-1 for a module item) and item.
    bool place(const QByteArray &name, QByteArray *module, int *channel, QByteArray *item) const;
    SimJournal *m_journal = nullptr;
    // Channel prefixes ("Line0.Module00.ch03.") of channels that tripped and were not
    // switched on again.
    QSet<QByteArray> m_tripped;
};

#endif // OPCITEMS_H
