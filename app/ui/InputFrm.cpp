// The one-line input dialog.
#include "app/ui/InputFrm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/DialogPlacement.h"
#include "app/ui/Strings.h"

namespace folivo {

// The four child widgets are created in the member initializers with the dialog as parent, so Qt
// deletes them with it, and every pointer is already set when the body wires signals and builds
// the layout.
TInputForm::TInputForm(QWidget* parent)
    : QDialog(parent),
      PromptLabel(new QLabel(this)),
      ValueEdit(new QLineEdit(this)),
      OkButton(new QPushButton(QString::fromUtf8(strings::kOkButton), this)),
      CancelButton(new QPushButton(QString::fromUtf8(strings::kCancelButton), this)) {
  setObjectName(QStringLiteral("InputForm"));
  setWindowTitle(QString::fromUtf8(strings::kInputFormCaption));
  PromptLabel->setObjectName(QStringLiteral("PromptLabel"));
  ValueEdit->setObjectName(QStringLiteral("ValueEdit"));
  OkButton->setObjectName(QStringLiteral("OkButton"));
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  // As the default button, OK is pressed by Enter in the value box, so typing a value and pressing
  // Enter accepts the dialog.
  OkButton->setDefault(true);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  auto* valueRow = new QHBoxLayout;
  valueRow->addWidget(PromptLabel);
  valueRow->addWidget(ValueEdit, 1);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch(1);
  buttonRow->addWidget(OkButton);
  buttonRow->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(valueRow);
  layout->addStretch(1);
  layout->addLayout(buttonRow);

  // Tab goes from OK to Cancel and on to the value box; OK holds the focus first (see showEvent),
  // so Tab reaches the box last.
  setTabOrder(OkButton, CancelButton);
  setTabOrder(CancelButton, ValueEdit);
  // The dialog is at least 272 by 101 pixels, larger when its size hint needs more, for example
  // for a long prompt; setFixedSize then stops the user resizing it.
  setFixedSize(QSize(272, 101).expandedTo(sizeHint()));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

void TInputForm::SetValue(const QString& value) { ValueEdit->setText(value); }
QString TInputForm::GetValue() const { return ValueEdit->text(); }
void TInputForm::SetPrompt(const QString& prompt) { PromptLabel->setText(prompt); }

void TInputForm::SetMasked(bool masked) {
  // Switching back to Normal echo also drops the style sheet, so an unmasked box has its default
  // look again.
  ValueEdit->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
  ValueEdit->setStyleSheet(masked ? QStringLiteral("lineedit-password-character: 42") : QString());
}

void TInputForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centring runs on every show, after the base class has handled the event, and the focus goes to
  // OK rather than the value box.
  CentreOnScreen(*this);
  OkButton->setFocus();
}

// The form is a stack object that lives only for this call. On Cancel, Esc or closing the window,
// `value` keeps what the caller passed in.
bool ShowInputDialog(QWidget* owner, QString& value, const QString& caption, const QString& prompt, bool mask) {
  TInputForm form(owner);
  form.setWindowTitle(caption);
  form.SetPrompt(prompt);
  form.SetValue(value);
  form.SetMasked(mask);
  if (form.exec() != QDialog::Accepted) return false;
  value = form.GetValue();
  return true;
}

}  // namespace folivo
