/*
 * Checks how the channel status, control and event value types turn register words into flags and
 * flags back into words, and how they compare, reset and derive a running state. Flag tables tie
 * each name to a getter and a setter, and bit tables say which name a register bit carries, so the
 * expected results are plain text and numbers. The _data slots build rows from these tables, and
 * QtTest then runs the slot of the same name once per row. Most checks go through setFlags, which
 * reads an object into sorted names, or withFlags, which builds an object from names. The objects
 * are made anew for each row, so no row depends on another.
 */
#include "flagtable.h"
#include "varnvaluetypes.h"

#include <QtTest>

using namespace varnhal;

namespace {

// The names are the link between this table, the bit tables and the rows, and they are matched as
// text. A name misspelled in a row is skipped by withFlags and never returned by setFlags, so it
// shows up as a failed comparison. A flag missing from this table would go unseen by setFlags, so
// a new status flag needs an entry here.
const Flag<ChannelStatus> statusFlags[] = {
    {"inputError", &ChannelStatus::inputError, &ChannelStatus::setInputError},
    {"on", &ChannelStatus::on, &ChannelStatus::setOn},
    {"ramping", &ChannelStatus::ramping, &ChannelStatus::setRamping},
    {"emergency", &ChannelStatus::emergency, &ChannelStatus::setEmergency},
    {"constantCurrent", &ChannelStatus::constantCurrent, &ChannelStatus::setConstantCurrent},
    {"constantVoltage", &ChannelStatus::constantVoltage, &ChannelStatus::setConstantVoltage},
    {"currentBounds", &ChannelStatus::currentBounds, &ChannelStatus::setCurrentBounds},
    {"voltageBounds", &ChannelStatus::voltageBounds, &ChannelStatus::setVoltageBounds},
    {"externalInhibit", &ChannelStatus::externalInhibit, &ChannelStatus::setExternalInhibit},
    {"currentTrip", &ChannelStatus::currentTrip, &ChannelStatus::setCurrentTrip},
    {"currentLimit", &ChannelStatus::currentLimit, &ChannelStatus::setCurrentLimit},
    {"voltageLimit", &ChannelStatus::voltageLimit, &ChannelStatus::setVoltageLimit},
    {"lowCurrentRange", &ChannelStatus::lowCurrentRange, &ChannelStatus::setLowCurrentRange},
    {"killEnable", &ChannelStatus::killEnable, &ChannelStatus::setKillEnable},
    {"positive", &ChannelStatus::positive, &ChannelStatus::setPositive},
    {"manual", &ChannelStatus::manual, &ChannelStatus::setManual},
    {"hardwareOff", &ChannelStatus::hardwareOff, &ChannelStatus::setHardwareOff},
};

// allFlagsBut(controlFlags) stands for "everything set" in the tests below, which holds only while
// this table lists every control flag.
const Flag<ChannelControl> controlFlags[] = {
    {"externalMeasurementOn", &ChannelControl::externalMeasurementOn,
        &ChannelControl::setExternalMeasurementOn},
    {"rippleMeasurementOn", &ChannelControl::rippleMeasurementOn,
        &ChannelControl::setRippleMeasurementOn},
    {"on", &ChannelControl::on, &ChannelControl::setOn},
    {"emergency", &ChannelControl::emergency, &ChannelControl::setEmergency},
    {"asymmetricVoltageBounds", &ChannelControl::asymmetricVoltageBounds,
        &ChannelControl::setAsymmetricVoltageBounds},
    {"asymmetricCurrentBounds", &ChannelControl::asymmetricCurrentBounds,
        &ChannelControl::setAsymmetricCurrentBounds},
};

// One table text serves both ChannelEventStatus and ChannelEventMask. Member pointers of the two
// classes have different types, so each class needs its own instance, and both must offer all the
// getters and setters named here.
template<class T> struct EventFlags
{
    // A static constexpr member is implicitly inline since C++17, so the array can be bound to the
    // reference parameters of setFlags and withFlags without a definition outside the class.
    static constexpr Flag<T> flags[] = {
        {"inputError", &T::inputError, &T::setInputError},
        {"onToOff", &T::onToOff, &T::setOnToOff},
        {"endOfRamping", &T::endOfRamping, &T::setEndOfRamping},
        {"emergency", &T::emergency, &T::setEmergency},
        {"constantCurrent", &T::constantCurrent, &T::setConstantCurrent},
        {"constantVoltage", &T::constantVoltage, &T::setConstantVoltage},
        {"currentBounds", &T::currentBounds, &T::setCurrentBounds},
        {"voltageBounds", &T::voltageBounds, &T::setVoltageBounds},
        {"externalInhibit", &T::externalInhibit, &T::setExternalInhibit},
        {"currentTrip", &T::currentTrip, &T::setCurrentTrip},
        {"currentLimit", &T::currentLimit, &T::setCurrentLimit},
        {"voltageLimit", &T::voltageLimit, &T::setVoltageLimit},
    };
};

// The register layouts, bit by bit; a null name is a bit that carries nothing.
const BitFlag statusVqslBits[] = {{0, "positive"}, {1, nullptr}, {2, "inputError"}, {3, "on"},
    {4, "ramping"}, {5, "emergency"}, {6, "constantCurrent"}, {7, "constantVoltage"},
    {8, "lowCurrentRange"}, {9, nullptr}, {10, "currentBounds"}, {11, "voltageBounds"},
    {12, "externalInhibit"}, {13, "currentTrip"}, {14, "currentLimit"}, {15, "voltageLimit"}};

// Two flags have two bits each: voltageBounds has 4 and 5, ramping has 11 and 12. A flag therefore
// does not lead back to a single bit, and the rows made from this table test decoding only. Bits
// 15 to 18 and 25 to 30 have no entry; the "every flagless bit" row covers them.
const BitFlag statusSnmpBits[] = {{0, nullptr}, {1, nullptr}, {2, "currentTrip"},
    {3, "voltageLimit"}, {4, "voltageBounds"}, {5, "voltageBounds"}, {6, "externalInhibit"},
    {7, "on"}, {8, nullptr}, {9, "emergency"}, {10, nullptr}, {11, "ramping"}, {12, "ramping"},
    {13, "constantCurrent"}, {14, nullptr}, {19, nullptr}, {20, "currentLimit"},
    {21, "currentBounds"}, {22, "lowCurrentRange"}, {23, "constantVoltage"}, {24, nullptr},
    {31, nullptr}};

// Six bits carry a flag: 1, 2, 3, 5, 10 and 11, which add up to 0x0C2E. The empty bits 7, 8, 13
// and 14 have no row of their own and are reached only by the row with all 16 bits.
const BitFlag controlVqslBits[] = {{0, nullptr}, {1, "externalMeasurementOn"},
    {2, "rippleMeasurementOn"}, {3, "on"}, {4, nullptr}, {5, "emergency"}, {6, nullptr},
    {9, nullptr}, {10, "asymmetricCurrentBounds"}, {11, "asymmetricVoltageBounds"}, {12, nullptr},
    {15, nullptr}};

// Bits 2 to 7 and 10 to 15 carry flags, which gives the mask 0xFCFC used in the rows below. The
// positions match the status word where the names agree, but bit 3 is onToOff here and on there,
// and bit 4 is endOfRamping instead of ramping.
const BitFlag eventVqslBits[] = {{0, nullptr}, {1, nullptr}, {2, "inputError"}, {3, "onToOff"},
    {4, "endOfRamping"}, {5, "emergency"}, {6, "constantCurrent"}, {7, "constantVoltage"},
    {8, nullptr}, {9, nullptr}, {10, "currentBounds"}, {11, "voltageBounds"},
    {12, "externalInhibit"}, {13, "currentTrip"}, {14, "currentLimit"}, {15, "voltageLimit"}};

} // namespace

