/*
 * Checks that a ClickLabel emits mouseDoubleClicked exactly once for a double click and not for a
 * single one, counting emissions with a spy connected before either.
 */
#include "clicklabel.h"

#include <QSignalSpy>
#include <QtTest>

class TestClickLabel : public QObject
{
    Q_OBJECT

private slots:
    void doubleClickIsReported();
};

void TestClickLabel::doubleClickIsReported()
{
    ClickLabel label(QStringLiteral("Connected"));
    label.resize(100, 20);
    QSignalSpy spy(&label, &ClickLabel::mouseDoubleClicked);

    QTest::mouseClick(&label, Qt::LeftButton);
    QCOMPARE(spy.count(), 0);
    QTest::mouseDClick(&label, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
}

QTEST_MAIN(TestClickLabel)
#include "tst_clicklabel.moc"
