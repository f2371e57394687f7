/*
 * Settles, before a QApplication is made, whether a run ends at once: requests for the version or
 * the help are answered on standard output, and a run with no display to draw on stops with a
 * message and status 2. Apart from that, a message filter drops one Qt warning and hands every
 * other message to the handler that was there before.
 */
#include "app/program_start.h"

#include <QtGlobal>
#include <cstdio>

namespace {

QtMessageHandler MessagesBefore = nullptr;

void LeaveOutMissingRuntimeFolder(QtMsgType type, const QMessageLogContext& context,
                                  const QString& message) {
    if (type == QtWarningMsg &&
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    MessagesBefore(type, context, message);
}

// Qt's platforms that draw on a desktop's display; every other one (offscreen, vnc, eglfs,
// linuxfb, ...) was chosen knowing where it draws.
bool NeedsADesktop(const QString& platform) {
    // Only the part before a colon names the platform: "vnc:size=800x600" is compared as "vnc". An
    // empty name counts as needing a desktop.
    const QString name = platform.section(QLatin1Char(':'), 0, 0).trimmed();
    return name.isEmpty() || name == QLatin1String("xcb") ||
           name.startsWith(QLatin1String("wayland"));
}

const char* const HelpText =
    "Usage: transceiver-upload [--version | --help]\n"
    "Uploads new controller firmware into a MERO/KOVI transceiver over a serial line: a\n"
    "window that leads through the upload step by step. Port n is the device named by\n"
    "UPLOAD_COM<n>, else /dev/ttyS<n-1>. Without a display use transceiver-upload-cli,\n"
    "the same upload from a terminal or a script. See transceiver-upload(1).\n";

} // namespace

QString VersionLine(const QString& program) {
    return program + QStringLiteral(" " TRANSCEIVER_UPLOAD_VERSION);
}

bool DisplayAvailable(const QStringList& arguments, const QString& platform,
                      const QString& x11Display, const QString& waylandDisplay) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // A -platform argument with a value outweighs `platform`; as the last argument, without one,
    // it is passed over.
    const qsizetype given = arguments.indexOf(QStringLiteral("-platform"));
    // A list such as "wayland;xcb" falls back from one to the next.
    const QStringList chosen = given >= 0 && given + 1 < arguments.size()
                                   ? QStringList{arguments[given + 1]}
                                   : platform.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // One entry that does without a desktop is enough: "xcb;offscreen" gives true with both
    // displays empty. An empty list leaves the answer to the displays.
    for (const QString& name : chosen)
        if (!NeedsADesktop(name))
            return true;
    return !x11Display.isEmpty() || !waylandDisplay.isEmpty();
#else
    Q_UNUSED(arguments);
    Q_UNUSED(platform);
    Q_UNUSED(x11Display);
    Q_UNUSED(waylandDisplay);
    return true;
#endif
}

void QuietMissingRuntimeFolder() {
    // Installed once only: a second call would get this filter back as the earlier handler, and it
    // would then call itself without end.
    if (!MessagesBefore)
        MessagesBefore = qInstallMessageHandler(LeaveOutMissingRuntimeFolder);
}

std::optional<int> AnswerBeforeTheWindow(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Asked before the display is looked for, so that both options work without one; --version
    // wins when both are given.
    if (arguments.contains(QStringLiteral("--version"))) {
        std::printf("%s\n",
                    VersionLine(QStringLiteral("transceiver-upload")).toLocal8Bit().constData());
        return 0;
    }
    if (arguments.contains(QStringLiteral("--help"))) {
        std::fputs(HelpText, stdout);
        return 0;
    }
    if (!DisplayAvailable(arguments, qEnvironmentVariable("QT_QPA_PLATFORM"),
                          qEnvironmentVariable("DISPLAY"),
                          qEnvironmentVariable("WAYLAND_DISPLAY"))) {
        std::fputs("transceiver-upload: no display: for a terminal upload use "
                   "transceiver-upload-cli\n",
                   stderr);
        return 2;
    }
    return std::nullopt;
}