// QtTest finds the tests through the private slots and pairs them by name, so renaming a slot
// without its _data partner would leave it without rows. Slots with no partner run once.
class TestChannelValues : public QObject
{
    Q_OBJECT

private slots:
    void statusVqslWord_data();
    void statusVqslWord();
    void statusEqualityComparesVqslWords_data();
    void statusEqualityComparesVqslWords();
    void statusSnmpWord_data();
    void statusSnmpWord();
    void runningState_data();
    void runningState();
    void runningStateText_data();
    void runningStateText();
    void controlVqslWord_data();
    void controlVqslWord();
    void controlSnmpWord_data();
    void controlSnmpWord();
    void controlEqualityComparesEveryFlag();
    void eventVqslWord_data();
    void eventVqslWord();
    void eventStatusResetClearsGivenEvents_data();
    void eventStatusResetClearsGivenEvents();
    void resetClearsEveryFlag();
};

// The columns must stand in the order in which addBitRows streams its values: word, flags,
// encoded. QtTest also checks the type of each value, which is why the numbers carry the u suffix:
// a plain 0 is an int and does not fit an unsigned column.
void TestChannelValues::statusVqslWord_data()
{
    QTest::addColumn<unsigned int>("word");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<unsigned int>("encoded");

    addBitRows(statusVqslBits, true);
    QTest::newRow("no bit") << 0u << QStringList() << 0u;
    // The three excluded flags have no bit in this word. Encoding gives 0xFFFF without bit 1
    // (0x0002) and bit 9 (0x0200), which is 0xFDFD.
    QTest::newRow("all 16 bits: 1 and 9 dropped")
        << 0xFFFFu << allFlagsBut(statusFlags, {"killEnable", "manual", "hardwareOff"}) << 0xFDFDu;
    QTest::newRow("bits 16 to 31 ignored") << 0xFFFF0000u << QStringList() << 0u;
    // The upper half 0x12AB is dropped. The lower half 0xCD09 has bits 0, 3, 8, 10, 11, 14 and 15
    // set, all of them carrying a flag, so it comes back unchanged.
    QTest::newRow("mixed") << 0x12ABCD09u
                           << QStringList {"positive", "on", "lowCurrentRange", "currentBounds",
                                  "voltageBounds", "currentLimit", "voltageLimit"}
                           << 0xCD09u;
}

