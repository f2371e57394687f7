// The file chooser on real folders: the OK rule, the modal results, the directory list moving
// the process's current directory, the filter, and a folder of a few thousand files.
#include "files/choose_fn.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace {
// Descriptions and masks alternate between the bars, two pairs in all. The blank after the last
// mask must not survive: filterSetsTheMaskAndTheList expects "*.*" without it.
const char* const FirmwareFilter = "Upload file (*.h86)|*.h86|All files    (*.*)|*.* ";

void MakeFile(const QString& path) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(":020000020000FC\r\n");
}

// The texts keep the order of the rows, so comparing them with a list checks the sorting along
// with the contents.
QStringList Texts(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}
} // namespace

class TstFileChooser : public QObject {
    Q_OBJECT

    QString SavedDir;
    QTemporaryDir Root; // A.H86, b.h86, notes.txt, README; sub/C.H86; sub/deeper/
    // The temporary folder may be reached through a symbolic link. Resolving it here lets it be
    // compared with the canonical form of the current directory.
    QString RootPath() const { return QDir(Root.path()).canonicalPath(); }

    // Controls are looked up by object name, so renaming one in the form breaks these tests. The
    // fatal message stops the run there, before a null pointer could be used.
    template <typename T> static T* Find(TForm2& form, const char* name) {
        T* control = form.findChild<T*>(name);
        if (!control)
            qFatal("no control %s", name);
        return control;
    }
    static QLineEdit* NameBox(TForm2& form) { return Find<QLineEdit>(form, "FileNameBox"); }
    static QListWidget* Files(TForm2& form) { return Find<QListWidget>(form, "FileListBox1"); }
    static QListWidget* Dirs(TForm2& form) { return Find<QListWidget>(form, "DirectoryListBox1"); }
    static QPushButton* Ok(TForm2& form) { return Find<QPushButton>(form, "BtnOK"); }

