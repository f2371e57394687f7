/*
 * Shows the local help document in a window of its own and moves it to the section asked for. Each
 * request looks the path up again through HelpFilePath and tests the file, so a file that appears
 * or disappears is noticed at the next request. A missing file replaces the text with a message
 * naming the path tried.
 */
#include "app/help_viewer.h"

#include "app/program_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const char* const DefaultHelpFile = "upload16.hlp";
}

HelpViewer::HelpViewer(QWidget* parent) : QWidget(parent, Qt::Window), FBrowser(new QTextBrowser) {
    setObjectName("HelpViewer");
    setWindowTitle(QCoreApplication::applicationName().isEmpty()
                       ? QStringLiteral("Help")
                       : QCoreApplication::applicationName() + " Help");
    FBrowser->setObjectName("HelpText");
    FBrowser->setOpenExternalLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FBrowser);
    resize(640, 560);
}

QString HelpViewer::HelpFilePath() {
    QString name = qApp ? qApp->property("helpFile").toString() : QString();
    // An unset property reads as an empty string, so the default name also covers a program that
    // never set one.
    if (name.isEmpty())
        name = DefaultHelpFile;
    return InstalledFile(name);
}

void HelpViewer::ShowContext(int context) {
    // Kept before the file is looked for, so Context() gives the section last asked for even when
    // nothing could be loaded.
    FContext = context;
    const QString path = HelpFilePath();
    FFileFound = QFileInfo(path).isFile();
    show();
    raise();
    activateWindow();
    if (!FFileFound) {
        FBrowser->setSource(QUrl());
        FBrowser->setPlainText(
            QString("The help file was not found:\n%1\n\n"
                    "It belongs in the program's folder, beside the program itself. "
                    "Reinstall the program or copy upload16.hlp there.")
                .arg(QDir::toNativeSeparators(path)));
        return;
    }
    QUrl url = QUrl::fromLocalFile(path);
    // Context 3 gives the fragment "context3", which must match an anchor in the document.
    url.setFragment(QString("context%1").arg(context));
    // The file's extension is not .html, so say what it holds; reload so an edit is seen.
    FBrowser->setSource(url, QTextDocument::HtmlResource);
    FBrowser->reload();
    FBrowser->scrollToAnchor(url.fragment());
}
