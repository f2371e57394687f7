#pragma once
// TForm2: the modal file chooser (drive box, directory list, filtered file list, filter box and
// file name box, with OK and Cancel). Opening a directory makes it the process's current
// directory, since the image and the configuration list are opened relative to it.
#include <QDialog>
#include <QString>

namespace Ui {
class TForm2;
}

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    Ui::TForm2* ui;
    QString ChosenFileName; // the file name box's text at the last OK, kept between uses

    // Sets the filter list: description|mask pairs separated by "|"; selects the first entry.
    void SetFilter(const QString& filter);
    // Opens a directory as the directory list does (also the current directory of the process).
    void OpenDirectory(const QString& path);

    void FormCreate();
    void FileNameBoxChange();
    void BtnOKClick();
    void BtnCancelClick();
    void FileListBox1DblClick();

protected:
    // Escape and the window frame's close end the dialog as Cancel does, with result 2.
    void reject() override;
};
