#pragma once
// TForm1: the main window, a wizard of stacked panels (opening, address, file, run) with the
// capture, help and close buttons and the footer always shown.
#include "app/step_engine.h"

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>

class TForm2;
class TSerialComms;
class HelpViewer;
class THistoryWindow;
namespace Ui {
class TForm1;
}

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The other two forms, created after this one (see Program).
    void Attach(TForm2* form2, TSerialComms* serialComms);
    TForm2* Form2 = nullptr;
    TSerialComms* SerialComms = nullptr;

    Ui::TForm1* ui;
    QTimer Timer1;
    StepEngine Engine;
    int16_t HelpContextNo = 1;
    bool Activated = false; // FormActivate has run

    // Handlers, by their form names.
    void BtnCloseClick();
    void BtnChooseFNClick();
    void Timer1Timer();
    // Runs one engine step with the program's error report around it (see Timer1Timer).
    void RunStep(StepCause cause);
    void FormActivate();
    void BtnChRestoreClick();
    void BtnOverrideAddrClick();
    void BtnDefAddrClick();
    void BtnCaptureFileClick();
    void BtnStartRunClick();
    void DevAddrChange();
    void BtnEnterAddrClick();
    void MakeCommsChoices();
    bool ReadConfigStrFile();
    void BtnOKdefaultDataClick();
    void BtnHelpClick();
    // Opens the History window on the upload history in ProgramDir.
    void BtnHistoryClick();

    // After a backup that could not be saved: Retry, "Upload without a backup file" or Cancel,
    // asked once the tick that stopped the engine has ended. The terminal front end makes the
    // choice itself and turns this off.
    bool OfferBackupChoice = true;
    void ShowBackupChoice();

    // Shows the capture state on the capture button and Label11.
    void ShowCaptureState();
    HelpViewer* Help() const { return FHelp; }
    // Asks the user a question with Yes and No (whether to close while an upload is not
    // finished, whether to restore an earlier run's backup); true for Yes. A message box unless
    // the front end answers it.
    std::function<bool(const QString&)> Ask;
    bool AskYesNo(const QString& question);
    THistoryWindow* History() const { return FHistory; }

signals:
    // A reply was answered between ticks ("Fast download" ticked); what a tick shows may have
    // changed.
    void RequestStepRun();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void MakeProgressLineOpaque();
    // Before the window closes: true when nothing is left unfinished or the user says to close.
    bool MayCloseNow();
    bool FCloseConfirmed = false;
    // At START UPLOAD: an earlier run here that did not finish is named, and its backup offered.
    void OfferEarlierBackup();
    HelpViewer* FHelp = nullptr;
    THistoryWindow* FHistory = nullptr;
};

// Normalises the address box text as the Enter Address button does: up to five leading blanks
// dropped (each pass keeping the next five characters), then padded with zeros or cut to its
// last four characters. The result is accepted when it is four decimal digits.
QString NormaliseAddress(const QString& text);
bool IsAcceptableAddress(const QString& address);
