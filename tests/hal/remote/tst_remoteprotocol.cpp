// Rules of the remote HAL protocol without a peer: URLs and ports, request
// framing, answer checks, decimal answers, record copies, version packing,
// result texts, and the local items and argument checks of the C interface.

#include "remoteprotocol.h"
#include "varn_hal_service.h"
#include "varnhalremote.h"

#include <QTcpServer>
#include <QtTest>

#include <cstring>

namespace {

// Checks the protocol rules on plain byte arrays, and those parts of the C interface that need no
// running service. Most tests are tables: a _data function fills the rows, and the function of the
// same name runs once for each row. The tables follow an exchange from parsing the URL and framing
// the request to judging whether the bytes read so far are a whole answer, and then turning its
// body into a number or a record. Sample requests and answers use the session s1, so a good answer
// starts with the command letter and "s1;". Text in records sits in fixed-width fields and is read
// up to its NUL or the field's width, whichever comes first.
QByteArray field(const char *text, size_t width)
{
    return QByteArray(text, int(qstrnlen(text, uint(width))));
}

// Looks only at the last byte of each field. A NUL there bounds a read of the field as a C string,
// whatever the bytes before it are.
bool everyItemFieldEnds(const VarnItem &item)
{
    return item.object[sizeof item.object - 1] == 0 && item.value[sizeof item.value - 1] == 0
        && item.quality[sizeof item.quality - 1] == 0
        && item.timeStampLastRefreshed[sizeof item.timeStampLastRefreshed - 1] == 0
        && item.timeStampLastChanged[sizeof item.timeStampLastChanged - 1] == 0;
}

} // namespace

class TestRemoteProtocol : public QObject
{
    Q_OBJECT

private slots:
    void urlHostAndPort_data();
    void urlHostAndPort();
    void requestFraming_data();
    void requestFraming();
    void decimalAnswers_data();
    void decimalAnswers();
    void itemRecordCopy_data();
    void itemRecordCopy();
    void answerCompleteness_data();
    void answerCompleteness();
    void propertyRecordCopy();
    void versionPacking_data();
    void versionPacking();
    void resultTexts_data();
    void resultTexts();
    void sessionNames();
    void networkTimeout_data();
    void networkTimeout();
    void localItemsOfAnUnconnectedName();
    void nullArgumentsAreRefused();
    void stringFormsAreCut();
    void unreachableServiceGivesError();
};

// Result 0 is a URL that is taken and 1 one that is refused. The host and port columns of refused
// rows are fillers, as the test does not compare them.
void TestRemoteProtocol::urlHostAndPort_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    // 1454 is the port used when the URL names none.
    QTest::newRow("no port") << "hal://crate1/can0,u,p" << 0 << "crate1" << 1454;
    QTest::newRow("port 2000") << "hal://crate1:2000/can0,u,p" << 0 << "crate1" << 2000;
    QTest::newRow("port 65535") << "hal://h:65535/x" << 0 << "h" << 65535;
    QTest::newRow("port above 65535") << "hal://h:65536/x" << 1 << "" << 0;
    QTest::newRow("port 99999") << "hal://h:99999/x" << 1 << "" << 0;
    // At most five digits after the colon count as a port. 65536 has five, so it is read as a port
    // and refused for its range; 123456 has six, so it stays in the host and the default port
    // applies.
    QTest::newRow("six digits are part of the host")
        << "hal://h:123456/x" << 0 << "h:123456" << 1454;
    // Without digits there is no port to split off, so the colon stays in the host as well.
    QTest::newRow("colon without digits") << "hal://h:/x" << 0 << "h:" << 1454;
    QTest::newRow("host ends at first slash") << "hal://h:7/a/b" << 0 << "h" << 7;
    // The scheme is matched with its case, and the slash after the host is required even though
    // nothing behind it is handed back.
    QTest::newRow("capital scheme") << "HAL://h/x" << 1 << "" << 0;
    QTest::newRow("no slash after host") << "hal://h" << 1 << "" << 0;
    QTest::newRow("other scheme") << "https://h/x" << 1 << "" << 0;
    QTest::newRow("empty") << "" << 1 << "" << 0;
}