// Each row is checked three ways: decoding into a new object, decoding over an object with all
// flags set, and encoding an object built by name.
void TestChannelValues::statusVqslWord()
{
    QFETCH(unsigned int, word);
    QFETCH(QStringList, flags);
    QFETCH(unsigned int, encoded);

    const ChannelStatus decoded = ChannelStatus::fromVqslStatusWord(word);
    // setFlags returns sorted names, so the row's list is sorted too before the two are compared.
    QCOMPARE(setFlags(decoded, statusFlags), sorted(flags));
    QCOMPARE(decoded.vqslStatusWord(), encoded);

    // Decoding into a used object overwrites every flag, the wordless ones included.
    ChannelStatus used = withFlags(allFlagsBut(statusFlags), statusFlags);
    used.setVqslStatusWord(word);
    QCOMPARE(setFlags(used, statusFlags), sorted(flags));

    // This object is built through the setters and never decoded, so the encoder is tested apart
    // from the decoder.
    QCOMPARE(withFlags(flags, statusFlags).vqslStatusWord(), encoded);
}

// Equality follows the VQSL word, so a flag without a bit there makes no difference: an object
// with only killEnable set encodes to 0, like a new one. The literals fit the QString column
// because QtTest stores a streamed const char * as a QString.
void TestChannelValues::statusEqualityComparesVqslWords_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<bool>("equal");

    QTest::newRow("killEnable travels in no word") << "killEnable" << true;
    QTest::newRow("manual travels in no word") << "manual" << true;
    QTest::newRow("hardwareOff travels in no word") << "hardwareOff" << true;
    QTest::newRow("positive is bit 0") << "positive" << false;
    QTest::newRow("lowCurrentRange is bit 8") << "lowCurrentRange" << false;
    QTest::newRow("voltageLimit is bit 15") << "voltageLimit" << false;
}

void TestChannelValues::statusEqualityComparesVqslWords()
{
    QFETCH(QString, flag);
    QFETCH(bool, equal);

    // One flag is set and the object is compared with a new one, so the result depends on that
    // flag alone. Both operators are checked, since they must stay exact opposites.
    const ChannelStatus one = withFlags({flag}, statusFlags);
    QCOMPARE(one == ChannelStatus(), equal);
    QCOMPARE(one != ChannelStatus(), !equal);
}

