/*
 * Words the farewell of a run that did not finish. CommandLine turns the program and its arguments
 * into text that can be pasted into a shell, and LeftBehindLines puts that text after the state of
 * the unit and the place of its settings. The engine is only read here.
 */
#include "app/cli/left_behind.h"

#include "app/history/server_url.h"
#include "app/step_engine.h"

#include <QRegularExpression>

QString CommandLine(const QString& program, const QStringList& arguments) {
    // The plus sign makes an empty argument fail the match, so it is shown as '' and not lost.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./=:,+@%-]+$"));
    QStringList words{program};
    for (QString argument : arguments) {
        // A password of the history server is never shown.
        argument = MaskedServerText(argument);
        // Masked again without the option's name, whose 13 characters mid(13) cuts off, so that
        // the server text is also seen by itself.
        if (argument.startsWith(QLatin1String("--history-db=")))
            argument = QStringLiteral("--history-db=") + MaskedServerText(argument.mid(13));
        if (plain.match(argument).hasMatch())
            words << argument;
        else
            words << QLatin1Char('\'') +
                         QString(argument).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
                         QLatin1Char('\'');
    }
    return words.join(QLatin1Char(' '));
}

QStringList LeftBehindLines(const StepEngine& engine, const LeftBehind& left) {
    QStringList lines;
    lines << QStringLiteral("The unit: %1.").arg(left.UnitState);
    QString next = QStringLiteral("run the same command again");
    // The first source that applies wins: the file being restored, then this run's own backup,
    // then an earlier run's.
    if (!left.RestoreFile.isEmpty()) {
        lines << QStringLiteral("Its settings are in %1.").arg(left.RestoreFile);
    } else if (engine.Recording()) {
        lines << QStringLiteral("Its settings are saved in %1.").arg(engine.RunRecord().BackupPath);
        next += QStringLiteral("; it restores them from that backup");
    } else if (!engine.EarlierBackup.isEmpty()) {
        lines << QStringLiteral("Its settings are saved in %1, by an earlier run.")
                     .arg(engine.EarlierBackup);
        next += QStringLiteral("; it restores them from that backup");
    } else {
        lines << QStringLiteral("None of its settings has been changed.");
    }
    if (!left.LostPort.isEmpty())
        next = QStringLiteral("reconnect the unit's line (%1), then ").arg(left.LostPort) + next;
    // Both texts go in with one arg call, so a "%2" within the first is not taken for a place to
    // fill.
    lines << QStringLiteral("Next: %1: %2").arg(next, left.Command);
    return lines;
}