void TestRemoteProtocol::urlHostAndPort()
{
    QFETCH(QString, url);
    QFETCH(int, result);
    QFETCH(QString, host);
    QFETCH(int, port);
    QString parsedHost;
    quint16 parsedPort = 0;
    QCOMPARE(remoteprotocol::parseUrl(url, &parsedHost, &parsedPort), result);
    if (result == VARN_OK) {
        QCOMPARE(parsedHost, host);
        QCOMPARE(int(parsedPort), port);
    }
}

void TestRemoteProtocol::requestFraming_data()
{
    QTest::addColumn<char>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("request");
    // The semicolon is there only when a payload follows. Logout and version are just the letter
    // and the session, while a get becomes "g", "s1", ";" and the item name.
    QTest::newRow("logout") << 'd' << QByteArray() << QByteArray("ds1");
    QTest::newRow("set") << 's' << QByteArray("0.0.1.VoltageSet,100")
                         << QByteArray("ss1;0.0.1.VoltageSet,100");
    QTest::newRow("get") << 'g' << QByteArray("0.0.1.VoltageSet")
                         << QByteArray("gs1;0.0.1.VoltageSet");
    QTest::newRow("version") << 'v' << QByteArray() << QByteArray("vs1");
}

void TestRemoteProtocol::requestFraming()
{
    QFETCH(char, command);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, request);
    QCOMPARE(remoteprotocol::frameRequest(command, "s1", payload), request);
}

// Result 1 is VARN_ERROR. A row can earn it by a wrong prefix or by a body that is not wholly a
// number that fits; the caller sees no difference.
void TestRemoteProtocol::decimalAnswers_data()
{
    QTest::addColumn<char>("command");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("result");
    QTest::newRow("ok") << 's' << QByteArray("ss1;0") << 0;
    QTest::newRow("code 4") << 'c' << QByteArray("cs1;4") << 4;
    QTest::newRow("another session") << 's' << QByteArray("ss2;0") << 1;
    // A session that merely begins with s1 must not match: after "ss1" the next byte has to be the
    // semicolon, and here it is a 0.
    QTest::newRow("longer session") << 's' << QByteArray("ss10;0") << 1;
    QTest::newRow("another command") << 's' << QByteArray("gs1;0") << 1;
    QTest::newRow("no separator") << 's' << QByteArray("ss10") << 1;
    QTest::newRow("empty") << 's' << QByteArray() << 1;
    QTest::newRow("empty body") << 's' << QByteArray("ss1;") << 1;
    QTest::newRow("not a number") << 's' << QByteArray("ss1;ok") << 1;
    QTest::newRow("number with trailing text") << 's' << QByteArray("ss1;0x") << 1;
    QTest::newRow("blank before number") << 's' << QByteArray("ss1; 0") << 1;
    // Eleven nines do not fit a 32-bit int. They give the error and not a wrapped number, which
    // could look like some other result code.
    QTest::newRow("too large") << 's' << QByteArray("ss1;99999999999") << 1;
    // A well-formed negative number is passed on as it came, so failures are not limited to the
    // named codes.
    QTest::newRow("negative") << 'd' << QByteArray("ds1;-3") << -3;
}

void TestRemoteProtocol::decimalAnswers()
{
    QFETCH(char, command);
    QFETCH(QByteArray, raw);
    QFETCH(int, result);
    QByteArray body;
    // What acceptAnswer returns is left aside, because the body alone has to be enough. For
    // "ss2;0" it must not become "0", or the answer to another session would count as success.
    remoteprotocol::acceptAnswer(command, "s1", raw, &body);
    QCOMPARE(remoteprotocol::decimalResult(body), result);
}

