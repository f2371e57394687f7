#include "app/history/history_forwarder.h"

#include "app/history/server_history.h"
#include "app/history/upload_history.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

namespace {
// Rows a transaction of the server takes; a long backlog goes in several.
constexpr int RowsAtOnce = 500;
// Long enough for a connection that is given up (five seconds) and a send of the backlog.
constexpr int LastSendMs = 30000;
// How often the program's thread looks for what the sending thread found.
constexpr int LookMs = 200;
} // namespace

// The thread that sends. Its connections (to the station's file and to the server) are its
// own: Qt's connections belong to the thread that made them.
class HistoryForwarder::Sender : public QThread {
public:
    Sender(QString path, ServerUrl server) : FPath(std::move(path)), FServer(std::move(server)) {}

    void Poke() {
        const QMutexLocker lock(&FMutex);
        ++FAsked;
        FWake.wakeAll();
    }

    // Waits until every send asked for so far is done, or `deadline`; true when the last one
    // left nothing behind.
    bool Drain(QDeadlineTimer deadline) {
        QMutexLocker lock(&FMutex);
        ++FAsked;
        const quint64 asked = FAsked;
        FWake.wakeAll();
        while (FDone < asked)
            if (!FFinished.wait(&FMutex, deadline))
                return false;
        return FProblem.isEmpty();
    }

    void Stop() {
        const QMutexLocker lock(&FMutex);
        FStopping = true;
        FWake.wakeAll();
    }

    QString Problem() const {
        const QMutexLocker lock(&FMutex);
        return FProblem;
    }

protected:
    void run() override {
        for (;;) {
            quint64 asked = 0;
            {
                QMutexLocker lock(&FMutex);
                while (FDone == FAsked && !FStopping)
                    FWake.wait(&FMutex);
                if (FDone == FAsked)
                    break;
                asked = FAsked;
            }
            const QString problem = SendAll();
            const QMutexLocker lock(&FMutex);
            FProblem = problem;
            FDone = asked;
            FFinished.wakeAll();
        }
        // The connections go with the thread that made them.
        FServerHistory.reset();
        FLocal.reset();
    }

private:
    // Every row the server has not taken, oldest first; empty when it has all, else why not.
    QString SendAll() {
        if (!FLocal)
            FLocal = std::make_unique<UploadHistory>(FPath);
        if (!FLocal->IsOpen()) {
            const QString problem = FLocal->Problem();
            FLocal.reset();
            return problem;
        }
        for (;;) {
            const QList<UnsentRow> rows = FLocal->Unsent(RowsAtOnce);
            if (!FLocal->Problem().isEmpty()) {
                const QString problem = FLocal->Problem();
                FLocal.reset();
                return problem;
            }
            if (rows.isEmpty())
                return {};
            if (!FServerHistory)
                FServerHistory = std::make_unique<ServerHistory>(FServer);
            if (!FServerHistory->IsOpen() || !FServerHistory->Take(rows)) {
                // Connected afresh next time: a server that went away leaves its connection
                // broken.
                const QString problem = FServerHistory->Problem();
                FServerHistory.reset();
                return problem;
            }
            // Taken by the server, so marked in the file; a mark that fails only sends those
            // rows again, which the server takes as the same rows.
            if (!FLocal->MarkSent(rows)) {
                const QString problem = FLocal->Problem();
                FLocal.reset();
                return problem;
            }
        }
    }

    const QString FPath;
    const ServerUrl FServer;
    std::unique_ptr<UploadHistory> FLocal;
    std::unique_ptr<ServerHistory> FServerHistory;
    mutable QMutex FMutex;
    QWaitCondition FWake;
    QWaitCondition FFinished;
    quint64 FAsked = 0;
    quint64 FDone = 0;
    bool FStopping = false;
    QString FProblem;
};

HistoryForwarder::HistoryForwarder(const QString& historyPath, const ServerUrl& server)
    : FServer(server), FSender(std::make_unique<Sender>(historyPath, server)) {
    FSender->start();
    connect(&FLook, &QTimer::timeout, this, [this] { Look(); });
    FLook.start(LookMs);
}

HistoryForwarder::~HistoryForwarder() {
    Drain(LastSendMs);
    FSender->Stop();
    if (!FSender->wait(QDeadlineTimer(LastSendMs))) {
        // A server that neither answers nor lets go within its time-outs: the thread is left
        // to end with the program rather than hold it up.
        (void)FSender.release();
    }
}

void HistoryForwarder::Poke() {
    FSender->Poke();
}

bool HistoryForwarder::Drain(int limitMs) {
    const bool taken = FSender->Drain(QDeadlineTimer(limitMs));
    // What the thread found is told before the caller goes on.
    Look();
    return taken;
}

QString HistoryForwarder::Problem() const {
    return FSender->Problem();
}

void HistoryForwarder::Look() {
    const QString problem = FSender->Problem();
    // Said once while it lasts: a server that was back and is gone again is said again.
    if (problem.isEmpty())
        FSaid = false;
    if (problem.isEmpty() || FSaid)
        return;
    FSaid = true;
    if (OnUnreachable)
        OnUnreachable(problem);
}
