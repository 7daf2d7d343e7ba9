// The About box's layout and memory line.
#include "app/ui/About.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "app/ui/DialogPlacement.h"
#include "app/ui/Strings.h"

namespace folivo {

namespace {

// The string tables hold UTF-8 byte text.
QString Text(const char* text) { return QString::fromUtf8(text); }

// The pixmap has size * ratio device pixels and carries the ratio, so it draws at `size` logical
// pixels yet sharp on dense screens; 394x72 at ratio 2 gives 788x144 pixels.
QPixmap Banner(const QSize& size, qreal ratio) {
  QPixmap pixmap(size * ratio);
  pixmap.setDevicePixelRatio(ratio);
  // Transparent fill, so areas the SVG leaves uncovered show the dialog behind.
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(QStringLiteral(":/pictures/AboutBanner.svg"));
  QPainter painter(&pixmap);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return pixmap;
}

}  // namespace

QString MemoryLineText(const TMemoryStatus& status) {
  // Integer division by 1024 in both places: a total of 8589934592 bytes shows as 8388608; the
  // first arg fills %1 with the total, the second %2 with the available amount.
  return Text(strings::kAboutMemory).arg(status.TotalPhys / 1024).arg(status.AvailPhys / 1024);
}

TDLG_ABOUT::TDLG_ABOUT(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("DLG_ABOUT"));
  setWindowTitle(Text(strings::kAboutCaption));
  QFont dialogFont = font();
  dialogFont.setPointSize(9);
  setFont(dialogFont);

  auto* layout = new QVBoxLayout(this);
  // No top or side margins so the banner spans the dialog's full width; only the bottom keeps 12
  // pixels.
  layout->setContentsMargins(0, 0, 0, 12);
  layout->setSpacing(10);

  auto* banner = new QLabel(this);
  banner->setObjectName(QStringLiteral("Banner"));
  banner->setPixmap(Banner(QSize(kClientWidth, 72), devicePixelRatioF()));
  banner->setFixedHeight(72);
  layout->addWidget(banner);

  auto* body = new QVBoxLayout();
  body->setContentsMargins(20, 4, 20, 0);
  body->setSpacing(8);
  auto* identity = new QHBoxLayout();
  identity->setSpacing(14);
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("ProgramIcon"));
  icon->setPixmap(QIcon(QStringLiteral(":/pictures/PDFFolivo.svg")).pixmap(48, 48));
  identity->addWidget(icon, 0, Qt::AlignTop);
  auto* names = new QVBoxLayout();
  auto* name = new QLabel(Text(strings::kAboutProgramName), this);
  QFont nameFont = name->font();
  nameFont.setBold(true);
  nameFont.setPointSize(nameFont.pointSize() + 3);
  name->setFont(nameFont);
  names->addWidget(name);
  names->addWidget(new QLabel(Text(strings::kAboutVersion), this));
  names->addStretch(1);
  identity->addLayout(names, 1);
  body->addLayout(identity);

  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  body->addWidget(rule);

  TMemoryStatus status;
  // The result is ignored: when neither source answers, status keeps its zeros and the line shows
  // 0 and 0.
  ReadMemoryStatus(status);
  memory_ = new QLabel(MemoryLineText(status), this);
  memory_->setObjectName(QStringLiteral("Memory"));
  body->addWidget(memory_);
  body->addStretch(1);
  layout->addLayout(body, 1);

  closeButton_ = new QPushButton(Text(strings::kAboutClose), this);
  closeButton_->setDefault(true);  // Esc closes the dialog as well
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(20, 0, 20, 0);
  buttons->addStretch(1);
  buttons->addWidget(closeButton_);
  layout->addLayout(buttons);

  // The size is fixed, but never below what the contents need, so larger fonts widen the dialog
  // instead of clipping it.
  setFixedSize(QSize(kClientWidth, kClientHeight).expandedTo(minimumSizeHint()));
}

void TDLG_ABOUT::showEvent(QShowEvent* event) {
  // The base handler runs first, then the dialog is centred on every show.
  QDialog::showEvent(event);
  CentreOnScreen(*this);
}

void ShowAboutBox(QWidget* parent) {
  // The dialog lives on the stack: exec blocks until it is closed, and it is destroyed on return.
  TDLG_ABOUT about(parent);
  about.exec();
}

}  // namespace folivo
