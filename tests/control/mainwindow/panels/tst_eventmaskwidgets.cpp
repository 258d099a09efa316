/*
 * Checks the channel and module event mask panels through their setters, child widgets and change
 * signals. Two tables tie each check box, found by object name, to its text and to the methods of
 * one flag, and the data-driven tests use a table index as their row value. A test hands a mask to
 * the panel, reads or ticks boxes, clicks the set button and looks at what Emitted caught. The
 * rule behind several tests is that a panel remembers the last mask it was handed and rewrites its
 * boxes only when a different one arrives, so that repeated updates do not wipe an operator's
 * edit.
 */
#include "channeleventmaskwidget.h"
#include "moduleeventmaskwidget.h"

#include <QCheckBox>
#include <QPushButton>
#include <QtTest>

namespace {

using ChannelFlagSetter = void (varnhal::ChannelEventFlags::*)(bool);
using ChannelFlagGetter = bool (varnhal::ChannelEventFlags::*)() const;
using ModuleFlagSetter = void (varnhal::ModuleEventFlags::*)(bool);
using ModuleFlagGetter = bool (varnhal::ModuleEventFlags::*)() const;

struct ChannelBox
{
    // Object name of the check box inside the panel. It doubles as the test row's name, so a
    // failure report says which box is concerned.
    const char *name;
    const char *text;
    // An entry such as &ChannelEventMask::setOnToOff fits this pointer type because the method
    // itself belongs to varnhal::ChannelEventFlags. A method declared only in a derived mask class
    // would not convert.
    ChannelFlagSetter set;
    ChannelFlagGetter get;
};

// The order is free, since the tests use the index only to pair a row with its entry. Object name
// and text can differ: channelEventMaskOn is labelled "On to Off" and stands for the onToOff flag.
const ChannelBox channelBoxes[] = {
    {"channelEventMaskConstantVoltage", "Constant Voltage", &ChannelEventMask::setConstantVoltage,
        &ChannelEventMask::constantVoltage},
    {"channelEventMaskConstantCurrent", "Constant Current", &ChannelEventMask::setConstantCurrent,
        &ChannelEventMask::constantCurrent},
    {"channelEventMaskOn", "On to Off", &ChannelEventMask::setOnToOff, &ChannelEventMask::onToOff},
    {"channelEventMaskEndOfRamp", "End of Ramping", &ChannelEventMask::setEndOfRamping,
        &ChannelEventMask::endOfRamping},
    {"channelEventMaskVoltageLimit", "Voltage Limit", &ChannelEventMask::setVoltageLimit,
        &ChannelEventMask::voltageLimit},
    {"channelEventMaskCurrentLimit", "Current Limit", &ChannelEventMask::setCurrentLimit,
        &ChannelEventMask::currentLimit},
    {"channelEventMaskVoltageBounds", "Voltage Bounds", &ChannelEventMask::setVoltageBounds,
        &ChannelEventMask::voltageBounds},
    {"channelEventMaskCurrentBounds", "Current Bounds", &ChannelEventMask::setCurrentBounds,
        &ChannelEventMask::currentBounds},
    {"channelEventMaskEmergencyOff", "Emergency Off", &ChannelEventMask::setEmergency,
        &ChannelEventMask::emergency},
    {"channelEventMaskCurrentTrip", "Current Trip", &ChannelEventMask::setCurrentTrip,
        &ChannelEventMask::currentTrip},
    {"channelEventMaskExternalInhibit", "External Inhibit", &ChannelEventMask::setExternalInhibit,
        &ChannelEventMask::externalInhibit},
    {"channelEventMaskInputError", "Input Error", &ChannelEventMask::setInputError,
        &ChannelEventMask::inputError},
};

struct ModuleBox
{
    const char *name;
    const char *text;
    ModuleFlagSetter set;
    ModuleFlagGetter get;
};

// The box moduleMaskStop drives the stop flag but reads "Live Insert". The hardware voltage limit
// flag has no entry here; moduleMaskGoesOutWithoutHardwareLimit covers how the panel treats it.
const ModuleBox moduleBoxes[] = {
    {"moduleMaskSafetyLoop", "Safety Loop", &ModuleEventMask::setSafetyLoopNotGood,
        &ModuleEventMask::safetyLoopNotGood},
    {"moduleMaskTemperature", "Temperature", &ModuleEventMask::setTemperatureNotGood,
        &ModuleEventMask::temperatureNotGood},
    {"moduleMaskSupply", "Supply", &ModuleEventMask::setSupplyNotGood,
        &ModuleEventMask::supplyNotGood},
    {"moduleMaskService", "Service", &ModuleEventMask::setServiceNeeded,
        &ModuleEventMask::serviceNeeded},
    {"moduleMaskRestart", "Restart", &ModuleEventMask::setRestart, &ModuleEventMask::restart},
    {"moduleMaskPowerFail", "Power Fail", &ModuleEventMask::setPowerFail,
        &ModuleEventMask::powerFail},
    {"moduleMaskStop", "Live Insert", &ModuleEventMask::setStop, &ModuleEventMask::stop},
    {"moduleMaskInputError", "Input Error", &ModuleEventMask::setInputError,
        &ModuleEventMask::inputError},
};

// Returns null when the panel has no check box of that name, so a renamed box shows up as a null
// pointer. channelMaskFlag and moduleMaskFlag check for that before they use the result.
QCheckBox *box(QWidget &widget, const char *name)
{
    return widget.findChild<QCheckBox *>(QLatin1String(name));
}

// Collects what a panel emits; the mask types cross no queued connection, so they
// need no registration with the meta-type system.
template<typename Mask> struct Emitted
{
    // Masks in the order they were emitted. The size tells how often the signal fired, which is
    // how the tests notice a missing or doubled emission.
    QList<Mask> masks;
    void operator()(Mask mask) { masks.append(mask); }
};

} // namespace

