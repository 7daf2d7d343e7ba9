// The one-line input dialog (TInputForm): a prompt, a value box, OK and Cancel. Used for new
// catalog names; the value box can mask what is typed.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace folivo {

class TInputForm : public QDialog {
  Q_OBJECT
 public:
  explicit TInputForm(QWidget* parent = nullptr);

  void SetValue(const QString& value);
  QString GetValue() const;
  void SetPrompt(const QString& prompt);
  // Shows "*" for every character typed.
  void SetMasked(bool masked);

  QLabel* PromptLabel;
  QLineEdit* ValueEdit;
  QPushButton* OkButton;
  QPushButton* CancelButton;

 protected:
  void showEvent(QShowEvent* event) override;
};

// Shows the dialog modally; on OK writes the box's text into `value` and returns true.
bool ShowInputDialog(QWidget* owner, QString& value, const QString& caption, const QString& prompt, bool mask);

}  // namespace folivo
