// Settings of the link list's view.
#include "app/ui/LinkListView.h"

#include <QHeaderView>
#include <QTreeView>

#include "app/data/LinkListModel.h"

namespace folivo {

void SetUpLinkListView(QTreeView& view, LinkListModel& model) {
  view.setObjectName(QStringLiteral("ListView"));
  // The model is set first, since column widths apply only once the view has the model's columns.
  view.setModel(&model);
  view.setRootIsDecorated(false);
  view.setItemsExpandable(false);
  view.setUniformRowHeights(true);
  // Sorting and clickable headers are off, so rows keep the order the model gives them.
  view.setSortingEnabled(false);
  view.header()->setSectionsClickable(false);
  view.header()->setSectionsMovable(false);
  // No edit triggers keep the list read-only; one whole row is selected at a time.
  view.setEditTriggers(QAbstractItemView::NoEditTriggers);
  view.setSelectionMode(QAbstractItemView::SingleSelection);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setAllColumnsShowFocus(true);
  view.setColumnWidth(LinkListModel::PdfColumn, kPdfColumnWidth);
}

}  // namespace folivo
