/*
 * Checks the functions that fill the fixed-width C records VarnItem and VarnItemProperty. The
 * tests start with the time stamp text and the copy into a single field, then go on to whole
 * records and the records returned for errors. Fields are compared as C strings, which stop at the
 * first NUL, so a second check looks at the bytes behind it. The tests share no state and can run
 * in any order.
 */
#include "itemrecords.h"

#include <QtTest>

namespace {

// True when every byte behind the first NUL of the field is 0 as well.
template<size_t N> bool zeroBehindNul(const char (&field)[N])
{
    // The search is limited to N bytes, so a field without a NUL is reported instead of being read
    // past its end.
    const size_t length = qstrnlen(field, N);
    if (length == N)
        return false; // no NUL at all
    // For "ab" in a field of 8 bytes this looks at bytes 2 to 7, the NUL included.
    for (size_t i = length; i < N; ++i) {
        if (field[i] != 0)
            return false;
    }
    return true;
}

// Covers each text field the tests compare, so leftover bytes in one of them fail the test even
// when its text is right.
bool itemIsClean(const VarnItem &item)
{
    return zeroBehindNul(item.object) && zeroBehindNul(item.value) && zeroBehindNul(item.quality)
        && zeroBehindNul(item.timeStampLastRefreshed) && zeroBehindNul(item.timeStampLastChanged);
}

// The same check for the five text fields of a property record.
bool propertyIsClean(const VarnItemProperty &property)
{
    return zeroBehindNul(property.object) && zeroBehindNul(property.type)
        && zeroBehindNul(property.unit) && zeroBehindNul(property.access)
        && zeroBehindNul(property.quality);
}

} // namespace

class TestItemRecords : public QObject
{
    Q_OBJECT

private slots:
    void timeStamp_data();
    void timeStamp();
    void copyFieldCutsAndClears_data();
    void copyFieldCutsAndClears();
    void itemFields_data();
    void itemFields();
    void propertyFields();
    void errorRecords();
};

void TestItemRecords::timeStamp_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QByteArray>("text");

    // The text is whole seconds, a dot, the milliseconds as three digits and a closing zero. 61005
    // ms gives 61 and 005, hence "61.0050"; without the padding it would read as half a second.
    QTest::newRow("epoch") << qint64(0) << QByteArray("0.0000");
    QTest::newRow("999 ms") << qint64(999) << QByteArray("0.9990");
    QTest::newRow("1000 ms") << qint64(1000) << QByteArray("1.0000");
    QTest::newRow("leading zeros of the fraction") << qint64(61005) << QByteArray("61.0050");
    QTest::newRow("present day") << qint64(1700000000123) << QByteArray("1700000000.1230");
    // Times before the epoch are shown as zero, not with a minus sign.
    QTest::newRow("before the epoch") << qint64(-1) << QByteArray("0.0000");
}

void TestItemRecords::timeStamp()
{
    QFETCH(qint64, ms);
    QTEST(timeStampText(ms), "text");
}

void TestItemRecords::copyFieldCutsAndClears_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("short") << QByteArray("abc") << QByteArray("abc");
    // The field under test has 8 bytes, so 7 characters and the NUL fill it exactly; an eighth
    // character is cut to make room for the NUL.
    QTest::newRow("width minus one fits") << QByteArray(7, 'x') << QByteArray(7, 'x');
    QTest::newRow("width is cut") << QByteArray(8, 'x') << QByteArray(7, 'x');
    QTest::newRow("much longer is cut") << QByteArray(300, 'y') << QByteArray(7, 'y');
    // The length is given because the constructor would otherwise stop at the inner NUL. Only "ab"
    // may be stored, and the check behind the NUL fails if "cd" is copied along.
    QTest::newRow("inner NUL ends the text") << QByteArray("ab\0cd", 5) << QByteArray("ab");
    QTest::newRow("8-bit bytes pass") << QByteArray("\xb5\xff\x01") << QByteArray("\xb5\xff\x01");
}

void TestItemRecords::copyFieldCutsAndClears()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, stored);

    // The width matches the rows above, which expect at most 7 characters.
    char field[8];
    std::memset(field, 0x55, sizeof field); // stale bytes that must not survive
    copyField(field, text);
    QCOMPARE(QByteArray(field), stored);
    // For "abc" the bytes behind the NUL would still be 0x55 if the copy did not clear them.
    QVERIFY(zeroBehindNul(field));
}

void TestItemRecords::itemFields_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("storedObject");
    QTest::addColumn<QByteArray>("storedValue");

    QTest::newRow("short texts") << QByteArray("6.0.3.VoltageSet") << QByteArray("1.5e3")
                                 << QByteArray("6.0.3.VoltageSet") << QByteArray("1.5e3");
    // The object field takes 127 characters and a NUL, the value field 199 and a NUL. Each row
    // overfills at most one of them, so the other shows that nothing has spilled over.
    QTest::newRow("address of 200 keeps 127")
        << QByteArray(200, 'a') << QByteArray("0") << QByteArray(127, 'a') << QByteArray("0");
    QTest::newRow("value of 199 fills the field")
        << QByteArray("x") << QByteArray(199, 'v') << QByteArray("x") << QByteArray(199, 'v');
    QTest::newRow("value of 200 loses one")
        << QByteArray("x") << QByteArray(200, 'v') << QByteArray("x") << QByteArray(199, 'v');
    QTest::newRow("empty texts") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
}

