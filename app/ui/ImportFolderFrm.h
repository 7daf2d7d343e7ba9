// The "Import Folder" dialog: the folder to import, the catalog it goes into and whether
// sub-folders become sub-catalogs.
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace folivo {

class TImportFolderForm : public QDialog {
  Q_OBJECT
 public:
  TImportFolderForm(const QString& catalogName, QWidget* parent = nullptr);

  QString Folder() const;
  void SetFolder(const QString& folder);
  bool Mirror() const;

  QLineEdit* FolderEdit() const { return folderEdit_; }
  QCheckBox* MirrorBox() const { return mirrorBox_; }
  QPushButton* OkButton() const { return okButton_; }
  // Asks for a folder for "Browse..."; empty when cancelled.
  std::function<QString()> ChooseFolder;

 private:
  void UpdateOk();

  QLineEdit* folderEdit_;
  QCheckBox* mirrorBox_;
  QPushButton* okButton_;
};

}  // namespace folivo
