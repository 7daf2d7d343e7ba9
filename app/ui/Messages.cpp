// Message boxes behind one replaceable function object.
#include "app/ui/Messages.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace folivo {
namespace {

// The function object is a function-local static, so it is built on first use whatever the order
// of static initialisation; it starts empty, so the real dialog is used until SetMessageBoxProc
// installs one.
TMessageBoxProc& Proc() {
  static TMessageBoxProc proc;
  return proc;
}

}  // namespace

void SetMessageBoxProc(TMessageBoxProc proc) { Proc() = std::move(proc); }

QMessageBox::StandardButton ShowMessageBox(const TMessage& message) {
  // A non-empty replacement answers instead, and no QMessageBox is built.
  if (Proc()) return Proc()(message);
  QMessageBox box(message.Icon, message.Caption, message.Text, message.Buttons, message.Owner);
  // exec returns the clicked standard button as an int, which is cast back.
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString ApplicationTitle() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

bool AskYesNo(QWidget* owner, const QString& caption, const QString& text) {
  return ShowMessageBox({owner, QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No}) ==
         QMessageBox::Yes;
}

void ShowErrorBox(QWidget* owner, const QString& text) {
  ShowMessageBox({owner, QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok});
}

}  // namespace folivo
