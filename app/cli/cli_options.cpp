/*
 * Turns the command line into a CliOptions or into the text of the first error, and builds the
 * help text. ParseOptions walks the arguments from left to right, finds each option's row in the
 * table of Options() and lets the row's Set check and store the value; any text that Set returns
 * ends the parse. Only after the walk are the rules between options applied, so the order in which
 * options are typed does not matter to them. Those rules run in a fixed order that sorts out the
 * kind of run first, and an image is asked for only when an upload is what remains. HelpText
 * stands apart from the parse and takes its exit statuses from ExitStatusMeanings.
 */
#include "app/cli/cli_options.h"

#include "app/cli/exit_status.h"
#include "app/form1.h"
#include "app/history/server_url.h"
#include "app/step_engine.h"
#include "files/regular_file.h"

#include <QFileInfo>
#include <functional>
#include <optional>

namespace {

using Apply = std::function<QString(CliOptions&, const QString&)>;

// One row of the option table. Name includes the dashes, as typed. Set returns an empty string
// when it has stored the value, otherwise the error to show; for a row whose TakesValue is false
// it is handed an empty string, which it ignores.
struct Option {
    QString Name;
    bool TakesValue;
    Apply Set;
};

// A decimal number from 1 to `highest`, or nothing. Zero is refused, which lets ParseOptions read
// a Port, Count or TurnaroundMs above 0 as "given". Text that is no number or overflows an int
// clears `ok`, and a leading plus sign is refused by its own test. With `highest` 255, "255" gives
// 255, while "0", "256", "-3", "+5" and "x" all give nothing.
std::optional<int> WholeNumber(const QString& text, int highest) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < 1 || value > highest || text.startsWith('+'))
        return std::nullopt;
    return value;
}

