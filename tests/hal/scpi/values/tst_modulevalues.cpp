/*
 * Checks the flags of the module status, control and event value types against three register
 * layouts, VQSL, SNMP and VME, which place the same flags at different bits and do not all carry
 * the same ones. As in any QtTest table test, a _data slot fills the rows and its partner runs
 * once per row. The rows come from bit tables, plus words with many bits set at once. Decoding is
 * tried on a new object and, in most tests, on one with every flag set, which shows whether a flag
 * without a bit in the word is cleared or kept.
 */
#include "flagtable.h"
#include "varnvaluetypes.h"

#include <QtTest>

using namespace varnhal;

// Lets a ModuleStatus be a column type in the equality test below. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(varnhal::ModuleStatus)

namespace {

// No single word carries all 17 flags: VQSL and SNMP each lack three and VME lacks two. Only this
// table covers the whole object, so a flag left out of it would escape the decoding and reset
// checks.
const Flag<ModuleStatus> statusFlags[] = {
    {"adjustment", &ModuleStatus::adjustment, &ModuleStatus::setAdjustment},
    {"interlockOutput", &ModuleStatus::interlockOutput, &ModuleStatus::setInterlockOutput},
    {"stop", &ModuleStatus::stop, &ModuleStatus::setStop},
    {"serviceNeeded", &ModuleStatus::serviceNeeded, &ModuleStatus::setServiceNeeded},
    {"inputError", &ModuleStatus::inputError, &ModuleStatus::setInputError},
    {"specialMode", &ModuleStatus::specialMode, &ModuleStatus::setSpecialMode},
    {"commandComplete", &ModuleStatus::commandComplete, &ModuleStatus::setCommandComplete},
    {"noSumError", &ModuleStatus::noSumError, &ModuleStatus::setNoSumError},
    {"noRamp", &ModuleStatus::noRamp, &ModuleStatus::setNoRamp},
    {"safetyLoopGood", &ModuleStatus::safetyLoopGood, &ModuleStatus::setSafetyLoopGood},
    {"eventActive", &ModuleStatus::eventActive, &ModuleStatus::setEventActive},
    {"moduleGood", &ModuleStatus::moduleGood, &ModuleStatus::setModuleGood},
    {"supplyGood", &ModuleStatus::supplyGood, &ModuleStatus::setSupplyGood},
    {"temperatureGood", &ModuleStatus::temperatureGood, &ModuleStatus::setTemperatureGood},
    {"killEnable", &ModuleStatus::killEnable, &ModuleStatus::setKillEnable},
    {"hardwareLimitVoltageGood", &ModuleStatus::hardwareLimitVoltageGood,
        &ModuleStatus::setHardwareLimitVoltageGood},
    {"highVoltageOn", &ModuleStatus::highVoltageOn, &ModuleStatus::setHighVoltageOn},
};

// Each of these eleven flags has a bit in the control word, so a control object survives encoding
// and decoding without loss.
const Flag<ModuleControl> controlFlags[] = {
    {"specialMode", &ModuleControl::specialMode, &ModuleControl::setSpecialMode},
    {"recallSetValues", &ModuleControl::recallSetValues, &ModuleControl::setRecallSetValues},
    {"stop", &ModuleControl::stop, &ModuleControl::setStop},
    {"actionOn", &ModuleControl::actionOn, &ModuleControl::setActionOn},
    {"clear", &ModuleControl::clear, &ModuleControl::setClear},
    {"interruptLevel0", &ModuleControl::interruptLevel0, &ModuleControl::setInterruptLevel0},
    {"interruptLevel1", &ModuleControl::interruptLevel1, &ModuleControl::setInterruptLevel1},
    {"interruptLevel2", &ModuleControl::interruptLevel2, &ModuleControl::setInterruptLevel2},
    {"adjustment", &ModuleControl::adjustment, &ModuleControl::setAdjustment},
    {"killEnable", &ModuleControl::killEnable, &ModuleControl::setKillEnable},
    {"saveSetValues", &ModuleControl::saveSetValues, &ModuleControl::setSaveSetValues},
};

// The same nine flags are needed for ModuleEventStatus and ModuleEventMask, and the template
// builds a table of member pointers for each. In the last entry the getter and the setter order
// their words differently (VoltageLimit and LimitVoltage), but they belong to the same flag.
template<class T> struct EventFlags
{
    static constexpr Flag<T> flags[] = {
        {"powerFail", &T::powerFail, &T::setPowerFail},
        {"restart", &T::restart, &T::setRestart},
        {"stop", &T::stop, &T::setStop},
        {"serviceNeeded", &T::serviceNeeded, &T::setServiceNeeded},
        {"inputError", &T::inputError, &T::setInputError},
        {"safetyLoopNotGood", &T::safetyLoopNotGood, &T::setSafetyLoopNotGood},
        {"supplyNotGood", &T::supplyNotGood, &T::setSupplyNotGood},
        {"temperatureNotGood", &T::temperatureNotGood, &T::setTemperatureNotGood},
        {"hardwareVoltageLimitNotGood", &T::hardwareVoltageLimitNotGood,
            &T::setHardwareLimitVoltageNotGood},
    };
};
// These must be references: a plain auto would turn the array into a pointer, and setFlags,
// withFlags and allFlagsBut could no longer deduce its length.
const auto &eventStatusFlags = EventFlags<ModuleEventStatus>::flags;
const auto &eventMaskFlags = EventFlags<ModuleEventMask>::flags;

// Bits 2 and 5 are empty here, while the VME layout uses them for stop and inputError.
const BitFlag statusVqslBits[] = {{0, "adjustment"}, {1, "stop"}, {2, nullptr},
    {3, "highVoltageOn"}, {4, "serviceNeeded"}, {5, nullptr}, {6, "inputError"},
    {7, "commandComplete"}, {8, "noSumError"}, {9, "noRamp"}, {10, "safetyLoopGood"},
    {11, "eventActive"}, {12, "moduleGood"}, {13, "supplyGood"}, {14, "temperatureGood"},
    {15, "killEnable"}};

// In bits 8 to 15 the flags stand in the reverse order of the VQSL word: killEnable is bit 8
// instead of 15, and noSumError is bit 15 instead of 8. The low byte does not follow that rule
// throughout, since stop is bit 5 here and bit 1 there.
const BitFlag statusSnmpBits[] = {{0, nullptr}, {1, "inputError"}, {2, "hardwareLimitVoltageGood"},
    {3, "serviceNeeded"}, {4, "highVoltageOn"}, {5, "stop"}, {6, nullptr}, {7, "adjustment"},
    {8, "killEnable"}, {9, "temperatureGood"}, {10, "supplyGood"}, {11, "moduleGood"},
    {12, "eventActive"}, {13, "safetyLoopGood"}, {14, "noRamp"}, {15, "noSumError"}, {16, nullptr},
    {31, nullptr}};

// Bits 0, 4 and 7 to 15 agree with the VQSL word; bits 1, 2, 3, 5 and 6 do not. Bit 1, for
// example, is interlockOutput here and stop there, so a word decoded with the wrong layout still
// gives plausible flags.
const BitFlag statusVmeBits[] = {{0, "adjustment"}, {1, "interlockOutput"}, {2, "stop"},
    {3, nullptr}, {4, "serviceNeeded"}, {5, "inputError"}, {6, "specialMode"},
    {7, "commandComplete"}, {8, "noSumError"}, {9, "noRamp"}, {10, "safetyLoopGood"},
    {11, "eventActive"}, {12, "moduleGood"}, {13, "supplyGood"}, {14, "temperatureGood"},
    {15, "killEnable"}, {16, nullptr}};

// The flags sit at bits 0 to 3, 6, 8 to 10, 12, 14 and 15, which add up to 0xD74F.
const BitFlag controlVqslBits[] = {{0, "specialMode"}, {1, "recallSetValues"}, {2, "stop"},
    {3, "actionOn"}, {4, nullptr}, {5, nullptr}, {6, "clear"}, {7, nullptr}, {8, "interruptLevel0"},
    {9, "interruptLevel1"}, {10, "interruptLevel2"}, {11, nullptr}, {12, "adjustment"},
    {13, nullptr}, {14, "killEnable"}, {15, "saveSetValues"}};

// This is the only event layout that carries all nine flags: bits 0, 1, 2, 4, 5, 6, 10, 13 and 14,
// together 0x6477.
const BitFlag eventVqslBits[] = {{0, "powerFail"}, {1, "restart"}, {2, "stop"}, {3, nullptr},
    {4, "serviceNeeded"}, {5, "hardwareVoltageLimitNotGood"}, {6, "inputError"}, {7, nullptr},
    {8, nullptr}, {9, nullptr}, {10, "safetyLoopNotGood"}, {11, nullptr}, {12, nullptr},
    {13, "supplyNotGood"}, {14, "temperatureNotGood"}, {15, nullptr}};

// There is no bit for restart in this layout, which is why the decoding test below treats that
// flag separately.
const BitFlag eventSnmpBits[] = {{0, nullptr}, {1, "inputError"},
    {2, "hardwareVoltageLimitNotGood"}, {3, "serviceNeeded"}, {4, nullptr}, {5, "stop"},
    {6, nullptr}, {7, "powerFail"}, {8, nullptr}, {9, "temperatureNotGood"}, {10, "supplyNotGood"},
    {11, nullptr}, {12, nullptr}, {13, "safetyLoopNotGood"}, {14, nullptr}, {15, nullptr},
    {16, nullptr}};

// Bit 5 is inputError here but hardwareVoltageLimitNotGood in the VQSL word, where inputError is
// bit 6. The hardware voltage limit has no VME bit, so the full word is 0x6437 and not 0x6477.
const BitFlag eventVmeBits[] = {{0, "powerFail"}, {1, "restart"}, {2, "stop"}, {3, nullptr},
    {4, "serviceNeeded"}, {5, "inputError"}, {6, nullptr}, {9, nullptr}, {10, "safetyLoopNotGood"},
    {11, nullptr}, {12, nullptr}, {13, "supplyNotGood"}, {14, "temperatureNotGood"}, {15, nullptr}};

} // namespace

