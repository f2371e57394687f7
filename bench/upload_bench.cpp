// upload-bench: whole uploads of the real program against transceiver-sim at the line rate, for
// each rate and image size, each in a fresh process of its own (this program in its one-run
// mode), so that CPU time and peak memory belong to that upload alone; then start-ups of the
// program to its shown window. Prints one table and writes the figures as JSON. Its exit code
// tells only whether every run worked, never whether a figure reached its goal.
#include "app/program.h"
#include "bench_options.h"
#include "bounds.h"
#include "one_upload.h"
#include "process_usage.h"
#include "report.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

void Say(const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

QProcessEnvironment OffscreenEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "qt.qpa.*=false");
    return env;
}

// This program in its one-run mode; the last line of its output is the run's figures.
QJsonObject RunChild(const BenchOptions& o, int rate, int blocks, bool fast, int run) {
    QProcess child;
    child.setProcessEnvironment(OffscreenEnvironment());
    QStringList args{"--one", QString("%1,%2").arg(rate).arg(blocks)};
    if (fast)
        args << "--one-fast";
    if (!o.TraceDir.isEmpty())
        args << "--trace-dir" << o.TraceDir << "--name"
             << QString("%1-%2-%3-run%4").arg(rate).arg(blocks).arg(ModeName(fast)).arg(run);
    child.start(QCoreApplication::applicationFilePath(), args);
    const int limitMs = int(Bounds::TickBoundSeconds(blocks, rate) * 3 * 1000) + 300000;
    if (!child.waitForFinished(limitMs)) {
        child.kill();
        child.waitForFinished();
        return {{"error", "the run did not end in time"}};
    }
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    const QJsonObject figures = QJsonDocument::fromJson(lines.last()).object();
    if (figures.isEmpty())
        return {{"error", "no figures; its output: " +
                              QString::fromLocal8Bit(child.readAllStandardError()).right(2000)}};
    return figures;
}

// One start-up of the program to its first painted window, in an empty working directory.
bool RunStartup(StartupRuns& out) {
    QTemporaryDir work;
    QProcess probe;
    probe.setProcessEnvironment(OffscreenEnvironment());
    probe.setWorkingDirectory(work.path());
    const int64_t before = ProcessUsage::MonotonicNs();
    probe.start(UPLOAD_STARTUP_PROBE_PATH, QStringList());
    if (!probe.waitForFinished(30000)) {
        probe.kill();
        probe.waitForFinished();
        out.Errors << "the start-up probe did not end";
        return false;
    }
    const QList<QByteArray> words = probe.readAllStandardOutput().trimmed().split(' ');
    if (words.size() != 6 || words[0] != "shown") {
        out.Errors << "the window was not shown: " +
                          QString::fromLocal8Bit(probe.readAllStandardError()).right(500);
        return false;
    }
    out.Ms << (words[1].toLongLong() - before) / 1e6;
    out.RssKiB << words[5].toDouble();
    return true;
}

bool WriteJson(const QString& path, const QJsonObject& summary) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(summary).toJson()) > 0;
}

int RunOne(int argc, char* argv[], const BenchOptions& o) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetUpApplication();
    QApplication::setQuitOnLastWindowClosed(false);
    UploadCase c;
    c.Rate = o.OneRate;
    c.Blocks = o.OneBlocks;
    c.Fast = o.OneFast;
    c.TraceDir = o.TraceDir;
    c.Name = o.OneName;
    const QJsonObject figures = RunOneUpload(c);
    std::printf("%s\n", QJsonDocument(figures).toJson(QJsonDocument::Compact).constData());
    return 0;
}

QString Brief(const QJsonObject& r) {
    if (r.contains("error"))
        return "failed: " + r.value("error").toString();
    return QString("download %1 s, upload %2 s, %3 late blocks, CPU %4 %, peak %5 MiB")
        .arg(r.value("download_s").toDouble(), 0, 'f', 2)
        .arg(r.value("upload_s").toDouble(), 0, 'f', 1)
        .arg(r.value("late_blocks").toInt())
        .arg(r.value("cpu_share").toDouble() * 100, 0, 'f', 2)
        .arg(r.value("peak_rss_kib").toDouble() / 1024, 0, 'f', 1);
}

} // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const BenchOptions o = ParseBenchOptions(arguments);
    if (!o.Error.isEmpty()) {
        const bool help = arguments.contains("--help") || arguments.contains("-h");
        std::fprintf(help ? stdout : stderr, "%s\n", qPrintable(o.Error));
        return help ? 0 : 2;
    }
    if (o.One)
        return RunOne(argc, argv, o);

    QCoreApplication app(argc, argv);
    const QString jsonPath = o.JsonPath.isEmpty() ? "bench-results.json" : o.JsonPath;
    QList<CaseRuns> cases;
    // The modes side by side: each rate and size measured in both before the next.
    for (const int rate : o.Rates)
        for (const int blocks : o.Sizes)
            for (const bool fast : o.Modes)
                cases.append(CaseRuns{rate, blocks, fast, {}, {}});
    StartupRuns startups;
    bool allWorked = true;

    // The start-ups first, while the machine is as quiet as this benchmark leaves it.
    for (int i = 0; i < o.StartupRuns; ++i)
        allWorked = RunStartup(startups) && allWorked;
    if (!startups.Ms.isEmpty())
        Say(QString("start to shown window: %1 start-ups done").arg(startups.Ms.size()));

    // Run after run over all cases, so that a change in the machine's load spreads over all of
    // them, and a benchmark cut short still has figures of every case.
    int runs = 0;
    for (const int rate : o.Rates)
        runs = std::max(runs, o.RunsAt(rate));
    for (int run = 1; run <= runs; ++run) {
        for (CaseRuns& c : cases) {
            if (run > o.RunsAt(c.Rate))
                continue;
            const QJsonObject r = RunChild(o, c.Rate, c.Blocks, c.Fast, run);
            Say(QString("%1 baud, %2 blocks, %3, run %4: %5")
                    .arg(c.Rate)
                    .arg(c.Blocks)
                    .arg(ModeName(c.Fast))
                    .arg(run)
                    .arg(Brief(r)));
            if (r.contains("error")) {
                c.Errors << r.value("error").toString();
                allWorked = false;
            } else {
                c.Runs << r;
            }
            WriteJson(jsonPath, Summary(cases, startups, false));
        }
    }

    const QJsonObject summary = Summary(cases, startups, true);
    std::printf("%s", qPrintable(Table(summary)));
    if (!WriteJson(jsonPath, summary)) {
        Say("cannot write " + jsonPath);
        return 1;
    }
    std::printf("figures: %s\n", qPrintable(QFileInfo(jsonPath).absoluteFilePath()));
    return allWorked ? 0 : 1;
}