// The table is built on the first call and then lives until the program ends, so the pointers
// FindOption hands out into it stay valid. A new option needs its row here, its line in HelpText
// and, when it does not go with every kind of run, a rule at the end of ParseOptions.
const QList<Option>& Options() {
    static const QList<Option> options{
        {"--port", true,
         [](CliOptions& o, const QString& v) {
             // The field is written only after the value has passed, so a refused one leaves Port
             // as it was.
             const std::optional<int> port = WholeNumber(v, 255);
             if (!port)
                 return QStringLiteral("not a COM port number: %1").arg(v);
             o.Port = *port;
             return QString();
         }},
        {"--device", true,
         [](CliOptions& o, const QString& v) {
#ifdef Q_OS_WIN
             // The row exists on Windows too, so the user is pointed to --port instead of being
             // told that the option is unknown.
             Q_UNUSED(o);
             Q_UNUSED(v);
             return QStringLiteral("--device is for systems where COM ports are mapped; on "
                                   "Windows use --port");
#else
             if (v.isEmpty())
                 return QStringLiteral("--device needs a device path");
             // Any name of the device: a link such as /dev/serial/by-id/..., or one in the
             // current directory, which the port would otherwise look for in /dev.
             const QFileInfo named(v);
             // Made absolute only when the name is relative and something of that name exists
             // here. With a file "tty-a" in the current directory, "tty-a" becomes its full path;
             // with none there, it is passed on as typed, and so is any absolute path.
             o.Device = named.isRelative() && named.exists() ? named.absoluteFilePath() : v;
             return QString();
#endif
         }},
        {"--baud", true,
         [](CliOptions& o, const QString& v) {
             const std::optional<int> rate = WholeNumber(v, 57600);
             // The bound of 57600 only keeps the number in range; ListedBaudIndex decides whether
             // the rate is one that can be chosen, a negative index meaning it is not listed. The
             // test for an empty result must come first, since `*rate` may not be read without a
             // value.
             if (!rate || StepEngine::ListedBaudIndex(*rate) < 0)
                 return QStringLiteral("not an upload rate: %1 (1200, 2400, 4800, 9600, 19200, "
                                       "38400 or 57600)")
                     .arg(v);
             o.Baud = *rate;
             return QString();
         }},
        {"--address", true,
         [](CliOptions& o, const QString& v) {
             // Exactly four digits: the window's Enter Address would pad a shorter one and cut a
             // longer one ("10000" to "0000", the address every unit answers), unseen here.
             if (!IsAcceptableAddress(v))
                 return QStringLiteral("not a unit address: %1 (four digits, such as 0001)").arg(v);
             o.Address = v;
             return QString();
         }},
        {"--search", false,
         [](CliOptions& o, const QString&) {
             o.Search = true;
             return QString();
         }},
        {"--capture", false,
         [](CliOptions& o, const QString&) {
             o.Capture = true;
             return QString();
         }},
        {"--capture-file", true,
         [](CliOptions& o, const QString& v) {
             if (v.isEmpty())
                 return QStringLiteral("--capture-file needs a file path");
             // From the current directory, as the image is.
             o.CaptureFile = QFileInfo(v).absoluteFilePath();
             // Naming a file also switches the capture on, so --capture need not be given with it,
             // and giving both in either order comes to the same.
             o.Capture = true;
             return QString();
         }},
        {"--fast", false,
         [](CliOptions& o, const QString&) {
             o.Fast = true;
             return QString();
         }},
        {"--turnaround-ms", true,
         [](CliOptions& o, const QString& v) {
             // Longer, the reply time-out at 57600 would run out during the turnaround.
             const std::optional<int> ms = WholeNumber(v, StepEngine::LongestTurnaroundMs);
             // WholeNumber guards the upper end and starts at 1, so the lower limit needs this
             // second test: with a least turnaround of 2 ms, "1" gets through the first and is
             // refused here.
             if (!ms || *ms < StepEngine::LeastTurnaroundMs)
                 return QStringLiteral("not a turnaround from %1 to %2 ms: %3")
                     .arg(StepEngine::LeastTurnaroundMs)
                     .arg(StepEngine::LongestTurnaroundMs)
                     .arg(v);
             // A value above 0 is later taken as proof that the option was given, and then
             // requires --fast. That is checked after the walk, so --fast may come before or after
             // this option.
             o.TurnaroundMs = *ms;
             return QString();
         }},
        {"--give-up-after", true,
         [](CliOptions& o, const QString& v) {
             const std::optional<int> seconds = WholeNumber(v, 1000000);
             if (!seconds)
                 return QStringLiteral("not a number of seconds from 1 to 1000000: %1").arg(v);
             o.GiveUpSeconds = *seconds;
             return QString();
         }},
        {"--no-backup-file", false,
         [](CliOptions& o, const QString&) {
             o.NoBackupFile = true;
             return QString();
         }},
        {"--restore", true,
         [](CliOptions& o, const QString& v) {
             // Unlike the image, the backup file is looked at while the arguments are still being
             // read, so its error comes before that of any later argument. The first test passes
             // on the reason NotARegularFile gives; the second catches what is left, such as a
             // path with nothing there.
             if (const QString notAFile = NotARegularFile(v); !notAFile.isEmpty())
                 return QStringLiteral("not a backup file: %1: %2").arg(v, notAFile);
             if (!QFileInfo(v).isFile())
                 return QStringLiteral("no such backup file: %1").arg(v);
             o.Restore = v;
             return QString();
         }},
        {"--other-unit", false,
         [](CliOptions& o, const QString&) {
             o.OtherUnit = true;
             return QString();
         }},
        {"--check", true,
         [](CliOptions& o, const QString& v) {
             o.Check = v;
             return QString();
         }},
        {"--repeat", false,
         [](CliOptions& o, const QString&) {
             o.Repeat = true;
             return QString();
         }},
        {"--again", false,
         [](CliOptions& o, const QString&) {
             o.Again = true;
             return QString();
         }},
        {"--count", true,
         [](CliOptions& o, const QString& v) {
             const std::optional<int> count = WholeNumber(v, 1000000);
             if (!count)
                 return QStringLiteral("not a number of units from 1 to 1000000: %1").arg(v);
             o.Count = *count;
             return QString();
         }},
        {"--json", false,
         [](CliOptions& o, const QString&) {
             o.Json = true;
             return QString();
         }},
        {"--history", false,
         [](CliOptions& o, const QString&) {
             o.History = true;
             return QString();
         }},
        {"--format", true,
         [](CliOptions& o, const QString& v) {
             // The comparison is exact, so "CSV" is refused.
             if (v != "table" && v != "csv" && v != "jsonl")
                 return QStringLiteral("not a history format: %1 (table, csv or jsonl)").arg(v);
             o.Format = v;
             return QString();
         }},
        {"--unit", true,
         [](CliOptions& o, const QString& v) {
             // A blank value has to be refused: an empty Unit means no filter, and the listing
             // would show every unit's runs. Spaces around a real value are dropped before it is
             // stored.
             if (v.trimmed().isEmpty())
                 return QStringLiteral("--unit needs a serial number or CID");
             o.Unit = v.trimmed();
             return QString();
         }},
        {"--since", true,
         [](CliOptions& o, const QString& v) {
             // A day is from its local midnight; a time without zone is local time.
             const QDate day = QDate::fromString(v, Qt::ISODate);
             o.Since = day.isValid() ? day.startOfDay() : QDateTime::fromString(v, Qt::ISODate);
             // An invalid Since counts as "not given" in ParseOptions, so without this error a
             // mistyped date would quietly list all the runs.
             if (!o.Since.isValid())
                 return QStringLiteral("not a date or time: %1 (such as 2026-12-24 or "
                                       "2026-12-24T14:30)")
                     .arg(v);
             return QString();
         }},
        {"--history-db", true,
         [](CliOptions& o, const QString& v) {
             // The URL itself is never repeated: it may hold a password.
             if (!v.isEmpty()) {
                 const ServerUrl url = ParseServerUrl(v);
                 if (!url.IsValid())
                     return QStringLiteral("not a history server's URL: %1").arg(url.Problem);
             }
             // An empty value arrives here unparsed, as it is a valid choice: it asks for no
             // server, whatever settings.txt names.
             o.HistoryDb = v;
             return QString();
         }},
        {"--failed", false,
         [](CliOptions& o, const QString&) {
             o.Failed = true;
             return QString();
         }},
        {"--list-ports", false,
         [](CliOptions& o, const QString&) {
             o.ListPorts = true;
             return QString();
         }},
        {"--help", false,
         [](CliOptions& o, const QString&) {
             o.Help = true;
             return QString();
         }},
        {"--version", false,
         [](CliOptions& o, const QString&) {
             o.Version = true;
             return QString();
         }},
    };
    return options;
}

