// Link check and baud search against the simulated unit and a scripted one.
#include "support/engine_fixture.h"

#include <QtTest>

class TstLinkCheck : public QObject {
    Q_OBJECT
private slots:
    void foundAtTheChosenRate();
};

void TstLinkCheck::foundAtTheChosenRate() {
    EngineFixture f;
    QVERIFY2(f.StartWithUnit(EngineFixture::FastUnit(), 3), qPrintable(f.Problem));
    QVERIFY(f.UseAddressAbove());
    QCOMPARE(f.Text("Label8"), QString("KOVI/MERO on address: 0001, software version 2.05"));
}

QTEST_MAIN(TstLinkCheck)
#include "tst_link_check.moc"
