#pragma once
// A tile of the station window: one port's unit in hand (its identity, stage, progress, time
// left) and how the last one ended, in colour; a click shows the tile's log.
#include <QFrame>

class QLabel;
class QProgressBar;
class QPushButton;
class QPlainTextEdit;
class QDialog;
class UnitRun;

class UnitTile : public QFrame {
    Q_OBJECT
public:
    UnitTile(UnitRun& run, const QString& portText, QWidget* parent = nullptr);

    UnitRun& Run() { return FRun; }
    // The log window, once it has been opened.
    QDialog* LogWindow() const { return FLogWindow; }

signals:
    void StartAgainClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Show();
    void ShowLog();

    UnitRun& FRun;
    QLabel* FIdentity;
    QLabel* FStage;
    QProgressBar* FProgress;
    QLabel* FTimeLeft;
    QLabel* FResult;
    QLabel* FCounts;
    QLabel* FEnding;
    QPushButton* FStartAgain;
    QDialog* FLogWindow = nullptr;
    QPlainTextEdit* FLogText = nullptr;
};
