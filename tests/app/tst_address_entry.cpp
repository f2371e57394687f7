// The address box and its Enter Address button: the normalisation written back into the box,
// the digit test, and which controls an edit and a confirmation leave on the address panel.
#include "app/label_colour.h"
#include "support/engine_fixture.h"
#include "ui_form1.h"

#include <QtTest>

// Drives the address box in two ways and checks what each leaves on the panel. The table-driven
// test gives each typed text to a fresh EngineFixture through EnterAddress, then compares the
// rewritten box, the message in Label8 and which controls remain. The second test starts the
// engine and walks one panel through an edit, a refusal and an acceptance, so its steps depend on
// their order. In both, the link button groups and the Enter Address button are opposites: a
// confirmed address shows the groups, and an edited or refused one shows the button.
class TstAddressEntry : public QObject {
    Q_OBJECT
private slots:
    void normalisedAndTested_data();
    void normalisedAndTested();
    void editHidesTheLinkButtonsUntilAccepted();
};

void TstAddressEntry::normalisedAndTested_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("blank and 7") << " 7"
                                 << "0007" << true;
    // Nothing typed is no error: the padding alone makes four digits, and 0000 is accepted.
    QTest::newRow("empty") << ""
                           << "0000" << true;
    QTest::newRow("two digits") << "12"
                                << "0012" << true;
    QTest::newRow("four digits") << "0042"
                                 << "0042" << true;
    // Without a leading blank, a long entry keeps its last four characters, so 12345 loses the 1.
    QTest::newRow("five digits") << "12345"
                                 << "2345" << true;
    QTest::newRow("eight digits") << "12345678"
                                  << "5678" << true;
    // Each pass keeps at most the five characters after the blank.
    QTest::newRow("blank and six digits") << " 123456"
                                          << "2345" << true;
    QTest::newRow("two blanks and four digits") << "  1234"
                                                << "1234" << true;
    QTest::newRow("five blanks and 7") << "     7"
                                       << "0007" << true;
    // The first pass drops one blank and keeps the next five characters, all blanks, so the 7 is
    // lost. The last blank is then padded to "000 ", which fails the digit test. With one blank
    // fewer, the 7 is the fifth character kept and survives.
    QTest::newRow("six blanks and 7") << "      7"
                                      << "000 " << false;
    QTest::newRow("trailing blank") << "123 "
                                    << "123 " << false;
    QTest::newRow("inner blank") << "1 2"
                                 << "01 2" << false;
    // Padding goes in front of the sign, and the sign is refused: the test is for digits, not for
    // a text that converts to a number.
    QTest::newRow("minus") << "-12"
                           << "0-12" << false;
    QTest::newRow("plus") << "+123"
                          << "+123" << false;
    QTest::newRow("hexadecimal") << "$1F2"
                                 << "$1F2" << false;
    QTest::newRow("letters") << "abcd"
                             << "abcd" << false;
}

void TstAddressEntry::normalisedAndTested() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, accepted);
    EngineFixture f;
    f.EnterAddress(typed);
    QCOMPARE(f.Ui().DevAddr->text(), shown);
    QCOMPARE(f.Text("Label8"),
             accepted ? QString("Address OK. Click on a button below or re-edit address")
                      : QString("Address contains non-numeric characters. Re-do"));
    // isVisibleTo asks whether a control would show if the panel did, so these checks don't need
    // the window on screen.
    QWidget* panel = f.Ui().AddrCheckBox;
    QCOMPARE(f.Ui().GroupBox1->isVisibleTo(panel), accepted);
    QCOMPARE(f.Ui().GroupBox3->isVisibleTo(panel), accepted);
    QCOMPARE(f.Ui().BtnEnterAddr->isVisibleTo(panel), !accepted);
}

void TstAddressEntry::editHidesTheLinkButtonsUntilAccepted() {
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    Ui::TForm1& ui = f.Ui();
    // Puts text in the label first, so that finding it empty after the key press proves that the
    // edit cleared it.
    ui.Label14->setText("Timed out on address 0001 at 9600 baud. Select again.");
    QVERIFY(ui.GroupBox1->isVisible() && ui.GroupBox3->isVisible());
    QVERIFY(!ui.BtnEnterAddr->isVisible());

    // A key press goes through the box's own event handling as typing does; setText would not emit
    // textEdited.
    QTest::keyClick(ui.DevAddr, Qt::Key_Backspace);
    QVERIFY(!ui.GroupBox1->isVisible());
    QVERIFY(!ui.GroupBox3->isVisible());
    QVERIFY(ui.BtnEnterAddr->isVisible());
    QVERIFY(ui.Label14->text().isEmpty());
    QCOMPARE(ui.Label8->text(),
             QString("Edit the address. Click on <Enter Address> button when done"));
    QCOMPARE(FontColour(ui.Label8), ColourBlue);

    // A refused address keeps the link buttons away.
    ui.DevAddr->setText("12a");
    f.Form1().BtnEnterAddrClick();
    QVERIFY(!ui.GroupBox1->isVisible());
    QVERIFY(ui.BtnEnterAddr->isVisible());

    ui.DevAddr->setText("42");
    QTest::mouseClick(ui.BtnEnterAddr, Qt::LeftButton);
    QCOMPARE(ui.DevAddr->text(), QString("0042"));
    QVERIFY(ui.GroupBox1->isVisible());
    QVERIFY(ui.GroupBox3->isVisible());
    QVERIFY(!ui.BtnEnterAddr->isVisible());

    // The engine sends to the address the box now holds.
    QVERIFY(f.UseAddressAbove(100));
    // The command carries the padded 0042, not the 42 put in the box. Only the start is compared,
    // so whatever follows the first command is left open.
    QVERIFY(f.TakeSent().startsWith("<0042/RET?\r"));
}

QTEST_MAIN(TstAddressEntry)
#include "tst_address_entry.moc"