void TestRemoteProtocol::itemRecordCopy_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<bool>("taken");
    QTest::newRow("382 bytes") << 382 << QByteArray("6.0.1.VoltageSet")
                               << QByteArray("6.0.1.VoltageSet") << true;
    // The record is 382 bytes long. Anything after that is ignored, but a body even one byte
    // short, as in the 381 row, is refused as a whole.
    QTest::newRow("500 bytes: the first 382")
        << 500 << QByteArray("6.0.1.VoltageSet") << QByteArray("6.0.1.VoltageSet") << true;
    QTest::newRow("cut at 130") << 130 << QByteArray("6.0.1.VoltageSet")
                                << QByteArray("6.0.1.VoltageSet") << false;
    QTest::newRow("cut at 381") << 381 << QByteArray("6.0.1.VoltageSet")
                                << QByteArray("6.0.1.VoltageSet") << false;
    QTest::newRow("1 byte") << 1 << QByteArray("6") << QByteArray("6") << false;
    QTest::newRow("another object")
        << 382 << QByteArray("6.0.2.CurrentSet") << QByteArray("6.0.1.VoltageSet") << false;
    // The object field is 128 bytes wide and holds 127 characters and a NUL. A request with a
    // longer name must match on those 127, or such an item could never be read.
    QTest::newRow("object cut to its field")
        << 382 << QByteArray(127, 'o') << QByteArray(140, 'o') << true;
}

void TestRemoteProtocol::itemRecordCopy()
{
    QFETCH(int, length);
    QFETCH(QByteArray, object);
    QFETCH(QByteArray, asked);
    QFETCH(bool, taken);
    QByteArray body(length, '\0');
    // The filler has no NUL in it, so a forced field end can be told from a copied byte. With a
    // short object name, byte 127 is 'X' in the body (127 % 26 is 23) and must be NUL in the item.
    for (int i = 0; i < length; ++i)
        body[i] = char('A' + i % 26);
    // The name and its NUL replace as many bytes as they take, both cut to the body's length. In
    // the 1-byte row only "6" goes in and the body stays one byte long.
    body.replace(0, qMin(object.size() + 1, length), (object + '\0').left(length));
    const VarnItem item = remoteprotocol::itemFromBody(body, asked);
    const auto *bytes = reinterpret_cast<const char *>(&item);
    if (!taken) {
        const VarnItem error = remoteprotocol::errorItem();
        // A refused body gives the full error record, byte for byte. None of the fields that did
        // arrive may show through, since a part of a record could pass for a value.
        QCOMPARE(std::memcmp(&item, &error, sizeof item), 0);
        QCOMPARE(field(item.quality, sizeof item.quality), QByteArray("004"));
        return;
    }
    for (int i = 0; i < int(sizeof item); ++i) {
        // These are the last bytes of the five fields, whose widths are 128, 200, 4, 25 and 25,
        // together 382. A change to the layout of VarnItem has to be followed here.
        const bool fieldEnd = i == 127 || i == 327 || i == 331 || i == 356 || i == 381;
        const char expected = !fieldEnd ? body[i] : '\0';
        QVERIFY2(bytes[i] == expected, qPrintable(QStringLiteral("byte %1").arg(i)));
    }
    QVERIFY(everyItemFieldEnds(item));
}

