// A lost line's text in the run panel's progress line: however long the device's name, the end
// ("... to come back...") is seen, and a text that fits is left whole.
#include "app/fitted_text.h"
#include "app/status_line.h"

#include <QApplication>
#include <QFontMetrics>
#include <QtTest>

namespace {
const QString ByIdName =
    QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

QString LostText(const QString& device,
                 const QString& reason = QStringLiteral("the device is gone")) {
    return QStringLiteral("The line to the unit is lost (%1). Waiting for COM1 (%2) to come "
                          "back...")
        .arg(reason, device);
}
} // namespace

class TstFittedText : public QObject {
    Q_OBJECT
private slots:
    void EndIsSeen_data();
    void EndIsSeen();
};

void TstFittedText::EndIsSeen_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<QSize>("room");
    QTest::addColumn<bool>("whole"); // left as it is
    // The run panel's progress line (Label2) and the room the link status line (Label14) may
    // grow into, both in the window's font (Arial bold, 16 pixels).
    const QSize progress(514, 38);
    const QSize status = LinkStatusRoom.size();
    QTest::newRow("short device name") << LostText("/dev/ttyUSB0") << 16 << progress << true;
    QTest::newRow("name under by-id, progress line")
        << LostText(ByIdName) << 16 << progress << false;
    QTest::newRow("name under by-id, status line") << LostText(ByIdName) << 16 << status << true;
    QTest::newRow("by-id and a long reason")
        << LostText(ByIdName, "a read failed: Input/output error") << 16 << progress << false;
}

void TstFittedText::EndIsSeen() {
    QFETCH(QString, text);
    QFETCH(int, pixelSize);
    QFETCH(QSize, room);
    QFETCH(bool, whole);
    // The family the window names, not the system's default font, which differs between
    // machines: fontconfig serves the metric-compatible Liberation Sans for it.
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(pixelSize);
    const QString fitted = FittedText(text, font, room);
    QCOMPARE(fitted == text, whole);
    QVERIFY2(fitted.endsWith("to come back..."), qPrintable(fitted));
    QVERIFY2(fitted.startsWith("The line to the unit is lost ("), qPrintable(fitted));
    // The text takes no more lines than the room shows (a last line nearly whole is read).
    const QFontMetrics metrics(font);
    const int lines = qMax(1, qRound(double(room.height()) / metrics.lineSpacing()));
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, room.width(), 0), Qt::TextWordWrap, fitted);
    QVERIFY2(
        qRound(double(needed.height()) / metrics.lineSpacing()) <= lines &&
            needed.width() <= room.width(),
        qPrintable(QString("%1 x %2: %3").arg(needed.width()).arg(needed.height()).arg(fitted)));
    if (!whole) // the name is cut in its middle: its start and its end are still there
        QVERIFY2(fitted.contains("/dev/serial/") && fitted.contains("port0)"), qPrintable(fitted));
}

QTEST_MAIN(TstFittedText)
#include "tst_fitted_text.moc"