void TestItemRecords::itemFields()
{
    QFETCH(QByteArray, object);
    QFETCH(QByteArray, value);

    // The two stamps differ on purpose: a mix-up of last refreshed and last changed would show.
    const VarnItem item = makeItem(object, value, VARN_ITEM_QUALITY_OK,
        QByteArray("1700000000.1230"), QByteArray("1600000000.0000"));
    QTEST(QByteArray(item.object), "storedObject");
    QTEST(QByteArray(item.value), "storedValue");
    // The quality constant ends up in the record as three digits of text.
    QCOMPARE(QByteArray(item.quality), QByteArray("002"));
    QCOMPARE(QByteArray(item.timeStampLastRefreshed), QByteArray("1700000000.1230"));
    QCOMPARE(QByteArray(item.timeStampLastChanged), QByteArray("1600000000.0000"));
    QVERIFY(itemIsClean(item));
}

void TestItemRecords::propertyFields()
{
    const VarnItemProperty property = makeProperty(QByteArray("VoltageRampSpeed"), QByteArray("R4"),
        QByteArray("%/s"), QByteArray("RW"), VARN_ITEM_QUALITY_OK);
    // Unit and access are at full width here: "%/s" and "RW" fit without losing a character.
    QCOMPARE(QByteArray(property.object), QByteArray("VoltageRampSpeed"));
    QCOMPARE(QByteArray(property.type), QByteArray("R4"));
    QCOMPARE(QByteArray(property.unit), QByteArray("%/s"));
    QCOMPARE(QByteArray(property.access), QByteArray("RW"));
    QCOMPARE(QByteArray(property.quality), QByteArray("002"));
    QVERIFY(propertyIsClean(property));

    // Texts wider than their fields are cut, never spilled into the next field.
    const VarnItemProperty wide = makeProperty(QByteArray(130, 'o'), QByteArray("STRING"),
        QByteArray("Ohms"), QByteArray("RWX"), VARN_ITEM_QUALITY_OK);
    // The stored lengths show the room in each field: 127 characters for the object, 4 for the
    // type, 3 for the unit and 2 for the access.
    QCOMPARE(QByteArray(wide.object), QByteArray(127, 'o'));
    QCOMPARE(QByteArray(wide.type), QByteArray("STRI"));
    QCOMPARE(QByteArray(wide.unit), QByteArray("Ohm"));
    QCOMPARE(QByteArray(wide.access), QByteArray("RW"));
    QCOMPARE(QByteArray(wide.quality), QByteArray("002"));
    QVERIFY(propertyIsClean(wide));
}

void TestItemRecords::errorRecords()
{
    // The three item errors differ in what they can tell. This one carries the quality alone, the
    // next adds the address asked for, and the last adds a time as well.
    const VarnItem unconnected = errorItemUnconnected();
    QCOMPARE(QByteArray(unconnected.quality), QByteArray("004"));
    QCOMPARE(QByteArray(unconnected.object), QByteArray());
    QCOMPARE(QByteArray(unconnected.value), QByteArray());
    QCOMPARE(QByteArray(unconnected.timeStampLastRefreshed), QByteArray());
    QCOMPARE(QByteArray(unconnected.timeStampLastChanged), QByteArray());
    QVERIFY(itemIsClean(unconnected));

    const VarnItem unknown = errorItem("6.0.NoSuchItem");
    QCOMPARE(QByteArray(unknown.object), QByteArray("6.0.NoSuchItem"));
    QCOMPARE(QByteArray(unknown.quality), QByteArray("004"));
    // An unknown item gets an empty value and empty stamps, not "0" or "0.0000", which could pass
    // for real data.
    QCOMPARE(QByteArray(unknown.value), QByteArray());
    QCOMPARE(QByteArray(unknown.timeStampLastRefreshed), QByteArray());
    QCOMPARE(QByteArray(unknown.timeStampLastChanged), QByteArray());
    QVERIFY(itemIsClean(unknown));

    // One time in milliseconds fills both stamps: 1700000000123 becomes "1700000000.1230" in each.
    const VarnItem stamped = errorItemAt("6.0.99.VoltageSet", 1700000000123);
    QCOMPARE(QByteArray(stamped.object), QByteArray("6.0.99.VoltageSet"));
    QCOMPARE(QByteArray(stamped.quality), QByteArray("004"));
    QCOMPARE(QByteArray(stamped.value), QByteArray());
    QCOMPARE(QByteArray(stamped.timeStampLastRefreshed), QByteArray("1700000000.1230"));
    QCOMPARE(QByteArray(stamped.timeStampLastChanged), QByteArray("1700000000.1230"));
    QVERIFY(itemIsClean(stamped));

    // Error records cut a long address just as ordinary ones do, from 200 characters to 127, and
    // leave type, unit and access empty.
    const VarnItemProperty property = errorProperty(QByteArray(200, 'p'));
    QCOMPARE(QByteArray(property.object), QByteArray(127, 'p'));
    QCOMPARE(QByteArray(property.quality), QByteArray("004"));
    QCOMPARE(QByteArray(property.type), QByteArray());
    QCOMPARE(QByteArray(property.unit), QByteArray());
    QCOMPARE(QByteArray(property.access), QByteArray());
    QVERIFY(propertyIsClean(property));
}

// No application object is created, as the tested functions are plain calls that need no event
// loop.
QTEST_APPLESS_MAIN(TestItemRecords)
#include "tst_itemrecords.moc"