// The slots run in the order of their declaration, but each builds its own objects, so that order
// carries no meaning.
class TestModuleValues : public QObject
{
    Q_OBJECT

private slots:
    void statusVqslWord_data();
    void statusVqslWord();
    void statusSnmpWord_data();
    void statusSnmpWord();
    void statusVmeWord_data();
    void statusVmeWord();
    void statusEqualityComparesVqslWords_data();
    void statusEqualityComparesVqslWords();
    void controlVqslWord_data();
    void controlVqslWord();
    void controlEqualityComparesEveryFlag();
    void eventVqslWord_data();
    void eventVqslWord();
    void eventStatusSnmpWord_data();
    void eventStatusSnmpWord();
    void eventVmeWord_data();
    void eventVmeWord();
    void resetClearsEveryFlag();
};

void TestModuleValues::statusVqslWord_data()
{
    QTest::addColumn<unsigned int>("word");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<unsigned int>("encoded");

    addBitRows(statusVqslBits, true);
    // Encoding gives back 0xFFFF without bit 2 (0x0004) and bit 5 (0x0020), which is 0xFFDB. The
    // three excluded flags have no VQSL bit.
    QTest::newRow("all 16 bits: 2 and 5 dropped")
        << 0xFFFFu
        << allFlagsBut(statusFlags, {"interlockOutput", "specialMode", "hardwareLimitVoltageGood"})
        << 0xFFDBu;
    QTest::newRow("bits 16 to 31 ignored") << 0xFFFF0000u << QStringList() << 0u;
}

