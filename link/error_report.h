#pragma once
// The application's report of a file input/output failure: one error box with the message. The
// handler or tick in which the failure happened ends there and the program keeps running.
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

class QWidget;

// Raised by file operations that fail (open, read, write, close).
class IoError : public std::runtime_error {
public:
    explicit IoError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};

class ErrorReport {
public:
    // Shows the message; by default a critical message box. Tests replace it to collect messages.
    std::function<void(const QString&)> Show;

    ErrorReport();
    void Report(const QString& message);
    void Report(const IoError& error) { Report(error.Message()); }

    // Runs `work` and reports an IoError it raises, as the old default handler did.
    template <typename Work> void Guard(Work&& work) {
        try {
            work();
        } catch (const IoError& error) {
            Report(error);
        }
    }

    QStringList Reported; // every message reported in this run, newest last
};