class TestEventMaskWidgets : public QObject
{
    Q_OBJECT

private slots:
    // QtTest pairs a slot with the slot of the same name plus _data and runs it once for each row
    // that one adds. The pairing goes by name alone, so both must be renamed together.
    void channelMaskFlag_data();
    void channelMaskFlag();
    void channelBoxesFollowOnlyAChangedMask();
    void channelSetMaskEmitsEvenAnUnchangedMask();
    void channelSetMaskEnabling();
    void moduleMaskFlag_data();
    void moduleMaskFlag();
    void moduleBoxesFollowOnlyAChangedMask();
    void moduleMaskGoesOutWithoutHardwareLimit();
};

void TestEventMaskWidgets::channelMaskFlag_data()
{
    // The column holds an index into channelBoxes rather than the entry itself, which avoids
    // making ChannelBox known to the meta-type system.
    QTest::addColumn<int>("flag");
    for (int i = 0; i < int(std::size(channelBoxes)); ++i)
        QTest::newRow(channelBoxes[i].name) << i;
}

// Sets a single flag and expects a single ticked box. With flag 2, for instance, only
// channelEventMaskOn may be checked, and the other eleven boxes must be clear, which also catches
// two boxes wired to the same flag.
void TestEventMaskWidgets::channelMaskFlag()
{
    QFETCH(int, flag);
    ChannelEventMaskWidget widget;
    ChannelEventMask shown;
    (shown.*channelBoxes[flag].set)(true);
    widget.setChannelEventMask(shown);
    for (int i = 0; i < int(std::size(channelBoxes)); ++i) {
        QCheckBox *check = box(widget, channelBoxes[i].name);
        // QVERIFY2 leaves the test function on failure, so the null pointer is never dereferenced
        // below.
        QVERIFY2(check, channelBoxes[i].name);
        QCOMPARE(check->text(), QLatin1String(channelBoxes[i].text));
        QCOMPARE(check->isChecked(), i == flag);
    }

    // The box carries its flag back out.
    Emitted<ChannelEventMask> emitted;
    // connect() stores a copy of the functor it is given. With std::ref that copy still refers to
    // the local object; passing emitted itself would fill a hidden copy and leave this list empty.
    connect(&widget, &ChannelEventMaskWidget::channelEventMaskChanged, std::ref(emitted));
    widget.findChild<QPushButton *>("setChannelEventMaskButton")->click();
    QCOMPARE(emitted.masks.size(), 1);
    QVERIFY(emitted.masks.at(0) == shown);
    // Equality with the shown mask covers all flags together, while the getter confirms that this
    // row's own flag is the one that came back set.
    QVERIFY((emitted.masks.at(0).*channelBoxes[flag].get)());
}