void TestChannelValues::statusSnmpWord_data()
{
    QTest::addColumn<unsigned int>("word");
    QTest::addColumn<QStringList>("flags");

    // With false, addBitRows streams only word and flags, matching the two columns declared above;
    // a third value would not fit the table.
    addBitRows(statusSnmpBits, false);
    // The five excluded flags have no bit in the SNMP word. All the others appear once, even those
    // that two bits carry, because setFlags goes through the flags and not the bits.
    QTest::newRow("all 32 bits") << 0xFFFFFFFFu
                                 << allFlagsBut(statusFlags,
                                        {"inputError", "killEnable", "positive", "manual",
                                            "hardwareOff"});
    // 0xFF0FC503 sets bits 0, 1, 8, 10, 14 to 19 and 24 to 31, which are all the bits that carry
    // no flag.
    QTest::newRow("every flagless bit") << 0xFF0FC503u << QStringList();
    // 0x1800 is bits 11 and 12 together; each of them alone is covered by a bit row.
    QTest::newRow("both ramping bits") << 0x1800u << QStringList {"ramping"};
}

void TestChannelValues::statusSnmpWord()
{
    QFETCH(unsigned int, word);
    QFETCH(QStringList, flags);

    QCOMPARE(setFlags(ChannelStatus::fromSnmpStatusWord(word), statusFlags), sorted(flags));

    ChannelStatus used = withFlags(allFlagsBut(statusFlags), statusFlags);
    // All 17 flags are set beforehand, so this shows that decoding also clears the five flags that
    // the SNMP word cannot carry.
    used.setSnmpStatusWord(word);
    QCOMPARE(setFlags(used, statusFlags), sorted(flags));
}

// The rows fix a precedence: a trip, an external inhibit or an emergency gives the error state
// whatever else is set, then ramping wins over on, and on wins over off. Ramping counts even when
// on is not set.
void TestChannelValues::runningState_data()
{
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<int>("state");

    QTest::newRow("nothing set") << QStringList() << int(RunningStateOff);
    QTest::newRow("on") << QStringList {"on"} << int(RunningStateOn);
    QTest::newRow("ramping but off") << QStringList {"ramping"} << int(RunningStateRamping);
    QTest::newRow("on and ramping") << QStringList {"on", "ramping"} << int(RunningStateRamping);
    QTest::newRow("on, ramping and tripped")
        << QStringList {"on", "ramping", "currentTrip"} << int(RunningStateError);
    QTest::newRow("inhibited") << QStringList {"externalInhibit"} << int(RunningStateError);
    QTest::newRow("emergency while on")
        << QStringList {"on", "emergency"} << int(RunningStateError);
    // currentLimit and voltageBounds may look like faults, but they do not lead to the error
    // state, and neither does inputError.
    QTest::newRow("other flags do not count") << QStringList {"inputError", "currentLimit",
        "voltageBounds", "killEnable"} << int(RunningStateOff);
}

void TestChannelValues::runningState()
{
    QFETCH(QStringList, flags);
    QFETCH(int, state);

    QCOMPARE(int(withFlags(flags, statusFlags).runningState()), state);
}

// The states are written as numbers, not enumerator names, so these rows also pin the values:
// reordering the enumeration would fail here. An unknown number such as 7 gives the same text as
// the error state.
void TestChannelValues::runningStateText_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");

    QTest::newRow("off") << 0 << "HV Off";
    QTest::newRow("on") << 1 << "HV On";
    QTest::newRow("ramping") << 2 << "Ramping";
    QTest::newRow("error") << 3 << "Error";
    QTest::newRow("out of range") << 7 << "Error";
}

void TestChannelValues::runningStateText()
{
    QFETCH(int, state);
    QFETCH(QString, text);

    QCOMPARE(ChannelStatus::runningStateText(static_cast<RunningState>(state)), text);
}

void TestChannelValues::controlVqslWord_data()
{
    QTest::addColumn<unsigned int>("word");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<unsigned int>("encoded");

    addBitRows(controlVqslBits, true);
    // Bits 1, 2, 3 and 5 give 0x002E and bits 10 and 11 give 0x0C00, together 0x0C2E; the other
    // ten bits are lost in the round trip.
    QTest::newRow("all 16 bits") << 0xFFFFu << allFlagsBut(controlFlags) << 0x0C2Eu;
    QTest::newRow("bits 16 to 31 ignored") << 0xFFFF0000u << QStringList() << 0u;
}

