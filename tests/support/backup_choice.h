#pragma once
// Answers the main window's question after a backup that could not be saved (Retry, "Upload
// without a backup file", Cancel) from inside the box's own loop, as a technician would.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// Clicks the button `pick` chooses in the next such box, once it is shown; `shown` gets its
// text, so that the caller can wait for it.
inline void AnswerBackupChoice(QObject* context,
                               const std::function<QAbstractButton*(QMessageBox*)>& pick,
                               QString* shown) {
    auto* poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [poll, pick, shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->objectName() != QLatin1String("BackupChoiceBox"))
            return;
        poll->stop();
        poll->deleteLater();
        if (shown)
            *shown = box->text();
        pick(box)->click();
    });
    poll->start(10);
}
