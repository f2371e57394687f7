// Keeping the unit's settings safe over a noisy line: an unanswered backup query or restore
// command is sent again, and an entry lost after all its tries is named in the final report.
#include "app/step_engine.h"
#include "link/scomm2.h"

bool StepEngine::RetryEntry(const QByteArray& name) {
    if (ReplyTimedOut && ++EntryTries < EntryTryLimit) {
        TSerialComms& link = SerialComms();
        if (link.CaptureEnabled)
            link.WriteCapture(name + " try " + QByteArray::number(EntryTries + 1), "[retry]");
        return true;
    }
    EntryTries = 0;
    return false;
}

void StepEngine::NoteNotRestored(const QByteArray& name, const char* reason) {
    const QString text = QString::fromLatin1(name);
    if (!NotRestored.contains(text))
        NotRestored << text;
    TSerialComms& link = SerialComms();
    if (link.CaptureEnabled)
        link.WriteCapture(name + " " + reason, "[lost]");
}