// The state tells a reader of the stream whether to wait for more, take the answer or give up. The
// length counts the bytes of the answer with its prefix, and is 0 unless the answer is complete.
void TestRemoteProtocol::answerCompleteness_data()
{
    QTest::addColumn<char>("command");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("length");
    const int incomplete = int(remoteprotocol::AnswerState::Incomplete);
    const int complete = int(remoteprotocol::AnswerState::Complete);
    const int broken = int(remoteprotocol::AnswerState::Broken);
    const QByteArray record(382, 'r');
    QTest::newRow("nothing yet") << 's' << QByteArray() << incomplete << 0;
    QTest::newRow("half a prefix") << 's' << QByteArray("ss") << incomplete << 0;
    // A good prefix with nothing behind it, or with only a sign, may still be followed by digits
    // in the next piece, so it is not an error yet.
    QTest::newRow("prefix, no body") << 's' << QByteArray("ss1;") << incomplete << 0;
    QTest::newRow("a sign only") << 's' << QByteArray("ss1;-") << incomplete << 0;
    // A decimal answer carries no end mark, so a single digit already makes it complete: four
    // bytes of prefix and one digit are 5.
    QTest::newRow("set result") << 's' << QByteArray("ss1;0") << complete << 5;
    QTest::newRow("negative result") << 'c' << QByteArray("cs1;-12") << complete << 7;
    QTest::newRow("result not a number") << 'd' << QByteArray("ds1;ok") << broken << 0;
    // Only the form is judged here. Eleven digits are complete (4 + 11 = 15) although this number
    // is too large for an int, which is left to decimalResult to refuse. A twelfth digit breaks
    // the answer, so a stream of digits cannot be read on for ever.
    QTest::newRow("eleven digits") << 's' << QByteArray("ss1;12345678901") << complete << 15;
    QTest::newRow("twelve digits") << 's' << QByteArray("ss1;123456789012") << broken << 0;
    QTest::newRow("another session") << 's' << QByteArray("ss2;0") << broken << 0;
    // One wrong byte is enough. No answer to a set can start with "g", so there is no point in
    // waiting for the rest.
    QTest::newRow("another command") << 's' << QByteArray("g") << broken << 0;
    QTest::newRow("version") << 'v' << QByteArray("vs1;1.1.2.0") << complete << 11;
    // "1.1." can still grow into a version and is waited for, whereas the letter in the next row
    // can never become part of one.
    QTest::newRow("half a version") << 'v' << QByteArray("vs1;1.1.") << incomplete << 0;
    QTest::newRow("version with text") << 'v' << QByteArray("vs1;1.1.2.0b") << broken << 0;
    QTest::newRow("record cut") << 'g' << "gs1;" + record.left(130) << incomplete << 0;
    QTest::newRow("record whole") << 'g' << "gs1;" + record << complete << 386;
    // The length stops at the record's end, 4 + 382 = 386, and the two bytes behind it are not
    // counted.
    QTest::newRow("record and more") << 'g' << "gs1;" + record + "xx" << complete << 386;
    // A property record is 144 bytes, so with the prefix the answer is 148.
    QTest::newRow("property whole") << 'p' << "ps1;" + record.left(144) << complete << 148;
}

void TestRemoteProtocol::answerCompleteness()
{
    QFETCH(char, command);
    QFETCH(QByteArray, raw);
    QFETCH(int, state);
    QFETCH(int, length);
    int taken = 0;
    QCOMPARE(int(remoteprotocol::answerState(command, "s1", raw, &taken)), state);
    QCOMPARE(taken, length);
}

void TestRemoteProtocol::propertyRecordCopy()
{
    VarnItemProperty sent;
    // Clearing the whole struct first gives the bytes behind each short string a known value. The
    // memcmp below covers them too.
    std::memset(&sent, 0, sizeof sent);
    std::strcpy(sent.object, "6.0.1.VoltageSet");
    std::strcpy(sent.type, "R4");
    std::strcpy(sent.unit, "V");
    std::strcpy(sent.access, "RW");
    std::strcpy(sent.quality, "002");
    const QByteArray body(reinterpret_cast<const char *>(&sent), sizeof sent);
    const VarnItemProperty received =
        remoteprotocol::propertyFromBody(body + "trailing", "6.0.1.VoltageSet");
    QCOMPARE(std::memcmp(&received, &sent, sizeof sent), 0);
    // Fields full to their last byte are cut to end in a NUL.
    const VarnItemProperty full =
        remoteprotocol::propertyFromBody(QByteArray(144, 'x'), QByteArray(127, 'x'));
    // The body of 144 'x' has no NUL anywhere. Four characters are left of the type and three of
    // the quality, since the last byte of each field is overwritten. The name asked for is 127 'x'
    // because that is what remains of the object field.
    QCOMPARE(field(full.type, sizeof full.type), QByteArray("xxxx"));
    QCOMPARE(field(full.quality, sizeof full.quality), QByteArray("xxx"));
    // The item name alone is how the HAL names a property.
    QByteArray itemOnly(int(sizeof sent), '\0');
    std::memcpy(itemOnly.data(), &sent, sizeof sent);
    // The 17 bytes are the 16 characters of "6.0.1.VoltageSet" and its NUL. Putting in exactly as
    // many keeps the later fields at their offsets, and the explicit length is needed because the
    // text contains NULs.
    itemOnly.replace(0, 17, QByteArray("VoltageSet\0\0\0\0\0\0\0", 17));
    QCOMPARE(field(remoteprotocol::propertyFromBody(itemOnly, "6.0.1.VoltageSet").quality, 4),
        QByteArray("002"));
    QByteArray indexed = itemOnly;
    // An index in the name asked for may be missing from the answer, so "Supplies" answers
    // "6.0.Supplies[3]". It does not answer "6.0.SuppliesX": a name that only begins the same is
    // another item.
    indexed.replace(0, 17, QByteArray("Supplies\0\0\0\0\0\0\0\0\0", 17));
    QCOMPARE(field(remoteprotocol::propertyFromBody(indexed, "6.0.Supplies[3]").quality, 4),
        QByteArray("002"));
    QCOMPARE(field(remoteprotocol::propertyFromBody(indexed, "6.0.SuppliesX").quality, 4),
        QByteArray("004"));
    // Cut, empty or of another object: the error property.
    for (const QByteArray &broken :
        {body.left(143), QByteArray(), QByteArray(body).replace("6.0.1", "6.0.2")}) {
        // The first body is one byte short of the 144. The last has the right length, as the
        // replaced text is equally long, so only its name can get it refused.
        const VarnItemProperty error = remoteprotocol::propertyFromBody(broken, "6.0.1.VoltageSet");
        QCOMPARE(field(error.quality, sizeof error.quality), QByteArray("004"));
        QCOMPARE(field(error.object, sizeof error.object), QByteArray());
    }
}

