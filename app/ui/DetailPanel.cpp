// The detail panel's layout, filling and note scrolling.
#include "app/ui/DetailPanel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data/LinkRecord.h"
#include "app/ui/Labels.h"
#include "app/ui/Strings.h"

namespace folivo {

namespace {

// Fixed 16x16 arrow buttons that take no focus, so pressing them leaves keyboard focus where it
// was.
QToolButton* ArrowButton(Qt::ArrowType arrow, const char* objectName, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromUtf8(objectName));
  button->setArrowType(arrow);
  button->setAutoRaise(true);
  button->setFixedSize(16, 16);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

DetailPanel::DetailPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DetailPanel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // Header strip, drawn like the pane header above it.
  auto* header = new QLabel(QString::fromUtf8(strings::kDescriptionHeader), this);
  header->setObjectName(QStringLiteral("DescriptionHeader"));
  header->setFrameShape(QFrame::StyledPanel);
  header->setMargin(3);
  header->setAutoFillBackground(true);
  // The Button role gives the header the colour of a button face.
  header->setBackgroundRole(QPalette::Button);
  layout->addWidget(header);

  auto* body = new QWidget(this);
  body->setAutoFillBackground(true);
  body->setBackgroundRole(QPalette::Base);
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(6, 6, 6, 0);
  bodyLayout->setSpacing(4);

  auto* pathRow = new QHBoxLayout();
  // Aligned to the top so the label stays beside the first line of a wrapped path.
  pathRow->addWidget(BoldLabel(strings::kPathLabel, body), 0, Qt::AlignTop);
  label5_ = new QLabel(body);
  label5_->setObjectName(QStringLiteral("Label5"));
  label5_->setWordWrap(true);
  // Selectable with the mouse so the path can be copied.
  label5_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Plain text, so a path containing '<' or '&' is shown as written instead of read as markup.
  label5_->setTextFormat(Qt::PlainText);
  // A long path must not widen the pane: the label takes the width it is given.
  label5_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  pathRow->addWidget(label5_, 1);
  bodyLayout->addLayout(pathRow);

  auto* descriptionRow = new QHBoxLayout();
  descriptionRow->setSpacing(2);
  descriptionRow->addWidget(BoldLabel(strings::kDescriptionLabel, body));
  speedButton4_ = ArrowButton(Qt::UpArrow, "SpeedButton4", body);
  speedButton5_ = ArrowButton(Qt::DownArrow, "SpeedButton5", body);
  descriptionRow->addWidget(speedButton4_);
  descriptionRow->addWidget(speedButton5_);
  descriptionRow->addStretch(1);
  bodyLayout->addLayout(descriptionRow);
  layout->addWidget(body);

  // Read-only: typed text would never be stored, so the box does not take any.
  pdfNote_ = new QPlainTextEdit(this);
  pdfNote_->setObjectName(QStringLiteral("PDFNote"));
  pdfNote_->setReadOnly(true);
  // Read-only, yet selectable by mouse and keyboard so the description can be copied.
  pdfNote_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  pdfNote_->setFrameShape(QFrame::NoFrame);
  pdfNote_->setBackgroundVisible(false);
  pdfNote_->document()->setDocumentMargin(6);
  pdfNote_->viewport()->setAutoFillBackground(true);
  QPalette palette = pdfNote_->palette();
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Window, Qt::white);
  // White Base and Window colours keep the box white whatever the style's palette.
  pdfNote_->setPalette(palette);
  pdfNote_->setAutoFillBackground(true);
  layout->addWidget(pdfNote_, 1);

  // While an arrow is held, each 50 ms timeout scrolls one step, so holding it for half a second
  // gives about 10 steps.
  timerUp_.setInterval(kScrollInterval);
  timerDown_.setInterval(kScrollInterval);
  connect(&timerUp_, &QTimer::timeout, this, [this] { ScrollNote(-1); });
  connect(&timerDown_, &QTimer::timeout, this, [this] { ScrollNote(1); });
  // Pressing starts a timer and releasing stops it; qOverload<> picks start() without arguments,
  // which keeps the interval set above.
  connect(speedButton4_, &QToolButton::pressed, &timerUp_, qOverload<>(&QTimer::start));
  connect(speedButton4_, &QToolButton::released, &timerUp_, &QTimer::stop);
  connect(speedButton5_, &QToolButton::pressed, &timerDown_, qOverload<>(&QTimer::start));
  connect(speedButton5_, &QToolButton::released, &timerDown_, &QTimer::stop);
}

void DetailPanel::ShowLinkDetails(davuzi::TTinyTable& table) {
  TPDFData data;
  ReadLinkRecord(table, data);
  // The record's Path and Note are passed to the string overload.
  ShowLinkDetails(data.Path, data.Note);
}

void DetailPanel::ShowLinkDetails(const QString& path, const QString& note) {
  // A note "abc" becomes "\nabc\n" in the box.
  pdfNote_->setPlainText(QStringLiteral("\n") + note + QStringLiteral("\n"));
  QTextCursor caret = pdfNote_->textCursor();
  // Position 1 is just after the leading line break, the start of the note's first line.
  caret.setPosition(1);
  pdfNote_->setTextCursor(caret);
  // Set after the caret, so the view starts at the blank top line although the caret stands on the
  // second.
  pdfNote_->verticalScrollBar()->setValue(0);
  label5_->setText(path);
  // The tooltip shows the full path however the label wraps it.
  label5_->setToolTip(path);
}

QString DetailPanel::PathText() const { return label5_->text(); }

// Includes the added line breaks: after ShowLinkDetails with note "abc" this returns "\nabc\n".
QString DetailPanel::NoteText() const { return pdfNote_->toPlainText(); }

void DetailPanel::ScrollNote(int lines) {
  // Only the sign counts: any negative value scrolls one single step up, zero or positive one
  // single step down.
  pdfNote_->verticalScrollBar()->triggerAction(lines < 0 ? QAbstractSlider::SliderSingleStepSub
                                                         : QAbstractSlider::SliderSingleStepAdd);
}

}  // namespace folivo
