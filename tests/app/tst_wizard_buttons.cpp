// The wizard's buttons before the link check: Start with the configuration list found, chosen in
// another folder or unusable, the default-data notice, a cancelled comms dialog, Choose the File
// and START UPLOAD. Real files in temporary folders; the dialogs are answered as a hand would.
#include "app/label_colour.h"
#include "files/choose_fn.h"
#include "support/engine_fixture.h"
#include "ui_choose_fn.h"
#include "ui_form1.h"
#include "ui_scomm2.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace {
using Values = QList<QByteArray>;

// The fallback queries, in order. The tests compare the whole list, so order and the trailing
// question marks count.
const Values BuiltIn{"UFQ?", "DFQ?", "UAT?", "DAT?", "AMP?", "UMU?", "DMU?", "CLD?", "AFR?",
                     "LCS?", "LCW?", "LFL?", "REF?", "USA?", "DSA?", "CID?", "XRF?"};

// The file is opened without QIODevice::Text, so the \r\n in the tests' strings lands on disk
// unchanged.
void WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(text);
}

// Entry 0 is skipped: with ConfigCount 3 this returns entries 1 to 3. A negative count is taken as
// 0, so the range never ends before it begins. The cast only allows Engine() to be called on a
// const fixture.
Values Queries(const EngineFixture& f) {
    const ConfigList& config = const_cast<EngineFixture&>(f).Engine().Config;
    return Values(config.ConfigQueries.begin() + 1,
                  config.ConfigQueries.begin() + 1 + qMax<int>(0, config.ConfigCount));
}

// Answers each modal dialog that opens, in turn, with the next of `answers`; counts the
// showings of each dialog.
class DialogHand : public QObject {
public:
    // A modal dialog keeps the handler that opened it from returning, so the answer has to come
    // from a timer running inside the dialog's own event loop. The widgets are not owned and must
    // outlive the hand, hence the tests declare it after the fixture.
    DialogHand(QWidget* chooser, QWidget* comms) : Chooser(chooser), Comms(comms) {
        connect(&Poll, &QTimer::timeout, this, [this] {
            for (QWidget* dialog : {Chooser, Comms}) {
                // An answer may let events run, and the timer with them; Busy then keeps the same
                // showing from being counted and answered twice.
                if (!dialog->isVisible() || Busy)
                    continue;
                Busy = true;
                // A dialog still visible at the next tick counts as shown again and uses up the
                // next answer, so every answer must close its dialog.
                ++(dialog == Chooser ? ChooserShown : CommsShown);
                // With no answers left the dialog is closed with result 2, neither Rejected (0)
                // nor Accepted (1), so a test never hangs on it. The cast is unchecked: both
                // widgets must be QDialogs.
                if (Answers.isEmpty())
                    static_cast<QDialog*>(dialog)->done(2);
                else
                    Answers.takeFirst()();
                Busy = false;
            }
        });
        Poll.start(1);
    }
    // One queue for both dialogs, used in the order they open. Fill it before calling the button's
    // handler, which returns only once the dialogs are closed.
    QList<std::function<void()>> Answers;
    int ChooserShown = 0;
    int CommsShown = 0;

private:
    QWidget* Chooser;
    QWidget* Comms;
    QTimer Poll;
    bool Busy = false;
};
} // namespace

class TstWizardButtons : public QObject {
    Q_OBJECT
private slots:
    void startWithTheListInTheCurrentFolder();
    void startWithAnUnusableListShowsTheNotice();
    void listChosenInTheChooser_data();
    void listChosenInTheChooser();
    void chooseTheFile_data();
    void chooseTheFile();
    void startUploadHandsOverToTheBackup();
};

