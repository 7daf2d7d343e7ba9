// The PDF link dialog's layout, data exchange, file chooser and the refusal of paths that do
// not fit the database.
#include "app/ui/PdfAddFrm.h"

#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "app/ui/DialogPlacement.h"
#include "app/ui/Labels.h"
#include "app/ui/Strings.h"

namespace folivo {

namespace {

// The texts in strings are UTF-8 constants.
QString Text(const char* text) { return QString::fromUtf8(text); }

// The system's short date form, with the year in full so a two-digit year is never guessed.
QString PickerDateFormat() {
  QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
  // Matches exactly two y's not bordered by another y, so "M/d/yy" becomes "M/d/yyyy" while "yyyy"
  // stays as it is; static so the pattern is compiled once.
  static const QRegularExpression shortYear(QStringLiteral("(?<!y)yy(?!y)"));
  format.replace(shortYear, QStringLiteral("yyyy"));
  return format;
}

// Tab leaves the picker for the next box instead of walking the date's sections (arrow keys
// still do), so the dialog's focus order holds.
class DatePicker : public QDateEdit {
 public:
  using QDateEdit::QDateEdit;

 protected:
  // Calls QWidget's version directly, skipping the date edit's own handling that moves Tab between
  // the date's sections.
  bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

}  // namespace

TAddPdfForm::TAddPdfForm(int pathLimit, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      pathLimit_(pathLimit) {
  setObjectName(QStringLiteral("AddPdfForm"));
  setWindowTitle(Text(strings::kAddPdfCaption));
  // The default chooser; it is a public member, so a test can replace it after construction and
  // before Browse runs.
  OpenDialog = [](QWidget* owner) {
    return QFileDialog::getOpenFileName(owner, QString(), QString(), Text(strings::kPdfFileFilter));
  };

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 8, 10, 10);
  layout->setSpacing(6);

  // Heading: picture, text and a rule under them.
  auto* heading = new QHBoxLayout();
  auto* picture = new QLabel(this);
  // The picture comes from the Qt resources, rendered at 24 by 24 pixels.
  picture->setPixmap(QIcon(QStringLiteral(":/pictures/PdfDocument.svg")).pixmap(24, 24));
  heading->addWidget(picture);
  heading->addWidget(new QLabel(Text(strings::kAddPdfHeading), this), 1);
  layout->addLayout(heading);
  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  layout->addWidget(rule);

  titleEdit_ = new QLineEdit(this);
  titleEdit_->setObjectName(QStringLiteral("TitleEdit"));
  pathEdit_ = new QLineEdit(this);
  pathEdit_->setObjectName(QStringLiteral("PathEdit"));
  button3_ = new QPushButton(Text(strings::kBrowseButton), this);
  button3_->setObjectName(QStringLiteral("Button3"));
  // Browse and Cancel are not auto-default, so Enter in any box presses OK, the default button.
  button3_->setAutoDefault(false);
  dateTimePicker_ = new DatePicker(this);
  dateTimePicker_->setObjectName(QStringLiteral("DateTimePicker"));
  dateTimePicker_->setCalendarPopup(true);
  dateTimePicker_->setDisplayFormat(PickerDateFormat());
  dateTimePicker_->setMinimumDate(QDate(100, 1, 1));
  dateTimePicker_->setMaximumDate(QDate(9999, 12, 31));
  descripMemo_ = new QPlainTextEdit(this);
  descripMemo_->setObjectName(QStringLiteral("DescripMemo"));
  // Tab leaves the description for the next box instead of inserting a tab character, like the
  // date picker.
  descripMemo_->setTabChangesFocus(true);

  auto* fields = new QGridLayout();
  fields->setHorizontalSpacing(6);
  fields->setVerticalSpacing(6);
  fields->addWidget(BoldLabel(strings::kTitleLabel, this, titleEdit_), 0, 0);
  fields->addWidget(titleEdit_, 0, 1, 1, 2);
  fields->addWidget(BoldLabel(strings::kPathLabel, this, pathEdit_), 1, 0);
  fields->addWidget(pathEdit_, 1, 1);
  fields->addWidget(button3_, 1, 2);
  fields->addWidget(BoldLabel(strings::kDateTimeLabel, this, dateTimePicker_), 2, 0);
  fields->addWidget(dateTimePicker_, 2, 1, 1, 2, Qt::AlignLeft);
  // Only column 1 stretches, so the path box takes the spare width and Browse keeps its own; title
  // and date span columns 1 and 2.
  fields->setColumnStretch(1, 1);
  layout->addLayout(fields);
  layout->addWidget(BoldLabel(strings::kDescriptionLabel, this, descripMemo_));
  layout->addWidget(descripMemo_, 1);

  button1_ = new QPushButton(Text(strings::kOkButton), this);
  button1_->setObjectName(QStringLiteral("Button1"));
  button1_->setDefault(true);
  button2_ = new QPushButton(Text(strings::kCancelButton), this);
  button2_->setObjectName(QStringLiteral("Button2"));
  button2_->setAutoDefault(false);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(button1_);
  buttons->addWidget(button2_);
  layout->addLayout(buttons);

  connect(button1_, &QPushButton::clicked, this, &TAddPdfForm::accept);
  connect(button2_, &QPushButton::clicked, this, &TAddPdfForm::reject);  // Esc and the close box too
  connect(button3_, &QPushButton::clicked, this, &TAddPdfForm::Browse);

  // Focus order: path, description, date, title, OK, Cancel, Browse, starting from the path box,
  // which gets the focus.
  setTabOrder(pathEdit_, descripMemo_);
  setTabOrder(descripMemo_, dateTimePicker_);
  setTabOrder(dateTimePicker_, titleEdit_);
  setTabOrder(titleEdit_, button1_);
  setTabOrder(button1_, button2_);
  setTabOrder(button2_, button3_);
  pathEdit_->setFocus();

  // The fixed size is the design size, enlarged wherever the layout needs more, for example with
  // larger fonts, so no control is cut off.
  setFixedSize(QSize(kClientWidth, kClientHeight).expandedTo(minimumSizeHint()));
}

void TAddPdfForm::SetData(const TPDFData& data) {
  titleEdit_->setText(data.Name);
  pathEdit_->setText(data.Path);
  // An invalid date shows today instead, since the picker always holds a date.
  dateTimePicker_->setDate(data.DateTime.isValid() ? data.DateTime : QDate::currentDate());
  descripMemo_->setPlainText(data.Note);
}

void TAddPdfForm::GetData(TPDFData& data) const {
  data.Name = titleEdit_->text();
  data.Path = pathEdit_->text();
  data.DateTime = dateTimePicker_->date();
  data.Note = descripMemo_->toPlainText();
}

void TAddPdfForm::Browse() {
  // An empty chooser or a cancelled choice gives an empty name, and nothing is changed.
  const QString fileName = OpenDialog ? OpenDialog(this) : QString();
  if (fileName.isEmpty()) return;
  const QString name = QFileInfo(fileName).fileName();
  pathEdit_->setText(fileName);
  titleEdit_->setText(name);
  // appendPlainText adds a new paragraph, so each browse adds a line: choosing C:/docs/a.pdf sets
  // the title to "a.pdf" and adds "discription of a.pdf".
  descripMemo_->appendPlainText(Text(strings::kDescriptionOfPrefix) + name);
}

void TAddPdfForm::accept() {
  // Checked before closing, so a path over the limit is never handed back; the dialog stays open
  // with the path selected for correction.
  if (!LinkPathFits(pathEdit_->text(), pathLimit_)) {
    QMessageBox::warning(this, windowTitle(), LinkPathTooLongText(pathLimit_));
    pathEdit_->setFocus();
    pathEdit_->selectAll();
    return;
  }
  // Only a path that fits reaches the base accept, which closes the dialog with Accepted.
  QDialog::accept();
}

void TAddPdfForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred after the base showEvent, when the dialog has its final size; focus is set again
  // because showing can move it.
  CentreOnScreen(*this);
  pathEdit_->setFocus();
}

bool ShowAddPdfDialog(TPDFData& data, int pathLimit, QWidget* parent) {
  // The form lives on the stack and is destroyed on return; data is written only on Accepted, so
  // Cancel leaves the caller's data untouched.
  TAddPdfForm form(pathLimit, parent);
  form.SetData(data);
  if (form.exec() != QDialog::Accepted) return false;
  form.GetData(data);
  return true;
}

}  // namespace folivo