void TestModuleValues::statusVqslWord()
{
    QFETCH(unsigned int, word);
    QFETCH(QStringList, flags);
    QFETCH(unsigned int, encoded);

    const ModuleStatus decoded = ModuleStatus::fromVqslStatusWord(word);
    QCOMPARE(setFlags(decoded, statusFlags), sorted(flags));
    QCOMPARE(decoded.vqslStatusWord(), encoded);
    // Built by name and not by decoding, so a mistake in the decoder cannot hide one in the
    // encoder.
    QCOMPARE(withFlags(flags, statusFlags).vqslStatusWord(), encoded);

    // The word has no bit for the hardware voltage limit: decoding leaves it as it was.
    ModuleStatus used = withFlags(allFlagsBut(statusFlags), statusFlags);
    used.setVqslStatusWord(word);
    // interlockOutput and specialMode have no VQSL bit either, but they are not added to the
    // expected names: decoding must clear them. The << changes the local copy of flags that QFETCH
    // made, so this has to stay the last use of flags.
    QCOMPARE(setFlags(used, statusFlags), sorted(flags << "hardwareLimitVoltageGood"));
}

void TestModuleValues::statusSnmpWord_data()
{
    QTest::addColumn<unsigned int>("word");
    QTest::addColumn<QStringList>("flags");

    // The SNMP word is tested for decoding only, so the rows have no encoded column and the second
    // argument is false.
    addBitRows(statusSnmpBits, false);
    QTest::newRow("all 32 bits") << 0xFFFFFFFFu
                                 << allFlagsBut(statusFlags,
                                        {"interlockOutput", "specialMode", "commandComplete"});
}