void TestChannelValues::controlVqslWord()
{
    QFETCH(unsigned int, word);
    QFETCH(QStringList, flags);
    QFETCH(unsigned int, encoded);

    const ChannelControl decoded = ChannelControl::fromVqslControlWord(word);
    QCOMPARE(setFlags(decoded, controlFlags), sorted(flags));
    QCOMPARE(decoded.vqslControlWord(), encoded);

    ChannelControl used = withFlags(allFlagsBut(controlFlags), controlFlags);
    // Starting with every flag set shows that decoding assigns each flag and does not merely add
    // the ones in the word.
    used.setVqslControlWord(word);
    QCOMPARE(setFlags(used, controlFlags), sorted(flags));

    QCOMPARE(withFlags(flags, controlFlags).vqslControlWord(), encoded);
}

// The SNMP value is a command number, not a set of bits: 3 means emergency, not 1 and 2 combined.
// The outcome depends on the flags already set, so each row gives the state before and after.
void TestChannelValues::controlSnmpWord_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<unsigned int>("value");
    QTest::addColumn<QStringList>("after");

    const QStringList busy {"externalMeasurementOn", "rippleMeasurementOn", "on", "emergency"};
    const QStringList asymmetric {"asymmetricVoltageBounds", "asymmetricCurrentBounds"};

    QTest::newRow("0 switches off") << QStringList {"on"} << 0u << QStringList();
    QTest::newRow("1 switches on") << QStringList() << 1u << QStringList {"on"};
    QTest::newRow("3 is emergency") << QStringList {"on"} << 3u << QStringList {"emergency"};
    // busy holds on, emergency and both measurements. The result is empty, so 20 also drops on and
    // emergency.
    QTest::newRow("20 clears both measurements") << busy << 20u << QStringList();
    QTest::newRow("21 external measurement")
        << QStringList {"rippleMeasurementOn"} << 21u << QStringList {"externalMeasurementOn"};
    QTest::newRow("22 leaves ripple alone set")
        << busy << 22u << QStringList {"rippleMeasurementOn"};
    QTest::newRow("23 sets both measurements")
        << QStringList() << 23u << QStringList {"externalMeasurementOn", "rippleMeasurementOn"};
    // From the same start, 5 drops on and emergency but leaves both measurements as they were.
    QTest::newRow("5 keeps measurements")
        << busy << 5u << QStringList {"externalMeasurementOn", "rippleMeasurementOn"};
    QTest::newRow("24 keeps measurements")
        << busy << 24u << QStringList {"externalMeasurementOn", "rippleMeasurementOn"};
    QTest::newRow("asymmetric bounds never touched")
        << asymmetric << 23u
        << QStringList {"externalMeasurementOn", "rippleMeasurementOn", "asymmetricVoltageBounds",
               "asymmetricCurrentBounds"};
}

void TestChannelValues::controlSnmpWord()
{
    QFETCH(QStringList, before);
    QFETCH(unsigned int, value);
    QFETCH(QStringList, after);

    ChannelControl control = withFlags(before, controlFlags);
    control.setSnmpControlWord(value);
    QCOMPARE(setFlags(control, controlFlags), sorted(after));

    // The factory is compared with the setter applied to a new object, not with the row's after
    // list, because it has no earlier state to keep. For value 5 with busy, after lists both
    // measurements, which a new object never had.
    QCOMPARE(ChannelControl::fromSnmpControlWord(value), [&] {
        ChannelControl fresh;
        fresh.setSnmpControlWord(value);
        return fresh;
    }());
}

// Unlike the status, a control object must differ from a new one as soon as any single flag is
// set. There are no data rows here, so the flag name is passed as the failure message; the first
// failure ends the slot and leaves the later flags unchecked.
void TestChannelValues::controlEqualityComparesEveryFlag()
{
    for (const Flag<ChannelControl> &flag : controlFlags) {
        ChannelControl one;
        (one.*flag.set)(true);
        QVERIFY2(one != ChannelControl(), flag.name);
        QVERIFY2(!(one == ChannelControl()), flag.name);
        QVERIFY2(one == withFlags({flag.name}, controlFlags), flag.name);
    }
}