// Plays a series of updates against one panel. The steps build on each other, because each outcome
// depends on the mask remembered from the step before.
void TestEventMaskWidgets::channelBoxesFollowOnlyAChangedMask()
{
    ChannelEventMaskWidget widget;
    QCheckBox *trip = box(widget, "channelEventMaskCurrentTrip");
    QCheckBox *inhibit = box(widget, "channelEventMaskExternalInhibit");

    // A first all-clear mask equals the remembered one and leaves the operator's tick.
    trip->setChecked(true);
    widget.setChannelEventMask(ChannelEventMask());
    QVERIFY(trip->isChecked());

    ChannelEventMask device;
    device.setExternalInhibit(true);
    // This mask differs from the remembered all-clear one, so every box is rewritten from it: the
    // inhibit box gets its tick and the unsent trip tick is lost.
    widget.setChannelEventMask(device);
    QVERIFY(!trip->isChecked());
    QVERIFY(inhibit->isChecked());

    // An unsent edit survives polls of the same mask, until the device mask changes.
    trip->setChecked(true);
    widget.setChannelEventMask(device);
    widget.setChannelEventMask(device);
    QVERIFY(trip->isChecked());
    device.setEmergency(true);
    widget.setChannelEventMask(device);
    QVERIFY(!trip->isChecked());
    QVERIFY(box(widget, "channelEventMaskEmergencyOff")->isChecked());
}

// The button sends the current boxes whether or not they differ from the device's mask, so the
// first click must emit although nothing was edited.
void TestEventMaskWidgets::channelSetMaskEmitsEvenAnUnchangedMask()
{
    ChannelEventMaskWidget widget;
    ChannelEventMask device;
    device.setVoltageLimit(true);
    device.setInputError(true);
    widget.setChannelEventMask(device);

    Emitted<ChannelEventMask> emitted;
    connect(&widget, &ChannelEventMaskWidget::channelEventMaskChanged, std::ref(emitted));
    QTest::mouseClick(widget.findChild<QPushButton *>("setChannelEventMaskButton"), Qt::LeftButton);
    QCOMPARE(emitted.masks.size(), 1);
    QVERIFY(emitted.masks.at(0) == device);

    // Sending does not change what the panel remembers: the device's old mask coming
    // back keeps the choice that was not taken.
    box(widget, "channelEventMaskOn")->setChecked(true);
    QTest::mouseClick(widget.findChild<QPushButton *>("setChannelEventMaskButton"), Qt::LeftButton);
    QCOMPARE(emitted.masks.size(), 2);
    QVERIFY(emitted.masks.at(1).onToOff());
    // Had the second click replaced the remembered mask, this one would count as a change and
    // clear the "On to Off" tick. It still equals the mask handed over before the clicks, so the
    // boxes stay.
    widget.setChannelEventMask(device);
    QVERIFY(box(widget, "channelEventMaskOn")->isChecked());
}

