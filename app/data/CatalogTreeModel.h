// The catalog tree as an item model: the root "PDF Folivo Catalog" (catalog ID 0) and one node
// per "Catalog" record under its parent, children in ascending ID. The table stays the source
// of truth; the model is built once and then changed node by node.
#pragma once

#include <functional>
#include <vector>

#include <QHash>
#include <QStandardItemModel>

namespace davuzi {
class TTinyTable;
}

namespace folivo {

// The drag format of a catalog: its ID.
inline constexpr const char* kCatalogIdMimeType = "application/x-folivo-catalog-id";

class TCatalogTreeModel : public QStandardItemModel {
  Q_OBJECT
 public:
  // The catalog ID a node carries (0 for the root).
  static constexpr int kCatalogIdRole = Qt::UserRole + 1;

  explicit TCatalogTreeModel(QObject* parent = nullptr);

  // Rebuilds the tree from every record of `catalogTable` (read once, in ascending ID; the
  // cursor is left unfiltered on its primary index). A ParentID already on the current path
  // is skipped, so a cycle in a damaged file ends; a catalog whose parent does not exist,
  // and a cycle that never reaches the root, is shown under the root. Errors go on.
  void Build(davuzi::TTinyTable& catalogTable);
  // Empties the tree (no root either).
  void ClearTree();

  QModelIndex RootIndex() const;
  // The catalog ID of `node`, -1 for an invalid index.
  int CatalogId(const QModelIndex& node) const;
  // The node at position `absoluteIndex` counting every node from the root (0) in display
  // order, expanded or not; invalid when there is none.
  QModelIndex NodeAt(int absoluteIndex) const;
  // The position of `node` in that order; -1 for an invalid index.
  int AbsoluteIndex(const QModelIndex& node) const;
  // A new last child of `parent`; returns its index.
  QModelIndex AddCatalog(const QModelIndex& parent, int catalogId, const QString& name);
  // The catalog IDs of `node`'s branch, every child before its parent (the order a delete
  // that may stop half-way should take: what is left stays reachable).
  std::vector<int> BranchIds(const QModelIndex& node) const;
  void RemoveBranch(const QModelIndex& node);
  // The node of catalog `catalogId` (0: the root); invalid when there is none.
  QModelIndex NodeOfCatalog(int catalogId) const;
  // Every catalog's captions from the top down to it, joined by `separator` (root left out).
  QHash<int, QString> CatalogPaths(const QString& separator) const;

  // Whether catalog `catalogId` may become a sub-catalog of `newParentId` (0: the root):
  // both exist, it is a proper catalog, the new parent is outside its branch and not already
  // its parent.
  bool CanMoveCatalog(int catalogId, int newParentId) const;

  // Proper catalogs can be dragged; a drag carries the catalog ID.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  // Refused: after a move-drag the view would take the dragged node out itself, while a
  // catalog's move is written to its table and the tree rebuilt. RemoveBranch removes.
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  // An edited caption stays on the node and is announced with Renamed.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 signals:
  void Renamed(const QModelIndex& node, const QString& name);

 private:
  QStandardItem* NewNode(int catalogId, const QString& name, bool root) const;
  // The first node, in display order, for which `wanted(node, absoluteIndex)` holds.
  QModelIndex FindInDisplayOrder(const std::function<bool(const QModelIndex&, int)>& wanted) const;
};

}  // namespace folivo
