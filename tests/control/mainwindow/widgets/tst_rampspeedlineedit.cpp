/*
 * Checks how a ramp speed field shares its text between the program and the user. Focus events
 * start and end an editing state, during which setText() must not overwrite what is being typed.
 * The first click after focus selects the text, and keys that would not give a number are dropped.
 */
#include "rampspeedlineedit.h"

#include <QFocusEvent>
#include <QtTest>

class TestRampSpeedLineEdit : public QObject
{
    Q_OBJECT

private slots:
    void refreshWaitsWhileTyping();
    void firstClickSelectsWholeText();
    void rejectsTextThatIsNoNumber();
};

static void sendFocus(QWidget *widget, QEvent::Type type)
{
    // Delivers the event straight to the widget, so its focus handling runs without a shown or
    // active window.
    QFocusEvent event(type, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(widget, &event);
}

void TestRampSpeedLineEdit::refreshWaitsWhileTyping()
{
    RampSpeedLineEdit field;
    field.setText(QStringLiteral("10"));
    QCOMPARE(field.text(), QStringLiteral("10"));

    sendFocus(&field, QEvent::FocusIn);
    QVERIFY(field.isEditing());
    QTest::keyClicks(&field, QStringLiteral("25"));
    // While editing, this update is discarded: the field keeps 25 and does not switch to 11 later
    // either.
    field.setText(QStringLiteral("11"));
    QCOMPARE(field.text(), QStringLiteral("25"));

    sendFocus(&field, QEvent::FocusOut);
    QVERIFY(!field.isEditing());
    field.setText(QStringLiteral("12"));
    QCOMPARE(field.text(), QStringLiteral("12"));
}

void TestRampSpeedLineEdit::firstClickSelectsWholeText()
{
    RampSpeedLineEdit field;
    field.resize(200, 30);
    field.setText(QStringLiteral("123.5"));

    sendFocus(&field, QEvent::FocusIn);
    QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier, QPoint(5, 15));
    QCOMPARE(field.selectedText(), QStringLiteral("123.5"));

    // A later click places the cursor as usual.
    QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier, QPoint(5, 15));
    QVERIFY(field.selectedText().isEmpty());
    QVERIFY(field.isEditing());
}

void TestRampSpeedLineEdit::rejectsTextThatIsNoNumber()
{
    RampSpeedLineEdit field;
    field.setLocale(QLocale::c());
    sendFocus(&field, QEvent::FocusIn);
    // Keys arrive one by one: 2 is accepted, x is refused, and .5 then completes 2.5.
    QTest::keyClicks(&field, QStringLiteral("2x.5"));
    QCOMPARE(field.text(), QStringLiteral("2.5"));
}

QTEST_MAIN(TestRampSpeedLineEdit)
#include "tst_rampspeedlineedit.moc"