void TestRemoteProtocol::versionPacking_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("packed");
    // Each part takes one byte, the first part the highest.
    QTest::newRow("1.2.3.4") << QByteArray("1.2.3.4") << 0x01020304;
    // 255 in the first part sets the sign bit, so the packed value is a negative int. Such values
    // cannot be ordered by a plain signed comparison.
    QTest::newRow("high byte") << QByteArray("255.0.0.1") << int(0xFF000001u);
    QTest::newRow("three parts") << QByteArray("1.2.3") << 0;
    QTest::newRow("five parts") << QByteArray("1.2.3.4.5") << 0;
    // A part that is no number counts as 0 and the others keep their bytes. A wrong number of
    // parts, or a part that does not fit a byte, makes the whole result 0 instead.
    QTest::newRow("not a number is 0") << QByteArray("1.x.3.4") << 0x01000304;
    QTest::newRow("part above 255") << QByteArray("1.256.3.4") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
}

void TestRemoteProtocol::versionPacking()
{
    QFETCH(QByteArray, text);
    QFETCH(int, packed);
    QCOMPARE(remoteprotocol::packVersion(text), packed);
}

void TestRemoteProtocol::resultTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("0") << 0 << QByteArray("0 (VARN_OK)");
    QTest::newRow("4") << 4 << QByteArray("4 (VARN_WRONG_PASSWORD)");
    QTest::newRow("6") << 6 << QByteArray("6 (VARN_NO_SSL_SUPPORT)");
    // A code without a name still shows its number, so an unexpected answer from a service is not
    // lost in the text.
    QTest::newRow("7") << 7 << QByteArray("7 (UNKNOWN)");
    QTest::newRow("-1") << -1 << QByteArray("-1 (UNKNOWN)");
}

void TestRemoteProtocol::resultTexts()
{
    QFETCH(int, code);
    QFETCH(QByteArray, text);
    QCOMPARE(VarnHalRemote::varnResult(code), text);
}

