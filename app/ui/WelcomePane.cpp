// The welcome pane.
#include "app/ui/WelcomePane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

#include "app/ui/Strings.h"

namespace folivo {
namespace {

constexpr int kHeaderHeight = 72;
constexpr int kHelpMargin = 10;
constexpr int kHelpTextHeight = 200;
constexpr int kHelpFontPixels = 16;

}  // namespace

// Each widget is created with this pane or one of its panels as parent, so Qt deletes them along
// with the pane.
TWelcomePane::TWelcomePane(QWidget* parent)
    : QWidget(parent),
      Panel1(new QWidget(this)),
      Image1(new QLabel(Panel1)),
      Panel16(new QWidget(this)),
      Label6(new QLabel(Panel16)),
      Label7(new QLabel(Panel16)),
      Image2(new QLabel(Panel16)) {
  setObjectName(QStringLiteral("WelcomePane"));
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel16->setObjectName(QStringLiteral("Panel16"));
  Label6->setObjectName(QStringLiteral("Label6"));
  Label7->setObjectName(QStringLiteral("Label7"));

  Panel1->setFixedHeight(kHeaderHeight);
  // Without auto-fill the panel paints no background of its own, and the white Window colour set
  // in its palette would not show.
  Panel1->setAutoFillBackground(true);
  QPalette white = Panel1->palette();
  white.setColor(QPalette::Window, Qt::white);
  Panel1->setPalette(white);
  Image1->setPixmap(QPixmap(QStringLiteral(":/pictures/WelcomeHeader.svg")));
  // The picture is wider than any pane and is cut at the right, never widening the window.
  Image1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* headerLayout = new QHBoxLayout(Panel1);
  headerLayout->setContentsMargins(0, 0, 0, 0);
  headerLayout->addWidget(Image1, 1);

  Panel16->setAutoFillBackground(true);
  QPalette help = Panel16->palette();
  help.setColor(QPalette::Window, QColor(199, 232, 252));
  Panel16->setPalette(help);
  // Copies the pane's font with only the pixel size changed; the description and the hint label
  // share it.
  QFont helpFont = font();
  helpFont.setPixelSize(kHelpFontPixels);

  QStringList lines;
  // Each UTF-8 entry of strings::kWelcomeLines becomes one line of the description.
  for (const char* line : strings::kWelcomeLines) lines << QString::fromUtf8(line);
  Label6->setText(lines.join(QLatin1Char('\n')));
  Label6->setFont(helpFont);
  // At least 200 pixels tall even for a short text; long lines wrap at the panel's width instead
  // of widening it.
  Label6->setMinimumHeight(kHelpTextHeight);
  Label6->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label6->setWordWrap(true);
  Label7->setText(QString::fromUtf8(strings::kWelcomeHint));
  Label7->setFont(helpFont);
  Image2->setPixmap(QPixmap(QStringLiteral(":/pictures/WelcomeHint.svg")));
  Image2->setCursor(Qt::PointingHandCursor);

  // With zero spacing the picture sits right against the hint text, and the trailing stretch keeps
  // both at the left edge.
  auto* hintRow = new QHBoxLayout;
  hintRow->setSpacing(0);
  hintRow->addWidget(Label7);
  hintRow->addWidget(Image2);
  hintRow->addStretch(1);
  auto* helpLayout = new QVBoxLayout(Panel16);
  helpLayout->setContentsMargins(kHelpMargin, kHelpMargin, kHelpMargin, kHelpMargin);
  helpLayout->addWidget(Label6);
  helpLayout->addLayout(hintRow);
  // The final stretch takes the spare height, so the description and hint row stay at the top.
  helpLayout->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1);
  // The help panel's stretch of 1 gives it all the height left beside the fixed 72-pixel header.
  layout->addWidget(Panel16, 1);
}

}  // namespace folivo
