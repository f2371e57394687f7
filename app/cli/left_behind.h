#pragma once
// What a run that did not finish leaves behind, as the lines the terminal front end prints before
// it exits: the unit's state, its backup, and the command to run next.
#include <QString>
#include <QStringList>

class StepEngine;

// The command as a shell takes it again: each argument that is not plain quoted.
QString CommandLine(const QString& program, const QStringList& arguments);

struct LeftBehind {
    QString RestoreFile; // --restore: the file being restored; empty for an upload
    QString Command;     // the command to run next
    QString LostPort;    // the port whose line is lost and has not come back; empty if none
    QString UnitState;   // as UnitLeftState gives it
};

QStringList LeftBehindLines(const StepEngine& engine, const LeftBehind& left);