void TestRemoteProtocol::sessionNames()
{
    // Each read of SessionName makes up a new name from the given one and eight hex digits, and
    // needs no connection. A caller has to keep the name it got, because asking again gives a
    // different one.
    const VarnItem first = varn_getItem("myEth", "SessionName");
    const VarnItem second = varn_getItem("myEth", "SessionName");
    const QByteArray name = field(first.value, sizeof first.value);
    QVERIFY2(QRegularExpression(QStringLiteral("^myEth[0-9a-f]{8}$"))
                 .match(QString::fromLatin1(name))
                 .hasMatch(),
        name.constData());
    QCOMPARE(field(first.quality, sizeof first.quality), QByteArray("002"));
    QCOMPARE(field(first.object, sizeof first.object), QByteArray("SessionName"));
    QVERIFY(field(first.timeStampLastChanged, 25).endsWith(".0000"));
    QVERIFY(name != field(second.value, sizeof second.value));
}

// The value is in seconds and is shown with three decimals. A refused value leaves the default of
// 5 seconds in place.
void TestRemoteProtocol::networkTimeout_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("2.5 s") << QByteArray("2.5") << 0 << QByteArray("2.500");
    // Digits beyond the millisecond are cut off, not rounded: 1.2349 becomes 1234 ms. In the same
    // way 0.0004 becomes 0 ms and is refused like a plain zero.
    QTest::newRow("truncated to ms") << QByteArray("1.2349") << 0 << QByteArray("1.234");
    QTest::newRow("negative") << QByteArray("-1") << 1 << QByteArray("5.000");
    QTest::newRow("zero") << QByteArray("0") << 1 << QByteArray("5.000");
    QTest::newRow("below a millisecond") << QByteArray("0.0004") << 1 << QByteArray("5.000");
    QTest::newRow("not a number") << QByteArray("soon") << 1 << QByteArray("5.000");
    QTest::newRow("empty") << QByteArray() << 1 << QByteArray("5.000");
    QTest::newRow("comma decimal") << QByteArray("2,5") << 1 << QByteArray("5.000");
    // The time-out has to fit a signed 32-bit count of milliseconds. 2147483.647 s is exactly the
    // largest, 2147483647 ms; 2147484 s would be 2147484000 ms, 353 too many.
    QTest::newRow("beyond 32-bit ms") << QByteArray("2147484") << 1 << QByteArray("5.000");
    QTest::newRow("largest") << QByteArray("2147483.647") << 0 << QByteArray("2147483.647");
    QTest::newRow("infinite") << QByteArray("inf") << 1 << QByteArray("5.000");
}

void TestRemoteProtocol::networkTimeout()
{
    QFETCH(QByteArray, value);
    QFETCH(int, result);
    QFETCH(QByteArray, shown);
    // An accepted value is kept under the session name, so each row gets a name of its own. With a
    // shared name a refused row would show the time-out of an earlier row and not the default.
    const QByteArray session = "timeout-" + QByteArray(QTest::currentDataTag());
    QCOMPARE(varn_setItem(session.constData(), "NetworkTimeout", value.constData()), result);
    const VarnItem item = varn_getItem(session.constData(), "NetworkTimeout");
    QCOMPARE(field(item.value, sizeof item.value), shown);
    QCOMPARE(field(item.quality, sizeof item.quality), QByteArray("002"));
    // A pending time-out changes nothing until that name connects.
    QCOMPARE(VarnHalRemote::timeout(), 5000);
}

void TestRemoteProtocol::localItemsOfAnUnconnectedName()
{
    // Reads have no result code, so an unknown name shows up as quality 004. Sets and disconnects
    // return VARN_WRONG_SESSION_NAME, which can be told from a failed exchange.
    QCOMPARE(field(varn_getItem("nobody", "ServerVersion").quality, 4), QByteArray("004"));
    QCOMPARE(field(varn_getItem("nobody", "6.ModuleList").quality, 4), QByteArray("004"));
    // SessionName can be read as an item without a connection, but it has no property record
    // there.
    QCOMPARE(field(varn_getItemProperty("nobody", "SessionName").quality, 4), QByteArray("004"));
    QCOMPARE(varn_setItem("nobody", "6.0.0.VoltageSet", "1"), int(VARN_WRONG_SESSION_NAME));
    QCOMPARE(varn_disconnect("nobody"), int(VARN_WRONG_SESSION_NAME));
    QCOMPARE(varn_getVersion(), 0x01010207);
    QCOMPARE(QByteArray(varn_getVersionString()), QByteArray("1.1.2.7"));
}

