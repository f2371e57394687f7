// Firmware file check: the chosen file must exist, start with an extended segment record and hold
// only records that the block model puts into the unit exactly where the file says.
#include "app/form1.h"
#include "app/label_colour.h"
#include "app/step_engine.h"
#include "app/time_texts.h"
#include "files/choose_fn.h"
#include "files/image_check.h"
#include "files/regular_file.h"
#include "link/scomm2.h"
#include "ui_form1.h"

#include <QFileInfo>

bool StepEngine::FileCheckStep() {
    switch (StepNo) {
    case 41:
        ImageFileName = Form1.Form2->ChosenFileName;
        if (const QString notAFile = NotARegularFile(ImageFileName); !notAFile.isEmpty()) {
            // Never opened: the open of a FIFO would wait for ever.
            SetFontColour(ui.Label7, ColourRed);
            ui.Label7->setText(
                QStringLiteral("Cannot use %1: %2. Choose again.").arg(ImageFileName, notAFile));
            Stop(EngineEnding::ImageRefused, ui.Label7->text());
        } else if (QFileInfo::exists(ImageFileName)) {
            StepNo = 42;
        } else {
            ui.Label12->setText(QStringLiteral("Error in finding file: ") + ImageFileName);
            Stop(EngineEnding::ImageRefused, ui.Label12->text());
        }
        return true;
    case 42: {
        // The stretch ends here whatever happens, also when the file cannot be read.
        StepNo = 0;
        // A file kept open by an earlier check that failed is released first.
        if (ImageFileOpen) {
            ImageFileOpen = false;
            Image.Close();
        }
        Image.Open(ImageFileName);
        ImageFileOpen = true;
        ImageLine = Image.AtEnd() ? QByteArray() : Image.ReadLine();
        ImageCheckResult check = CheckFirstLine(ImageLine);
        if (check.Result == ImageCheckResult::Good)
            check = CheckImageFile(ImageFileName);
        if (check.Result != ImageCheckResult::Good) {
            SetFontColour(ui.Label7, ColourRed);
            ui.Label7->setText(check.MessageText());
            Stop(EngineEnding::ImageRefused, ui.Label7->text());
            return true;
        }
        SetFontColour(ui.Label15, ColourBlue);
        ui.Label15->setText(QStringLiteral("File open, format good: ") + ImageFileName);
        // The check has read the whole image: the frames the download will send, which the
        // file's size only estimates (a file with LF line ends, or text after its end record).
        Block.BlockCount = static_cast<int16_t>(check.BlockCount);
        ui.Label4->setText(ExpectedTimeText(SerialComms().Serial1.Baudrate(), Block.BlockCount));
        ui.Label10->setVisible(false);
        ui.RunBox->setVisible(true);
        Form1.HelpContextNo = 6;
        Stop(EngineEnding::ImageGood);
        return true;
    }
    default:
        return false;
    }
}
