/*
 * Records each failure message, then hands it to a replaceable callback.
 */
#include "link/error_report.h"

#include <QApplication>
#include <QMessageBox>

ErrorReport::ErrorReport()
    : Show([](const QString& message) {
          QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(),
                                message);
      }) {}

void ErrorReport::Report(const QString& message) {
    // Kept even when Show is empty or throws.
    Reported.append(message);
    if (Show)
        Show(message);
}
