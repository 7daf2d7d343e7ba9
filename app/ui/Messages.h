// The program's message boxes: confirmations, the standard error box and the start-up failure.
// All go through one function object, so tests answer them without a blocking dialog.
#pragma once

#include <functional>

#include <QMessageBox>
#include <QString>

namespace folivo {

struct TMessage {
  QWidget* Owner = nullptr;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QString Caption;
  QString Text;
  QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
};

// Shows the box and returns the button chosen.
using TMessageBoxProc = std::function<QMessageBox::StandardButton(const TMessage& message)>;

// Replaces the real dialog (tests); an empty function puts the real one back.
void SetMessageBoxProc(TMessageBoxProc proc);
QMessageBox::StandardButton ShowMessageBox(const TMessage& message);

// The program file's name without its extension: the caption of error boxes.
QString ApplicationTitle();
// Question icon, Yes and No; true on Yes.
bool AskYesNo(QWidget* owner, const QString& caption, const QString& text);
// The standard error box: the application title, error icon, OK.
void ShowErrorBox(QWidget* owner, const QString& text);

}  // namespace folivo
