// Drops of links and catalogs onto the catalog tree.
#include "app/ui/CatalogDrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QTreeView>

#include "app/data/CatalogTreeModel.h"
#include "app/data/LinkListModel.h"

namespace folivo {

// The IDs arrive as Latin-1 text of comma-separated numbers: "12,7,30" gives {12, 7, 30}, "12,,7"
// gives {12, 7} as empty parts are skipped, and one bad part such as "x" or "0" empties the whole
// list.
std::vector<int> DraggedLinkIds(const QMimeData& mimeData) {
  std::vector<int> ids;
  const QString text = QString::fromLatin1(mimeData.data(QLatin1String(kLinkIdsMimeType)));
  for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    bool ok = false;
    const int id = part.toInt(&ok);
    if (!ok || id <= 0) return {};
    ids.push_back(id);
  }
  return ids;
}

int DraggedCatalogId(const QMimeData& mimeData) {
  if (!mimeData.hasFormat(QLatin1String(kCatalogIdMimeType))) return -1;
  bool ok = false;
  const int id = QString::fromLatin1(mimeData.data(QLatin1String(kCatalogIdMimeType))).toInt(&ok);
  // Zero, negative or non-numeric text gives -1, as does a drag without this format.
  return ok && id > 0 ? id : -1;
}

CatalogDrop::CatalogDrop(QObject* parent) : QObject(parent) {}

void CatalogDrop::Install(QTreeView& view, TCatalogTreeModel& model) {
  view_ = &view;
  model_ = &model;
  view.setDragEnabled(true);
  view.setAcceptDrops(true);
  // In a scroll area the viewport receives the drag events, so it must accept drops and is the
  // object filtered.
  view.viewport()->setAcceptDrops(true);
  view.viewport()->installEventFilter(this);
}

int CatalogDrop::Target(const QMimeData& mimeData, const QPoint& position) const {
  const QModelIndex node = view_->indexAt(position);
  // A point below or beside every row is no target.
  if (!node.isValid()) return -1;
  const int target = model_->CatalogId(node);
  // Link drags are checked first: they need a catalog ID above 0 under the pointer, while a
  // catalog move asks the model whether that parent is allowed.
  if (!DraggedLinkIds(mimeData).empty()) return target > 0 ? target : -1;
  const int catalogId = DraggedCatalogId(mimeData);
  return catalogId > 0 && model_->CanMoveCatalog(catalogId, target) ? target : -1;
}

bool CatalogDrop::eventFilter(QObject* watched, QEvent* event) {
  // Events of any other object pass through unchanged.
  if (view_ == nullptr || watched != view_->viewport()) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(event);
      if (Target(*drag->mimeData(), drag->position().toPoint()) >= 0) {
        drag->setDropAction(Qt::MoveAction);
        drag->accept();
      } else {
        drag->ignore();
      }
      // Returning true keeps the view's own drag handling out, whether the drag was accepted or
      // not.
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const int target = Target(*drop->mimeData(), drop->position().toPoint());
      if (target < 0) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(Qt::MoveAction);
      drop->accept();
      // The IDs are copied now; the lambda below runs after this event and reaches no event data.
      const std::vector<int> links = DraggedLinkIds(*drop->mimeData());
      const int catalogId = DraggedCatalogId(*drop->mimeData());
      // After the drag has ended: the moves may rebuild the tree under the view.
      QTimer::singleShot(0, this, [this, links, catalogId, target] {
        // Links take precedence over a catalog, as in Target.
        if (!links.empty())
          emit LinksDropped(links, target);
        else
          emit CatalogDropped(catalogId, target);
      });
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace folivo
