#pragma once
// Where the program keeps its own files ("comms.txt", "Capture.txt", the settings backups), and
// where it finds the files installed with it (the help file).
#include <QString>

// The folder that stands for ProgramDir, with its trailing separator: `programFolder` when it can
// be written (a copy of the program in a folder of its own), else `dataFolder` (the per-user data
// folder of an installed program), made when missing. An installed program (its data folder
// <prefix>/share/transceiver-upload beside `programFolder`) always uses `dataFolder`. When
// neither can be used, `programFolder`, where the writes then fail and are reported as any file
// failure is.
QString ChooseProgramDir(const QString& programFolder, const QString& dataFolder);

// ChooseProgramDir for this process: the executable's folder, or
// QStandardPaths::AppDataLocation.
QString ProgramDirectory();

// The file `name` installed with the program: beside the executable, else in the data folder of
// an installed program (<prefix>/share/transceiver-upload beside <prefix>/bin, or one of the
// system's data folders). Where it is in none of them, the path beside the executable.
// `programFolder` stands for the executable's folder when given.
QString InstalledFile(const QString& name, const QString& programFolder = QString());
