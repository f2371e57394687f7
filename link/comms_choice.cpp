#include "link/comms_choice.h"

#include "link/error_report.h"
#include "link/printable_text.h"
#include "link/scomm2.h"
#include "link/short_string.h"
#include "link/whole_write.h"
#include "ui_scomm2.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

namespace {
bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

QString NativeName(const QString& fileName) {
    return QDir::toNativeSeparators(fileName);
}

// Selects the item, or nothing (empty text) for -1; the edit text follows the selection even
// when the index was already current but the user had typed over it.
void SelectItem(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    box->setEditText(index >= 0 ? box->itemText(index) : QString());
}

QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    return items;
}
} // namespace

CommsLine ParseCommsLine(const QByteArray& line) {
    const QByteArray text = ShortString::Cut(line);
    return {ShortString::Copy(text, 1, 1), ShortString::Copy(text, 3, 5)};
}

std::optional<CommsLine> LastCommsLine(const QByteArray& content) {
    if (content.isEmpty())
        return std::nullopt;
    qsizetype end = content.size();
    // The terminator of the last line belongs to it; CR LF is one terminator.
    if (content.endsWith("\r\n"))
        end -= 2;
    else if (IsLineEnd(content.back()))
        end -= 1;
    qsizetype begin = end;
    while (begin > 0 && !IsLineEnd(content.at(begin - 1)))
        --begin;
    return ParseCommsLine(content.mid(begin, end - begin));
}

int FindCommsItem(const QStringList& items, const QString& text) {
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

std::optional<CommsLine> ReadCommsChoice(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw IoError(
            QStringLiteral("Cannot read %1: %2").arg(NativeName(fileName), file.errorString()));
    }
    QByteArray content = file.read(CommsChoiceReadLimit);
    if (file.error() != QFileDevice::NoError) {
        throw IoError(
            QStringLiteral("Cannot read %1: %2").arg(NativeName(fileName), file.errorString()));
    }
    // A line cut by the limit is not a line of the file; the last whole one before it counts.
    if (content.size() == CommsChoiceReadLimit && !file.atEnd()) {
        const qsizetype lastEnd = std::max(content.lastIndexOf('\r'), content.lastIndexOf('\n'));
        if (lastEnd >= 0)
            content.truncate(lastEnd + 1);
    }
    return LastCommsLine(content);
}

void WriteCommsChoice(const QString& fileName, const QByteArray& port, const QByteArray& baud) {
    QSaveFile file(fileName);
    const QByteArray line = ShortString::Cut(port + ',' + baud) + "\r\n";
    // Unbuffered, so that a short write (a full disk) shows in the count; Qt's buffered commit
    // would report success for a cut-off file.
    const auto fail = [&fileName](const QString& reason) {
        throw IoError(QStringLiteral("Cannot write %1: %2").arg(NativeName(fileName), reason));
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail(file.errorString());
    if (const QString problem = WriteWhole(file, line); !problem.isEmpty()) {
        file.cancelWriting();
        fail(problem);
    }
    if (!file.commit())
        fail(file.errorString());
}

std::optional<QString> CommsChoiceProblem(const std::optional<CommsLine>& line,
                                          const QStringList& ports, const QStringList& rates) {
    if (!line)
        return QStringLiteral("holds no line");
    if (FindCommsItem(ports, QString::fromLatin1(line->Port)) >= 0 &&
        FindCommsItem(rates, QString::fromLatin1(line->Baud)) >= 0)
        return std::nullopt;
    return QStringLiteral("names port \"%1\" and rate \"%2\", which the dialog does not offer")
        .arg(PrintableText(line->Port), PrintableText(line->Baud));
}

void TSerialComms::LoadCommsChoice() {
    const QString name = ProgramDir + QLatin1String(CommsChoiceFileName);
    const auto selectDefaults = [this] {
        SelectItem(ui->CommPortBox, 0); // "1"
        SelectItem(ui->BaudRateBox, 3); // "9600"
    };
    const auto remember = [this] {
        InitialPort = ui->CommPortBox->currentText();
        InitialBaud = ui->BaudRateBox->currentText();
    };
    if (!QFileInfo::exists(name)) {
        selectDefaults();
        remember();
        return;
    }
    std::optional<CommsLine> line;
    try {
        line = ReadCommsChoice(name);
    } catch (const IoError&) {
        // An unreadable file counts as none; the caller reports why.
        selectDefaults();
        remember();
        throw;
    }
    const std::optional<QString> problem =
        CommsChoiceProblem(line, Items(ui->CommPortBox), Items(ui->BaudRateBox));
    if (!problem) {
        SelectItem(ui->CommPortBox,
                   FindCommsItem(Items(ui->CommPortBox), QString::fromLatin1(line->Port)));
        SelectItem(ui->BaudRateBox,
                   FindCommsItem(Items(ui->BaudRateBox), QString::fromLatin1(line->Baud)));
        remember();
        return;
    }
    // Boxes left empty or with their design texts would only fail the next Open Com Port; the
    // file is taken as absent, and said so once for what it holds.
    selectDefaults();
    remember();
    const QByteArray seen = name.toUtf8() + '\0' + (line ? line->Port + ',' + line->Baud : "");
    if (seen == FReportedGarbage)
        return;
    FReportedGarbage = seen;
    throw IoError(QStringLiteral("%1 %2: it is taken as absent, and port 1 at 9600 baud is "
                                 "offered instead.")
                      .arg(NativeName(name), *problem));
}

void TSerialComms::SaveCommsChoice() {
    const QString port = ui->CommPortBox->currentText();
    const QString baud = ui->BaudRateBox->currentText();
    if (port == InitialPort && baud == InitialBaud)
        return;
    WriteCommsChoice(ProgramDir + QLatin1String(CommsChoiceFileName), port.toLatin1(),
                     baud.toLatin1());
}