void TestModuleValues::statusSnmpWord()
{
    QFETCH(unsigned int, word);
    QFETCH(QStringList, flags);

    QCOMPARE(setFlags(ModuleStatus::fromSnmpStatusWord(word), statusFlags), sorted(flags));

    ModuleStatus used = withFlags(allFlagsBut(statusFlags), statusFlags);
    // Here nothing is kept: interlockOutput, specialMode and commandComplete have no SNMP bit and
    // were set before, yet they must be false afterwards.
    used.setSnmpStatusWord(word);
    QCOMPARE(setFlags(used, statusFlags), sorted(flags));
}

void TestModuleValues::statusVmeWord_data()
{
    QTest::addColumn<unsigned int>("word");
    QTest::addColumn<QStringList>("flags");

    addBitRows(statusVmeBits, false);
    // The VME word cannot report highVoltageOn or hardwareLimitVoltageGood, so even a word of all
    // ones leaves both false in a new object.
    QTest::newRow("all 32 bits") << 0xFFFFFFFFu
                                 << allFlagsBut(
                                        statusFlags, {"highVoltageOn", "hardwareLimitVoltageGood"});
}

void TestModuleValues::statusVmeWord()
{
    QFETCH(unsigned int, word);
    QFETCH(QStringList, flags);

    QCOMPARE(setFlags(ModuleStatus::fromVmeStatusWord(word), statusFlags), sorted(flags));

    ModuleStatus used = withFlags(allFlagsBut(statusFlags), statusFlags);
    used.setVmeStatusWord(word);
    // The two flags without a VME bit behave differently: highVoltageOn is cleared by decoding,
    // while hardwareLimitVoltageGood keeps its earlier value.
    QCOMPARE(setFlags(used, statusFlags), sorted(flags << "hardwareLimitVoltageGood"));
}

// Two status objects are equal when their VQSL words are equal, so they can differ in flags that
// this word does not carry. The column holds whole objects, because the first rows take their
// flags from other layouts.
void TestModuleValues::statusEqualityComparesVqslWords_data()
{
    QTest::addColumn<ModuleStatus>("status");
    QTest::addColumn<bool>("equalToNew");

    // 0x0042 is bits 1 and 6 of the VME layout, interlockOutput and specialMode. Neither has a
    // VQSL bit, so the object still equals a new one.
    QTest::newRow("interlock output and special mode from VME")
        << ModuleStatus::fromVmeStatusWord(0x0042) << true;
    // 0x0004 is bit 2 of the SNMP layout, hardwareLimitVoltageGood, which is missing from the VQSL
    // word too.
    QTest::newRow("hardware voltage limit from SNMP")
        << ModuleStatus::fromSnmpStatusWord(0x0004) << true;
    // serviceNeeded is VQSL bit 4 and highVoltageOn in the next row is bit 3, so each makes the
    // word nonzero and the objects unequal.
    QTest::newRow("service needed") << withFlags({"serviceNeeded"}, statusFlags) << false;
    QTest::newRow("high voltage on") << withFlags({"highVoltageOn"}, statusFlags) << false;
}

void TestModuleValues::statusEqualityComparesVqslWords()
{
    QFETCH(ModuleStatus, status);
    QFETCH(bool, equalToNew);

    QCOMPARE(status == ModuleStatus(), equalToNew);
    QCOMPARE(status != ModuleStatus(), !equalToNew);
}

