#pragma once
// What a program of the tool does before its window exists: its version, and where there is
// no display to show the window on, a clear refusal instead of the platform's abort.
#include <QString>
#include <QStringList>
#include <optional>

// The line --version prints: the program's name and the tool's version.
QString VersionLine(const QString& program);

// Whether the window can be shown: a platform chosen for Qt (`platform`, the value of
// QT_QPA_PLATFORM, or -platform among `arguments`) that needs no desktop, or a desktop's
// display (`x11Display`, `waylandDisplay`: DISPLAY and WAYLAND_DISPLAY). Always true where
// the system itself is the desktop (Windows, macOS).
bool DisplayAvailable(const QStringList& arguments, const QString& platform,
                      const QString& x11Display, const QString& waylandDisplay);

// Keeps Qt's remark that XDG_RUNTIME_DIR is not set (as in a session without a login, such as
// a script's or a service's) off the error output: Qt then uses a folder of its own, and
// nothing is wrong. Every other message goes where it went. Call before the application.
void QuietMissingRuntimeFolder();

// The window's program before its application exists: --version and --help answered, and a
// missing display refused. The exit status, or nothing when the window is to start.
std::optional<int> AnswerBeforeTheWindow(int argc, char* argv[]);
