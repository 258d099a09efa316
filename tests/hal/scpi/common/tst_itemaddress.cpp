/*
 * Checks how parseItemAddress splits the text address of an item into line, module, channel, item,
 * index and bit. The rows of parse_data pair an address with the six expected parts, and parse
 * runs the parser once per row and compares part by part. The last dotted part is the item, and
 * the parts before it fill line, module and channel from the left. The parser reports no errors:
 * what it cannot place comes back as empty fields.
 */
#include "itemaddress.h"

#include <QtTest>

class TestItemAddress : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void TestItemAddress::parse_data()
{
    // The values of each row follow this order, the address first and then the six expected parts.
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("module");
    QTest::addColumn<QByteArray>("channel");
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<QByteArray>("bit");

    QTest::newRow("system item") << QByteArray("SessionName") << QByteArray() << QByteArray()
                                 << QByteArray() << QByteArray("SessionName") << QByteArray()
                                 << QByteArray();
    QTest::newRow("empty address") << QByteArray() << QByteArray() << QByteArray() << QByteArray()
                                   << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("line item") << QByteArray("6.ModuleList") << QByteArray("6") << QByteArray()
                               << QByteArray() << QByteArray("ModuleList") << QByteArray()
                               << QByteArray();
    QTest::newRow("module item") << QByteArray("6.1000.Status") << QByteArray("6")
                                 << QByteArray("1000") << QByteArray() << QByteArray("Status")
                                 << QByteArray() << QByteArray();
    // Four dotted parts are the most an address can have: 6, 0 and 3 fill line, module and
    // channel, and "Control:5" is split at the colon into item and bit.
    QTest::newRow("channel item with bit")
        << QByteArray("6.0.3.Control:5") << QByteArray("6") << QByteArray("0") << QByteArray("3")
        << QByteArray("Control") << QByteArray() << QByteArray("5");
    QTest::newRow("module array element")
        << QByteArray("6.0.Supplies[1]") << QByteArray("6") << QByteArray("0") << QByteArray()
        << QByteArray("Supplies") << QByteArray("1") << QByteArray();
    QTest::newRow("bit without parts")
        << QByteArray("Control:3") << QByteArray() << QByteArray() << QByteArray()
        << QByteArray("Control") << QByteArray() << QByteArray("3");
    // The bracket is taken off first: "Control:5[1]" gives index 1 and leaves "Control:5", whose
    // colon then gives bit 5.
    QTest::newRow("bit before index")
        << QByteArray("Control:5[1]") << QByteArray() << QByteArray() << QByteArray()
        << QByteArray("Control") << QByteArray("1") << QByteArray("5");
    // Text behind the closing bracket is dropped, so ":2" never becomes a bit.
    QTest::newRow("bit behind index is lost")
        << QByteArray("Supplies[1]:2") << QByteArray() << QByteArray() << QByteArray()
        << QByteArray("Supplies") << QByteArray("1") << QByteArray();
    // Without a closing bracket the index runs to the end of the text.
    QTest::newRow("index without closing bracket")
        << QByteArray("6.0.Temperatures[2") << QByteArray("6") << QByteArray("0") << QByteArray()
        << QByteArray("Temperatures") << QByteArray("2") << QByteArray();
    QTest::newRow("empty index") << QByteArray("Item[]") << QByteArray() << QByteArray()
                                 << QByteArray() << QByteArray("Item") << QByteArray()
                                 << QByteArray();
    // The first bracket ends the name part, so "x[2]" is lost. The first colon in "A:b:c" then
    // splits off A, and the second stays inside the bit text.
    QTest::newRow("first bracket and colon count")
        << QByteArray("A:b:c[1]x[2]") << QByteArray() << QByteArray() << QByteArray()
        << QByteArray("A") << QByteArray("1") << QByteArray("b:c");
    // Nothing is converted or range-checked: "06" keeps its zero, and "x" and "-1" pass as module
    // and channel.
    QTest::newRow("numbers stay text")
        << QByteArray("06.x.-1.VoltageSet:y") << QByteArray("06") << QByteArray("x")
        << QByteArray("-1") << QByteArray("VoltageSet") << QByteArray() << QByteArray("y");
    // An empty part still holds its place: the two dots make three parts, so the module is empty
    // and Status remains the item.
    QTest::newRow("empty parts") << QByteArray("6..Status") << QByteArray("6") << QByteArray()
                                 << QByteArray() << QByteArray("Status") << QByteArray()
                                 << QByteArray();
    // With more than four parts even line and item stay empty, so no half-parsed address gets out.
    QTest::newRow("five parts give nothing")
        << QByteArray("6.0.1.2.VoltageSet") << QByteArray() << QByteArray() << QByteArray()
        << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("six parts with suffixes give nothing")
        << QByteArray("6.0.1.2.3.Control:1[2]") << QByteArray() << QByteArray() << QByteArray()
        << QByteArray() << QByteArray() << QByteArray();
    // The escape ends before the V, which is no hex digit, so the item is the byte 0xb5 followed
    // by V.
    QTest::newRow("bytes pass through")
        << QByteArray("6.0.\xb5V") << QByteArray("6") << QByteArray("0") << QByteArray()
        << QByteArray("\xb5V") << QByteArray() << QByteArray();
}

void TestItemAddress::parse()
{
    QFETCH(QByteArray, address);

    const FullObject parsed = parseItemAddress(address);
    // QTEST compares with the column of that name in the current row.
    QTEST(parsed.line, "line");
    QTEST(parsed.module, "module");
    QTEST(parsed.channel, "channel");
    QTEST(parsed.item, "item");
    QTEST(parsed.index, "index");
    QTEST(parsed.bit, "bit");
}

QTEST_APPLESS_MAIN(TestItemAddress)
#include "tst_itemaddress.moc"