// Only the full name matches, in the same case: "--cap" is unknown although two names begin with
// it. The caller must cut off any "=value" first. Null when there is no such option.
const Option* FindOption(const QString& name) {
    for (const Option& option : Options())
        if (option.Name == name)
            return &option;
    return nullptr;
}

#ifdef Q_OS_WIN
// Wording for the help text only, with the variable left for the reader to expand; it is never
// opened as a path.
const char* const DataFolderText = "%APPDATA%\\Transceiver Upload";
#else
const char* const DataFolderText = "~/.local/share/Transceiver Upload";
#endif

} // namespace

// `arguments` must not hold the program's own name, since the walk starts at index 0 and would
// count it as an image. Error is empty on success. After an error Options still holds what was
// read before it, so a caller has to look at Error before using them.
ParsedOptions ParseOptions(const QStringList& arguments) {
    ParsedOptions parsed;
    parsed.Options.Arguments = arguments;
    // Captures `parsed` by reference and returns a copy with Error set, so that each rule below
    // can report and leave in a single `return fail(...)`.
    const auto fail = [&parsed](const QString& error) {
        parsed.Error = error;
        return parsed;
    };
    // Everything that is not an option, in the order given. It is judged only after the walk,
    // because whether an image is required, or refused, depends on options that may still follow.
    QStringList images;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // After "--" nothing is read as an option, which is the way to name an image that begins
        // with a dash: "-- -new.h86" gives the image "-new.h86".
        if (argument == "--") {
            images += arguments.mid(i + 1);
            break;
        }
        // A lone "-" is treated as a file name like any other and has no special meaning. An empty
        // argument lands here as well.
        if (!argument.startsWith('-') || argument == "-") {
            images << argument;
            continue;
        }
        // Split at the first "=" only, so that a value may contain more of them:
        // "--device=/dev/a=b" gives the name "--device" and the value "/dev/a=b".
        const qsizetype equals = argument.indexOf('=');
        const QString name = equals < 0 ? argument : argument.left(equals);
        const Option* option = FindOption(name);
        if (!option)
            return fail(QStringLiteral("unknown option: %1").arg(name));
        QString value;
        if (equals >= 0) {
            // Even an empty value is refused for a switch: "--fast=" is an error, not the same as
            // "--fast".
            if (!option->TakesValue)
                return fail(QStringLiteral("%1 takes no value").arg(name));
            // May be empty, as in "--port="; whether that is acceptable is left to the row's Set.
            value = argument.mid(equals + 1);
        } else if (option->TakesValue) {
            if (i + 1 >= arguments.size())
                return fail(QStringLiteral("%1 needs a value").arg(name));
            // The next argument is taken as the value whatever it looks like, and the increment
            // keeps the loop from reading it again. In "--port --fast" the text "--fast" becomes
            // the port, which Set then refuses.
            value = arguments[++i];
        }
        // An option given twice runs its Set twice and the later value stands: "--port 3 --port 5"
        // leaves 5.
        const QString error = option->Set(parsed.Options, value);
        if (!error.isEmpty())
            return fail(error);
    }
    const CliOptions& o = parsed.Options;
    // These leave before the rules between options, so "--help --count 5" is no error. An unknown
    // option or a bad value still is, having failed during the walk.
    if (o.Help || o.Version || o.ListPorts)
        return parsed;
    // Whether any option that only makes sense for the history was given. Unit, Since and Failed
    // show it by their values; --format is looked for among the arguments themselves, in both
    // spellings, "--format csv" and "--format=csv".
    const bool filters = !o.Unit.isEmpty() || o.Since.isValid() || o.Failed ||
                         arguments.contains(QStringLiteral("--format")) ||
                         !arguments.filter(QStringLiteral("--format=")).isEmpty();
    // Settled before the rules for the other runs, since the history needs no image. A port is let
    // through, because here it limits the list to the runs on that port.
    if (o.History) {
        if (!images.isEmpty() || !o.Restore.isEmpty() || !o.Check.isEmpty() || o.Json)
            return fail(QStringLiteral("--history lists the runs kept; it takes no image, "
                                       "--restore, --check or --json"));
        return parsed;
    }
    // Reached only without --history, so any filter found is out of place.
    if (filters)
        return fail(QStringLiteral("--format, --unit, --since and --failed go with --history"));
    if (o.TurnaroundMs > 0 && !o.Fast)
        return fail(QStringLiteral("--turnaround-ms is for the fast download; give --fast too"));
    if (o.Port > 0 && !o.Device.isEmpty())
        return fail(QStringLiteral("--port and --device name the port twice; give one"));
    // When both are given without --repeat, the message names --count.
    if ((o.Count > 0 || o.Again) && !o.Repeat)
        return fail(QStringLiteral("%1 is for --repeat; give --repeat too")
                        .arg(o.Count > 0 ? "--count" : "--again"));
    // At least one of the two files is set here, so an empty Restore means it was --check. With
    // both set, --restore is named, and this message comes before the one about giving the two
    // together.
    if (o.Repeat && (!o.Restore.isEmpty() || !o.Check.isEmpty()))
        return fail(QStringLiteral("--repeat is for uploads, not for %1")
                        .arg(o.Restore.isEmpty() ? "--check" : "--restore"));
    if (!o.Restore.isEmpty() && !o.Check.isEmpty())
        return fail(QStringLiteral("--restore and --check are two runs; give one"));
    if (o.OtherUnit && o.Restore.isEmpty())
        return fail(QStringLiteral("--other-unit is for --restore; give --restore FILE too"));
    // Just one of the two can be set by now, so the message can tell which from Restore alone.
    // Returning here keeps these runs clear of the image rules below, which would otherwise demand
    // an image.
    if (!o.Restore.isEmpty() || !o.Check.isEmpty()) {
        // A check that cannot open its image says so itself, as the window's check does.
        if (!images.isEmpty())
            return fail(QStringLiteral("%1 takes no image: %2")
                            .arg(o.Restore.isEmpty() ? "--check" : "--restore", images.join(' ')));
        return parsed;
    }
    // What remains is an upload, with or without --repeat, and it takes exactly one image. The two
    // count tests must come before the file tests, which read images.first() and need the list not
    // to be empty.
    if (images.isEmpty())
        return fail(QStringLiteral("no image file given"));
    if (images.size() > 1)
        return fail(QStringLiteral("one image file only, not: %1").arg(images.join(' ')));
    // The same pair of tests, in the same order, as for the file of --restore.
    if (const QString notAFile = NotARegularFile(images.first()); !notAFile.isEmpty())
        return fail(QStringLiteral("not an image file: %1: %2").arg(images.first(), notAFile));
    if (!QFileInfo(images.first()).isFile())
        return fail(QStringLiteral("no such image file: %1").arg(images.first()));
    // Set only once every rule has passed, so for the other kinds of run the parse never touches
    // Image.
    parsed.Options.Image = images.first();
    return parsed;
}

