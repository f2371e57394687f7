#pragma once
// The help window: our help file "upload16.hlp" (an HTML document beside the executable) shown
// in a non-modal window, scrolled to the section of a wizard stage's context number.
#include <QString>
#include <QWidget>

class QTextBrowser;

class HelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);

    // Shows the window at the section of `context` (anchor "context<n>"), loading the file anew
    // so that an edited file is seen without restarting.
    void ShowContext(int context);

    int Context() const { return FContext; }
    bool FileFound() const { return FFileFound; }
    QTextBrowser* Browser() const { return FBrowser; }

    // The help file: the application's "helpFile" property (set at start-up) found beside the
    // program or in its installed data folder (InstalledFile); an absolute name is taken as it
    // is.
    static QString HelpFilePath();

private:
    QTextBrowser* FBrowser;
    int FContext = 0;
    bool FFileFound = false;
};