    // Runs the dialog modally with `user` acting inside it; returns the modal result.
    static int Run(TForm2& form, const std::function<void()>& user) {
        // exec() does not return until the dialog closes, so the user's steps are queued first and
        // run from the event loop that exec() starts.
        QTimer::singleShot(0, &form, [&form, user] {
            // Mouse events need a window that is on screen and laid out. If it does not appear in
            // time, the steps are skipped and the dialog is closed below.
            if (QTest::qWaitForWindowExposed(&form))
                user();
            // A failed QVERIFY inside `user` leaves just that function, with the dialog still
            // open. The result -1 is neither 1 nor 2, so the caller's comparison fails too.
            if (form.isVisible()) // a step failed: do not leave the test hanging
                form.done(-1);
        });
        return form.exec();
    }
    static void DoubleClick(QListWidget* list, const QString& text) {
        const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
        QVERIFY2(found.size() == 1, qPrintable(text));
        // The click goes to a point in the viewport, so the row has to be scrolled into view
        // before its rectangle is taken. Row 2999 of the large folder would otherwise lie far
        // outside.
        list->scrollToItem(found.first());
        const QPoint centre = list->visualItemRect(found.first()).center();
        // As a hand does it: the first click, then the second one that makes it double.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    }
    static void Click(QListWidget* list, const QString& text) {
        const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
        QVERIFY2(found.size() == 1, qPrintable(text));
        list->scrollToItem(found.first());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(found.first()).center());
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layoutAndStart();
    void okShownOnlyForAUsableName_data();
    void okShownOnlyForAUsableName();
    void filterSetsTheMaskAndTheList();
    void okResultByExistence_data();
    void okResultByExistence();
    void cancelEscapeAndFrameGiveCancel_data();
    void cancelEscapeAndFrameGiveCancel();
    void doubleClickOnAListedFile();
    void openedDirectoryBecomesCurrent();
    void directoryListShowsAncestorsAndSubfolders();
    void driveBoxOpensTheDrive();
    void folderOfThousandsOfFiles();
};

void TstFileChooser::initTestCase() {
    QVERIFY(Root.isValid());
    const QDir root(Root.path());
    // One upper-case and one lower-case extension let the filter test show that case is ignored;
    // README has no extension for the "*.*" mask to find.
    MakeFile(root.filePath("A.H86"));
    MakeFile(root.filePath("b.h86"));
    MakeFile(root.filePath("notes.txt"));
    MakeFile(root.filePath("README"));
    // mkpath also creates "sub" on the way, which must exist before C.H86 is written into it.
    QVERIFY(root.mkpath("sub/deeper"));
    QVERIFY(root.mkpath("Another"));
    MakeFile(root.filePath("sub/C.H86"));
    // Taken before init() first changes the directory, so cleanup() can bring back the one the run
    // began in.
    SavedDir = QDir::currentPath();
}

void TstFileChooser::init() {
    // The form reads the process's current directory when it is built and moves it when a folder
    // is opened, so each test starts again from Root.
    QVERIFY(QDir::setCurrent(Root.path()));
}

void TstFileChooser::cleanup() {
    QDir::setCurrent(SavedDir);
}

void TstFileChooser::layoutAndStart() {
    TForm2 form;
    QCOMPARE(form.windowTitle(), QString("Select a File Name"));
    QCOMPARE(form.size(), QSize(659, 560));
    QCOMPARE(form.pos(), QPoint(130, 25));
    QCOMPARE(form.font().pixelSize(), 16);
    // isVisible() would be false for every control of a form that is not shown yet. isVisibleTo()
    // asks whether the button would appear along with the form.
    QVERIFY(!Ok(form)->isVisibleTo(&form));
    QVERIFY(Ok(form)->isDefault());
    QVERIFY(form.ChosenFileName.isEmpty());
    // The lists show the process's current directory from the start.
    QCOMPARE(Texts(Files(form)), (QStringList{"A.H86", "b.h86", "notes.txt", "README"}));
    QCOMPARE(Find<QLabel>(form, "CurDirLbl")->toolTip(), QDir::toNativeSeparators(RootPath()));
}

void TstFileChooser::okShownOnlyForAUsableName_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shown");
    QTest::newRow("the firmware mask") << "*.h86" << false;
    QTest::newRow("all files") << "*.*" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("a star inside") << "sub/A*.H86" << false;
    // The rule looks at the text alone: a name without a star counts as usable whether or not such
    // a file exists. Existence is judged when OK is pressed.
    QTest::newRow("a name that does not exist") << "A.H86x" << true;
    QTest::newRow("a name of the folder") << "A.H86" << true;
    QTest::newRow("a path") << "/tmp/missing.h86" << true;
}

void TstFileChooser::okShownOnlyForAUsableName() {
    QFETCH(QString, text);
    QFETCH(bool, shown);
    TForm2 form;
    // The button starts hidden, so a row expecting it hidden would pass without any work being
    // done. "X.H86" shows it first, and "*.h86" hides it for the other rows.
    NameBox(form)->setText(shown ? "*.h86" : "X.H86"); // the opposite state first
    NameBox(form)->setText(text);
    QCOMPARE(Ok(form)->isVisibleTo(&form), shown);
}

void TstFileChooser::filterSetsTheMaskAndTheList() {
    TForm2 form;
    // Setting the filter selects its first entry and writes that mask into the name box, where the
    // star keeps OK hidden.
    form.SetFilter(FirmwareFilter);
    auto* filter = Find<QComboBox>(form, "FilterComboBox1");
    QCOMPARE(filter->count(), 2);
    QCOMPARE(filter->itemText(0), QString("Upload file (*.h86)"));
    QCOMPARE(filter->currentIndex(), 0);
    QCOMPARE(NameBox(form)->text(), QString("*.h86"));
    QVERIFY(!Ok(form)->isVisibleTo(&form));
    // Names match the mask whatever their case, sorted by name.
    QCOMPARE(Texts(Files(form)), (QStringList{"A.H86", "b.h86"}));

    // Selecting a file names it and offers OK.
    Files(form)->setCurrentRow(1);
    QCOMPARE(NameBox(form)->text(), QString("b.h86"));
    QVERIFY(Ok(form)->isVisibleTo(&form));

    // "All files" lists also a name without an extension; the box shows the new mask.
    filter->setCurrentIndex(1);
    QCOMPARE(Texts(Files(form)), (QStringList{"A.H86", "b.h86", "notes.txt", "README"}));
    QCOMPARE(NameBox(form)->text(), QString("*.*"));
    QVERIFY(!Ok(form)->isVisibleTo(&form));
}

