// transceiver-upload-cli: the upload of transceiver-upload from a terminal or a script. The
// window is the same one, built on the offscreen platform and driven through its wizard; the
// exit status tells how the upload ended.
#include "app/cli/cli_options.h"
#include "app/cli/console.h"
#include "app/cli/history_listing.h"
#include "app/cli/image_check_run.h"
#include "app/cli/port_list.h"
#include "app/cli/repeated_uploads.h"
#include "app/cli/scripted_upload.h"
#include "app/program.h"
#include "app/program_start.h"
#include "link/port_inventory.h"

#include <QApplication>
#include <QLoggingCategory>
#include <cstdio>

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const ParsedOptions parsed = ParseOptions(arguments);
    if (parsed.Options.Help) {
        std::fputs(HelpText().toLocal8Bit().constData(), stdout);
        return int(ExitStatus::Complete);
    }
    if (parsed.Options.Version) {
        std::puts(VersionLine(QStringLiteral("transceiver-upload-cli")).toLocal8Bit().constData());
        return int(ExitStatus::Complete);
    }
    if (!parsed.Error.isEmpty()) {
        std::fprintf(stderr, "transceiver-upload-cli: %s\nTry 'transceiver-upload-cli --help'.\n",
                     parsed.Error.toLocal8Bit().constData());
        return int(ExitStatus::BadArguments);
    }
    if (parsed.Options.ListPorts) {
        for (const QString& line : PortListLines(PortInventory()))
            std::puts(line.toLocal8Bit().constData());
        return int(ExitStatus::Complete);
    }

    if (parsed.Options.History) {
        // No window: the rows are read and printed.
        QCoreApplication app(argc, argv);
        SetUpApplication();
        return int(ListHistory(parsed.Options, stdout));
    }

    // Never a window on the screen, whatever the session offers; and none of the platform's
    // remarks about what an offscreen window cannot do.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.*=false"));
    QuietMissingRuntimeFolder();
    // Qt sees no arguments of ours (it would take some, such as -style, for its own).
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    SetUpApplication();

    Console console(stdout, Console::IsTerminal(stdout));
    console.SetJson(parsed.Options.Json);
    if (!parsed.Options.Check.isEmpty())
        return int(CheckImageOnly(parsed.Options, console));
    if (parsed.Options.Repeat)
        return int(RepeatedUploads(parsed.Options, console).Run());
    ScriptedUpload upload(parsed.Options, console);
    return int(upload.Run());
}