void TstWizardButtons::startWithTheListInTheCurrentFolder() {
    EngineFixture f;
    // The first line announces 3 and three names follow; each comes out with a question mark
    // added.
    WriteText(f.Dir() + "/MEROCONF.TXT", "3\r\nUFQ\r\nDFQ\r\nUAT\r\n");
    DialogHand hand(&f.P().Form2, &f.Comms());
    int helpAtComms = -1;
    hand.Answers << [&] {
        // Read while the dialog is open, since the value may differ once the handler has returned.
        helpAtComms = f.Form1().HelpContextNo;
        f.Comms().reject();
    };
    f.Form1().BtnChRestoreClick();
    QCOMPARE(hand.ChooserShown, 0);
    QCOMPARE(hand.CommsShown, 1);
    QCOMPARE(helpAtComms, 1);
    QCOMPARE(Queries(f), (Values{"UFQ?", "DFQ?", "UAT?"}));
    QVERIFY(!f.Ui().GroupBox7->isVisible());

    // Cancelled: the opening panel stays, nothing runs, Start may be pressed again.
    QVERIFY(f.Ui().OpeningBox->isVisible());
    QVERIFY(!f.Ui().AddrCheckBox->isVisible());
    QCOMPARE(int(f.Engine().StepNo), 0);
    QVERIFY(!f.Form1().Timer1.isActive());
    QCOMPARE(int(f.Form1().HelpContextNo), 1);
    // The only answer is used up, so this time the hand closes the comms dialog by itself.
    f.Form1().BtnChRestoreClick();
    QCOMPARE(hand.CommsShown, 2);
}

void TstWizardButtons::startWithAnUnusableListShowsTheNotice() {
    EngineFixture f;
    // The count of 2 agrees with the two names, leaving the lower-case dfq as what spoils the
    // list. UFQ is not kept either: the built-in list replaces the whole.
    WriteText(f.Dir() + "/MEROCONF.TXT", "2\r\nUFQ\r\ndfq\r\n");
    DialogHand hand(&f.P().Form2, &f.Comms());
    f.Form1().BtnChRestoreClick();
    QCOMPARE(hand.CommsShown, 0);
    QCOMPARE(hand.ChooserShown, 0);
    QVERIFY(f.Ui().GroupBox7->isVisible());
    QCOMPARE(int(f.Form1().HelpContextNo), 2);
    QCOMPARE(Queries(f), BuiltIn);

    f.Form1().BtnOKdefaultDataClick();
    QCOMPARE(hand.CommsShown, 1);
    QVERIFY(f.Ui().GroupBox7->isVisible()); // until the address panel covers it
}

void TstWizardButtons::listChosenInTheChooser_data() {
    QTest::addColumn<QString>("folder"); // below the other temporary folder; empty: Cancel
    QTest::addColumn<QString>("name");   // typed into the name box
    QTest::addColumn<bool>("fromFile");
    QTest::newRow("lower-case name in another folder") << "site"
                                                       << "meroconf.txt" << true;
    QTest::newRow("upper-case name in another folder") << "site"
                                                       << "MEROCONF.TXT" << true;
    // The content is the same good list as in the other files, so only the name can cause the
    // refusal.
    QTest::newRow("other name") << "site"
                                << "CONFIG.TXT" << false;
    QTest::newRow("cancelled") << ""
                               << "" << false;
}

void TstWizardButtons::listChosenInTheChooser() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, fromFile);
    EngineFixture f; // nothing named MEROCONF.TXT in its current folder
    QTemporaryDir other;
    QVERIFY(QDir(other.path()).mkpath("site"));
    const QString site = QDir(other.path()).filePath("site");
    // Where file names ignore case, the second write replaces the first with equal content, so
    // both spellings are found either way.
    WriteText(site + "/meroconf.txt", "2\r\nAMP\r\nXRF\r\n");
    WriteText(site + "/MEROCONF.TXT", "2\r\nAMP\r\nXRF\r\n");
    WriteText(site + "/CONFIG.TXT", "2\r\nAMP\r\nXRF\r\n");

    TForm2& chooser = f.P().Form2;
    DialogHand hand(&chooser, &f.Comms());
    QString offered;
    bool okShown = false;
    QString filter;
    int help = -1;
    hand.Answers << [&] {
        offered = chooser.ui->FileNameBox->text();
        okShown = chooser.ui->BtnOK->isVisible();
        filter = chooser.ui->FilterComboBox1->itemText(0);
        help = f.Form1().HelpContextNo;
        if (folder.isEmpty()) {
            QTest::mouseClick(chooser.ui->BtnCancel, Qt::LeftButton);
            return;
        }
        chooser.OpenDirectory(QDir(other.path()).filePath(folder));
        chooser.ui->FileNameBox->setText(name);
        QTest::mouseClick(chooser.ui->BtnOK, Qt::LeftButton);
    };
    f.Form1().BtnChRestoreClick();

    QCOMPARE(hand.ChooserShown, 1);
    QCOMPARE(offered, QString("MEROCONF.TXT"));
    QVERIFY(okShown);
    QCOMPARE(filter, QString("Config list (*.txt)"));
    QCOMPARE(help, 2);
    // A good list leads straight on to the comms dialog; a refused or cancelled one stops at the
    // notice.
    QCOMPARE(hand.CommsShown, fromFile ? 1 : 0); // then cancelled by the hand
    QCOMPARE(f.Ui().GroupBox7->isVisible(), !fromFile);
    QCOMPARE(Queries(f), fromFile ? (Values{"AMP?", "XRF?"}) : BuiltIn);
    // This holds for CONFIG.TXT too, although its list is refused. Canonical paths are compared
    // because the temporary folder may be reached through a symbolic link.
    if (!folder.isEmpty()) // the directory opened in the chooser is now the current one
        QCOMPARE(QDir::current().canonicalPath(), QDir(site).canonicalPath());
    QVERIFY2(f.Reported.isEmpty(), qPrintable(f.Reported.join("; ")));
}

