#pragma once
// Drives the real main window through the wizard with mouse clicks and typing, as a technician
// would: Start, the comms dialog, the address, a link button, the file chooser, START UPLOAD.
// The modal dialogs are answered from inside their own event loops. Every step waits with a
// generous limit and records the first thing that went wrong in Failure, so that the caller
// can stop there with a message that tells what the window showed. The tests drive the window
// with it, and so does the terminal front end.
#include "app/program.h"

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <functional>

class QDialog;

class WizardDriver {
public:
    // Collects the error boxes of the link and the port component in Boxes instead of showing
    // them: each is answered at once, as a technician pressing OK would.
    explicit WizardDriver(Program& program);

    Program& P;
    QString Failure;   // the first failure, empty while all went well
    QStringList Boxes; // error boxes raised so far
    // The window's Yes/No questions asked so far, and the answer given to each: Yes by default,
    // as a technician who goes on (closes when asked, takes the earlier backup) would.
    QStringList Questions;
    bool Answer = true;
    // Told of each error box as it is raised.
    std::function<void(const QString&)> OnBox;
    // Ticks the comms dialog's "Fast download" box before Open Com Port.
    bool FastDownload = false;
    // Told of the port number the comms dialog is about to open, just before Open Com Port.
    std::function<void(const QString&)> BeforeOpenPort;

    // Shows the main window (its first showing initialises the program state) and waits until
    // it is on the screen.
    bool ShowWindow();

    // Controls by their form names: of the main window, the comms dialog and the file chooser.
    template <typename T = QWidget> T* Main(const char* name) const { return Find<T>(name, 0); }
    template <typename T = QWidget> T* Comms(const char* name) const { return Find<T>(name, 1); }
    template <typename T = QWidget> T* Chooser(const char* name) const { return Find<T>(name, 2); }
    QString Text(const char* mainLabel) const;

    // Clicks a button that must be shown and enabled.
    bool Click(QAbstractButton* button);
    bool ClickMain(const char* name) { return Click(Main<QAbstractButton>(name)); }
    // Waits up to `ms` for `done`; on a time-out records what was awaited and what the window's
    // progress and status lines showed.
    bool WaitFor(const std::function<bool()>& done, int ms, const QString& what);

    // Start, through the configuration list (cancelling its chooser when "MEROCONF.TXT" is not
    // in the current directory, then OK on the default-data notice), the comms dialog (port,
    // rate, Open Com Port, Proceed) to the address panel. A port or rate of 0 keeps what the
    // dialog shows (the remembered choice).
    bool StartToAddressPanel(int port, int baud);
    // Types the address into DevAddr and presses Enter Address.
    bool EnterAddress(const QString& address);
    // "Use address above" or "Search", until the file panel shows the unit.
    bool UseAddressAbove(int ms = 30000);
    bool Search(int ms = 90000);
    // Picks `fileName` in the chooser's file list and presses OK, until the run panel shows.
    bool ChooseFile(const QString& fileName);
    // Names `fileName` in the chooser and presses OK: clicked in the file list when the list
    // shows it, otherwise typed into the file name box (a path, or a name the filter hides).
    // Returns once the chooser has closed; the file check follows on the engine's ticks.
    bool NameFile(const QString& fileName);
    // START UPLOAD, then waits until the engine has stopped (the report or a failure).
    bool StartUpload();
    bool WaitForEnd(int ms = 300000);
    // The engine stopped with the final report and every setting back (its recorded outcome).
    bool Completed() const;

    // Runs `script` inside the modal loop of `dialog` as soon as the dialog is shown, while
    // `open` (the click that shows it) runs. A script that fails cancels the dialog, so that a
    // caller never hangs on it. False when the dialog did not show or the script failed.
    bool AnswerModal(QDialog* dialog, const std::function<bool()>& open,
                     const std::function<bool()>& script, const QString& what);

private:
    template <typename T> T* Find(const char* name, int form) const {
        QWidget* const owners[3] = {&P.Form1, &P.SerialComms, &P.Form2};
        T* control = owners[form]->findChild<T*>(QLatin1String(name));
        if (!control)
            qFatal("no control %s", name);
        return control;
    }
    bool Fail(const QString& message);
    bool OpenPortAndProceed(int port, int baud);
    bool AcknowledgeDefaultData();
    bool ClickListedFile(const QString& fileName);
    bool AnswerChooser(const std::function<bool()>& pick);
    QString Situation() const;
};
