// TPdf, the viewer host of the right pane: a QPdfDocument shown in a QPdfView under the
// viewer's own toolbar (pages, zoom). It only renders: a path is never handed to another
// program. A file that is not a readable PDF leaves an empty view with a short message.
#pragma once

#include <QWidget>

class QAction;
class QLabel;
class QPdfDocument;
class QPdfView;
class QStackedWidget;
class QToolBar;

namespace folivo {

class TPdf : public QWidget {
  Q_OBJECT
 public:
  explicit TPdf(QWidget* parent = nullptr);

  // Shows the named document; an empty name resets the view. True when a document is shown.
  bool LoadFile(const QString& fileName);
  void SetShowToolbar(bool on);

  // For the window and tests: what the pane shows now.
  bool ToolbarShown() const;
  int PageCount() const;
  int CurrentPage() const;
  // The message shown in the pane instead of a document; empty when there is none.
  QString Message() const;
  QPdfView* View() const { return view_; }

 private:
  void GoToPage(int page);
  void Zoom(double factor);
  void UpdatePageState();

  QToolBar* toolbar_;
  QAction* previousAction_;
  QAction* nextAction_;
  QLabel* pageLabel_;
  QPdfDocument* document_;
  QStackedWidget* pages_;
  QPdfView* view_;
  QLabel* message_;
};

}  // namespace folivo
