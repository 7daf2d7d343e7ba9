// The PDF link dialog: title, path (with a file chooser), date and description of one link,
// used to add and to change links. Created when shown, freed when closed.
#pragma once

#include <QDialog>
#include <functional>

#include "app/data/LinkRecord.h"

class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace folivo {

class TAddPdfForm : public QDialog {
  Q_OBJECT

 public:
  // Client area of the dialog, in pixels.
  static constexpr int kClientWidth = 294;
  static constexpr int kClientHeight = 302;

  // `pathLimit`: the Path field's size in bytes; OK refuses a longer path.
  explicit TAddPdfForm(int pathLimit, QWidget* parent = nullptr);

  // Fills title, path, date and description from `data`.
  void SetData(const TPDFData& data);
  // Reads title, path, date and the description's whole text into `data` (ID and FolderID
  // are left alone).
  void GetData(TPDFData& data) const;

  // "&Browse...": asks `OpenDialog` for a file; a chosen file F sets the path to F, the
  // title to F's name and adds the line "discription of " + name below the description.
  void Browse();
  // Chooses a PDF file; an empty result means cancelled. Defaults to the file dialog; tests
  // put their own in.
  std::function<QString(QWidget* parent)> OpenDialog;

  // OK: accepted unless the path is longer than the limit, which is said in a message box
  // and keeps the dialog open with the path box focused.
  void accept() override;

  QLineEdit* TitleEdit() const { return titleEdit_; }
  QLineEdit* PathEdit() const { return pathEdit_; }
  QDateEdit* DateTimePicker() const { return dateTimePicker_; }
  QPlainTextEdit* DescripMemo() const { return descripMemo_; }
  QPushButton* OkButton() const { return button1_; }
  QPushButton* CancelButton() const { return button2_; }
  QPushButton* BrowseButton() const { return button3_; }

 protected:
  // Centred on the screen, the path box focused.
  void showEvent(QShowEvent* event) override;

 private:
  int pathLimit_;
  QLineEdit* titleEdit_;
  QLineEdit* pathEdit_;
  QDateEdit* dateTimePicker_;
  QPlainTextEdit* descripMemo_;
  QPushButton* button1_;
  QPushButton* button2_;
  QPushButton* button3_;
};

// Shows the link dialog modally, filled from `data`; on OK writes it back into `data` and
// returns true. `pathLimit` as for TAddPdfForm.
bool ShowAddPdfDialog(TPDFData& data, int pathLimit, QWidget* parent = nullptr);

}  // namespace folivo
