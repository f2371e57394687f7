#pragma once
// A test that needs a program beside the tool: skipped where the program is missing, but failed
// in CI (CI=true), where a check left out would pass the run without a word.
#include <QStandardPaths>
#include <QtTest>

inline bool InContinuousIntegration() {
    return qEnvironmentVariable("CI") == QStringLiteral("true");
}

#define REQUIRE_TOOL(program, package)                                                             \
    do {                                                                                           \
        if (QStandardPaths::findExecutable(QStringLiteral(program)).isEmpty()) {                   \
            if (InContinuousIntegration())                                                         \
                QFAIL(program " (Debian package " package ") is not installed");                   \
            QSKIP(program " (Debian package " package ") is not installed");                       \
        }                                                                                          \
    } while (false)