// The text has two places to fill, %1 for the default give-up time and %2 for the data folder, and
// the chained arg() calls fill the lowest number first, so their order must match. A literal
// percent sign followed by a digit must not be added to the text: arg() would take it for a place
// to fill.
QString HelpText() {
    QString text =
        QStringLiteral(
            "Usage: transceiver-upload-cli [OPTIONS] IMAGE\n"
            "  or:  transceiver-upload-cli [OPTIONS] --repeat [--count N] IMAGE\n"
            "  or:  transceiver-upload-cli [OPTIONS] --restore FILE\n"
            "  or:  transceiver-upload-cli [--baud RATE] --check IMAGE\n"
            "  or:  transceiver-upload-cli --history [FILTERS] [--format table|csv|jsonl]\n"
            "  or:  transceiver-upload-cli --list-ports\n"
            "\n"
            "Uploads the firmware image IMAGE (Intel hex, .h86) into a MERO/KOVI transceiver with\n"
            "the window of transceiver-upload, unseen: it presses the window's buttons as a\n"
            "technician would and prints each new text the window shows as a line. During the\n"
            "download a terminal shows a progress bar.\n"
            "\n"
            "Options:\n"
            "  --port N                the COM port, 1 to 8 (elsewhere than on Windows COMn is "
            "the\n"
            "                          device in UPLOAD_COM<n>, else /dev/ttyS<n-1>)\n"
            "  --device PATH           the serial device PATH stands for the remembered port in\n"
            "                          this run (instead of --port); any name of it, such as\n"
            "                          /dev/serial/by-id/...\n"
            "  --baud RATE             the upload rate: 1200, 2400, 4800, 9600, 19200, 38400 or\n"
            "                          57600\n"
            "  --address AAAA          the unit's bus address, four digits (0001)\n"
            "  --search                search for the unit at every rate instead of checking at\n"
            "                          the address and rate given\n"
            "  --capture               switch the capture log Capture.txt on\n"
            "  --capture-file PATH     switch the capture log on, written to PATH instead (so\n"
            "                          that uploads side by side keep a log each)\n"
            "  --fast                  tick \"Fast download\": each reply of the unit is answered\n"
            "                          as soon as it has come, not at the next 50 ms tick, and\n"
            "                          the unit is looked for early after its reset (for a\n"
            "                          point-to-point line, or a bus that turns round within the\n"
            "                          gap)\n"
            "  --turnaround-ms N       with --fast, wait N ms (2 to 400; 2) after each reply of\n"
            "                          the unit before the tool answers, for the bus to turn "
            "round\n"
            "  --give-up-after SECONDS\n"
            "                          give up a wait that the window repeats without limit (a\n"
            "                          block asked for again and again, a unit that does not come\n"
            "                          back after its reset) once the window has shown nothing "
            "new\n"
            "                          for SECONDS (%1)\n"
            "  --no-backup-file        go on with the upload when the settings backup cannot be\n"
            "                          saved (the settings are restored from the values read);\n"
            "                          without it the run stops before the download, with the\n"
            "                          unit out of factory mode and nothing of the image sent\n"
            "  --restore FILE          instead of an upload: find the unit as an upload does, "
            "then\n"
            "                          send it the lines of the backup file FILE; a file whose\n"
            "                          CID or factory serial is not the unit's is refused\n"
            "  --other-unit            with --restore, write the file into the unit although its\n"
            "                          identity (CID, factory serial) is another unit's\n"
            "  --check IMAGE           instead of an upload: check IMAGE as the window does, "
            "with no\n"
            "                          port opened, and show its block count and expected time "
            "at\n"
            "                          the --baud rate (9600)\n"
            "  --repeat                after each unit, wait for the next one on the same port\n"
            "                          (its device comes back, or a unit answers the link check,\n"
            "                          tried about once a second) and upload it in the same way;\n"
            "                          a line of counters follows each unit. Ctrl-C, or a line\n"
            "                          \"stop\" on the standard input, ends the loop once the\n"
            "                          unit in hand is done; the exit status is\n"
            "                          0 when every unit was complete, else the last other one\n"
            "  --count N               with --repeat, end after N units\n"
            "  --again                 with --repeat, upload also a unit that the history shows\n"
            "                          to hold this image already (same factory serial, the\n"
            "                          version it reported after the upload); without it such a\n"
            "                          unit is said \"already done\" and left as it is\n"
            "  --list-ports            list the ports 1 to 8 and the other serial devices "
            "found,\n"
            "                          one a line, tab-separated: number (- for none), device,\n"
            "                          description, manufacturer, serial number, USB\n"
            "                          vendor:product (- for what is not known); then exit\n"
            "  --json                  print the run's events as JSON Lines instead of the "
            "window's\n"
            "                          texts, ending with the run's row of the upload history\n"
            "  --history               list the runs kept in the upload history, newest first, "
            "and\n"
            "                          exit; its FILTERS are --unit, --since, --failed and "
            "--port N\n"
            "                          (only the runs on port N)\n"
            "  --unit ID               with --history: only the runs of the unit whose factory\n"
            "                          serial or CID is ID\n"
            "  --since WHEN            with --history: only the runs started at WHEN or later\n"
            "                          (2026-12-24, or 2026-12-24T14:30 in local time)\n"
            "  --failed                with --history: only the runs that did not end complete\n"
            "  --format FORMAT         with --history: table (the main columns), csv or jsonl\n"
            "                          (every column)\n"
            "  --history-db URL        keep the upload history also on the PostgreSQL server "
            "of a\n"
            "                          line of stations, postgresql://USER@HOST/DATABASE (the\n"
            "                          password from ~/.pgpass or PGPASSWORD; a socket folder\n"
            "                          as ?host=/path); with --history read the runs from "
            "there.\n"
            "                          Without it the history-db entry of settings.txt in the\n"
            "                          program's folder names the server; --history-db '' none\n"
            "  --version               show the program's version\n"
            "  --help                  show this text\n"
            "\n"
            "Without --port or --baud the port and rate remembered in comms.txt are used (COM1\n"
            "at 9600 when there is none), and a new choice is remembered, as the window does.\n"
            "comms.txt, Capture.txt, the settings backups and the upload history history.sqlite\n"
            "are kept beside the program, or,\n"
            "where that folder cannot be written (an installed program), in the user's data\n"
            "folder, %2.\n"
            "MEROCONF.TXT and IMAGE are looked for from the current directory; without\n"
            "MEROCONF.TXT the built-in list of configuration queries is used.\n"
            "\n"
            "Exit status:\n")
            .arg(DefaultGiveUpSeconds)
            .arg(DataFolderText);
    // One line for each entry of the table, so a status added there appears in the help without a
    // change here. The status is cast so that its number is printed, the value a calling script
    // sees.
    for (const ExitStatusMeaning& meaning : ExitStatusMeanings)
        text += QStringLiteral("  %1  %2\n").arg(int(meaning.Status)).arg(meaning.Text);
    return text;
}