void TestEventMaskWidgets::channelSetMaskEnabling()
{
    ChannelEventMaskWidget widget;
    auto *button = widget.findChild<QPushButton *>("setChannelEventMaskButton");
    QCOMPARE(button->text(), QStringLiteral("Set Mask"));
    widget.setSetMaskEnabled(false);
    QVERIFY(!button->isEnabled());
    Emitted<ChannelEventMask> emitted;
    connect(&widget, &ChannelEventMaskWidget::channelEventMaskChanged, std::ref(emitted));
    // A mouse event, unlike a direct emission of the signal, goes through the button's enabled
    // state, so the empty list shows that disabling really blocks sending.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(emitted.masks.isEmpty());
    widget.setSetMaskEnabled(true);
    QVERIFY(button->isEnabled());
}

void TestEventMaskWidgets::moduleMaskFlag_data()
{
    QTest::addColumn<int>("flag");
    for (int i = 0; i < int(std::size(moduleBoxes)); ++i)
        QTest::newRow(moduleBoxes[i].name) << i;
}

// Module counterpart of channelMaskFlag: one flag in, one ticked box, and the same mask out again
// after a click.
void TestEventMaskWidgets::moduleMaskFlag()
{
    QFETCH(int, flag);
    ModuleEventMaskWidget widget;
    ModuleEventMask shown;
    (shown.*moduleBoxes[flag].set)(true);
    widget.setModuleEventMask(shown);
    for (int i = 0; i < int(std::size(moduleBoxes)); ++i) {
        QCheckBox *check = box(widget, moduleBoxes[i].name);
        QVERIFY2(check, moduleBoxes[i].name);
        QCOMPARE(check->text(), QLatin1String(moduleBoxes[i].text));
        QCOMPARE(check->isChecked(), i == flag);
    }

    Emitted<ModuleEventMask> emitted;
    connect(&widget, &ModuleEventMaskWidget::moduleEventMaskChanged, std::ref(emitted));
    widget.findChild<QPushButton *>("setModuleEventMaskButton")->click();
    QCOMPARE(emitted.masks.size(), 1);
    QVERIFY(emitted.masks.at(0) == shown);
}

// Repeats the remembered-mask rule for modules: an equal first mask keeps the tick, a changed one
// drops it, and a repeat of that changed mask keeps a new tick.
void TestEventMaskWidgets::moduleBoxesFollowOnlyAChangedMask()
{
    ModuleEventMaskWidget widget;
    QCheckBox *supply = box(widget, "moduleMaskSupply");
    supply->setChecked(true);
    widget.setModuleEventMask(ModuleEventMask());
    QVERIFY(supply->isChecked());

    ModuleEventMask device;
    device.setRestart(true);
    widget.setModuleEventMask(device);
    QVERIFY(!supply->isChecked());
    QVERIFY(box(widget, "moduleMaskRestart")->isChecked());
    supply->setChecked(true);
    widget.setModuleEventMask(device);
    QVERIFY(supply->isChecked());
}

// The device mask carries two flags but only power fail may be sent on. The flags are therefore
// checked one by one, since comparing the emitted mask with the device's would fail by design.
void TestEventMaskWidgets::moduleMaskGoesOutWithoutHardwareLimit()
{
    ModuleEventMaskWidget widget;
    ModuleEventMask device;
    device.setHardwareLimitVoltageNotGood(true);
    device.setPowerFail(true);
    widget.setModuleEventMask(device);

    Emitted<ModuleEventMask> emitted;
    connect(&widget, &ModuleEventMaskWidget::moduleEventMaskChanged, std::ref(emitted));
    QTest::mouseClick(widget.findChild<QPushButton *>("setModuleEventMaskButton"), Qt::LeftButton);
    QCOMPARE(emitted.masks.size(), 1);
    QVERIFY(emitted.masks.at(0).powerFail());
    QVERIFY(!emitted.masks.at(0).hardwareVoltageLimitNotGood());
}

// Creates the application object before any widget is built and then runs the slots. The moc
// output is included after it because the Q_OBJECT class is defined in this source file and must
// be complete by then.
QTEST_MAIN(TestEventMaskWidgets)
#include "tst_eventmaskwidgets.moc"
