/*
 * Turns the benchmark's arguments into a BenchOptions, starting from the defaults in the struct.
 * ParseBenchOptions applies the presets first and the explicit options after them, so an explicit
 * value wins over a preset. ParseList, ParseModes and ParseCount check the values and write
 * straight into the fields; the first one refused ends the parsing with its text in Error. The
 * caller must therefore look at Error before using any other field, since a refused value may
 * already have overwritten its default.
 */
#include "bench_options.h"

#include <QCommandLineParser>

namespace {

// Two segments of 64 KiB: what one image can hold.
constexpr int MaxBlocks = 1024;

// "57600,19200" into numbers, each in [least, most]; false on anything else.
bool ParseList(const QString& text, int least, int most, QList<int>& out) {
    // Cleared first, so a given list replaces the default rather than adding to it.
    out.clear();
    for (const QString& item : text.split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int value = item.trimmed().toInt(&ok);
        if (!ok || value < least || value > most)
            return false;
        out << value;
    }
    // Empty parts are skipped, so "57600,,19200" passes with two rates, while "," leaves nothing
    // and is refused.
    return !out.isEmpty();
}

// "tick,fast" into modes, each once; false on anything else.
bool ParseModes(const QString& text, QList<bool>& out) {
    out.clear();
    for (const QString& item : text.split(',', Qt::SkipEmptyParts)) {
        const QString mode = item.trimmed();
        // For a valid mode, mode == "fast" is the very value that would be stored, so "tick,tick"
        // is refused while "fast,tick" passes and keeps that order.
        if ((mode != "tick" && mode != "fast") || out.contains(mode == "fast"))
            return false;
        out << (mode == "fast");
    }
    return !out.isEmpty();
}

bool ParseCount(const QString& text, int least, int& out) {
    bool ok = false;
    out = text.toInt(&ok);
    return ok && out >= least;
}

} // namespace

BenchOptions ParseBenchOptions(const QStringList& arguments) {
    BenchOptions o;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Whole uploads of the real program, window offscreen, against transceiver-sim pacing "
        "its line at the rate; prints one table and writes the figures as JSON.");
    const QCommandLineOption help({"h", "help"}, "This text.");
    const QCommandLineOption rates("rates", "Upload rates (57600,19200,9600).", "LIST");
    const QCommandLineOption sizes("sizes", "Image sizes in blocks, up to 1024 (100,487,1000).",
                                   "LIST");
    const QCommandLineOption modes("modes", "Download modes: tick, fast or both (tick,fast).",
                                   "LIST");
    const QCommandLineOption runs("runs", "Runs of each rate and size (3).", "N");
    const QCommandLineOption slowRuns("slow-runs", "Runs at rates below 19200 (as --runs).", "N");
    const QCommandLineOption startups("startup-runs", "Start-ups to the shown window (10).", "N");
    const QCommandLineOption quick("quick", "One run of each case, three start-ups.");
    const QCommandLineOption smoke(
        "smoke", "One 100-block upload at 57600 in each mode and three start-ups.");
    const QCommandLineOption json("json", "Where the JSON goes (bench-results.json).", "FILE");
    const QCommandLineOption traces("trace-dir", "Keep each run's tick trace and unit log.", "DIR");
    QCommandLineOption one("one", "Internal: one upload, its figures on stdout.", "RATE,BLOCKS");
    one.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption oneFast("one-fast", "Internal: the one upload in the fast download.");
    oneFast.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption name("name", "Internal: name of the kept trace files.", "NAME");
    name.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({help, rates, sizes, modes, runs, slowRuns, startups, quick, smoke, json,
                       traces, one, oneFast, name});
    // parse() reports a bad command line by returning false, where process() would print the
    // message and end the program itself.
    if (!parser.parse(arguments)) {
        o.Error = parser.errorText();
        return o;
    }
    if (parser.isSet(help)) {
        // The help text travels in Error too, so a filled Error does not always mean a mistake.
        o.Error = parser.helpText().replace("<executable_name>", "upload-bench").trimmed();
        return o;
    }
    const auto bad = [&o](const QString& what) {
        o.Error = "not understood: " + what;
        return o;
    };
    if (parser.isSet(quick)) {
        o.Runs = 1;
        o.StartupRuns = 3;
    }
    if (parser.isSet(smoke)) {
        o.Smoke = true;
        o.Rates = {57600};
        o.Sizes = {100};
        o.Runs = 1;
        o.StartupRuns = 3;
    }
    // From here on explicit options replace what the presets set: --quick --runs 5 gives five runs
    // and still three start-ups.
    if (parser.isSet(rates) && !ParseList(parser.value(rates), 1200, 57600, o.Rates))
        return bad("--rates " + parser.value(rates));
    if (parser.isSet(sizes) && !ParseList(parser.value(sizes), 1, MaxBlocks, o.Sizes))
        return bad("--sizes " + parser.value(sizes));
    if (parser.isSet(modes) && !ParseModes(parser.value(modes), o.Modes))
        return bad("--modes " + parser.value(modes));
    if (parser.isSet(runs) && !ParseCount(parser.value(runs), 1, o.Runs))
        return bad("--runs " + parser.value(runs));
    // Zero is allowed and leaves out the slow rates altogether, as RunsAt then gives 0 for them. A
    // typed -1 is refused, so that value keeps its meaning of "as many as Runs".
    if (parser.isSet(slowRuns) && !ParseCount(parser.value(slowRuns), 0, o.SlowRuns))
        return bad("--slow-runs " + parser.value(slowRuns));
    if (parser.isSet(startups) && !ParseCount(parser.value(startups), 0, o.StartupRuns))
        return bad("--startup-runs " + parser.value(startups));
    o.JsonPath = parser.value(json);
    o.TraceDir = parser.value(traces);
    if (parser.isSet(one)) {
        QList<int> pair;
        // One upper limit serves both numbers in ParseList, so the block count gets its own check:
        // "57600,2000" passes the first test but fails on the 1024 blocks. The size is tested
        // before pair[1] is read, because that needs two items.
        if (!ParseList(parser.value(one), 1, 57600, pair) || pair.size() != 2 ||
            pair[1] > MaxBlocks)
            return bad("--one " + parser.value(one));
        o.One = true;
        o.OneRate = pair[0];
        o.OneBlocks = pair[1];
        o.OneName = parser.value(name);
        o.OneFast = parser.isSet(oneFast);
    }
    return o;
}