void TstFileChooser::okResultByExistence_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("result");
    QTest::newRow("bare name in the current directory") << "A.H86" << 1;
    QTest::newRow("a name that does not exist") << "missing.h86" << 2;
    QTest::newRow("relative path") << "sub/C.H86" << 1;
    QTest::newRow("absolute path") << Root.path() + "/sub/C.H86" << 1;
    // The path exists but is not a file, so it gives the same result 2 as a missing name.
    QTest::newRow("a directory") << "sub" << 2;
}

void TstFileChooser::okResultByExistence() {
    QFETCH(QString, name);
    QFETCH(int, result);
    TForm2 form;
    form.SetFilter(FirmwareFilter);
    const int got = Run(form, [&form, name] {
        NameBox(form)->setText(name);
        QTest::mouseClick(Ok(form), Qt::LeftButton);
    });
    QCOMPARE(got, result);
    // The text is kept as typed, not turned into a full path, so a relative name depends on the
    // current directory.
    QCOMPARE(form.ChosenFileName, name); // set even when the file does not exist
}

void TstFileChooser::cancelEscapeAndFrameGiveCancel_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel button") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("window frame") << 2;
}

void TstFileChooser::cancelEscapeAndFrameGiveCancel() {
    QFETCH(int, how);
    TForm2 form;
    form.ChosenFileName = "earlier.h86"; // the name of an earlier use stays
    const int got = Run(form, [&form, how] {
        // A usable name is in the box, so OK would have ended with 1. The way of leaving decides
        // the result, not the text.
        NameBox(form)->setText("A.H86");
        if (how == 0)
            QTest::mouseClick(Find<QPushButton>(form, "BtnCancel"), Qt::LeftButton);
        else if (how == 1)
            QTest::keyClick(&form, Qt::Key_Escape);
        else
            form.close();
    });
    // QDialog's own rejected code is 0, so the 2 shows that the form gives its own cancel result
    // for all three ways out.
    QCOMPARE(got, 2);
    QCOMPARE(form.ChosenFileName, QString("earlier.h86"));
}

void TstFileChooser::doubleClickOnAListedFile() {
    TForm2 form;
    form.SetFilter(FirmwareFilter);
    // The first click names the file and the double click accepts it: result 1 without touching
    // OK.
    const int got = Run(form, [&form] { DoubleClick(Files(form), "b.h86"); });
    QCOMPARE(got, 1);
    QCOMPARE(form.ChosenFileName, QString("b.h86"));
}

void TstFileChooser::openedDirectoryBecomesCurrent() {
    TForm2 form;
    form.SetFilter(FirmwareFilter);
    const int got = Run(form, [&form] {
        // Opening the folder refills the file list, which is why C.H86 can be clicked in the next
        // step.
        DoubleClick(Dirs(form), "sub");
        Click(Files(form), "C.H86");
        QTest::mouseClick(Ok(form), Qt::LeftButton);
    });
    QCOMPARE(got, 1);
    QCOMPARE(form.ChosenFileName, QString("C.H86"));
    QCOMPARE(QDir::current().canonicalPath(), RootPath() + "/sub");
    QFile chosen(form.ChosenFileName);
    QVERIFY(chosen.open(QIODevice::ReadOnly)); // the bare name opens the file there
    QCOMPARE(Find<QLabel>(form, "CurDirLbl")->toolTip(),
             QDir::toNativeSeparators(RootPath() + "/sub"));

    // The next use starts where this one ended, with the chosen name kept.
    const int again = Run(form, [&form] { QTest::keyClick(&form, Qt::Key_Escape); });
    QCOMPARE(again, 2);
    QCOMPARE(form.ChosenFileName, QString("C.H86"));
    QCOMPARE(QDir::current().canonicalPath(), RootPath() + "/sub");
}