void TestModuleValues::controlVqslWord_data()
{
    QTest::addColumn<unsigned int>("word");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<unsigned int>("encoded");

    addBitRows(controlVqslBits, true);
    // The third column is filled by addBitRows: a bit with a flag must encode to itself, a bit
    // without one to 0.
    QTest::newRow("all 32 bits") << 0xFFFFFFFFu << allFlagsBut(controlFlags) << 0xD74Fu;
    // 0x0030 sets both empty bits at once; the other empty bits, 7, 11 and 13, are covered by the
    // rows for single bits.
    QTest::newRow("bits 4 and 5 carry nothing") << 0x0030u << QStringList() << 0u;
}

void TestModuleValues::controlVqslWord()
{
    QFETCH(unsigned int, word);
    QFETCH(QStringList, flags);
    QFETCH(unsigned int, encoded);

    const ModuleControl decoded = ModuleControl::fromVqslControlWord(word);
    QCOMPARE(setFlags(decoded, controlFlags), sorted(flags));
    QCOMPARE(decoded.vqslControlWord(), encoded);
    QCOMPARE(withFlags(flags, controlFlags).vqslControlWord(), encoded);

    ModuleControl used = withFlags(allFlagsBut(controlFlags), controlFlags);
    // All eleven flags are set first and only those in the word may remain, so decoding replaces
    // the old state completely.
    used.setVqslControlWord(word);
    QCOMPARE(setFlags(used, controlFlags), sorted(flags));
}

// Every control flag has to count in the comparison. The last check in the loop compares two
// objects built separately with the same flag, so equality must rest on the values.
void TestModuleValues::controlEqualityComparesEveryFlag()
{
    for (const Flag<ModuleControl> &flag : controlFlags) {
        ModuleControl one;
        (one.*flag.set)(true);
        QVERIFY2(one != ModuleControl(), flag.name);
        QVERIFY2(!(one == ModuleControl()), flag.name);
        QVERIFY2(one == withFlags({flag.name}, controlFlags), flag.name);
    }
}

void TestModuleValues::eventVqslWord_data()
{
    QTest::addColumn<unsigned int>("word");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<unsigned int>("encoded");

    addBitRows(eventVqslBits, true);
    // All nine flags have a VQSL bit, so nothing is excluded, and the encoded word keeps just the
    // bits that carry a flag.
    QTest::newRow("all 32 bits") << 0xFFFFFFFFu << allFlagsBut(eventStatusFlags) << 0x6477u;
}

// Event status and event mask share their layout; every row holds for both.
void TestModuleValues::eventVqslWord()
{
    QFETCH(unsigned int, word);
    QFETCH(QStringList, flags);
    QFETCH(unsigned int, encoded);

    const ModuleEventStatus status = ModuleEventStatus::fromVqslStatusWord(word);
    QCOMPARE(setFlags(status, eventStatusFlags), sorted(flags));
    QCOMPARE(status.vqslStatusWord(), encoded);
    QCOMPARE(withFlags(flags, eventStatusFlags).vqslStatusWord(), encoded);
    // With a bit for every event flag, only a word that encodes to 0 may equal a new object; that
    // includes the rows for the empty bits.
    QCOMPARE(status == ModuleEventStatus(), encoded == 0);

    const ModuleEventMask mask = ModuleEventMask::fromVqslStatusWord(word);
    QCOMPARE(setFlags(mask, eventMaskFlags), sorted(flags));
    QCOMPARE(mask.vqslStatusWord(), encoded);
    QCOMPARE(withFlags(flags, eventMaskFlags).vqslStatusWord(), encoded);
    QCOMPARE(mask != ModuleEventMask(), encoded != 0);

    // Decoding over existing flags is tried on the mask only; the same check for the status
    // follows in the SNMP test.
    ModuleEventMask used = withFlags(allFlagsBut(eventMaskFlags), eventMaskFlags);
    used.setVqslStatusWord(word);
    QCOMPARE(setFlags(used, eventMaskFlags), sorted(flags));
}

