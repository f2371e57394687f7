#include "files/choose_fn.h"

#include "ui_choose_fn.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QStyle>
#include <QStyledItemDelegate>

// The pictures live in the static core library, whose resource initialiser the linker would
// otherwise drop. (Q_INIT_RESOURCE must not stand in a namespace.)
static void LoadPictures() {
    Q_INIT_RESOURCE(resources);
}

namespace {

constexpr int ItemHeight = 20;
constexpr int IndentStep = 10;
constexpr int PathRole = Qt::UserRole;      // directory list: the item's absolute path
constexpr int LevelRole = Qt::UserRole + 1; // directory list: depth below the root
constexpr int MaskRole = Qt::UserRole;      // filter box: the entry's mask

// Rows of the fixed height of the old list boxes; directory rows indented by their depth.
class ListItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(ItemHeight);
        return size;
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem shifted(option);
        shifted.rect.adjust(index.data(LevelRole).toInt() * IndentStep, 0, 0, 0);
        QStyledItemDelegate::paint(painter, shifted, index);
    }
};

// The name filters of a mask such as "*.h86" or "*.h86;*.hex". "*.*" means every file, also
// one without an extension, as it did on the old system. Name matching ignores case.
QStringList NameFilters(const QString& mask) {
    QStringList filters;
    for (const QString& part : mask.split(';', Qt::SkipEmptyParts)) {
        const QString pattern = part.trimmed();
        if (!pattern.isEmpty())
            filters << (pattern == "*.*" ? QStringLiteral("*") : pattern);
    }
    if (filters.isEmpty())
        filters << "*";
    return filters;
}

// The directory and its ancestors, from the root down.
QStringList PathChain(const QString& path) {
    QStringList chain;
    QDir dir(path);
    chain.prepend(dir.absolutePath());
    while (dir.cdUp())
        chain.prepend(dir.absolutePath());
    return chain;
}

} // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent), ui(new Ui::TForm2) {
    LoadPictures();
    ui->setupUi(this);
    QFont font("System"); // the old dialog font; fontconfig serves a sans face where it is absent
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(16);
    setFont(font);
    ui->BtnOK->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui->BtnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    FormCreate();
}

TForm2::~TForm2() {
    delete ui;
}

void TForm2::FormCreate() {
    move(130, 25);
    ui->FileListBox1->setItemDelegate(new ListItemDelegate(ui->FileListBox1));
    ui->DirectoryListBox1->setItemDelegate(new ListItemDelegate(ui->DirectoryListBox1));

    for (const QFileInfo& drive : QDir::drives())
        ui->DriveComboBox1->addItem(QDir::toNativeSeparators(drive.absolutePath()),
                                    drive.absolutePath());
    connect(ui->DriveComboBox1, &QComboBox::activated, this,
            [this](int index) { OpenDirectory(ui->DriveComboBox1->itemData(index).toString()); });

    // A double click or Enter opens a directory. Opening it puts the mask into the file name
    // box, which hides OK, so the Enter does not also end the dialog.
    connect(
        ui->DirectoryListBox1, &QListWidget::itemActivated, this,
        [this](const QListWidgetItem* item) { OpenDirectory(item->data(PathRole).toString()); });

    connect(ui->FilterComboBox1, &QComboBox::currentIndexChanged, this,
            [this] { OpenDirectory(QDir::currentPath()); });
    connect(ui->FileListBox1, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> selected = ui->FileListBox1->selectedItems();
        ui->FileNameBox->setText(selected.isEmpty()
                                     ? ui->FilterComboBox1->currentData(MaskRole).toString()
                                     : selected.first()->text());
    });
    connect(ui->FileListBox1, &QListWidget::itemDoubleClicked, this, &TForm2::FileListBox1DblClick);
    connect(ui->FileNameBox, &QLineEdit::textChanged, this, &TForm2::FileNameBoxChange);
    connect(ui->BtnOK, &QPushButton::clicked, this, &TForm2::BtnOKClick);
    connect(ui->BtnCancel, &QPushButton::clicked, this, &TForm2::BtnCancelClick);

    SetFilter("All files (*.*)|*.*");
}

void TForm2::SetFilter(const QString& filter) {
    const QStringList parts = filter.split('|');
    {
        const QSignalBlocker quiet(ui->FilterComboBox1);
        ui->FilterComboBox1->clear();
        for (qsizetype i = 0; i < parts.size(); i += 2) {
            const QString mask = i + 1 < parts.size() ? parts[i + 1].trimmed() : QString();
            ui->FilterComboBox1->addItem(parts[i], mask);
        }
        ui->FilterComboBox1->setCurrentIndex(0);
    }
    OpenDirectory(QDir::currentPath());
}

void TForm2::OpenDirectory(const QString& path) {
    QDir::setCurrent(path); // on failure the lists show the directory that stays current
    const QString current = QDir::currentPath();
    const QStringList chain = PathChain(current);

    QListWidget* dirs = ui->DirectoryListBox1;
    dirs->clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    for (int level = 0; level < chain.size(); ++level) {
        const QString& dirPath = chain[level];
        auto* item = new QListWidgetItem(open, level == 0 ? QDir::toNativeSeparators(dirPath)
                                                          : QFileInfo(dirPath).fileName());
        item->setData(PathRole, dirPath);
        item->setData(LevelRole, level);
        dirs->addItem(item);
    }
    const QDir currentDir(current);
    for (const QString& name :
         currentDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        auto* item = new QListWidgetItem(closed, name);
        item->setData(PathRole, currentDir.absoluteFilePath(name));
        item->setData(LevelRole, static_cast<int>(chain.size()));
        dirs->addItem(item);
    }
    dirs->setCurrentRow(static_cast<int>(chain.size()) - 1);

    // The old directory label shortened a long path, keeping its end in view.
    const QString shown = QDir::toNativeSeparators(current);
    ui->CurDirLbl->setToolTip(shown);
    ui->CurDirLbl->setText(QFontMetrics(ui->CurDirLbl->font())
                               .elidedText(shown, Qt::ElideLeft, ui->CurDirLbl->width()));
    const int drive = ui->DriveComboBox1->findData(chain.first(), Qt::UserRole,
                                                   Qt::MatchFixedString); // ignores case
    if (drive >= 0)
        ui->DriveComboBox1->setCurrentIndex(drive);

    const QString mask = ui->FilterComboBox1->currentData(MaskRole).toString();
    ui->FileListBox1->clear();
    ui->FileListBox1->addItems(
        currentDir.entryList(NameFilters(mask), QDir::Files, QDir::Name | QDir::IgnoreCase));
    ui->FileNameBox->setText(mask);
}

void TForm2::FileNameBoxChange() {
    const QString text = ui->FileNameBox->text();
    ui->BtnOK->setVisible(!text.isEmpty() && !text.contains('*'));
}

void TForm2::BtnOKClick() {
    ChosenFileName = ui->FileNameBox->text();
    // A bare name is looked up in the current directory, which the directory list follows.
    done(QFileInfo(ChosenFileName).isFile() ? 1 : 2);
}

void TForm2::FileListBox1DblClick() {
    BtnOKClick();
}

void TForm2::BtnCancelClick() {
    done(2);
}

void TForm2::reject() {
    BtnCancelClick();
}