void TestChannelValues::eventVqslWord_data()
{
    QTest::addColumn<unsigned int>("word");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<unsigned int>("encoded");

    addBitRows(eventVqslBits, true);
    QTest::newRow("bits 0, 1, 8 and 9 carry nothing") << 0x0303u << QStringList() << 0u;
    // The upper 16 bits and bits 0, 1, 8 and 9 are dropped, which leaves all twelve event flags
    // and the word 0xFCFC.
    QTest::newRow("all 32 bits") << 0xFFFFFFFFu
                                 << allFlagsBut(EventFlags<ChannelEventStatus>::flags) << 0xFCFCu;
}

// Event status and event mask share their layout; every row holds for both.
void TestChannelValues::eventVqslWord()
{
    QFETCH(unsigned int, word);
    QFETCH(QStringList, flags);
    QFETCH(unsigned int, encoded);

    const auto &statusTable = EventFlags<ChannelEventStatus>::flags;
    const ChannelEventStatus status = ChannelEventStatus::fromVqslStatusWord(word);
    QCOMPARE(setFlags(status, statusTable), sorted(flags));
    QCOMPARE(status.vqslStatusWord(), encoded);
    QCOMPARE(withFlags(flags, statusTable).vqslStatusWord(), encoded);
    // Every event flag has a bit, so an object equals a new one exactly when its word is 0. The
    // status checks == this way and the mask below checks !=.
    QCOMPARE(status == ChannelEventStatus(), encoded == 0);

    const auto &maskTable = EventFlags<ChannelEventMask>::flags;
    const ChannelEventMask mask = ChannelEventMask::fromVqslStatusWord(word);
    QCOMPARE(setFlags(mask, maskTable), sorted(flags));
    QCOMPARE(mask.vqslStatusWord(), encoded);
    QCOMPARE(withFlags(flags, maskTable).vqslStatusWord(), encoded);
    QCOMPARE(mask != ChannelEventMask(), encoded != 0);
}

// Resetting with an argument removes the given events from the word: 0xFCFC without 0x0800 (bit
// 11, voltageBounds) leaves 0xF4FC.
void TestChannelValues::eventStatusResetClearsGivenEvents_data()
{
    QTest::addColumn<unsigned int>("events");
    QTest::addColumn<unsigned int>("cleared");
    QTest::addColumn<unsigned int>("left");

    QTest::newRow("one of all") << 0xFCFCu << 0x0800u << 0xF4FCu;
    QTest::newRow("nothing given") << 0xFCFCu << 0u << 0xFCFCu;
    // Neither bit of 0x8004 is set in 0x0008, so nothing may change; toggling the bits instead of
    // clearing them would give 0x800C.
    QTest::newRow("clear unset events") << 0x0008u << 0x8004u << 0x0008u;
    QTest::newRow("clear all") << 0x3050u << 0xFCFCu << 0u;
}

void TestChannelValues::eventStatusResetClearsGivenEvents()
{
    QFETCH(unsigned int, events);
    QFETCH(unsigned int, cleared);
    QFETCH(unsigned int, left);

    ChannelEventStatus status = ChannelEventStatus::fromVqslStatusWord(events);
    status.reset(ChannelEventStatus::fromVqslStatusWord(cleared));
    QCOMPARE(status.vqslStatusWord(), left);
}

void TestChannelValues::resetClearsEveryFlag()
{
    // The flags are read one by one here because killEnable, manual and hardwareOff appear in no
    // word; a word of 0 would not prove them cleared.
    ChannelStatus status = withFlags(allFlagsBut(statusFlags), statusFlags);
    status.reset();
    QCOMPARE(setFlags(status, statusFlags), QStringList());

    ChannelControl control = withFlags(allFlagsBut(controlFlags), controlFlags);
    control.reset();
    QCOMPARE(setFlags(control, controlFlags), QStringList());

    // Decoding 0xFFFF sets all twelve event flags, and each has a bit, so here a word of 0 is
    // enough to show that all are cleared.
    ChannelEventStatus events = ChannelEventStatus::fromVqslStatusWord(0xFFFF);
    events.reset();
    QCOMPARE(events.vqslStatusWord(), 0u);

    ChannelEventMask mask = ChannelEventMask::fromVqslStatusWord(0xFFFF);
    mask.reset();
    QCOMPARE(mask.vqslStatusWord(), 0u);
}

// The values need no event loop, so no application object is created. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_APPLESS_MAIN(TestChannelValues)
#include "tst_channelvalues.moc"
