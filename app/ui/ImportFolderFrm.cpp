// The "Import Folder" dialog.
#include "app/ui/ImportFolderFrm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/Strings.h"

namespace folivo {
namespace {

// The string tables hold UTF-8 byte text.
QString Text(const char* text) { return QString::fromUtf8(text); }

}  // namespace

TImportFolderForm::TImportFolderForm(const QString& catalogName, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("ImportFolderForm"));
  setWindowTitle(Text(strings::kImportFolderCaption));
  // ChooseFolder is public, so callers can replace the folder dialog; the default opens one with
  // this dialog as parent.
  ChooseFolder = [this] { return QFileDialog::getExistingDirectory(this); };

  auto* layout = new QVBoxLayout(this);
  auto* heading = new QHBoxLayout();
  auto* picture = new QLabel(this);
  picture->setPixmap(QIcon(QStringLiteral(":/pictures/ImportFolder.svg")).pixmap(24, 24));
  heading->addWidget(picture);
  // The heading's %1 is the name of the catalog that receives the import.
  heading->addWidget(new QLabel(Text(strings::kImportFolderHeading).arg(catalogName), this), 1);
  layout->addLayout(heading);

  layout->addWidget(new QLabel(Text(strings::kImportFolderLabel), this));
  auto* row = new QHBoxLayout();
  folderEdit_ = new QLineEdit(this);
  folderEdit_->setObjectName(QStringLiteral("FolderEdit"));
  folderEdit_->setMinimumWidth(320);
  auto* browse = new QPushButton(Text(strings::kBrowseButton), this);
  row->addWidget(folderEdit_, 1);
  row->addWidget(browse);
  layout->addLayout(row);
  mirrorBox_ = new QCheckBox(Text(strings::kMirrorSubFolders), this);
  mirrorBox_->setObjectName(QStringLiteral("MirrorBox"));
  layout->addWidget(mirrorBox_);

  auto* buttons = new QDialogButtonBox(this);
  // The OK button is kept so UpdateOk can enable and disable it.
  okButton_ = buttons->addButton(Text(strings::kImportButton), QDialogButtonBox::AcceptRole);
  buttons->addButton(Text(strings::kCancelButton), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString folder = ChooseFolder();
    // A cancelled choice leaves the edit as it was; otherwise setText fires textChanged, which
    // rechecks OK.
    if (!folder.isEmpty()) SetFolder(folder);
  });
  // OK is rechecked on each change of the text, typed or set.
  connect(folderEdit_, &QLineEdit::textChanged, this, &TImportFolderForm::UpdateOk);
  // The first check runs with empty text, which names no directory, so OK starts disabled.
  UpdateOk();
}

// Trimmed, so "  /home/x  " gives "/home/x"; the OK check and the caller see the same text.
QString TImportFolderForm::Folder() const { return folderEdit_->text().trimmed(); }

void TImportFolderForm::SetFolder(const QString& folder) { folderEdit_->setText(folder); }

bool TImportFolderForm::Mirror() const { return mirrorBox_->isChecked(); }

// Only an existing directory enables OK: a file's path or a missing folder disables it; the check
// is made at edit time only.
void TImportFolderForm::UpdateOk() { okButton_->setEnabled(QFileInfo(Folder()).isDir()); }

}  // namespace folivo
