#pragma once
// Store and forward: the rows a station writes into its own file are sent on to the server of
// its line, on a thread of their own, so that a server that is slow or away never holds up an
// upload. Whatever the server has not taken stays marked in the file and goes with the next
// send, in the order of the rows, from this program or the next one of the same folder.
#include "app/history/server_url.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

class HistoryForwarder : public QObject {
    Q_OBJECT
public:
    HistoryForwarder(const QString& historyPath, const ServerUrl& server);
    ~HistoryForwarder() override; // sends what is left, waiting a while for it
    HistoryForwarder(const HistoryForwarder&) = delete;
    HistoryForwarder& operator=(const HistoryForwarder&) = delete;

    // Rows of the file have changed: send them soon.
    void Poke();
    // Sends what is left and waits up to `limitMs` for the server to take it; true when it has
    // taken every row. Problems found meanwhile have been told when it returns.
    bool Drain(int limitMs);

    const ServerUrl& Server() const { return FServer; }
    // Why the server has not taken the rows, the last time it was tried; empty when it did.
    QString Problem() const;

    // Told on the program's own thread, once for as long as the server cannot take the rows.
    std::function<void(const QString& problem)> OnUnreachable;

private:
    class Sender;
    void Look();

    ServerUrl FServer;
    std::unique_ptr<Sender> FSender;
    QTimer FLook;
    bool FSaid = false;
};
