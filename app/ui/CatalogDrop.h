// Drops onto the catalog tree: rows of the link list (their links move to the catalog under
// the pointer) and a catalog of the tree itself (it becomes a sub-catalog of the one under
// the pointer, never of itself or of its own branch). Installed on the tree's viewport;
// the moves are announced after the drop, for the main window to write.
#pragma once

#include <QObject>
#include <QString>
#include <vector>

class QMimeData;
class QTreeView;

namespace folivo {

class TCatalogTreeModel;

// The link IDs a drag carries (none when it is no list drag or is malformed).
std::vector<int> DraggedLinkIds(const QMimeData& mimeData);
// The catalog ID a drag carries, or -1.
int DraggedCatalogId(const QMimeData& mimeData);

class CatalogDrop : public QObject {
  Q_OBJECT
 public:
  explicit CatalogDrop(QObject* parent = nullptr);

  // Lets `view` (showing `model`) take drops and filters the events of its viewport.
  void Install(QTreeView& view, TCatalogTreeModel& model);

 signals:
  void LinksDropped(const std::vector<int>& linkIds, int catalogId);
  void CatalogDropped(int catalogId, int newParentId);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The catalog a drop at `position` goes to, or -1 when this drag cannot go there.
  int Target(const QMimeData& mimeData, const QPoint& position) const;

  QTreeView* view_ = nullptr;
  TCatalogTreeModel* model_ = nullptr;
};

}  // namespace folivo
