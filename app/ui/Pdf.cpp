// The viewer host over QtPdf.
#include "app/ui/Pdf.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/ui/Strings.h"

namespace folivo {
namespace {

// Zoom in multiplies the factor by this and zoom out divides by it, so one step each way returns
// to the start: 1.0 gives 1.25, then 1.0 again.
constexpr double kZoomStep = 1.25;

// Prefers the desktop theme's icon named themeName and falls back to the widget style's standard
// pixmap when the theme has none.
QIcon StandardIcon(QWidget* widget, QStyle::StandardPixmap pixmap, const char* themeName) {
  return QIcon::fromTheme(QString::fromLatin1(themeName), widget->style()->standardIcon(pixmap));
}

}  // namespace

TPdf::TPdf(QWidget* parent)
    : QWidget(parent),
      toolbar_(new QToolBar(this)),
      pageLabel_(new QLabel(this)),
      document_(new QPdfDocument(this)),
      pages_(new QStackedWidget(this)),
      view_(new QPdfView(this)),
      message_(new QLabel(this)) {
  setObjectName(QStringLiteral("Pdf1"));
  toolbar_->setObjectName(QStringLiteral("PdfToolbar"));
  toolbar_->setIconSize(QSize(16, 16));
  // The two page actions are kept so UpdatePageState can enable and disable them; their lambdas go
  // through GoToPage, which ignores a page out of range.
  previousAction_ = toolbar_->addAction(StandardIcon(this, QStyle::SP_ArrowUp, "go-up"),
                                        QString::fromUtf8(strings::kViewerPreviousPage),
                                        [this] { GoToPage(CurrentPage() - 1); });
  nextAction_ = toolbar_->addAction(StandardIcon(this, QStyle::SP_ArrowDown, "go-down"),
                                    QString::fromUtf8(strings::kViewerNextPage),
                                    [this] { GoToPage(CurrentPage() + 1); });
  pageLabel_->setContentsMargins(6, 0, 6, 0);
  toolbar_->addWidget(pageLabel_);
  toolbar_->addSeparator();
  toolbar_->addAction(QIcon::fromTheme(QStringLiteral("zoom-in")), QString::fromUtf8(strings::kViewerZoomIn),
                      [this] { Zoom(kZoomStep); });
  toolbar_->addAction(QIcon::fromTheme(QStringLiteral("zoom-out")), QString::fromUtf8(strings::kViewerZoomOut),
                      [this] { Zoom(1 / kZoomStep); });
  toolbar_->addAction(QIcon::fromTheme(QStringLiteral("zoom-fit-width")), QString::fromUtf8(strings::kViewerFitWidth),
                      [this] { view_->setZoomMode(QPdfView::ZoomMode::FitToWidth); });
  toolbar_->addAction(QIcon::fromTheme(QStringLiteral("zoom-fit-best")), QString::fromUtf8(strings::kViewerFitPage),
                      [this] { view_->setZoomMode(QPdfView::ZoomMode::FitInView); });

  view_->setObjectName(QStringLiteral("PdfView"));
  view_->setPageMode(QPdfView::PageMode::MultiPage);
  view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  view_->setDocument(document_);
  message_->setObjectName(QStringLiteral("PdfMessage"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The view is added first, so the stack shows it at start; LoadFile switches between view and
  // message with setCurrentWidget.
  pages_->addWidget(view_);
  pages_->addWidget(message_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolbar_);
  layout->addWidget(pages_, 1);

  // Page changes made by scrolling in the view, not only by the buttons, refresh the label and
  // actions; the first call leaves the label empty and both actions off, since no document is
  // loaded yet.
  connect(view_->pageNavigator(), &QPdfPageNavigator::currentPageChanged, this, [this] { UpdatePageState(); });
  UpdatePageState();
}

bool TPdf::LoadFile(const QString& fileName) {
  // Closing first means a failed or empty load never leaves the previous document on screen; the
  // old message is cleared and the view brought back before the new attempt.
  document_->close();
  message_->clear();
  pages_->setCurrentWidget(view_);
  bool shown = false;
  if (!fileName.isEmpty()) {
    // Only regular files: a FIFO or device would block the GUI thread in the reader.
    const QFileInfo info(fileName);
    // Checked left to right: a name that is not a regular file never reaches load, and a document
    // that loads with no pages counts as a failure. On success the view jumps to the first page at
    // the current zoom.
    if (info.isFile() && document_->load(fileName) == QPdfDocument::Error::None && document_->pageCount() > 0) {
      view_->pageNavigator()->jump(0, {}, view_->zoomFactor());
      shown = true;
    } else {
      // Closed again so that PageCount reads 0 after a partial load; the message names the file
      // through %1.
      document_->close();
      message_->setText(QString::fromUtf8(strings::kViewerCannotShow).arg(fileName));
      pages_->setCurrentWidget(message_);
    }
  }
  UpdatePageState();
  return shown;
}

void TPdf::SetShowToolbar(bool on) { toolbar_->setVisible(on); }
// isHidden reports the flag set by SetShowToolbar even while the whole pane is hidden, which
// isVisible would not.
bool TPdf::ToolbarShown() const { return !toolbar_->isHidden(); }
int TPdf::PageCount() const { return document_->pageCount(); }
int TPdf::CurrentPage() const { return view_->pageNavigator()->currentPage(); }
QString TPdf::Message() const { return message_->text(); }

void TPdf::GoToPage(int page) {
  // Pages are zero-based; with no document PageCount is 0, so every page is refused.
  if (page < 0 || page >= PageCount()) return;
  view_->pageNavigator()->jump(page, {}, view_->zoomFactor());
  UpdatePageState();
}

void TPdf::Zoom(double factor) {
  // The new factor is relative to the current one and kept within 0.1 to 10: at 9.0, zoom in gives
  // 11.25, clamped to 10. The mode becomes Custom because the fit modes derive the factor from the
  // widget size.
  const double zoom = std::clamp(view_->zoomFactor() * factor, 0.1, 10.0);
  view_->setZoomMode(QPdfView::ZoomMode::Custom);
  view_->setZoomFactor(zoom);
}

void TPdf::UpdatePageState() {
  const int count = PageCount();
  // The label is one-based: index 2 of 5 pages shows "3 of 5". Without a document it is empty.
  pageLabel_->setText(count > 0 ? QString::fromUtf8(strings::kViewerPageOf).arg(CurrentPage() + 1).arg(count)
                                : QString());
  previousAction_->setEnabled(count > 0 && CurrentPage() > 0);
  // Next is off on the last page: with 5 pages at index 4, 4 + 1 < 5 is false.
  nextAction_->setEnabled(count > 0 && CurrentPage() + 1 < count);
}

}  // namespace folivo
