#pragma once
// Shared by the fuzz targets: a check that ends the run where an invariant fails (libFuzzer keeps
// the input that did it), and a scratch file for the parsers that read from a file.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

[[noreturn]] void FuzzFailure(const char* condition, const char* file, int line);

// Unlike assert, also checked in optimised builds.
#define FUZZ_CHECK(condition) ((condition) ? void() : FuzzFailure(#condition, __FILE__, __LINE__))

inline QByteArray FuzzBytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// One file in a private temporary folder, rewritten for every input.
class ScratchFile {
public:
    explicit ScratchFile(const QString& name);
    // Replaces the file's content; returns its path.
    QString Write(const QByteArray& content);
    QString Path() const { return FPath; }

private:
    QTemporaryDir FDir;
    QString FPath;
};