void TstWizardButtons::chooseTheFile_data() {
    QTest::addColumn<QString>("name"); // empty: Cancel
    QTest::addColumn<int>("step");
    QTest::newRow("an image that exists") << "unit.h86" << 41;
    QTest::newRow("a name that does not exist") << "other.h86" << 0;
    QTest::newRow("cancelled") << "" << 0;
}

void TstWizardButtons::chooseTheFile() {
    QFETCH(QString, name);
    QFETCH(int, step);
    EngineFixture f;
    // A well-formed Intel HEX record: its bytes 02 00 00 02 00 00 add up to 4, and the checksum FC
    // (252) brings that to 256, which is 0 in one byte.
    WriteText(f.Dir() + "/unit.h86", ":020000020000FC\r\n");
    // Present only to show that the *.h86 mask leaves it out of the list.
    WriteText(f.Dir() + "/notes.txt", "");
    // A message left from an earlier choice, which must be gone by the time the chooser is open.
    f.Ui().Label7->setText("Bad Data File format. Cannot use. Choose again.");
    TForm2& chooser = f.P().Form2;
    DialogHand hand(&chooser, &f.Comms());
    // Not empty at the start, so the isEmpty check below fails if the answer never ran.
    QString label7 = "?";
    QString mask;
    QStringList listed;
    hand.Answers << [&] {
        label7 = f.Text("Label7");
        mask = chooser.ui->FileNameBox->text();
        for (int i = 0; i < chooser.ui->FileListBox1->count(); ++i)
            listed << chooser.ui->FileListBox1->item(i)->text();
        if (name.isEmpty()) {
            QTest::mouseClick(chooser.ui->BtnCancel, Qt::LeftButton);
            return;
        }
        chooser.ui->FileNameBox->setText(name);
        QTest::mouseClick(chooser.ui->BtnOK, Qt::LeftButton);
    };
    f.Form1().BtnChooseFNClick();
    QVERIFY(label7.isEmpty());
    QCOMPARE(mask, QString("*.h86"));
    QCOMPARE(listed, QStringList{"unit.h86"});
    QCOMPARE(chooser.ui->FilterComboBox1->count(), 2);
    QCOMPARE(chooser.ui->FilterComboBox1->itemText(1), QString("All files    (*.*)"));
    QCOMPARE(int(f.Engine().StepNo), step);
}

void TstWizardButtons::startUploadHandsOverToTheBackup() {
    EngineFixture f;
    f.Ui().RunBox->setVisible(true);
    // Visibility is asked relative to RunBox, so the result does not depend on the window itself
    // being shown.
    QVERIFY(f.Ui().BtnStartRun->isVisibleTo(f.Ui().RunBox));
    // Label10 and the colour of Label15 start out opposite to what is expected, so the checks
    // prove that the handler changed them.
    f.Ui().Label10->setVisible(false);
    SetFontColour(f.Ui().Label15, ColourBlue);
    f.Form1().BtnStartRunClick();
    QVERIFY(!f.Ui().BtnStartRun->isVisibleTo(f.Ui().RunBox));
    QVERIFY(f.Ui().Label10->isVisibleTo(f.Ui().RunBox));
    QCOMPARE(f.Text("Label10"), QString("DO NOT INTERRUPT UPLOAD"));
    QCOMPARE(FontColour(f.Ui().Label10), ColourRed);
    QCOMPARE(FontColour(f.Ui().Label15), ColourBlack);
    QCOMPARE(int(f.Engine().StepNo), 100);
}

// The forms are widgets and need a QApplication, which the guiless main does not create.
QTEST_MAIN(TstWizardButtons)
#include "tst_wizard_buttons.moc"
