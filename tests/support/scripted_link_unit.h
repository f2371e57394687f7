#pragma once
// A scripted unit for link tests, answering on the test's side of the line.
#include "support/engine_fixture.h"

#include <QByteArray>
#include <QList>

// A unit on the test's side of the line: it hears only what comes at its own rate, takes an
// address through "0000", answers "RET?" and moves to another rate on "SBR=".
struct ScriptedUnit {
    int Rate = 9600;
    QByteArray Address = "0001";
    QByteArray Version = "2.05"; // everything after the 16 characters of identity
    bool AnswersSbr = true;
    bool AnswersAfterMove = true;
    bool Moved = false;

    static int RateOfCode(const QByteArray& code) {
        const QList<QByteArray> codes{"1200", "2400", "4800", "9600", "19K2", "38K4", "57K6"};
        const int rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600};
        const qsizetype at = codes.indexOf(code);
        return at < 0 ? 0 : rates[at];
    }

    QByteArray operator()(const EngineFixture::Sent& sent) {
        if (sent.Rate != Rate)
            return {};
        QByteArray answer;
        for (const QByteArray& command : sent.Bytes.split('\r')) {
            if (command.startsWith("<0000/SPA=")) {
                Address = command.mid(10);
            } else if (command == "<" + Address + "/RET?" && (!Moved || AnswersAfterMove)) {
                answer += ">" + Address + "/RET=MERO-KOVI CTRL  " + Version + "\r\n";
            } else if (command.startsWith("<" + Address + "/SBR=") && AnswersSbr) {
                answer += ">" + Address + "/SBR=" + command.mid(10) + "\r\n";
                Rate = RateOfCode(command.mid(10));
                Moved = true;
            }
        }
        return answer;
    }
};