// One argument is bad at a time, so that each check is seen to work by itself and not hidden
// behind another.
void TestRemoteProtocol::nullArgumentsAreRefused()
{
    char buffer[16];
    QCOMPARE(varn_connect(nullptr, "hal://h/x"), int(VARN_ERROR));
    QCOMPARE(varn_connect("s", nullptr), int(VARN_ERROR));
    QCOMPARE(varn_disconnect(nullptr), int(VARN_ERROR));
    QCOMPARE(varn_setItem(nullptr, "NetworkTimeout", "1"), int(VARN_ERROR));
    QCOMPARE(varn_setItem("s", nullptr, "1"), int(VARN_ERROR));
    QCOMPARE(varn_setItem("s", "NetworkTimeout", nullptr), int(VARN_ERROR));
    QCOMPARE(field(varn_getItem(nullptr, "SessionName").quality, 4), QByteArray("004"));
    QCOMPARE(field(varn_getItem("s", nullptr).quality, 4), QByteArray("004"));
    QCOMPARE(field(varn_getItemProperty(nullptr, "x").quality, 4), QByteArray("004"));
    QCOMPARE(field(varn_getItemProperty("s", nullptr).quality, 4), QByteArray("004"));
    QCOMPARE(varn_getItemString("s", "SessionName", nullptr, 16), int(VARN_ERROR));
    // A size of zero or less has no room even for the closing NUL and is an error, while a size of
    // 1 is accepted and gives an empty string.
    QCOMPARE(varn_getItemString("s", "SessionName", buffer, 0), int(VARN_ERROR));
    QCOMPARE(varn_getItemPropertyString("s", "x", buffer, -1), int(VARN_ERROR));
    QCOMPARE(varn_getItemPropertyString("s", "x", nullptr, 1), int(VARN_ERROR));
}

void TestRemoteProtocol::stringFormsAreCut()
{
    char buffer[32];
    // The filler shows any write beyond the size that was passed.
    std::memset(buffer, 'z', sizeof buffer);
    // A size of 10 leaves nine characters and the NUL, so the text is cut within its first field.
    // The result is still 0: a caller is not told that text was lost. Byte 10 is the first one
    // outside and must keep its filler.
    QCOMPARE(varn_getItemString("s", "SessionName", buffer, 10), 0);
    QCOMPARE(QByteArray(buffer), QByteArray("SessionNa"));
    QCOMPARE(buffer[10], 'z');
    QCOMPARE(varn_getItemPropertyString("s", "x", buffer, sizeof buffer), 0);
    // This is the error property as text: four empty fields and then the quality. The call itself
    // returns 0, so a caller has to look at the quality to notice the failure.
    QCOMPARE(QByteArray(buffer), QByteArray(";;;;004"));
    QCOMPARE(varn_getItemString("s", "SessionName", buffer, 1), 0);
    QCOMPARE(buffer[0], '\0');
}

void TestRemoteProtocol::unreachableServiceGivesError()
{
    // A port with no listener: no connection, result 1, no session.
    QTcpServer closed;
    // Listening first makes the system pick a free port. The number has to be read before close,
    // because a closed QTcpServer reports port 0.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QByteArray url =
        "hal://127.0.0.1:" + QByteArray::number(closed.serverPort()) + "/can0,u,p";
    closed.close();
    QCOMPARE(varn_connect("unreachable", url.constData()), int(VARN_ERROR));
    // 70000 has five digits, so it is taken for a port and refused for its range, before there is
    // anything to connect to.
    QCOMPARE(varn_connect("badport", "hal://127.0.0.1:70000/can0,u,p"), int(VARN_ERROR));
    QCOMPARE(varn_connect("badurl", "HAL://127.0.0.1/can0,u,p"), int(VARN_ERROR));
    // The failed connect above must not leave its name behind, or this would find a session that
    // was never logged in.
    QCOMPARE(varn_disconnect("unreachable"), int(VARN_WRONG_SESSION_NAME));
}

QTEST_MAIN(TestRemoteProtocol)
#include "tst_remoteprotocol.moc"