void TstFileChooser::directoryListShowsAncestorsAndSubfolders() {
    TForm2 form;
    QDir dir(RootPath());
    // Walking up puts each parent's name in front. The root has an empty name, which is replaced
    // after the loop: /tmp/x gives "/", "tmp", "x".
    QStringList expected{dir.dirName()};
    while (dir.cdUp())
        expected.prepend(dir.dirName());
    expected.first() = QDir::toNativeSeparators(QDir::rootPath()); // the root is shown as a path
    expected << "Another"
             << "sub"; // then the subfolders, sorted
    QCOMPARE(Texts(Dirs(form)), expected);
    // Two subfolders follow the current directory, so it is third from the end: with "/", "tmp",
    // "x", "Another", "sub" that is row 5 - 3 = 2.
    QCOMPARE(Dirs(form)->currentRow(), expected.size() - 3); // the current directory

    // Opening an ancestor goes up; Enter opens the selected folder without pressing OK.
    form.SetFilter(FirmwareFilter);
    const int got = Run(form, [&form] {
        DoubleClick(Dirs(form), "sub");
        NameBox(form)->setText("C.H86");                         // OK would end the dialog with 1
        Dirs(form)->setCurrentRow(Dirs(form)->currentRow() - 1); // the folder above: Root
        // Return would normally press the default button and end the dialog with 1. The list has
        // to use the key up itself, which the still visible form confirms.
        QTest::keyClick(Dirs(form), Qt::Key_Return);
        QVERIFY(form.isVisible());
        QTest::keyClick(Dirs(form), Qt::Key_Escape);
    });
    QCOMPARE(got, 2);
    QCOMPARE(QDir::current().canonicalPath(), RootPath());
}

void TstFileChooser::driveBoxOpensTheDrive() {
    TForm2 form;
    auto* drives = Find<QComboBox>(form, "DriveComboBox1");
    QCOMPARE(drives->count(), QDir::drives().size());
    const QString root = QDir::drives().first().absolutePath();
    // QComboBox emits activated when a user picks an entry, not when code sets the index, so the
    // signal is raised by hand.
    QVERIFY(QMetaObject::invokeMethod(drives, "activated", Q_ARG(int, 0)));
    QCOMPARE(QDir::currentPath(), QDir(root).absolutePath());
    QCOMPARE(Dirs(form)->item(0)->text(), QDir::toNativeSeparators(root));
}

void TstFileChooser::folderOfThousandsOfFiles() {
    QTemporaryDir big;
    QVERIFY(big.isValid());
    for (int i = 0; i < 3000; ++i) {
        // Two of every three files are firmware: 2000 "fw" and 1000 "log" names. Padding to four
        // digits makes the order by name follow the numbers, so 2998 is the last "fw" and 2999 the
        // last "log".
        const QString name = i % 3 == 2 ? QString("log%1.txt") : QString("fw%1.h86");
        MakeFile(big.filePath(name.arg(i, 4, 10, QChar('0'))));
    }
    TForm2 form;
    form.SetFilter(FirmwareFilter);
    form.OpenDirectory(big.path());
    QCOMPARE(Files(form)->count(), 2000);
    QCOMPARE(Files(form)->item(0)->text(), QString("fw0000.h86"));
    QCOMPARE(Files(form)->item(1999)->text(), QString("fw2998.h86"));

    Find<QComboBox>(form, "FilterComboBox1")->setCurrentIndex(1);
    QCOMPARE(Files(form)->count(), 3000);
    QCOMPARE(Files(form)->item(2999)->text(), QString("log2999.txt"));

    // The bare name is accepted with 1 because OpenDirectory made this folder the current one; the
    // name would not be found from Root.
    const int got = Run(form, [&form] { DoubleClick(Files(form), "log2999.txt"); });
    QCOMPARE(got, 1);
    QCOMPARE(form.ChosenFileName, QString("log2999.txt"));
}

// Widgets need a QApplication, so the guiless variant would not do here.
QTEST_MAIN(TstFileChooser)
#include "tst_file_chooser.moc"