void TestModuleValues::eventStatusSnmpWord_data()
{
    QTest::addColumn<unsigned int>("word");
    QTest::addColumn<QStringList>("flags");

    addBitRows(eventSnmpBits, false);
    // restart is excluded because no SNMP bit can set it in a new object.
    QTest::newRow("all 32 bits") << 0xFFFFFFFFu << allFlagsBut(eventStatusFlags, {"restart"});
}

void TestModuleValues::eventStatusSnmpWord()
{
    QFETCH(unsigned int, word);
    QFETCH(QStringList, flags);

    QCOMPARE(
        setFlags(ModuleEventStatus::fromSnmpStatusWord(word), eventStatusFlags), sorted(flags));

    // The word has no restart bit: decoding leaves it as it was.
    ModuleEventStatus used = withFlags(allFlagsBut(eventStatusFlags), eventStatusFlags);
    used.setSnmpStatusWord(word);
    // Adding restart to the expected names also alters flags, so the check on a new object has to
    // come before this one.
    QCOMPARE(setFlags(used, eventStatusFlags), sorted(flags << "restart"));
}

// The encoded column is used for the mask alone; of the event status, only decoding from the VME
// word is tested.
void TestModuleValues::eventVmeWord_data()
{
    QTest::addColumn<unsigned int>("word");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<unsigned int>("encoded");

    addBitRows(eventVmeBits, true);
    // 0x6437 is made of bits 0, 1, 2, 4, 5, 10, 13 and 14.
    QTest::newRow("all 32 bits") << 0xFFFFFFFFu
                                 << allFlagsBut(eventMaskFlags, {"hardwareVoltageLimitNotGood"})
                                 << 0x6437u;
}

void TestModuleValues::eventVmeWord()
{
    QFETCH(unsigned int, word);
    QFETCH(QStringList, flags);
    QFETCH(unsigned int, encoded);

    QCOMPARE(setFlags(ModuleEventStatus::fromVmeStatusWord(word), eventStatusFlags), sorted(flags));

    const ModuleEventMask mask = ModuleEventMask::fromVmeStatusWord(word);
    QCOMPARE(setFlags(mask, eventMaskFlags), sorted(flags));
    QCOMPARE(mask.vmeStatusWord(), encoded);
    QCOMPARE(withFlags(flags, eventMaskFlags).vmeStatusWord(), encoded);

    ModuleEventMask used = withFlags(allFlagsBut(eventMaskFlags), eventMaskFlags);
    // The mask starts with hardwareVoltageLimitNotGood set, and the VME word has no bit for it.
    // The expected list does not contain it, so decoding must clear it, unlike
    // hardwareLimitVoltageGood in the module status, which is kept.
    used.setVmeStatusWord(word);
    QCOMPARE(setFlags(used, eventMaskFlags), sorted(flags));

    // The VME encoder leaves out the one flag the VME word does not carry.
    QCOMPARE(withFlags(allFlagsBut(eventMaskFlags), eventMaskFlags).vmeStatusWord(), 0x6437u);
}

void TestModuleValues::resetClearsEveryFlag()
{
    // The starting state comes from the setters because no single word could switch on all 17
    // status flags. Reading the flags back by name also covers those that VQSL leaves out, such as
    // interlockOutput.
    ModuleStatus status = withFlags(allFlagsBut(statusFlags), statusFlags);
    status.reset();
    QCOMPARE(setFlags(status, statusFlags), QStringList());

    ModuleControl control = withFlags(allFlagsBut(controlFlags), controlFlags);
    control.reset();
    QCOMPARE(setFlags(control, controlFlags), QStringList());

    ModuleEventStatus events = withFlags(allFlagsBut(eventStatusFlags), eventStatusFlags);
    events.reset();
    QCOMPARE(setFlags(events, eventStatusFlags), QStringList());

    ModuleEventMask mask = withFlags(allFlagsBut(eventMaskFlags), eventMaskFlags);
    mask.reset();
    QCOMPARE(setFlags(mask, eventMaskFlags), QStringList());
}

// Runs the slots without creating an application object, which these plain values do not need. The
// include after it brings in the code moc generates for the class above; it must follow the class
// declaration.
QTEST_APPLESS_MAIN(TestModuleValues)
#include "tst_modulevalues.moc"
