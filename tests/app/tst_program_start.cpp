// Before the window exists: whether there is a display to show it on, and Qt's remark about a
// missing runtime folder kept off the error output while every other message still goes out.
#include "app/program_start.h"

#include <QtTest>

namespace {
// Qt's message handler is a plain function pointer with no room for user data, so the collected
// messages live at file scope.
QStringList Received;
void Collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    Received << message;
}
} // namespace

class TstProgramStart : public QObject {
    Q_OBJECT
private slots:
    void displayAvailable_data();
    void displayAvailable();
    void onlyTheRuntimeFolderRemarkIsLeftOut();
};

void TstProgramStart::displayAvailable_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM
    QTest::addColumn<QString>("x11");      // DISPLAY
    QTest::addColumn<QString>("wayland");  // WAYLAND_DISPLAY
    QTest::addColumn<bool>("available");
    QTest::newRow("nothing set") << QStringList() << ""
                                 << ""
                                 << "" << false;
    QTest::newRow("an X display") << QStringList() << ""
                                  << ":0"
                                  << "" << true;
    QTest::newRow("a Wayland display") << QStringList() << ""
                                       << ""
                                       << "wayland-0" << true;
    QTest::newRow("xcb chosen, no display") << QStringList() << "xcb"
                                            << ""
                                            << "" << false;
    QTest::newRow("wayland or xcb, no display") << QStringList() << "wayland;xcb"
                                                << ""
                                                << "" << false;
    QTest::newRow("offscreen chosen") << QStringList() << "offscreen"
                                      << ""
                                      << "" << true;
    // What follows the colon is options, not part of the name: this counts as vnc, which needs no
    // X or Wayland display.
    QTest::newRow("vnc with its options") << QStringList() << "vnc:size=800x600"
                                          << ""
                                          << "" << true;
    // One entry of the list that can do without a display is enough, whatever its place:
    // "wayland;xcb" above has none.
    QTest::newRow("xcb, else offscreen") << QStringList() << "xcb;offscreen"
                                         << ""
                                         << "" << true;
    QTest::newRow("-platform among the arguments") << QStringList{"-platform", "offscreen"} << ""
                                                   << ""
                                                   << "" << true;
    // The argument outranks the environment variable: offscreen alone would give true, but xcb is
    // asked for and DISPLAY is not set.
    QTest::newRow("-platform xcb over an offscreen choice")
        << QStringList{"-platform", "xcb"} << "offscreen"
        << ""
        << "" << false;
}

void TstProgramStart::displayAvailable() {
#if !defined(Q_OS_UNIX) || defined(Q_OS_MACOS)
    // QSKIP returns from the function, so no row is compared on these systems.
    QSKIP("the system itself is the desktop");
#endif
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(QString, x11);
    QFETCH(QString, wayland);
    QTEST(DisplayAvailable(arguments, platform, x11, wayland), "available");
}

void TstProgramStart::onlyTheRuntimeFolderRemarkIsLeftOut() {
    // Collect goes in first, because the messages that are let through are expected to reach the
    // handler installed earlier.
    const QtMessageHandler before = qInstallMessageHandler(Collect);
    QuietMissingRuntimeFolder();
    // This message and the next both begin with "QStandardPaths:" and both speak of the runtime
    // folder. Only the first may vanish, so a filter on that prefix alone would fail here.
    qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-someone'");
    qWarning("QStandardPaths: wrong permissions on runtime directory /tmp/x, 0755 instead of 0700");
    qInfo("Port open on Com1, at 9600 baud");
    // Put back before the comparison: a failing QCOMPARE returns at once and would leave Collect
    // swallowing all later messages.
    qInstallMessageHandler(before);
    QCOMPARE(Received,
             QStringList({"QStandardPaths: wrong permissions on runtime directory /tmp/x, 0755 "
                          "instead of 0700",
                          "Port open on Com1, at 9600 baud"}));
}

QTEST_GUILESS_MAIN(TstProgramStart)
#include "tst_program_start.moc"
